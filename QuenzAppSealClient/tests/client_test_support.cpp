/*
 * Loads test documents through the renderer, reads the client's log back and compares pixels. A
 * log check takes a mark, which is the file's size at that moment, runs the code under test and
 * then asks for the bytes after the mark. Both steps read the file named by one static path, so
 * set_log_path has to run before them.
 */
#include "client_test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "docview_driver.h"

namespace client_test {

namespace {

std::string g_log_path;

std::string read_log() {
    std::ifstream in(g_log_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::shared_ptr<SealDocument> open_document(const std::string& pdf) {
    QString error;
    auto document =
        docview_driver::load_document(QByteArray(pdf.data(), static_cast<int>(pdf.size())), &error);
    // EXPECT does not end the caller, so a refused document also comes back as a null pointer.
    EXPECT_TRUE(document) << "the renderer refused the document: " << error.toStdString();
    return document;
}

std::shared_ptr<SealDocument> open_document(const std::vector<page_spec>& pages) {
    return open_document(pages_pdf(pages));
}

size_t log_mark() {
    return read_log().size();
}

std::string log_since(size_t mark) {
    const std::string text = read_log();
    return mark < text.size() ? text.substr(mark) : std::string();
}

void set_log_path(const std::string& path) {
    g_log_path = path;
}

bool is_colour(QColor colour, unsigned rgb, int tolerance) {
    return std::abs(colour.red() - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(colour.green() - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(colour.blue() - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

int count_colour(const QImage& image, unsigned rgb, QRect area) {
    // Clipping to the image keeps pixel() within range; an area wholly outside gives an empty
    // rectangle and a count of 0.
    const QRect bounds = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y)
        for (int x = bounds.left(); x <= bounds.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == rgb) ++count;
    return count;
}

QRect colour_bounds(const QImage& image, unsigned rgb) {
    // Starts null, and uniting a null rectangle with a pixel gives just that pixel.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == rgb) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

}  // namespace client_test
