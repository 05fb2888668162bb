// The page information method: page counts, sizes and rotations as
// displayed, and the page images decoded and read back pixel by pixel, on
// documents made at test time (Ghostscript, qpdf, a sealed copy, object
// texts); two documents from two threads at once; and every refused
// document.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "pdf_writer.h"
#include "qv/base/codec.h"
#include "rpc_test_support.h"

using quenz::test::quote;
using quenz::test::run;
using rpc_test::call;

namespace {

Json::Value src(const std::string& path) {
    Json::Value param(Json::objectValue);
    param["srcFile"] = path;
    return param;
}

// A page image as the renderer writes it: a 32-bit BMP, rows top down.
struct bmp {
    std::string bytes;
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
        return value;
    }
    int width() const { return static_cast<int>(u32(18)); }
    int height() const { return -static_cast<int>(u32(22)); }  // negative: top down
    // 0xRRGGBB of the pixel at (x, y) from the top-left corner.
    std::uint32_t rgb(int x, int y) const {
        return u32(u32(10) + (static_cast<std::size_t>(y) * width() + x) * 4) & 0xFFFFFF;
    }
};

// The image of a page record, decoded strictly; the test fails when it is
// not base64 without "=" or not a whole 32-bit BMP of the record's size.
bmp image_of(const Json::Value& record) {
    bmp image;
    const std::string text = record["image"].asString();
    EXPECT_EQ(text.find('='), std::string::npos) << "the image ends with =";
    EXPECT_TRUE(qv::base::codec::base64::decode_strict(text, image.bytes));
    if (image.bytes.size() < 54) {
        ADD_FAILURE() << "no BMP header";
        image.bytes.resize(54);
        return image;
    }
    EXPECT_EQ(image.bytes.substr(0, 2), "BM");
    EXPECT_EQ(image.u32(2), image.bytes.size()) << "the file size in the header";
    EXPECT_EQ(image.u32(28) & 0xFFFF, 32u) << "bits per pixel";
    EXPECT_EQ(image.width(), record["width"].asInt());
    EXPECT_EQ(image.height(), record["height"].asInt());
    EXPECT_EQ(image.bytes.size(), 54u + 4u * image.width() * image.height());
    return image;
}

// A one-page document of w x h points with a black 10 x 10 block at the
// top-left corner.
std::string sized_page(int w, int h) {
    const std::string box = "[0 0 " + std::to_string(w) + " " + std::to_string(h) + "]";
    const std::string draw = "0 g 0 " + std::to_string(h - 10) + " 10 10 re f";
    return quenz_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents 4 0 R >>",
        quenz_test::stream_object("", draw),
    });
}

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kSealGreen = 0x00A000;

class PageInfo : public rpc_test::sealing_test {};

}  // namespace

TEST_F(PageInfo, EveryPageIsMeasuredAndRenderedWhole) {
    const auto r = call("GetPdfPageInfo", src(source));
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_EQ(r.text.find("=\""), std::string::npos) << "an image ends with =";
    const Json::Value& entity = r.entity();
    EXPECT_EQ(entity["pageCount"].asInt(), 2);
    ASSERT_EQ(entity["pageInfos"].size(), 2u);
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        const Json::Value& record = entity["pageInfos"][i];
        EXPECT_TRUE(record["pageNum"].isUInt()) << i;
        EXPECT_EQ(record["pageNum"].asUInt(), i + 1);
        EXPECT_EQ(record["width"].asInt(), 595) << i;
        EXPECT_EQ(record["height"].asInt(), 842) << i;
        EXPECT_EQ(record["rotation"].asInt(), 0) << i;
        EXPECT_EQ(record.size(), 5u) << i;
    }
    const bmp first = image_of(entity["pageInfos"][0]);
    EXPECT_EQ(first.bytes.size(), 2004014u);
    EXPECT_EQ(first.rgb(200, 242), kBlue) << "inside the block";
    EXPECT_EQ(first.rgb(20, 20), kWhite) << "the corner";
    EXPECT_EQ(first.rgb(99, 242), kWhite) << "left of the block";
    const bmp second = image_of(entity["pageInfos"][1]);
    EXPECT_EQ(second.rgb(100, 742), kRed);
    EXPECT_EQ(second.rgb(200, 242), kWhite);

    // The same document given as bytes (wrapped base64 with "=") answers the
    // same.
    Json::Value bytes(Json::objectValue);
    bytes["srcBytes"] = run("base64 -w 76 " + quote(source)).out;
    const auto same = call("GetPdfPageInfo", bytes);
    ASSERT_EQ(same.status(), 0) << same.msg();
    EXPECT_EQ(same.entity(), entity);
}

TEST_F(PageInfo, SealsRotationsAndOddSizesAreShownAsDisplayed) {
    // A sealed copy: the seal's appearance is in the image.
    auto r = call("GetPdfPageInfo", src(sealed("sealed.pdf", "QZ-RSA-0002")));
    ASSERT_EQ(r.status(), 0) << r.msg();
    bmp page = image_of(r.entity()["pageInfos"][0]);
    EXPECT_EQ(page.rgb(159, 159), kSealGreen) << "the seal's centre";
    EXPECT_EQ(page.rgb(90, 90), kWhite);

    // A quarter turn: the displayed page, the block turned with it.
    const std::string turned = work.path("turned.pdf");
    ASSERT_EQ(run("qpdf --rotate=+90:1 " + quote(source) + " " + quote(turned)).status, 0);
    r = call("GetPdfPageInfo", src(turned));
    ASSERT_EQ(r.status(), 0) << r.msg();
    const Json::Value& record = r.entity()["pageInfos"][0];
    EXPECT_EQ(record["width"].asInt(), 842);
    EXPECT_EQ(record["height"].asInt(), 595);
    EXPECT_EQ(record["rotation"].asInt(), 1);
    page = image_of(record);
    EXPECT_EQ(page.rgb(600, 250), kBlue);
    EXPECT_EQ(page.rgb(250, 250), kWhite);
    EXPECT_EQ(r.entity()["pageInfos"][1]["rotation"].asInt(), 0) << "only page 1 turned";

    // Sizes whose BMP is not a multiple of 3 bytes (base64 would end in
    // "="); 100 x 50 is 54 + 100 * 50 * 4 bytes.
    struct size_row {
        int w, h;
        std::size_t bytes;
    };
    for (const size_row& s : {size_row{100, 50, 20054}, size_row{1, 1, 58}, size_row{37, 1000, 148054}}) {
        const std::string path = work.path("page_" + std::to_string(s.w) + ".pdf");
        quenz::test::write_file(path, sized_page(s.w, s.h));
        r = call("GetPdfPageInfo", src(path));
        ASSERT_EQ(r.status(), 0) << s.w << " x " << s.h << ": " << r.msg();
        page = image_of(r.entity()["pageInfos"][0]);
        EXPECT_EQ(page.bytes.size(), s.bytes) << s.w << " x " << s.h;
        EXPECT_EQ(page.rgb(0, 0), 0u) << s.w << " x " << s.h << ": the block at the top-left corner";
    }

    // No page: a count of 0 and no list.
    const std::string none = work.path("none.pdf");
    ASSERT_EQ(run("qpdf --empty " + quote(none)).status, 0);
    r = call("GetPdfPageInfo", src(none));
    ASSERT_EQ(r.status(), 0) << r.msg();
    EXPECT_EQ(r.entity()["pageCount"], 0);
    ASSERT_TRUE(r.entity().isMember("pageInfos"));
    EXPECT_TRUE(r.entity()["pageInfos"].isNull());
}

// Two threads ask for two documents at once, each sent inline (its text
// read from the thread's own request), in a few rounds: each gets its own
// pages, told apart by their count and size, never the other's or a mix.
TEST_F(PageInfo, TwoThreadsAtOnceGetTheirOwnDocuments) {
    struct document {
        int pages, width, height;
        std::string base64;
        rpc_test::response answer;
    };
    document documents[] = {{3, 300, 200, "", {}}, {5, 150, 410, "", {}}};
    for (document& d : documents) {
        const std::string path = work.path("pages_" + std::to_string(d.pages) + ".pdf");
        d.base64 =
            rpc_test::base64(quenz::test::read_file(rpc_test::pages_pdf(path, d.pages, d.width, d.height)));
    }
    for (int round = 1; round <= 3; ++round) {
        std::promise<void> go;
        const std::shared_future<void> start = go.get_future().share();
        std::vector<std::thread> threads;
        for (document& d : documents) {
            threads.emplace_back([&d, start] {
                Json::Value param(Json::objectValue);
                param["srcBytes"] = d.base64;
                start.wait();
                d.answer = call("GetPdfPageInfo", param);
            });
        }
        go.set_value();
        for (std::thread& t : threads) t.join();
        for (const document& d : documents) {
            const std::string which =
                "round " + std::to_string(round) + ", the document of " + std::to_string(d.pages) + " pages";
            ASSERT_EQ(d.answer.status(), 0) << which << ": " << d.answer.msg();
            const Json::Value& entity = d.answer.entity();
            EXPECT_EQ(entity["pageCount"].asInt(), d.pages) << which;
            ASSERT_EQ(entity["pageInfos"].size(), static_cast<Json::ArrayIndex>(d.pages)) << which;
            for (Json::ArrayIndex i = 0; i < entity["pageInfos"].size(); ++i) {
                const Json::Value& record = entity["pageInfos"][i];
                EXPECT_EQ(record["pageNum"].asUInt(), i + 1) << which;
                EXPECT_EQ(record["width"].asInt(), d.width) << which << ", page " << i + 1;
                EXPECT_EQ(record["height"].asInt(), d.height) << which << ", page " << i + 1;
                const bmp page = image_of(record);
                EXPECT_EQ(page.rgb(0, 0), 0u) << which << ", page " << i + 1 << ": the block";
                EXPECT_EQ(page.rgb(d.width - 1, d.height - 1), kWhite) << which << ", page " << i + 1;
            }
        }
    }
}

// A 40-level field tree whose every field lists its child twice, with
// stray bytes in one field (the PDF library refuses that field, PDFium
// reads it and would walk 2^40 paths): the page is answered at once,
// drawn without the form's seal.
TEST_F(PageInfo, ADamagedFieldTreeIsAnsweredAtOnce) {
    const std::string path = work.path("damaged-tree.pdf");
    quenz::test::write_file(
        path, docrender_test::damaged_field_tree_pdf(40, docrender_test::field_damage::stray_bytes, 20));
    const auto r = call("GetPdfPageInfo", src(path));
    ASSERT_EQ(r.status(), 0) << r.msg();
    EXPECT_EQ(r.entity()["pageCount"].asInt(), 1);
    const Json::Value& record = r.entity()["pageInfos"][0];
    EXPECT_EQ(record["width"].asInt(), 595);
    EXPECT_EQ(record["height"].asInt(), 842);
    EXPECT_EQ(image_of(record).rgb(175, 167), kWhite) << "the seal's centre";
}

TEST_F(PageInfo, RefusedDocumentsAndTypes) {
    const std::string text = work.path("text.pdf");
    quenz::test::write_file(text, "this is no PDF\n");
    const std::string locked = work.path("locked.pdf");
    ASSERT_EQ(run("qpdf --encrypt u o 128 --use-aes=y -- " + quote(source) + " " + quote(locked)).status, 0);
    // A page tree that counts a page it does not hold.
    const std::string lost = work.path("lost_page.pdf");
    quenz::test::write_file(lost, quenz_test::build_pdf({
                                      "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                                  }));
    // A page tree of 2^40 paths with no page below: PDFium would count
    // pages for days as it loads it.
    const std::string endless = work.path("endless_page_tree.pdf");
    quenz::test::write_file(endless, docrender_test::page_dag_pdf(40));
    // The same kept in an object stream that AES-256 encrypts, which PDFium
    // opens with the empty user password.
    const std::string endless_aes256 = work.path("endless_aes256.pdf");
    ASSERT_EQ(run("qpdf --object-streams=generate --encrypt '' o 256 -- " + quote(endless) + " " +
                  quote(endless_aes256))
                  .status,
              0);
    // A page narrower than one point: no image can be made of it.
    const std::string thin = work.path("thin.pdf");
    quenz::test::write_file(thin, quenz_test::build_pdf({
                                      "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0.5 100] >>",
                                  }));

    auto with = [](Json::Value param, const char* key, Json::Value value) {
        param[key] = std::move(value);
        return param;
    };
    Json::Value none(Json::objectValue);
    struct row {
        const char* why;
        Json::Value param;
        int status;
        std::string msg;
    };
    const std::string source_error = "PDF文档管理接口源文件数据错误";
    const std::string default_text = "数字证书驱动异常，请下载安装最新数字证书驱动";
    const row rows[] = {
        {"no document", none, -1001, "调用参数不正确"},
        {"a path that is no regular file", src(work.dir()), -1001, "调用参数不正确"},
        {"bytes that are not base64", with(none, "srcBytes", "*"), -1010, ""},
        {"empty bytes", with(none, "srcBytes", ""), -3006, source_error},
        {"a missing file", src(work.path("missing.pdf")), -3006, source_error},
        {"a file that is no PDF", src(text), -3006, source_error},
        {"a document that needs a password", src(locked), -3006, source_error},
        {"a page tree PDFium would count for days", src(endless), -3006, source_error},
        {"the same in an AES-256 object stream", src(endless_aes256), -3006, source_error},
        {"a page that cannot be loaded", src(lost), -3008, default_text},
        {"a page without a whole pixel", src(thin), -3008, default_text},
        {"document type 1, known but not rendered", with(src(source), "document_type", 1), -3008,
         default_text},
        {"an unknown document type", with(src(source), "document_type", 7), -3008, default_text},
        {"a type outside the int range", with(src(source), "document_type", Json::Int64(1) << 40), -3008,
         default_text},
    };
    for (const row& r : rows) {
        const auto response = call("GetPdfPageInfo", r.param);
        ASSERT_TRUE(response.parsed) << r.why;
        EXPECT_EQ(response.status(), r.status) << r.why;
        if (!r.msg.empty()) {
            EXPECT_EQ(response.msg(), r.msg) << r.why;
        }
        EXPECT_FALSE(response.json.isMember("responseEntity")) << r.why;
    }

    // A document type that is not an integer counts as PDF.
    for (const Json::Value& type : {Json::Value("1"), Json::Value(1.5), Json::Value(Json::nullValue)}) {
        const auto response = call("GetPdfPageInfo", with(src(source), "document_type", type));
        EXPECT_EQ(response.status(), 0) << type.toStyledString();
        EXPECT_EQ(response.entity()["pageCount"], 2) << type.toStyledString();
    }
}
