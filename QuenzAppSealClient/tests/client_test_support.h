// What the client's tests share: documents of coloured blocks loaded through the real page renderer, the
// client's log lines, and pixel checks. The test program's main (client_test_main.cpp) makes the
// QApplication, starts the renderer's environment and sends the client's log
// to a file of its own.
#ifndef QUENZ_APP_SEAL_CLIENT_TESTS_CLIENT_TEST_SUPPORT_H
#define QUENZ_APP_SEAL_CLIENT_TESTS_CLIENT_TEST_SUPPORT_H

#include <QColor>
#include <QImage>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "SealDocument.h"
#include "client_test_pdfs.h"

namespace client_test {

// The document loaded through the renderer (the test fails when it is
// refused).
std::shared_ptr<SealDocument> open_document(const std::string& pdf);
std::shared_ptr<SealDocument> open_document(const std::vector<page_spec>& pages);

// The client's log so far, and what was written after a mark.
size_t log_mark();
std::string log_since(size_t mark);

// Whether `colour` is `rgb` within `tolerance` per channel.
bool is_colour(QColor colour, unsigned rgb, int tolerance = 8);
// Pixels of `rgb` (exact) in `image`, inside `area` when it is given.
int count_colour(const QImage& image, unsigned rgb, QRect area = QRect());
// The bounding box of the pixels of `rgb` (exact); null when there are none.
QRect colour_bounds(const QImage& image, unsigned rgb);

// Set by the test program's main.
void set_log_path(const std::string& path);

}  // namespace client_test

#endif
