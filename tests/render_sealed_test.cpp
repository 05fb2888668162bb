// A document sealed by the seal engine, rendered by the page renderer: the
// seal picture shows inside the field's rectangle and nowhere else.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"

namespace {

using quenz_app_docrender_ptr::bitmap_ptr;
using quenz_app_docrender_ptr::buffer_ptr;
using quenz_app_docrender_ptr::doc_ptr;
using quenz_app_docrender_ptr::page_ptr;

// A file that cannot be opened gives an empty string, not an error, so the caller checks for
// emptiness.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes as a little-endian number, highest byte first: 36 00 00 00 gives 0x36, or 54.
// Past the end, at() throws.
std::uint32_t u32_at(const std::string& bytes, size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

struct rgb {
    int r, g, b;
};

// Pixel (x, y) of a 32-bit top-down BMP, y counted from the top.
rgb pixel_at(const std::string& bmp, int width, int x, int y) {
    // Byte 10 of a BMP holds the offset of its pixel data. Four bytes a pixel leave no row
    // padding, so at width 595 pixel (159, 209) lies (209 * 595 + 159) * 4 = 498056 bytes further
    // on. Its bytes run blue, green, red, hence the falling indices.
    const size_t at = u32_at(bmp, 10) + (static_cast<size_t>(y) * width + x) * 4;
    return {static_cast<unsigned char>(bmp.at(at + 2)), static_cast<unsigned char>(bmp.at(at + 1)),
            static_cast<unsigned char>(bmp.at(at))};
}

// Each channel may be off by 8: 247, 8, 8 still passes as red, 246, 0, 0 does not.
bool near(const rgb& p, int r, int g, int b) {
    return std::abs(p.r - r) <= 8 && std::abs(p.g - g) <= 8 && std::abs(p.b - b) <= 8;
}

class RenderSealed : public ::testing::Test {
protected:
    void SetUp() override {
        log_dir_ = ::testing::TempDir() + "render_sealed_log";
        QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
        config.log_level = 2;
        // Points into a member, not a local, so the text stays valid until after TearDown.
        config.log_directory = &log_dir_[0];
        config.log_directory_length = static_cast<int32_t>(log_dir_.size());
        env_ = QuenzAppDocRenderEnvInit(&config);
    }
    // The test body's document, page and bitmap owners are already destroyed here, so the
    // environment goes last.
    void TearDown() override { QuenzAppDocRenderEnvUnInit(env_); }

    std::string log_dir_;
    QUENZ_APP_DOCRENDER_ENV_st* env_ = nullptr;
};

TEST_F(RenderSealed, TheSealPictureShowsInsideTheFieldOnly) {
    const char* path = std::getenv("QUENZ_SEALED_SAMPLE");
    ASSERT_NE(path, nullptr) << "QUENZ_SEALED_SAMPLE is not set";
    const std::string pdf = read_file(path);
    ASSERT_FALSE(pdf.empty()) << path;

    doc_ptr doc(QuenzAppDocRenderNewDoc(QUENZ_APP_DOCRENDER_DOC_PDF));
    ASSERT_NE(doc, nullptr);
    // pdf is declared before doc and so outlives it, which keeps these bytes in place while the
    // document exists.
    ASSERT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(pdf.data()),
                                       pdf.size(), nullptr),
              1);
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
    ASSERT_NE(page, nullptr);
    int width = 0, height = 0;
    QuenzAppDocRenderPageGetWidth(page.get(), &width);
    QuenzAppDocRenderPageGetHeight(page.get(), &height);
    ASSERT_EQ(width, 595);
    ASSERT_EQ(height, 842);

    // One pixel a point.
    bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, width, height, 0, 0xFFFFFFFFul));
    ASSERT_NE(bitmap, nullptr) << QuenzAppDocRenderGetLastError();
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), QUENZ_APP_DOCRENDER_FORMAT_BMP, &raw, &size), 1);
    buffer_ptr owner(raw);
    const std::string bmp(reinterpret_cast<const char*>(raw), size);

    // The seal was placed at x 100, y 150 from the top left, 119 x 119 points.
    struct spot {
        int x, y;
        bool red;
    };
    // The seal spans x 100 to 219 and y 150 to 269. The red corner spots lie 4 points inside it,
    // so a picture shifted by 5 points or more misses one of them.
    const spot spots[] = {
        {159, 209, true},  {104, 154, true},  {215, 265, true},   // centre and near the corners
        {50, 50, false},   {300, 209, false}, {159, 100, false},  // left, right, above
        {159, 300, false}, {90, 209, false},
    };
    for (const spot& s : spots) {
        const rgb p = pixel_at(bmp, width, s.x, s.y);
        if (s.red)
            EXPECT_TRUE(near(p, 255, 0, 0))
                << "inside the seal at " << s.x << "," << s.y << ": " << p.r << " " << p.g << " " << p.b;
        else
            EXPECT_TRUE(near(p, 255, 255, 255))
                << "outside the seal at " << s.x << "," << s.y << ": " << p.r << " " << p.g << " " << p.b;
    }
}

}  // namespace
