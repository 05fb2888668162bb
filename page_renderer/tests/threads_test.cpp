// Two threads rendering two documents at the same time: PDFium is shared
// process state, so the renderer serialises its calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "test_support.h"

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

// A 3 KB form whose field tree reaches its one widget through 2^27 paths
// (each of 27 levels lists its child twice) kept PDFium's form loading
// busy for ever under the renderer's process-wide lock, and every other
// rendering of the process waited. The tree is bounded before PDFium gets
// it: page 1 is drawn without its form appearance, a WARN line says why,
// and another thread renders another document meanwhile.
TEST(Threads, ADoubledFieldTreeIsBoundedWhileAnotherThreadRenders) {
    const hang_guard guard(std::chrono::seconds(300));
    const std::string doubled = doubled_field_tree_pdf(27);
    ASSERT_LT(doubled.size(), 4096u);
    const std::string sealed = signed_field_pdf();
    std::atomic<bool> stop{false};
    std::atomic<int> other_renders{0}, other_failures{0};
    std::thread other([&] {
        while (!stop) {
            first_page p = load_first_page(sealed);
            if (!p.page) {
                ++other_failures;
                return;
            }
            // The seal's centre at half scale is red: its form appearance is
            // drawn.
            if (!render(p.page.get(), 298, 421).at(87, 83).is(255, 0, 0)) ++other_failures;
            ++other_renders;
        }
    });

    const int before = other_renders;
    first_page p = load_first_page(doubled);
    ASSERT_TRUE(p.page);
    const bmp_image image = render(p.page.get(), 298, 421);
    // The other thread goes on rendering once this document is loaded.
    while (other_renders < before + 2 && other_failures == 0) std::this_thread::yield();
    stop = true;
    other.join();

    EXPECT_TRUE(image.at(87, 83).is(255, 255, 255)) << "drawn without the widget's appearance";
    EXPECT_EQ(other_failures.load(), 0);
    const std::string log = todays_log();
    EXPECT_NE(log.find("[WARN]    [load] form fields not loaded (more than 262144 paths through the Kids "
                       "arrays below the Fields and Annots the bytes write)"),
              std::string::npos)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

}  // namespace
}  // namespace docrender_test
