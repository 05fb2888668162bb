// The page tree: finding pages by index, counting, inherited Rotate, page
// handles, and trees that loop.
#include <chrono>

#include "document/document.h"
#include "document/pdf_builder.h"
#include "object/object.h"
#include "test_wait.h"

namespace quenz::pdf::test {
namespace {

using page_ptr = std::unique_ptr<QuenzPdfPage_st, free_with<QuenzPdfFreePage>>;

// Catalog 1, root Pages 2 with two Pages nodes (3, 4) of three pages each
// (5..7, 8..10) and an Outlines kid (11) that is skipped.
pdf_builder two_level_tree(const std::string& first_count = "3", bool outlines = true) {
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [" + std::string(outlines ? "11 0 R " : "") +
                    "3 0 R 4 0 R] /Count 6 /Rotate 90 >>");
    b.object(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count " + first_count + " >>");
    b.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R] /Count 3 >>");
    for (int n = 5; n <= 10; ++n)
        b.object(static_cast<uint64_t>(n), "<< /Type /Page /Parent " + std::string(n < 8 ? "3" : "4") +
                                               " 0 R" + (n == 9 ? " /Rotate 450" : "") + " >>");
    b.object(11, "<< /Type /Outlines /Count 0 >>");
    return b;
}

uint64_t page_object(QuenzPdfFile_st* file, uint32_t index, int* rc) {
    QuenzPdfPage_st* page = nullptr;
    *rc = QuenzPdfFileGetPage(file, index, &page);
    if (*rc < 0) return 0;
    page_ptr held(page);
    EXPECT_EQ(QuenzPdfPageGetPageNo(page), index);
    object_ptr dict(QuenzPdfPageGetObject(page));
    uint64_t n = 0;
    uint32_t g = 0;
    QuenzPdfGetObjectNumber(dict.get(), &n, &g);
    return n;
}

TEST(Pages, FindsPagesThroughTheTree) {
    pdf_builder b = two_level_tree();
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(QuenzPdfFileGetPageCount(d.file.get()), 6);
    int rc = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(page_object(d.file.get(), i, &rc), 5u + i) << "index " << i;
        EXPECT_EQ(rc, 0);
    }
    page_object(d.file.get(), 6, &rc);
    EXPECT_EQ(rc, QUENZ_PDF_E_INDEX);
    QuenzPdfPage_st* page = nullptr;
    EXPECT_EQ(QuenzPdfFileGetPage(d.file.get(), 0, nullptr), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfFileGetPage(nullptr, 0, &page), QUENZ_PDF_E_ARGUMENT);

    // The page number of a page dictionary found in the tree (a tree whose
    // kids are only Pages and Page nodes).
    pdf_builder plain_tree = two_level_tree("3", false);
    d = parse_document(plain_tree.finish(plain_tree.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    QuenzPdfObject_st* nine = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), 9, 0, &nine), 0);
    object_ptr nine_held(nine);
    page_ptr found(QuenzPdfFileNewPageObject(d.file.get(), nine, 0xFFFFFFFFu));
    ASSERT_TRUE(found);
    EXPECT_EQ(QuenzPdfPageGetPageNo(found.get()), 4u);
    page_ptr given(QuenzPdfFileNewPageObject(d.file.get(), nine, 17));
    EXPECT_EQ(QuenzPdfPageGetPageNo(given.get()), 17u);
    object_ptr direct(QuenzPdfNewDictionary());
    EXPECT_EQ(QuenzPdfFileNewPageObject(d.file.get(), direct.get(), 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(QuenzPdfPageGetPageNo(nullptr), 0xFFFFFFFFu);
}

TEST(Pages, RotateIsInherited) {
    pdf_builder b = two_level_tree();
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    struct row {
        uint64_t page;
        int64_t rotate;
    } rows[] = {{5, 90}, {9, 450}, {11, 0}};
    for (const row& r : rows) {
        QuenzPdfObject_st* o = nullptr;
        ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), r.page, 0, &o), 0);
        object_ptr held(o);
        int64_t rotate = -1;
        EXPECT_EQ(QuenzPdfPageGetRotate(d.file.get(), o, &rotate), 0);
        EXPECT_EQ(rotate, r.rotate) << "object " << r.page;
    }
}

TEST(Pages, CountsHideAndSkip) {
    // The first node claims 2 pages: its third is hidden, index 2 goes on in
    // the second node.
    pdf_builder b = two_level_tree("2");
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    int rc = 0;
    EXPECT_EQ(page_object(d.file.get(), 2, &rc), 8u);

    pdf_builder no_pages;
    no_pages.object(1, "<< /Type /Catalog >>");
    parsed_document e = parse_document(no_pages.finish(no_pages.classic("/Root 1 0 R")));
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(QuenzPdfFileGetPageCount(e.file.get()), -1);
}

// A Count that is no count of pages (below zero, past 32 bits) breaks the
// tree rather than standing for its low 32 bits; one past what the count's
// int answer holds gives -1 rather than a negative number.
TEST(Pages, CountsThatDoNotFitAreRefused) {
    auto tree = [](const std::string& count, const std::string& first_count) {
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + count + " >>");
        b.object(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count " + first_count + " >>");
        b.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R] /Count 3 >>");
        for (int n = 5; n <= 10; ++n) b.object(static_cast<uint64_t>(n), "<< /Type /Page >>");
        return b.finish(b.classic("/Root 1 0 R"));
    };
    struct row {
        const char* count;
        const char* first_count;
        int page_count;
        int first_page_rc;  // of the page at index 0 (object 5 when 0)
    };
    const row rows[] = {
        {"4294967302", "3", -1, QUENZ_PDF_E_GENERAL},  // 2^32 + 6 is not 6
        {"-2", "3", -1, QUENZ_PDF_E_GENERAL},          // below zero
        {"3000000000", "3", -1, 0},                    // a 32-bit count, past int
        {"6", "4294967299", 6, QUENZ_PDF_E_GENERAL},   // a kid's 2^32 + 3 is not 3
        {"6", "-1", 6, QUENZ_PDF_E_GENERAL},           // a kid's below zero
    };
    for (const row& r : rows) {
        parsed_document d = parse_document(tree(r.count, r.first_count));
        ASSERT_EQ(d.rc, 0) << r.count;
        EXPECT_EQ(QuenzPdfFileGetPageCount(d.file.get()), r.page_count) << r.count << " / " << r.first_count;
        // The second search goes through the page index: the same answer.
        for (int pass = 0; pass < 2; ++pass) {
            int rc = 0;
            uint64_t found = page_object(d.file.get(), 0, &rc);
            EXPECT_EQ(rc, r.first_page_rc) << r.count << " / " << r.first_count << ", pass " << pass;
            if (r.first_page_rc == 0) {
                EXPECT_EQ(found, 5u);
            }
        }
    }
}

TEST(Pages, TreesThatLoopEndWithACode) {
    // Kids holding its own Pages node, and a Parent chain that loops.
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [2 0 R] /Count 5 /Parent 3 0 R >>");
    b.object(3, "<< /Type /Pages /Kids [2 0 R] /Count 5 /Parent 2 0 R >>");
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    auto start = std::chrono::steady_clock::now();
    QuenzPdfPage_st* page = nullptr;
    EXPECT_EQ(QuenzPdfFileGetPage(d.file.get(), 3, &page), QUENZ_PDF_E_INDEX);
    QuenzPdfObject_st* two = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), 2, 0, &two), 0);
    object_ptr held(two);
    int64_t rotate = 0;
    EXPECT_EQ(QuenzPdfPageGetRotate(d.file.get(), two, &rotate), QUENZ_PDF_E_UNRESOLVED);
    page_ptr none(QuenzPdfFileNewPageObject(d.file.get(), two, 0xFFFFFFFFu));
    EXPECT_FALSE(none);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) * quenz::test::slowdown());
}

// Visiting the pages one by one uses the page index from the second
// search on; its answers are those of the walks in every tree, including
// the trees the index leaves to the walks.
TEST(Pages, IndexAnswersAsTheWalks) {
    auto tree = [](const std::string& kids, const std::string& count, const std::string& first_count = "3") {
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>");
        b.object(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count " + first_count + " >>");
        b.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R] /Count 3 >>");
        for (int n = 5; n <= 10; ++n) b.object(static_cast<uint64_t>(n), "<< /Type /Page >>");
        b.object(11, "<< /Type /Outlines /Count 0 >>");
        return b.finish(b.classic("/Root 1 0 R"));
    };
    struct row {
        const char* what;
        std::string text;
        std::vector<uint64_t> by_index;  // page objects of indexes 0, 1, ...; 0 for -33
        std::vector<int64_t> index_of;   // index of objects 5 to 10; -1 when the lookup fails
    };
    const row rows[] = {
        {"two nodes", tree("3 0 R 4 0 R", "6"), {5, 6, 7, 8, 9, 10, 0}, {0, 1, 2, 3, 4, 5}},
        // An Outlines kid is skipped by index; the walk of page numbers fails on it.
        {"other kid", tree("11 0 R 3 0 R 4 0 R", "6"), {5, 6, 7, 8, 9, 10, 0}, {-1, -1, -1, -1, -1, -1}},
        // A Count below the pages of its node hides them from the search by index.
        {"short count", tree("3 0 R 4 0 R", "6", "2"), {5, 6, 8, 9, 10, 0}, {0, 1, 2, 3, 4, 5}},
        // A node met twice: the walk of page numbers stops at the second meeting.
        {"shared node",
         tree("3 0 R 3 0 R 4 0 R", "9"),
         {5, 6, 7, 5, 6, 7, 8, 9, 10, 0},
         {0, 1, 2, -1, -1, -1}},
        // A root whose Count claims more pages than there are.
        {"long count", tree("3 0 R", "5"), {5, 6, 7, 0, 0, 0}, {0, 1, 2, -1, -1, -1}},
    };
    for (const row& r : rows) {
        parsed_document d = parse_document(r.text);
        ASSERT_EQ(d.rc, 0) << r.what;
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t i = 0; i < r.by_index.size(); ++i) {
                int rc = 0;
                uint64_t found = page_object(d.file.get(), i, &rc);
                if (r.by_index[i] == 0) {
                    EXPECT_EQ(rc, QUENZ_PDF_E_INDEX) << r.what << ", index " << i;
                } else {
                    EXPECT_EQ(found, r.by_index[i]) << r.what << ", index " << i << ", pass " << pass;
                }
            }
            for (uint64_t n = 5; n <= 10; ++n) {
                QuenzPdfObject_st* dict = nullptr;
                ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), n, 0, &dict), 0);
                object_ptr held(dict);
                page_ptr page(QuenzPdfFileNewPageObject(d.file.get(), dict, 0xFFFFFFFFu));
                const int64_t expected = r.index_of[n - 5];
                if (expected < 0) {
                    EXPECT_FALSE(page) << r.what << ", object " << n;
                } else {
                    ASSERT_TRUE(page) << r.what << ", object " << n;
                    EXPECT_EQ(QuenzPdfPageGetPageNo(page.get()), static_cast<uint32_t>(expected))
                        << r.what << ", object " << n;
                }
            }
        }
    }
}

// A caller that changes the tree through the interface finds the pages as
// they are now, not as the index kept them.
TEST(Pages, IndexFollowsEdits) {
    pdf_builder b = two_level_tree("3", false);
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    QuenzPdfFile_st* file = d.file.get();
    int rc = 0;
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(page_object(file, i, &rc), 5u + i);

    // Page 10 moves to the front of the first node.
    QuenzPdfObject_st* first = nullptr;
    QuenzPdfObject_st* second = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(file, 3, 0, &first), 0);
    ASSERT_EQ(QuenzPdfFileReadObject(file, 4, 0, &second), 0);
    object_ptr first_held(first), second_held(second);
    QuenzPdfObject_st* kids = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(file, second, "Kids", &kids), 0);
    object_ptr second_kids(kids);
    QuenzPdfObject_st* ten = nullptr;
    ASSERT_EQ(QuenzPdfObjectGetArrayElement(file, kids, 2, &ten), 0);
    object_ptr ten_held(ten);
    ASSERT_EQ(QuenzPdfArrayDelete(kids, 2), 0);
    ASSERT_EQ(QuenzPdfAddIntegerInDictionary(file, second, "Count", 2), 0);
    ASSERT_EQ(QuenzPdfDictionaryGetValue(file, first, "Kids", &kids), 0);
    object_ptr first_kids(kids);
    ASSERT_EQ(QuenzPdfArrayInsertElement(kids, 0, ten), 0);
    ASSERT_EQ(QuenzPdfAddIntegerInDictionary(file, first, "Count", 4), 0);

    const uint64_t now[] = {10, 5, 6, 7, 8, 9};
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(page_object(file, i, &rc), now[i]) << "index " << i;
    page_ptr page(QuenzPdfFileNewPageObject(file, ten, 0xFFFFFFFFu));
    ASSERT_TRUE(page);
    EXPECT_EQ(QuenzPdfPageGetPageNo(page.get()), 0u);
}

// Catalog 1 and the root 2 over pages 3 to 8, the second of them (4) with
// `second` as its dictionary, and object 11 (the name /Page): each an
// object of its own, or all but the catalog and root in object stream 9,
// which the cross-reference stream 10 lists.
std::string flat_tree(const std::string& second, bool compressed) {
    std::vector<std::pair<uint64_t, std::string>> members;
    for (uint64_t n = 3; n <= 8; ++n)
        members.emplace_back(n, n == 4 ? second : "<< /Type /Page /Parent 2 0 R >>");
    members.emplace_back(11, "/Page");
    pdf_builder b;
    const uint64_t catalog = b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const uint64_t root =
        b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>");
    if (!compressed) {
        for (const auto& [n, body] : members) b.object(n, body);
        return b.finish(b.classic("/Root 1 0 R"));
    }
    std::string header, bodies;
    for (const auto& [n, body] : members) {
        header += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    const uint64_t objstm = b.object(9, "<< /Type /ObjStm /N 7 /First " + std::to_string(header.size()) +
                                            " /Length " + std::to_string(header.size() + bodies.size()) +
                                            " >>\nstream\n" + header + bodies + "\nendstream");
    const uint64_t self = b.size();
    std::string rows = be(0, 1) + be(0, 4) + be(65535, 2);
    rows += be(1, 1) + be(catalog, 4) + be(0, 2);
    rows += be(1, 1) + be(root, 4) + be(0, 2);
    for (uint64_t i = 0; i < 6; ++i) rows += be(2, 1) + be(9, 4) + be(i, 2);
    rows += be(1, 1) + be(objstm, 4) + be(0, 2);
    rows += be(1, 1) + be(self, 4) + be(0, 2);
    rows += be(2, 1) + be(9, 4) + be(6, 2);
    b.object(10, "<< /Type /XRef /Size 12 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
                     " >>\nstream\n" + rows + "\nendstream");
    return b.finish(self);
}

// The index of page 8 (-1 when the search fails).
int64_t index_of_last(QuenzPdfFile_st* file) {
    QuenzPdfObject_st* last = nullptr;
    if (QuenzPdfFileReadObject(file, 8, 0, &last) < 0) return -1;
    object_ptr held(last);
    page_ptr page(QuenzPdfFileNewPageObject(file, last, 0xFFFFFFFFu));
    return page ? static_cast<int64_t>(QuenzPdfPageGetPageNo(page.get())) : -1;
}

// The page object of each index, or the search's code.
std::vector<int64_t> by_index(QuenzPdfFile_st* file) {
    std::vector<int64_t> answers;
    for (uint32_t i = 0; i < 7; ++i) {
        int rc = 0;
        const uint64_t n = page_object(file, i, &rc);
        answers.push_back(rc < 0 ? rc : static_cast<int64_t>(n));
    }
    return answers;
}

// A kid is told apart as a Page or a Pages node from its bytes, without
// building it, wherever they say so plainly: strings, comments, nested
// dictionaries and references around the entry do not mislead the peek.
// Anything the peek does not read for certain (escapes, a second /Type, a
// type by reference, syntax the parser refuses) is read whole, so the
// answers are those of a document whose kids were all read beforehand.
TEST(Pages, KidsAreToldApartFromTheirBytes) {
    struct row {
        const char* what;
        std::string second;
        // The second kid is never built by the searches, is read whole,
        // or cannot be read (the search of page 8's number then fails).
        enum { peeked, read, unreadable } second_kid;
    };
    const row rows[] = {
        {"plain page", "<< /Type /Page /Parent 2 0 R >>", row::peeked},
        {"misleading neighbours",
         "<< /Resources << /Type /Pages /Font << /F1 << /Type /Font >> >> >> /Annots [(/Type /Pages \\) (x) "
         ") "
         "<2F5479 7065> 5 0 R [1 2 0 R]] % /Type /Pages\n /Type /Page /Rotate -90 /UserUnit +.5 /H TRUE /N "
         "null "
         "/Parent 2 0 R >>",
         row::peeked},
        {"another type", "<< /Type /Outlines /Count 0 >>", row::peeked},
        {"an escaped type", "<< /Type /Pa#67e /Parent 2 0 R >>", row::read},
        {"an escaped key", "<< /Type /Page /Ty#70e /Pages /Parent 2 0 R >>", row::read},
        {"two types", "<< /Type /Pages /Type /Page >>", row::read},
        {"type by reference", "<< /Type 11 0 R /Parent 2 0 R >>", row::read},
        {"no type", "<< /Parent 2 0 R >>", row::read},
        {"an unknown word", "<< /Type /Page /Foo bar >>", row::unreadable},
        {"a broken hexadecimal string", "<< /Type /Page /X <12G4> >>", row::unreadable},
        {"a generation without its number", "<< /Type /Page /K [1 0 R 2 R] >>", row::unreadable},
    };
    for (const row& r : rows) {
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (compressed ? ", in an object stream" : ""));
            const std::string text = flat_tree(r.second, compressed);
            parsed_document read_first = parse_document(text);
            parsed_document peeked = parse_document(text);
            ASSERT_EQ(read_first.rc, 0);
            ASSERT_EQ(peeked.rc, 0);
            for (uint64_t n = 3; n <= 8; ++n) {
                QuenzPdfObject_st* o = nullptr;
                QuenzPdfFileReadObject(read_first.file.get(), n, 0, &o);
                QuenzPdfFreeObject(o);
            }
            // Page 8's number is searched twice.
            const int64_t last = index_of_last(read_first.file.get());
            EXPECT_EQ(index_of_last(read_first.file.get()), last);
            const std::vector<int64_t> pages = by_index(read_first.file.get());
            EXPECT_EQ(index_of_last(peeked.file.get()), last);
            EXPECT_EQ(index_of_last(peeked.file.get()), last);
            if (r.second_kid == row::unreadable) {
                EXPECT_EQ(last, -1);
            } else {
                EXPECT_EQ(peeked.file->cache.loaded(4, 0) == nullptr, r.second_kid == row::peeked);
            }
            for (uint64_t n : {3, 5, 6, 7}) EXPECT_EQ(peeked.file->cache.loaded(n, 0), nullptr) << n;
            EXPECT_EQ(by_index(peeked.file.get()), pages);
        }
    }
    // The plain tree, for the record.
    parsed_document d = parse_document(flat_tree("<< /Type /Page >>", true));
    EXPECT_EQ(index_of_last(d.file.get()), 5);
    EXPECT_EQ(by_index(d.file.get()), (std::vector<int64_t>{3, 4, 5, 6, 7, 8, QUENZ_PDF_E_INDEX}));
}

// A page among the first is found by walking to it; one far into the
// tree has the index built (from the pages' bytes, none of them built),
// which then answers.
TEST(Pages, ANearPageIsWalkedToAFarOneIndexed) {
    pdf_builder b;
    std::string kids;
    for (int n = 3; n < 103; ++n) kids += std::to_string(n) + " 0 R ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count 100 >>");
    for (uint64_t n = 3; n < 103; ++n) b.object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    const std::string text = b.finish(b.classic("/Root 1 0 R"));
    struct row {
        uint64_t page;
        uint32_t index;
        bool indexed;
    } rows[] = {{3, 0, false}, {40, 37, false}, {102, 99, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.page);
        parsed_document d = parse_document(text);
        ASSERT_EQ(d.rc, 0);
        QuenzPdfObject_st* dict = nullptr;
        ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), r.page, 0, &dict), 0);
        object_ptr held(dict);
        page_ptr page(QuenzPdfFileNewPageObject(d.file.get(), dict, 0xFFFFFFFFu));
        ASSERT_TRUE(page);
        EXPECT_EQ(QuenzPdfPageGetPageNo(page.get()), r.index);
        EXPECT_EQ(d.file->forms.current_pages() != nullptr, r.indexed);
        for (uint64_t n = 3; n < 103; ++n) {
            if (n == r.page) continue;
            EXPECT_EQ(d.file->cache.loaded(n, 0), nullptr) << n;
        }
    }
}

TEST(Pages, HandlesHoldTheirDictionary) {
    pdf_builder b = minimal_document();
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    QuenzPdfPage_st* page = nullptr;
    ASSERT_EQ(QuenzPdfFileGetPage(d.file.get(), 0, &page), 0);
    object_ptr dict(QuenzPdfPageGetObject(page));
    uint32_t refs_before = dict->refs;
    QuenzPdfPage_st* copy = QuenzPdfPageDup(page);
    EXPECT_EQ(dict->refs, refs_before + 1);
    EXPECT_EQ(QuenzPdfFreePage(page), 0);
    EXPECT_EQ(QuenzPdfFreePage(copy), 0);
    EXPECT_EQ(dict->refs, refs_before - 1);
    EXPECT_EQ(QuenzPdfFreePage(nullptr), 0);
}

}  // namespace
}  // namespace quenz::pdf::test
