// Threads rendering documents at the same time: each document's calls go
// to its own worker, and no document holds another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "scoped_env.h"
#include "test_support.h"
#include "test_wait.h"

namespace docrender_test {
namespace {

TEST(Threads, TwoThreadsRenderTwoDocumentsConcurrently) {
    const std::string rectangles = coloured_rectangles_pdf();
    const std::string sealed = signed_field_pdf();
    std::atomic<int> failures{0};
    auto worker = [&](const std::string& pdf, int x, int y, int r, int g, int b) {
        for (int round = 0; round < 8; ++round) {
            doc_ptr doc(QuenzAppDocRenderNewDoc(0));
            if (!doc ||
                QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(pdf.data()),
                                         pdf.size(), nullptr) != 1) {
                ++failures;
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
                if (!page) {
                    ++failures;
                    continue;
                }
                bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 298, 421, 0, 0xFFFFFFFF));
                unsigned char* buffer = nullptr;
                unsigned long size = 0;
                if (!bitmap || QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, &size) != 1) {
                    ++failures;
                    continue;
                }
                buffer_ptr owned(buffer);
                bmp_image image;
                image.bytes.assign(reinterpret_cast<char*>(buffer), size);
                image.width = 298;
                image.height = 421;
                if (!image.at(x, y).is(r, g, b)) ++failures;
                if (QuenzAppDocRenderGetLastError() != 1) ++failures;
            }
        }
    };
    // Half scale: the red square's centre (150, 150) and the seal's (175, 167).
    std::thread a(worker, std::cref(rectangles), 75, 75, 255, 0, 0);
    std::thread b(worker, std::cref(sealed), 87, 83, 255, 0, 0);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// What another thread did while a call ran here: its rounds that began and
// ended during the call, and its failures.
struct meanwhile {
    int rounds = 0;
    int failures = 0;
};

// Runs `call` while another thread loads, draws and frees a sealed
// document over and over, checking that its seal is drawn (the seal's
// centre at half scale is red: its form appearance is drawn).
meanwhile while_another_thread_renders(const std::function<void()>& call) {
    const std::string sealed = signed_field_pdf();
    std::atomic<bool> stop{false}, running{false};
    std::atomic<int> rounds{0}, failures{0};
    std::thread other([&] {
        while (!stop) {
            first_page p = load_first_page(sealed);
            if (!p.page) {
                ++failures;
                return;
            }
            const bool during = running;
            if (!render(p.page.get(), 298, 421).at(87, 83).is(255, 0, 0)) ++failures;
            if (during && running) ++rounds;
        }
    });
    running = true;
    call();
    running = false;
    stop = true;
    other.join();
    return {rounds.load(), failures.load()};
}

// A few KB whose page tree or field tree PDFium walks for hours: while the
// document is read in its worker, another thread loads and renders another
// document from start to end, its seal drawn; the hostile document is then
// refused, or loaded without its form. The load's budget is made long
// enough here for several of the other thread's rounds, however slow the
// build or the memory checker.
TEST(Threads, AnotherThreadRendersWhileAHostileDocumentIsLoaded) {
    const hang_guard guard(std::chrono::seconds(600));
    const std::string budget = std::to_string(std::max(1500, 300 * quenz::test::slowdown()));
    const quenz::test::scoped_env load_budget("QUENZ_APP_DOCRENDER_LOAD_CPU_MS", budget.c_str());
    for (const hostile_tree tree : {hostile_tree::pages, hostile_tree::fields}) {
        SCOPED_TRACE(tree == hostile_tree::pages ? "a page tree" : "a field tree");
        const std::string hostile = hostile_tree_pdf(tree, 40, hostile_form::plain);
        ASSERT_LT(hostile.size(), 4096u);
        int loaded = -100;
        const meanwhile other = while_another_thread_renders([&] {
            doc_ptr doc(QuenzAppDocRenderNewDoc(0));
            ASSERT_NE(doc, nullptr);
            loaded = QuenzAppDocRenderLoadDoc(
                doc.get(), reinterpret_cast<const unsigned char*>(hostile.data()), hostile.size(), nullptr);
        });

        EXPECT_EQ(loaded, tree == hostile_tree::pages ? 0 : 1);
        EXPECT_GT(other.rounds, 0) << "the other thread waited for the whole load";
        EXPECT_EQ(other.failures, 0);
    }
}

// While one document's page runs out of its budget, in its loading (a
// widget's doubled field tree) or in its drawing (doubled Type3 glyphs),
// another thread loads, draws and frees another document from start to
// end, its seal drawn: no document holds another. The budgets are made
// long enough here for several of the other thread's rounds.
TEST(Threads, AnotherThreadRendersWhileAHostilePageRunsOut) {
    const hang_guard guard(std::chrono::seconds(600));
    const std::string budget = std::to_string(std::max(1500, 300 * quenz::test::slowdown()));
    const quenz::test::scoped_env load_budget("QUENZ_APP_DOCRENDER_LOAD_CPU_MS", budget.c_str());
    const quenz::test::scoped_env draw_budget("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", budget.c_str());
    const struct {
        const char* what;
        std::string pdf;
        bool drawing;
        int code;
    } rows[] = {
        {"page 2's widget tree", later_widget_tree_pdf(30, 3, 1, false), false,
         QUENZ_APP_DOCRENDER_ERR_PAGE_LOAD_TIME},
        {"page 2's Type3 glyphs", doubled_content_pdf(doubled_content::type3, 24), true,
         QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        doc_ptr doc = load_pdf(row.pdf);
        ASSERT_NE(doc, nullptr);
        page_ptr page;
        if (row.drawing) {
            page.reset(QuenzAppDocRenderGetPage(doc.get(), 1));
            ASSERT_NE(page, nullptr);
        }
        int code = 0;
        const meanwhile other = while_another_thread_renders([&] {
            if (row.drawing) {
                EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 100, 141, 0, 0xFFFFFFFF), nullptr);
            } else {
                EXPECT_EQ(QuenzAppDocRenderGetPage(doc.get(), 1), nullptr);
            }
            code = QuenzAppDocRenderGetLastError();
        });

        EXPECT_EQ(code, row.code);
        EXPECT_GT(other.rounds, 0) << "the other thread waited for the hostile page";
        EXPECT_EQ(other.failures, 0);
    }
}

}  // namespace
}  // namespace docrender_test
