// Seals of the full build: the size block search, the size conversions and
// loading seal records from the seal-store double. Seal pictures are made at
// test time with ImageMagick, seal structures come from the standard store
// or are made by its CA with the token tool.
#include "quenz/crypto/stamp.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ConfigurationReader.h"
#include "qv/base/codec.h"
#include "quenz/crypto/seal_size.h"
#include "quenz_crypto.h"
#include "seal_store_services.h"
#include "wrapper_test_support.h"

namespace {

using quenz::crypto::FindPhysicalSizeInEXIF;
using quenz::crypto::stamp;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;

TEST(SealSize, MillimetresToPoints) {
    struct row {
        double mm;
        bool usable;
        int points;
    };
    const row rows[] = {
        {40, true, 113},  {42, true, 119},   {38, true, 107}, {50.8, true, 144},
        {3, true, 8},     {0.3, false, 0},   {0, false, 0},     {-42, false, 0}, {1e9, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0}, {std::numeric_limits<double>::infinity(), false, 0},
    };
    for (const row& r : rows) {
        int points = -1;
        EXPECT_EQ(quenz::crypto::seal_points_from_millimetres(r.mm, points), r.usable) << r.mm;
        EXPECT_EQ(points, r.usable ? r.points : -1) << r.mm << ": untouched when not usable";
    }
}

TEST(SealSize, CentimetresToPoints) {
    struct row {
        float cm;
        bool usable;
        int points;
    };
    const row rows[] = {
        {4.2f, true, 119}, {3.0f, true, 85}, {5.0f, true, 141}, {0.05f, true, 1},
        {0.0f, false, 0},  {-3.0f, false, 0}, {1e30f, false, 0}, {std::numeric_limits<float>::quiet_NaN(), false, 0},
    };
    for (const row& r : rows) {
        int points = -1;
        EXPECT_EQ(quenz::crypto::seal_points_from_centimetres(r.cm, points), r.usable) << r.cm;
        EXPECT_EQ(points, r.usable ? r.points : -1) << r.cm;
    }
}

TEST(FindPhysicalSizeInEXIF, SizeBlockTable) {
    const std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct row {
        const char* why;
        std::string bytes;
        bool found;
        int width, height;
        const char* valid_start;
        const char* valid_end;
    };
    const row rows[] = {
        {"both 4.2cm", binary + R"(QUENZSeal{"Width":"4.2cm","Height":"4.2cm"})" + binary, true, 119, 119, "", ""},
        {"3cm", binary + R"(QUENZSeal{"Width":"3cm","Height":"3cm"})", true, 85, 85, "", ""},
        {"only Width, a number without unit", R"(QUENZSeal{"Width":5})", true, 141, 119, "", ""},
        {"a real number", R"(QUENZSeal{"Width":4.2,"Height":"3"})", true, 119, 85, "", ""},
        {"the block need not follow at once", "QUENZSeal...xx{\"Height\":\"3cm\"}", true, 119, 85, "", ""},
        {"validity texts", R"(QUENZSeal{"ValidStart":"20240101","ValidEnd":20341231})", true, 119, 119, "20240101",
         "20341231"},
        {"absurd sizes count as absent", R"(QUENZSeal{"Width":"1e30cm","Height":"nan"})", true, 119, 119, "", ""},
        {"zero and negative sizes count as absent", R"(QUENZSeal{"Width":"0cm","Height":"-3cm"})", true, 119, 119,
         "", ""},
        {"text that is no number", R"(QUENZSeal{"Width":"wide","Height":true})", true, 119, 119, "", ""},
        {"an array member has no text", R"(QUENZSeal{"Width":["4.2cm"],"Height":"3cm"})", true, 119, 85, "", ""},
        {"no marker", binary + R"({"Width":"4.2cm"})", false, 119, 119, "", ""},
        {"marker in another case", R"(quenzseal{"Width":"4.2cm"})", false, 119, 119, "", ""},
        {"no closing brace", R"(QUENZSeal{"Width":"4.2cm")", false, 119, 119, "", ""},
        {"no opening brace", R"(QUENZSeal "Width":"4.2cm"})", false, 119, 119, "", ""},
        {"invalid JSON", R"(QUENZSeal{"Width":4.2cm})", false, 119, 119, "", ""},
        {"a } before the {: the text runs to the end", "QUENZSeal}{\"Width\":\"3cm\"}", true, 85, 119, "", ""},
        {"a } before the {: the reader stops after the object", "QUENZSeal}{\"Width\":\"3cm\"} trailing", true, 85,
         119, "", ""},
        {"the first marker counts", "QUENZSeal{bad}QUENZSeal{\"Width\":\"3cm\"}", false, 119, 119, "", ""},
    };
    for (const row& r : rows) {
        int width = 119, height = 119;
        std::string start, end;
        EXPECT_EQ(FindPhysicalSizeInEXIF(r.bytes, width, height, start, end), r.found) << r.why;
        EXPECT_EQ(width, r.width) << r.why;
        EXPECT_EQ(height, r.height) << r.why;
        EXPECT_EQ(start, r.valid_start) << r.why;
        EXPECT_EQ(end, r.valid_end) << r.why;
    }
}

class StampTest : public wrapper_test::fresh_store {
protected:
    void SetUp() override {
        fresh_store::SetUp();
        setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", config_.path().c_str(), 1);
        std::ofstream(config_.path() + "/AppSealClient.json") << R"({"Seal": {"Width": 150, "Height": 90}})";
        ConfigurationReader::Instance()->Reload();
    }
    void TearDown() override {
        unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
        fresh_store::TearDown();
    }

    // A picture made by ImageMagick; `settings` come before the output.
    std::string picture(const std::string& format, const std::string& settings = "") {
        const std::string file = config_.path() + "/picture." + format;
        const auto r = run("convert -size 48x48 xc:white -fill red -draw 'circle 24,24 24,4' " + settings + " " +
                           format + ":" + quote(file) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(file);
    }

    // A record of the double, loaded into a stamp with no parent.
    std::shared_ptr<stamp> loaded(const seal_store_double::seal& s) {
        seal_store_double::add(s);
        QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* set =
            QuenzAppStampGetAllStamps(-1, s.device_serial.data(), static_cast<unsigned>(s.device_serial.size()), -1);
        unsigned char* uuid = nullptr;
        unsigned int uuid_length = 0;
        QUENZ_APP_STAMP_STAMP_st* record = nullptr;
        EXPECT_EQ(QuenzAppStampGetStamp(set, 0, &uuid, &uuid_length, &record), 1);
        auto st = std::make_shared<stamp>(std::weak_ptr<quenz::crypto::device>(), record,
                                          std::string(reinterpret_cast<char*>(uuid), uuid_length), false);
        QuenzAppStampFreeMemory(uuid);
        QuenzAppStampFreeStamps(set);
        st->load();
        return st;
    }
    seal_store_double::seal seal_of(int type, const std::string& bytes, const std::string& name = "测试章") {
        seal_store_double::seal s;
        s.device_serial = "QZ-SM2-" + std::to_string(++serial_);
        s.type = type;
        s.name = name;
        s.bytes = bytes;
        s.uuid = std::string(32, 'u');
        return s;
    }

    // A seal structure made by the standard store's SM2 CA for the signing
    // certificate of QZ-SM2-0001 around `picture_file`.
    std::string made_seal(const std::string& picture_file, const std::string& options) {
        const std::string out = config_.path() + "/made_seal.der";
        tool("make-seal --maker-key " + quote(ca("ca-sm2") + "/ca.key") + " --maker-cert " +
             quote(ca("ca-sm2") + "/ca.pem") + " --signer-cert " +
             quote(device_dir("QZ-SM2-0001") + "/keys/0/certs/0.der") + " --picture " + quote(picture_file) + " " +
             options + " --out " + quote(out));
        return read_file(out);
    }
    std::string std_file(const std::string& relative) const {
        return read_file(quenz::test::std_store_root() + "/" + relative);
    }

    quenz::test::temp_dir config_;
    int serial_ = 0;
};

TEST_F(StampTest, PictureSealsTable) {
    struct row {
        const char* why;
        std::string bytes;
        const char* ext;
        int width, height;
    };
    const row rows[] = {
        {"GIF with a 4.2cm block", picture("gif", R"(-set comment 'QUENZSeal{"Width":"4.2cm","Height":"4.2cm"}')"),
         "gif", 119, 119},
        {"PNG with a 3cm block", picture("png", R"(-set comment 'QUENZSeal{"Width":"3cm","Height":"3cm"}')"), "png",
         85, 85},
        {"JPEG without a block: the configured size", picture("jpg"), "jpg", 150, 90},
        {"BMP with a block lacking Height", picture("bmp") + R"(QUENZSeal{"Width":5})", "bmp", 141, 119},
        {"a block that does not parse: the configured size", picture("png") + "QUENZSeal{Width}", "png", 150, 90},
        {"unknown bytes", std::string("\xFF\x50 not a picture"), "", 150, 90},
        {"one byte", std::string("B"), "", 150, 90},
    };
    for (const row& r : rows) {
        const auto st = loaded(seal_of(1, r.bytes));
        EXPECT_EQ(st->get_type(), 1) << r.why;
        EXPECT_EQ(st->get_name(), "测试章") << r.why;
        EXPECT_EQ(st->get_uuid(), std::string(32, 'u')) << r.why;
        EXPECT_EQ(st->get_encode(), r.bytes) << r.why;
        EXPECT_EQ(st->get_picture(), r.bytes) << r.why;
        EXPECT_EQ(st->get_picture_ext(), r.ext) << r.why;
        EXPECT_EQ(st->get_width(), r.width) << r.why;
        EXPECT_EQ(st->get_height(), r.height) << r.why;
        EXPECT_TRUE(st->get_parent().expired()) << r.why;
    }
}

TEST_F(StampTest, StandardStorePictureSealCarriesItsSize) {
    // The picture seal of QZ-SM2-0001 as the device hands it out.
    const auto device = wrapper_test::unloaded_device("QZ-SM2-0001");
    ASSERT_TRUE(device);
    const std::string bytes = device->get_data(8130);
    ASSERT_EQ(bytes, std_file("files/seal_8130.gif"));
    // A sound GIF whose comment is the size block and nothing else.
    const auto identify = run("identify -format '%m %wx%h %c' " +
                              quote(quenz::test::std_store_root() + "/files/seal_8130.gif") + " 2>&1");
    EXPECT_EQ(identify.status, 0) << identify.out;
    EXPECT_EQ(identify.out, R"(GIF 120x120 QUENZSeal{"Width":"4.2cm","Height":"4.2cm"})");

    int width = 0, height = 0;
    std::string start, end;
    EXPECT_TRUE(FindPhysicalSizeInEXIF(bytes, width, height, start, end));
    EXPECT_EQ(width, 119);
    EXPECT_EQ(height, 119);
    const auto st = loaded(seal_of(1, bytes));
    EXPECT_EQ(st->get_picture_ext(), "gif");
    EXPECT_EQ(st->get_width(), 119) << "4.2 cm, not the configured 150";
    EXPECT_EQ(st->get_height(), 119) << "4.2 cm, not the configured 90";
}

TEST_F(StampTest, LogLines) {
    wrapper_test::log_capture log;
    const std::string bytes = std::string("GI\0\x01", 4) + R"(QUENZSeal{"Width":"3cm"})";
    const auto st = loaded(seal_of(1, bytes));
    const std::vector<std::string> expected = {
        "[VERBOSE] [load] >>>> load",
        "[INFO]    [load] stamp type : 1",
        "[INFO]    [load] stamp name : 测试章",
        "[VERBOSE] [load] stamp bytes : " + qv::base::codec::base64::encode(bytes.data(), bytes.size(), true, true),
        "[VERBOSE] [FindPhysicalSizeInEXIF] >>>> FindPhysicalSizeInEXIF",
        "[INFO]    [FindPhysicalSizeInEXIF] width=85, height=119",
        "[VERBOSE] [FindPhysicalSizeInEXIF] <<<< FindPhysicalSizeInEXIF",
        "[VERBOSE] [load] <<<< load",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(StampTest, FailedReadsTable) {
    using seal_store_double::call;
    struct row {
        const char* why;
        call failing;
        int code;
        int type;           // afterwards
        const char* name;   // afterwards
        const char* error;  // the one ERROR line
    };
    const row rows[] = {
        {"type", call::get_stamp_type, -2, -1, "", "QuenzAppStampGetStampType fail, error(-2) : 入参无效"},
        {"name", call::get_stamp_name, -3, 1, "", "QuenzAppStampGetStampName fail, error(-3) : 内存不足"},
        {"data", call::get_stamp_data, -3, 1, "测试章", "QuenzAppStampGetStampData fail, error(-3) : 内存不足"},
    };
    for (const row& r : rows) {
        SetUp();
        seal_store_double::fail(r.failing, r.code);
        wrapper_test::log_capture log;
        const auto st = loaded(seal_of(1, picture("png")));
        EXPECT_EQ(st->get_type(), r.type) << r.why;
        EXPECT_EQ(st->get_name(), r.name) << r.why;
        EXPECT_EQ(st->get_encode(), "") << r.why;
        EXPECT_EQ(st->get_picture(), "") << r.why;
        EXPECT_EQ(st->get_width(), 0) << r.why << ": no size";
        EXPECT_EQ(st->get_height(), 0) << r.why;
        const auto errors = log.matching("[ERROR]");
        ASSERT_EQ(errors.size(), 1u) << log.all();
        EXPECT_EQ(errors[0], std::string("[ERROR]   [load] ") + r.error) << r.why;
    }
}

TEST_F(StampTest, RecordsWithoutNameOrBytes) {
    auto s = seal_of(1, "", "");
    s.has_name = false;
    s.has_bytes = false;
    const auto st = loaded(s);
    EXPECT_EQ(st->get_name(), "");
    EXPECT_EQ(st->get_encode(), "");
    EXPECT_EQ(st->get_picture_ext(), "");
    EXPECT_EQ(st->get_width(), 150) << "no size block: the configured size";
}

TEST_F(StampTest, SealStructuresTable) {
    const std::string gif = std_file("files/seal_picture.gif");
    const std::string gif_file = quenz::test::std_store_root() + "/files/seal_picture.gif";
    const std::string bmp_file = config_.path() + "/seal.bmp";
    tool("make-picture --format bmp --px 16 --out " + quote(bmp_file));
    struct row {
        const char* why;
        std::string bytes;
        std::string picture;
        const char* ext;
        int width, height;
    };
    const row rows[] = {
        {"format 2, certificate list, 42 mm", std_file("seals/seal_v4_list1.der"), gif, "gif", 119, 119},
        {"format 2, digest list", std_file("seals/seal_v4_sm3.der"), gif, "gif", 119, 119},
        {"format 2 by the RSA CA", std_file("seals/seal_v4_rsa.der"), gif, "gif", 119, 119},
        {"format 1, 42 mm", std_file("seals/seal_v1.der"), gif, "gif", 119, 119},
        {"40 mm (expired: loading does not judge validity)", std_file("seals/seal_expired.der"), gif, "gif", 113,
         113},
        {"30 x 50 mm: width and height kept apart", made_seal(gif_file, "--width-mm 30 --height-mm 50"), gif, "gif",
         85, 141},
        {"format 1, 38 x 40 mm", made_seal(gif_file, "--format 1 --width-mm 38 --height-mm 40"), gif, "gif", 107,
         113},
        {"a width beyond any seal: the configured width", made_seal(gif_file, "--width-mm 5000 --height-mm 42"), gif,
         "gif", 150, 119},
        {"a BMP picture", made_seal(bmp_file, ""), read_file(bmp_file), "bmp", 119, 119},
    };
    for (const row& r : rows) {
        wrapper_test::log_capture log;
        handle_census::reset();
        {
            const auto st = loaded(seal_of(0, r.bytes));
            EXPECT_EQ(st->get_type(), 0) << r.why;
            EXPECT_EQ(st->get_name(), "测试章") << r.why;
            EXPECT_EQ(st->get_encode(), r.bytes) << r.why << ": the structure's own bytes";
            EXPECT_EQ(st->get_picture(), r.picture) << r.why;
            EXPECT_EQ(st->get_picture_ext(), r.ext) << r.why;
            EXPECT_EQ(st->get_width(), r.width) << r.why;
            EXPECT_EQ(st->get_height(), r.height) << r.why;
        }
        EXPECT_EQ(log.matching("[ERROR]").size(), 0u) << r.why << "\n" << log.all();
        EXPECT_EQ(handle_census::calls("QuenzPKISESStampDecode"), 1) << r.why;
        EXPECT_EQ(handle_census::live_handles(), 0) << r.why << ": the decoded structure is released";
        EXPECT_EQ(handle_census::bad_releases(), 0) << r.why;
    }
}

TEST_F(StampTest, SealStructurePictureThatCannotBeRead) {
    wrapper_test::log_capture log;
    QuenzStubSetFault("QuenzPKISESStampGetPicture", 0, QUENZ_PKI_ERR_NO_MEMORY);
    const std::string bytes = std_file("seals/seal_v4_list1.der");
    const auto st = loaded(seal_of(0, bytes));
    EXPECT_EQ(st->get_type(), 0);
    EXPECT_EQ(st->get_encode(), bytes);
    EXPECT_EQ(st->get_picture(), "");
    EXPECT_EQ(st->get_picture_ext(), "");
    EXPECT_EQ(st->get_width(), 0) << "no size";
    EXPECT_EQ(st->get_height(), 0);
    const auto errors = log.matching("[ERROR]");
    ASSERT_EQ(errors.size(), 1u) << log.all();
    EXPECT_EQ(errors[0], std::string("[ERROR]   [load] QuenzPKISESStampGetPicture fail, error(-3) : ") +
                             QuenzPKIGetErrorMsg(QUENZ_PKI_ERR_NO_MEMORY));
    EXPECT_EQ(handle_census::live_handles(), 0) << "the decoded structure is released";
}

TEST_F(StampTest, SealStructuresAndOtherTypes) {
    wrapper_test::log_capture log;
    // Bytes that are no seal structure: the decoder's refusal is logged and
    // the seal keeps its bytes.
    const std::string structure = "\x30\x03\x02\x01\x04";
    const auto st = loaded(seal_of(0, structure));
    EXPECT_EQ(st->get_type(), 0);
    EXPECT_EQ(st->get_encode(), structure);
    EXPECT_EQ(st->get_picture(), "");
    EXPECT_EQ(st->get_width(), 0);
    const auto errors = log.matching("[ERROR]");
    ASSERT_EQ(errors.size(), 1u) << log.all();
    EXPECT_EQ(errors[0].rfind("[ERROR]   [load] QuenzPKISESStampDecode fail, error(", 0), 0u) << errors[0];

    const auto other = loaded(seal_of(7, "bytes"));
    EXPECT_EQ(other->get_type(), 7);
    EXPECT_EQ(other->get_encode(), "bytes");
    EXPECT_EQ(other->get_picture(), "") << "neither a picture nor a structure";
    EXPECT_EQ(other->get_width(), 0);
    EXPECT_EQ(log.matching("[ERROR]").size(), 1u);
}

TEST_F(StampTest, EveryRecordAndBufferGoesBack) {
    {
        const auto a = loaded(seal_of(1, picture("gif")));
        const auto b = loaded(seal_of(0, "structure"));
    }
    const auto c = seal_store_double::count();
    EXPECT_EQ(c.records_made, 2);
    EXPECT_EQ(c.records_freed, 2);
    EXPECT_EQ(c.buffers_made, c.buffers_freed);
    EXPECT_EQ(c.sets_made, c.sets_freed);
    EXPECT_EQ(c.bad_frees, 0);
}

}  // namespace
