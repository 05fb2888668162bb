// Documents of 300,000 pages, in one flat Kids array and in a tree of ten
// kids a node: finding a page walks the page list up to it, seconds of
// the worker's CPU for the last page, and under the default budgets the
// last page and the middle one load and draw, in either order, and again
// in a new worker once the first has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "budgets.h"
#include "pdf_fixture.h"
#include "scoped_env.h"
#include "test_support.h"

namespace docrender_test {
namespace {

constexpr int kPages = 300000;

// Page `index` of `doc` is found, has its own size and draws its red
// square.
void expect_page(QUENZ_APP_DOCRENDER_DOC_st* doc, int index) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    page_ptr page(QuenzAppDocRenderGetPage(doc, index));
    ASSERT_NE(page, nullptr) << QuenzAppDocRenderGetLastError();
    const page_list_size expected = page_list_page_size(index);
    const page_size size = size_of(page.get());
    EXPECT_EQ(size.width, expected.width);
    EXPECT_EQ(size.height, expected.height);
    const bmp_image image = render(page.get(), expected.width, expected.height);
    ASSERT_FALSE(image.bytes.empty());
    EXPECT_TRUE(image.at(35, expected.height - 35).is(255, 0, 0)) << "the red square";
    EXPECT_TRUE(image.at(100, expected.height - 100).is(255, 255, 255));
}

TEST(HugeDocuments, TheirLastAndMiddlePagesDrawUnderTheDefaultBudgets) {
    const hang_guard guard(std::chrono::seconds(600));
    // The budgets of a real host, not the tests' tenths of them (times
    // the build's slowdown, budgets.h).
    const quenz::test::scoped_env load_budget(kLoadBudget, scaled_ms(kDefaultLoadMs).c_str());
    const quenz::test::scoped_env draw_budget(kDrawBudget, scaled_ms(kDefaultDrawMs).c_str());
    const int last = kPages - 1, middle = kPages / 2;
    const struct {
        const char* what;
        int fanout;
        std::vector<int> pages;  // in the order asked for
        bool again;              // the last page once more, in a new worker
    } rows[] = {
        // The last page first: the whole list walked in one call, the
        // middle page found where the walk went past it. A new worker
        // walks it all again.
        {"one flat Kids array", 0, {last, middle, 0}, true},
        // The middle page first, then the walk goes on to the last.
        {"a tree of ten kids a node", 10, {middle, last, 0}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string pdf = page_list_pdf(kPages, row.fanout);
        doc_ptr doc = load_pdf(pdf);
        ASSERT_NE(doc, nullptr);
        int count = 0;
        ASSERT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), &count), 1);
        ASSERT_EQ(count, kPages);
        for (const int index : row.pages) expect_page(doc.get(), index);
        if (!row.again) continue;

        const std::vector<int> workers = child_processes();
        ASSERT_EQ(workers.size(), 1u);
        ASSERT_EQ(kill(workers[0], SIGKILL), 0);
        EXPECT_EQ(page_ptr(QuenzAppDocRenderGetPage(doc.get(), last)), nullptr);
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED);
        expect_page(doc.get(), last);
    }
}

}  // namespace
}  // namespace docrender_test
