// The page tree: finding pages by index, counting, inherited Rotate, page
// handles, and trees that loop.
#include <chrono>

#include "document/pdf_builder.h"
#include "object/object.h"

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
        b.object(static_cast<uint64_t>(n), "<< /Type /Page /Parent " + std::string(n < 8 ? "3" : "4") + " 0 R" +
                                               (n == 9 ? " /Rotate 450" : "") + " >>");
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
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
