// Two threads rendering two documents at the same time: PDFium is shared
// process state, so the renderer serialises its calls.
#include <gtest/gtest.h>

#include <atomic>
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
      if (!doc || QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(pdf.data()),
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

}  // namespace
}  // namespace docrender_test
