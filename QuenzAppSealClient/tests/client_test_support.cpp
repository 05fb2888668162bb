#include "client_test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "docview_driver.h"
#include "pdf_text.h"

namespace client_test {

namespace {

std::string g_log_path;

std::string fill_operator(unsigned rgb) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f rg", ((rgb >> 16) & 0xFF) / 255.0,
                  ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    return text;
}

std::string read_log() {
    std::ifstream in(g_log_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string pages_pdf(const std::vector<page_spec>& pages) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const page_spec& page : pages) {
        const size_t page_object = objects.size() + 1;
        kids += std::to_string(page_object) + " 0 R ";
        std::string content;
        for (const block& b : page.blocks) {
            // PDF space has its origin at the bottom-left corner.
            content += fill_operator(b.rgb) + " " + std::to_string(b.rect.left()) + " " +
                       std::to_string(page.height - b.rect.top() - b.rect.height()) + " " +
                       std::to_string(b.rect.width()) + " " + std::to_string(b.rect.height()) + " re f\n";
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page.width) + " " +
                          std::to_string(page.height) + "] /Contents " + std::to_string(page_object + 1) +
                          " 0 R >>");
        objects.push_back(quenz_test::stream_object("", content));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return quenz_test::build_pdf(objects);
}

std::vector<page_spec> mixed_pages() {
    return {
        {595, 842, {{QRect(100, 142, 300, 200), 0x0000FF}}},
        {842, 595, {{QRect(50, 445, 100, 100), 0xFF0000}}},
        {595, 842, {{QRect(50, 692, 100, 100), 0x00FF00}}},
        {595, 842, {{QRect(50, 50, 100, 50), 0xFF00FF}}},
    };
}

std::shared_ptr<SealDocument> open_document(const std::string& pdf) {
    QString error;
    auto document =
        docview_driver::load_document(QByteArray(pdf.data(), static_cast<int>(pdf.size())), &error);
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
    const QRect bounds = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y)
        for (int x = bounds.left(); x <= bounds.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == rgb) ++count;
    return count;
}

QRect colour_bounds(const QImage& image, unsigned rgb) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == rgb) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

}  // namespace client_test
