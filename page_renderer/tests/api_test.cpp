// The exported interface: result codes, argument checks, handle rules and
// the per-thread last error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "test_support.h"

namespace docrender_test {
namespace {

// Pins each message byte for byte, since EXPECT_STREQ compares the contents and not the pointers.
// The codes run from 1 down to -15, and the rows 2 and -16 sit just outside that range. A new code
// -16 therefore needs its own text here and the lower outside row moved on to -17.
TEST(ErrorMessages, EveryCodeHasItsText) {
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {1, "成功"},
        {0, "失败"},
        {-1, "无效句柄"},
        {-2, "入参无效"},
        {-3, "内存不足"},
        {-4, "不支持"},
        {-5, "超出范围"},
        {-6, "签章环境未初始化"},
        {-7, "不支持的文档类型"},
        {-8, "函数或功能未实现"},
        {-9, "输出缓冲区不够大"},
        {-10, "构造图像数据失败"},
        {-11, "the page takes too long to load"},
        {-12, "the page takes too long to draw"},
        {-13, "the page needs more memory than the renderer allows"},
        {-14, "the renderer's worker ended"},
        {-15, "the host closed the renderer's files"},
        {2, "未知错误"},    // above the table
        {-16, "未知错误"},  // below the table
    };
    // The checks are EXPECT, so one wrong text does not hide the rows after it. The code is
    // streamed because every row fails at the same source line.
    for (const auto& row : rows) {
        EXPECT_STREQ(QuenzAppDocRenderGetErrorMessage(row.code), row.text) << "code " << row.code;
    }
    EXPECT_STREQ(QuenzAppDocRenderGetVersion(), "1.0.0.0");
}

// The order matters: this thread first gets a value other than 1, so that the fresh thread's 1
// cannot be a value shared between threads.
TEST(LastError, IsKeptPerThreadAndStartsAtOne) {
    EXPECT_EQ(QuenzAppDocRenderFreeDoc(nullptr), -1);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -1);
    int other = 0;
    // join() returns after the lambda has finished, which makes the plain int `other` readable
    // here without a lock. The thread is a temporary, and destroying one that was not joined would
    // end the program.
    std::thread([&] { other = QuenzAppDocRenderGetLastError(); }).join();
    EXPECT_EQ(other, 1) << "a fresh thread starts at 1";
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -1) << "another thread does not change ours";

    // The functions that do not set it leave it as it was.
    QuenzAppDocRenderGetErrorMessage(0);
    // The last error is still -1 here, so a function that recorded its own success would show up
    // as a 1.
    QuenzAppDocRenderGetVersion();
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -1);
}

// Every other argument in these calls is usable, so the null handle alone can explain the -1. A
// new function that takes a handle gets a row in the table.
TEST(Handles, NullHandlesGiveMinusOne) {
    int value = 0;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // One real byte with length 1 keeps LoadDoc's other arguments valid. A null or empty buffer
    // would be a bad argument, which is -2.
    const unsigned char byte = 0;
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
    const struct {
        const char* call;
        // std::function gives calls with different parameters one row type. The lambdas capture
        // the locals above by reference, so those must be declared before the table and outlive
        // it.
        std::function<int()> run;
    } rows[] = {
        {"EnvGetConfig", [&] { return QuenzAppDocRenderEnvGetConfig(nullptr, &config); }},
        {"EnvUnInit", [&] { return QuenzAppDocRenderEnvUnInit(nullptr); }},
        {"FreeDoc", [&] { return QuenzAppDocRenderFreeDoc(nullptr); }},
        {"LoadDoc", [&] { return QuenzAppDocRenderLoadDoc(nullptr, &byte, 1, nullptr); }},
        {"GetPageCount", [&] { return QuenzAppDocRenderGetPageCount(nullptr, &value); }},
        {"FreePage", [&] { return QuenzAppDocRenderFreePage(nullptr); }},
        {"PageGetIndex", [&] { return QuenzAppDocRenderPageGetIndex(nullptr, &value); }},
        {"PageGetWidth", [&] { return QuenzAppDocRenderPageGetWidth(nullptr, &value); }},
        {"PageGetHeight", [&] { return QuenzAppDocRenderPageGetHeight(nullptr, &value); }},
        {"PageGetRotation", [&] { return QuenzAppDocRenderPageGetRotation(nullptr, &value); }},
        {"FreeBitMap", [&] { return QuenzAppDocRenderFreeBitMap(nullptr); }},
        {"BitMapGetBuffer", [&] { return QuenzAppDocRenderBitMapGetBuffer(nullptr, 1, &buffer, &size); }},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.run(), -1) << row.call;
        // Read straight after its own call, because the next row overwrites the thread's last
        // error.
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), -1) << row.call;
    }
    // A function that returns a pointer has no room for a code: it gives null, and the reason is
    // found only in the last error.
    EXPECT_EQ(QuenzAppDocRenderGetPage(nullptr, 0), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -1);
    EXPECT_EQ(QuenzAppDocRenderGetBitMap(nullptr, 0, 0, 10, 10, 0, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -1);
    // A null buffer is a bad argument, not a bad handle.
    EXPECT_EQ(QuenzAppDocRenderFreeMemory(nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -2);
}

// Type 1 is told apart from the unknown types: it gives -8, not implemented, while 2, -1 and 100
// give -7, unsupported document type. Only type 0 makes a document here.
TEST(Documents, TypesOutsideTheKnownSetAreRefused) {
    const struct {
        int type;
        int code;
    } rows[] = {{1, -8}, {2, -7}, {-1, -7}, {100, -7}};
    for (const auto& row : rows) {
        EXPECT_EQ(QuenzAppDocRenderNewDoc(row.type), nullptr) << "type " << row.type;
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), row.code) << "type " << row.type;
    }
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    ASSERT_NE(doc, nullptr);
    // The last refusal in the loop left -7 behind, so reading 1 shows that a success also writes
    // the last error.
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 1);
}

TEST(Documents, LoadChecksItsArgumentsAndRefusesWhatIsNotAPdf) {
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    ASSERT_NE(doc, nullptr);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    EXPECT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), &count), 1);
    EXPECT_EQ(count, 0) << "a document that was never loaded has no pages";
    EXPECT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), nullptr), -2);

    const std::string not_pdf = "this is not a PDF document at all";
    const auto* bytes = reinterpret_cast<const unsigned char*>(not_pdf.data());
    // Each of these two calls has one bad argument: a length of 0 with a real pointer, then a null
    // pointer with a length of 10. Both give -2, whereas bytes that are well passed but are no PDF
    // give 0.
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), bytes, 0, nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), nullptr, 10, nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), bytes, not_pdf.size(), nullptr), 0);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 0);
    // A failed load leaves the handle valid: counting still succeeds and says 0, and asking for
    // page 0 then fails with 0, not with the bad-handle code -1.
    EXPECT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(QuenzAppDocRenderGetPage(doc.get(), 0), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 0);

    // A truncated PDF is refused the same way.
    const std::string pdf = coloured_rectangles_pdf();
    const std::string truncated = pdf.substr(0, pdf.size() / 3);
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(truncated.data()),
                                       truncated.size(), nullptr),
              0);
}

// The document is loaded with three pages before the second attempt, so the count of 3 afterwards
// shows that the refusal left the first file in place.
TEST(Documents, ASecondLoadIsRefusedAndTheFirstStaysUsable) {
    const std::string first = pages_pdf(3);
    doc_ptr doc = load_pdf(first);
    ASSERT_NE(doc, nullptr);
    const std::string second = coloured_rectangles_pdf();
    // These bytes are a good PDF that other tests load, so the 0 comes from the document being
    // loaded already and not from its content.
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(second.data()),
                                       second.size(), nullptr),
              0);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 0);
    int count = 0;
    EXPECT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), &count), 1);
    EXPECT_EQ(count, 3);
    // Index 2 is the last of three pages, as indexes start at 0. Drawing it shows that the
    // document can still be read, beyond its count being remembered.
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 2));
    ASSERT_NE(page, nullptr);
    bmp_image image = render(page.get(), 60, 84);
    EXPECT_EQ(image.width, 60);
}

// PDFium takes the root's Count on trust: a file of a few hundred bytes
// claiming a million pages is refused (a page of an honest tree takes
// bytes of its own), where a Count a little off, as everyday damage
// leaves it, loads.
TEST(Documents, APageCountTheBytesCannotHoldIsRefused) {
    // Both files list a single page in Kids. The row claiming 3 still answers 3, so the count a
    // caller gets is the claimed one and not the number of pages that exist.
    const struct {
        int claimed;
        int loaded;  // the page count, 0: refused
    } rows[] = {{1000000, 0}, {3, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.claimed);
        const std::string pdf = build_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(row.claimed) + " >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        });
        // Taken before the load so that the search below covers only what this load added, and not
        // a like message from an earlier test.
        const std::string log_before = todays_log();
        doc_ptr doc(QuenzAppDocRenderNewDoc(0));
        ASSERT_NE(doc, nullptr);
        const int loaded = QuenzAppDocRenderLoadDoc(
            doc.get(), reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), nullptr);
        if (row.loaded == 0) {
            EXPECT_EQ(loaded, 0);
            const std::string log = todays_log().substr(log_before.size());
            // The message spells out 1000000, so it fits the first row only. Another refused row
            // would need its own claimed count put into this text.
            EXPECT_NE(
                log.find("document not loaded (its worker answered a page count of 1000000, more than a "
                         "document of " +
                         std::to_string(pdf.size()) + " bytes can hold"),
                std::string::npos)
                << log;
            continue;
        }
        ASSERT_EQ(loaded, 1);
        int count = 0;
        EXPECT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), &count), 1);
        EXPECT_EQ(count, row.loaded);
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
        EXPECT_NE(page, nullptr);
    }
}

TEST(Documents, TheLoaderCopiesTheCallersBytes) {
    std::string bytes = coloured_rectangles_pdf();
    doc_ptr doc = load_pdf(bytes);
    ASSERT_NE(doc, nullptr);
    // PDFium reads blocks on demand after the load: our copy must serve them.
    std::fill(bytes.begin(), bytes.end(), '\0');
    // The page is asked for only after the caller's bytes were wiped. A loader that had kept the
    // caller's pointer would be reading zeros by now.
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(render(page.get(), 595, 842).at(150, 150).is(255, 0, 0));
}

TEST(Pages, IndexIsCheckedAndEveryRequestMakesANewPage) {
    doc_ptr doc = load_pdf(pages_pdf(3, 300, 400));
    ASSERT_NE(doc, nullptr);
    // With three pages, index 3 is a well-formed request that fails with 0, while a negative index
    // is a bad argument and gives -2.
    EXPECT_EQ(QuenzAppDocRenderGetPage(doc.get(), 3), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 0);
    EXPECT_EQ(QuenzAppDocRenderGetPage(doc.get(), -1), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -2);

    page_ptr a(QuenzAppDocRenderGetPage(doc.get(), 1));
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 1);
    page_ptr b(QuenzAppDocRenderGetPage(doc.get(), 1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both pages are still held here. Had the first been freed, the second could have got the same
    // address and the comparison would mean nothing.
    EXPECT_NE(a.get(), b.get());
    // Each start value differs from the one expected, so a getter that reports success without
    // writing is caught. Rotation starts at -1 because 0 is the right answer.
    int index = -1, width = 0, height = 0, rotation = -1;
    EXPECT_EQ(QuenzAppDocRenderPageGetIndex(a.get(), &index), 1);
    EXPECT_EQ(QuenzAppDocRenderPageGetWidth(a.get(), &width), 1);
    EXPECT_EQ(QuenzAppDocRenderPageGetHeight(a.get(), &height), 1);
    EXPECT_EQ(QuenzAppDocRenderPageGetRotation(a.get(), &rotation), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 400);
    EXPECT_EQ(rotation, 0);

    EXPECT_EQ(QuenzAppDocRenderPageGetIndex(a.get(), nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderPageGetWidth(a.get(), nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderPageGetHeight(a.get(), nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderPageGetRotation(a.get(), nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -2);
}

// The worker measures pages as doubles and the interface hands out ints. Rounding to nearest would
// give 613 and 792 here instead of 612 and 791.
TEST(Pages, FractionalSizesAreTruncated) {
    const std::string pdf = build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.9 791.5] >>",
    });
    auto [doc, page] = load_first_page(pdf);
    ASSERT_NE(page, nullptr);
    const page_size size = size_of(page.get());
    EXPECT_EQ(size.width, 612);
    EXPECT_EQ(size.height, 791);
}

// A box PDFium reads as larger than PDF's largest page (14,400 units of
// at most 75,000 points: 1,080,000,000 points) is no page: GetPage fails
// with 0, as for a page PDFium cannot load, where the int the caller gets
// would not hold the size or would be a guess. A page at the edge loads.
TEST(Pages, ABoxBeyondPdfsLargestPageIsRefused) {
    // Between 2^30 and 2^31 a float moves in steps of 128. 1080000000 is a multiple of 128, so
    // 1080000000.5 falls back onto it and loads, while 1080000200.5 goes to 1080000256, past the
    // limit. In the row with two large numbers the height is their difference, about 1200000001.
    const struct {
        const char* box;
        int width, height;  // 0: refused
    } rows[] = {
        {"[0 0 1080000000 842]", 1080000000, 842},
        {"[0 0 1080000000.5 842]", 1080000000, 842},  // PDFium's float: 1080000000
        {"[0 0 1080000200.5 842]", 0, 0},             // 1080000256
        {"[0 0 99999999999.5 842]", 0, 0},
        {"[0 -600000000.5 595 600000000.5]", 0, 0},  // each number in range, the height not
        {"[0 0 2147483647.5 842]", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        doc_ptr doc = load_pdf(build_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + row.box + " >>",
        }));
        // The document loads whatever the box says; a box out of range is refused only when its
        // page is opened.
        ASSERT_NE(doc, nullptr);
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
        if (row.width == 0) {
            EXPECT_EQ(page, nullptr);
            EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_FAIL);
            continue;
        }
        ASSERT_NE(page, nullptr);
        const page_size size = size_of(page.get());
        EXPECT_EQ(size.width, row.width);
        EXPECT_EQ(size.height, row.height);
        // The page is scaled to the image asked for, so even the widest page needs only 100 x 100
        // pixels.
        EXPECT_FALSE(render(page.get(), 100, 100).bytes.empty());
    }
}

TEST(Images, ArgumentsAndFormatsAreChecked) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    const struct {
        const char* name;
        int x, y, width, height;
    } bad[] = {
        {"width 0", 0, 0, 0, 10},      {"height 0", 0, 0, 10, 0},     {"negative width", 0, 0, -5, 10},
        {"negative x", -1, 0, 10, 10}, {"negative y", 0, -1, 10, 10},
    };
    for (const auto& row : bad) {
        EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), row.x, row.y, row.width, row.height, 0, 0xFFFFFFFF),
                  nullptr)
            << row.name;
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), -2) << row.name;
    }

    bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 100, 50, 0, 0xFFFFFFFF));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 1);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, nullptr, &size), -2);
    EXPECT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, nullptr), -2);
    // Formats outside 1 and 2 are unsupported, -4. Format 2 is recognised but gives -10, the code
    // for image data that could not be made.
    for (int format : {0, 3, -1}) {
        EXPECT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), format, &buffer, &size), -4)
            << "format " << format;
    }
    EXPECT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 2, &buffer, &size), -10);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -10);
    // None of the refused calls left a pointer behind, so there is nothing to free.
    EXPECT_EQ(buffer, nullptr);

    // Two requests give equal bytes in separate arrays.
    unsigned char* first = nullptr;
    unsigned char* second = nullptr;
    unsigned long first_size = 0, second_size = 0;
    ASSERT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &first, &first_size), 1);
    // Owned before the next ASSERT, which returns from the test when it fails and would otherwise
    // leak this array.
    buffer_ptr own_first(first);
    ASSERT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &second, &second_size), 1);
    buffer_ptr own_second(second);
    EXPECT_NE(first, second);
    ASSERT_EQ(first_size, second_size);
    // The strings are built with an explicit length because image bytes may contain zeros, where a
    // C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), first_size),
              std::string(reinterpret_cast<char*>(second), second_size));
}

TEST(Images, AnImageOutlivesItsPageAndDocument) {
    // Declared outside the block so that the page and document, which are owned inside it, are
    // released first. The buffer is asked for only after that.
    bitmap_ptr bitmap;
    {
        auto [doc, page] = load_first_page(coloured_rectangles_pdf());
        ASSERT_NE(page, nullptr);
        bitmap.reset(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 595, 842, 0, 0xFFFFFFFF));
        ASSERT_NE(bitmap, nullptr);
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, &size), 1);
    buffer_ptr owned(buffer);
    bmp_image image;
    image.bytes.assign(reinterpret_cast<char*>(buffer), size);
    image.width = 595;
    image.height = 842;
    EXPECT_TRUE(image.at(150, 150).is(255, 0, 0));
}

TEST(Images, AnImageTooLargeForABmpIsRefusedQuickly) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    // 20000 x 10000 x 4 bytes = 800 MB, above what a BMP of ours may hold.
    EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 20000, 10000, 0, 0xFFFFFFFF), nullptr);
    // The sizes are positive and so valid as arguments: the refusal is a plain failure, 0, and not
    // -2.
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 0);
    // int overflow of width x height x 4 is no way around the check.
    EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 2147483647, 2147483647, 0, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 0);
}

}  // namespace
}  // namespace docrender_test
