// The keyword iterator: arguments, the page walk in document order, the
// content streams of a page, pages that cannot be searched and page trees
// that loop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "search_documents.h"

namespace quenz::pdf::test {
namespace {

// A search handler that finds one "match" per content stream and records
// the page and content stream of every SearchTextInit.
struct recording_handler {
    std::vector<std::string> inits;  // "page:content-number"
    std::string refused;             // the init answered `refusal` ("" for none)
    int refusal = QUENZ_PDF_E_NOT_FOUND;
    bool free_throws = false;  // a handler written in C++ that lets a throw out
    int freed = 0;
    int pending = 0;
    uint32_t page = 0;
};
recording_handler g_recorder;

void* rec_new(void*, const char*, uint32_t) {
    return &g_recorder;
}
int rec_free(void* context) {
    auto* r = static_cast<recording_handler*>(context);
    ++r->freed;
    if (r->free_throws) throw std::runtime_error("free failed");
    return 0;
}
int rec_init(void* context, QuenzPdfFile_st*, QuenzPdfPage_st* page, QuenzPdfObject_st* content) {
    auto* r = static_cast<recording_handler*>(context);
    uint64_t n = 0;
    uint32_t g = 0;
    QuenzPdfGetObjectNumber(content, &n, &g);
    r->page = QuenzPdfPageGetPageNo(page);
    r->inits.push_back(std::to_string(r->page) + ":" + std::to_string(n));
    if (r->inits.back() == r->refused) return r->refusal;
    r->pending = 1;
    return 0;
}
int rec_next(void* context, QuenzPdfFile_st*) {
    auto* r = static_cast<recording_handler*>(context);
    if (r->pending == 0) return QUENZ_PDF_E_NOT_FOUND;
    --r->pending;
    return 0;
}
int rec_result(void*, QuenzPdfPage_st**, char**, char**, char**, char**) {
    return 7;
}

// Registers the recording handler for the length of a test.
struct recording_scope {
    uint32_t id = 0;
    recording_scope() {
        g_recorder = {};
        EXPECT_EQ(QuenzPdfRegisterSearchTextHandler(nullptr, rec_new, rec_free, rec_init, rec_next,
                                                    rec_result, &id),
                  0);
    }
    ~recording_scope() { QuenzPdfUnregisterSearchTextHandler(id); }
};

std::string content(const std::string& text) {
    return quenz_test::stream_object("", text);
}

// Root 2 with two Pages nodes (3, 4) of two pages each (5, 6 | 7, 8).
// Page 5 has three content streams (9, 10, 11), the others one each.
search_document two_level_tree() {
    return open_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 3 0 R /Contents [9 0 R 10 0 R 11 0 R] >>",
        "<< /Type /Page /Parent 3 0 R /Contents 12 0 R >>",
        "<< /Type /Page /Parent 4 0 R /Contents 13 0 R >>",
        "<< /Type /Page /Parent 4 0 R /Contents 14 0 R >>",
        content("a"),
        content("b"),
        content("c"),
        content("d"),
        content("e"),
        content("f"),
    });
}

std::vector<std::string> walk(QuenzPdfFile_st* file, uint32_t start, int* end) {
    QuenzPdfSearchTextIterator_st* it = nullptr;
    *end = QuenzPdfNewSearchTextIterator(file, start, "k", 0, &it);
    search_iterator_ptr held(it);
    if (*end < 0) return g_recorder.inits;
    while ((*end = QuenzPdfSearchNextText(file, it)) == 0) {
    }
    return g_recorder.inits;
}

TEST(SearchIterator, WalksPagesAndContentStreamsInDocumentOrder) {
    recording_scope scope;
    search_document d = two_level_tree();
    ASSERT_EQ(d.rc, 0);
    int end = 0;
    EXPECT_EQ(walk(d.get(), 0, &end),
              (std::vector<std::string>{"0:9", "0:10", "0:11", "1:12", "2:13", "3:14"}));
    EXPECT_EQ(end, QUENZ_PDF_E_NOT_FOUND);

    g_recorder.inits.clear();
    EXPECT_EQ(walk(d.get(), 1, &end), (std::vector<std::string>{"1:12", "2:13", "3:14"}));
    EXPECT_EQ(end, QUENZ_PDF_E_NOT_FOUND);
}

// Every answer of a whole search, "page" for a match, "code@page" for a
// page that failed (0-based), then "end" or the code that ended it.
std::string answers(QuenzPdfFile_st* file, uint32_t start) {
    QuenzPdfSearchTextIterator_st* it = nullptr;
    const int created = QuenzPdfNewSearchTextIterator(file, start, "k", 0, &it);
    search_iterator_ptr held(it);
    if (created < 0) return "not started: " + std::to_string(created);
    std::string out;
    for (int n = 0; n < 100; ++n) {
        const int rc = QuenzPdfSearchNextText(file, it);
        uint32_t failed = 0;
        const int named = QuenzPdfSearchTextGetFailedPage(it, &failed);
        if (rc == 0) {
            EXPECT_EQ(named, QUENZ_PDF_E_NOT_FOUND) << "a match is no failure";
            out += std::to_string(g_recorder.page) + " ";
        } else if (rc == QUENZ_PDF_E_NOT_FOUND) {
            return out + "end";
        } else if (named == 0) {
            out += std::to_string(rc) + "@" + std::to_string(failed) + " ";
        } else {
            return out + std::to_string(rc);
        }
    }
    return out + "(no end)";
}

// A handler's SearchTextInit that answers -26 finds nothing to search in
// that content stream: the walk passes on to the next stream or page,
// from the start page on.
TEST(SearchIterator, AnInitAnsweringNotFoundPassesOnToTheNextStream) {
    recording_scope scope;
    search_document d = two_level_tree();
    ASSERT_EQ(d.rc, 0);
    for (const char* refused : {"0:9", "0:10", "1:12", "2:13", "3:14"}) {
        g_recorder = {};
        g_recorder.refused = refused;
        int end = 0;
        EXPECT_EQ(walk(d.get(), 0, &end),
                  (std::vector<std::string>{"0:9", "0:10", "0:11", "1:12", "2:13", "3:14"}))
            << refused;
        EXPECT_EQ(end, QUENZ_PDF_E_NOT_FOUND) << refused;
    }
}

// A content stream the handler cannot take fails the advance that reaches
// it with the handler's code and names its page; the next advance goes on
// with the following page (the page's further streams are passed over).
// The start page's failure is the first advance's answer.
TEST(SearchIterator, APageThatFailsIsNamedAndTheSearchGoesOn) {
    recording_scope scope;
    search_document d = two_level_tree();
    ASSERT_EQ(d.rc, 0);
    struct row {
        const char* refused;
        const char* answers;
        std::vector<std::string> inits;
    } rows[] = {
        {"0:9", "-104@0 1 2 3 end", {"0:9", "1:12", "2:13", "3:14"}},
        {"0:10", "0 -104@0 1 2 3 end", {"0:9", "0:10", "1:12", "2:13", "3:14"}},
        {"1:12", "0 0 0 -104@1 2 3 end", {"0:9", "0:10", "0:11", "1:12", "2:13", "3:14"}},
        {"2:13", "0 0 0 1 -104@2 3 end", {"0:9", "0:10", "0:11", "1:12", "2:13", "3:14"}},
        {"3:14", "0 0 0 1 2 -104@3 end", {"0:9", "0:10", "0:11", "1:12", "2:13", "3:14"}},
    };
    for (const row& r : rows) {
        g_recorder = {};
        g_recorder.refused = r.refused;
        g_recorder.refusal = QUENZ_PDF_E_FLATE_DECODE;
        EXPECT_EQ(answers(d.get(), 0), r.answers) << r.refused;
        EXPECT_EQ(g_recorder.inits, r.inits) << r.refused;
    }
}

// A handler's free callback that throws while the iterator is freed: the
// context is given back once, the free ends without taking the process
// with it, and the handler serves the next search as before.
TEST(SearchIterator, AThrowingFreeCallbackStillEndsTheIterator) {
    recording_scope scope;
    search_document d = two_level_tree();
    ASSERT_EQ(d.rc, 0);
    g_recorder.free_throws = true;
    int end = 0;
    EXPECT_EQ(walk(d.get(), 3, &end), (std::vector<std::string>{"3:14"}));
    EXPECT_EQ(end, QUENZ_PDF_E_NOT_FOUND);
    EXPECT_EQ(g_recorder.freed, 1);

    g_recorder = {};
    EXPECT_EQ(walk(d.get(), 3, &end), (std::vector<std::string>{"3:14"}));
    EXPECT_EQ(g_recorder.freed, 1);
}

TEST(SearchIterator, ArgumentsAndStartPage) {
    recording_scope scope;
    search_document d = two_level_tree();
    QuenzPdfSearchTextIterator_st* it = nullptr;
    EXPECT_EQ(QuenzPdfNewSearchTextIterator(nullptr, 0, "k", 0, &it), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfNewSearchTextIterator(d.get(), 0, "", 0, &it), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfNewSearchTextIterator(d.get(), 0, "k", 0, nullptr), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfNewSearchTextIterator(d.get(), 0, "\xC3\x28", 0, &it), QUENZ_PDF_E_BAD_UTF8);
    EXPECT_EQ(QuenzPdfNewSearchTextIterator(d.get(), 4, "k", 0, &it), QUENZ_PDF_E_INDEX);
    EXPECT_EQ(it, nullptr);

    ASSERT_EQ(QuenzPdfNewSearchTextIterator(d.get(), 0, "k", 0, &it), 0);
    search_iterator_ptr held(it);
    QuenzPdfPage_st* page = nullptr;
    char *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
    EXPECT_EQ(QuenzPdfSearchTextGetResult(d.get(), it, &page, &x1, &y1, &x2, &y2),
              QUENZ_PDF_E_SEARCH_NOT_STARTED);
    EXPECT_EQ(QuenzPdfSearchTextGetResult(d.get(), it, nullptr, &x1, &y1, &x2, &y2), QUENZ_PDF_E_ARGUMENT);
    uint32_t failed = 7;
    EXPECT_EQ(QuenzPdfSearchTextGetFailedPage(it, &failed), QUENZ_PDF_E_SEARCH_NOT_STARTED);
    EXPECT_EQ(QuenzPdfSearchTextGetFailedPage(nullptr, &failed), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfSearchTextGetFailedPage(it, nullptr), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfSearchNextText(d.get(), nullptr), QUENZ_PDF_E_ARGUMENT);
    ASSERT_EQ(QuenzPdfSearchNextText(d.get(), it), 0);
    EXPECT_EQ(QuenzPdfSearchTextGetFailedPage(it, &failed), QUENZ_PDF_E_NOT_FOUND);
    EXPECT_EQ(failed, 7u);
    // The handler's own answer passes through.
    EXPECT_EQ(QuenzPdfSearchTextGetResult(d.get(), it, &page, &x1, &y1, &x2, &y2), 7);
    EXPECT_EQ(QuenzPdfFreeSearchTextIterator(nullptr), 0);
}

TEST(SearchIterator, PagesWithoutContentAreSkipped) {
    recording_scope scope;
    search_document d = open_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents [] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
        content("x"),
    });
    int end = 0;
    EXPECT_EQ(walk(d.get(), 0, &end), (std::vector<std::string>{"2:6"}));
    EXPECT_EQ(end, QUENZ_PDF_E_NOT_FOUND);
}

TEST(SearchIterator, BadContentsFailsTheStart) {
    recording_scope scope;
    search_document d = one_page("<< >>", "");
    ASSERT_EQ(QuenzPdfDictionaryAdd(d.get(), object_number(d.get(), 3).get(), "Contents",
                                    object_ptr(QuenzPdfNewInteger(5)).get()),
              0);
    QuenzPdfSearchTextIterator_st* it = nullptr;
    EXPECT_EQ(QuenzPdfNewSearchTextIterator(d.get(), 0, "k", 0, &it), QUENZ_PDF_E_GENERAL);
}

// Page trees other programs get wrong: the page that cannot be placed is
// named with why, and the search goes on with the pages after it where the
// tree from its root tells which they are (its Counts add up); where it
// does not, the search ends there. A tree that loops never makes the
// search loop.
TEST(SearchIterator, PageTreeFaultsAreNamedAndNeverLoop) {
    recording_scope scope;
    struct row {
        const char* why;
        std::vector<std::string> objects;
        const char* answers;
    } rows[] = {
        {"a page listed twice",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>", content("x"), content("y")},
         "0 -161@1 2 end"},
        {"a page listed twice, the Count not adding up",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>", content("x"), content("y")},
         "0 -161@1 end"},
        {"a Parent naming the page's grandparent",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>", content("x"), content("y"), content("z")},
         "0 -162@1 2 end"},
        // The second kid of the root leads back to the root: page 3 would
        // be searched again and again.
        {"Kids lead back to an ancestor",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>", content("x")},
         "0 -161@1 end"},
        // A node that is its own parent: the tree from the root has one
        // page, and that is all there is to search.
        {"Parent chain loops",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 4 0 R /Contents 5 0 R >>",
          "<< /Type /Pages /Parent 4 0 R /Kids [3 0 R] /Count 1 >>", content("x")},
         "0 end"},
        {"the same page listed twice in one Kids",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", content("x")},
         "0 -161@1 end"},
        // A Contents that is neither a stream nor an array, after the start.
        {"a page whose Contents is a number",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>", "<< /Type /Page /Parent 2 0 R /Contents 7 >>",
          "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>", content("x")},
         "0 -1@1 2 end"},
    };
    for (const row& r : rows) {
        search_document d = open_objects(r.objects);
        ASSERT_EQ(d.rc, 0) << r.why;
        g_recorder = {};
        EXPECT_EQ(answers(d.get(), 0), r.answers) << r.why;
    }
}

}  // namespace
}  // namespace quenz::pdf::test
