// Seals of the full build: the size block search, the size conversions and
// loading seal records through the seal image store (pictures stored and
// listed by it; seal structures in records filled here and read through
// its getters). Seal pictures are made at test time with ImageMagick, seal
// structures come from the standard store or are made by its CA with the
// token tool.
#include "quenz/crypto/stamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "ConfigurationReader.h"
#include "QUENZ_APP_STAMP.h"
#include "quenz/crypto/seal_size.h"
#include "quenz_crypto.h"
#include "qv/base/codec.h"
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
    // A point is 1/72 inch, so points are mm / 25.4 * 72 with the fraction cut off, not rounded:
    // 38 mm is 107.7 and gives 107, 3 mm is 8.5 and gives 8. A result below one point is not
    // usable, as with 0.3 mm, which is 0.85.
    const row rows[] = {
        {40, true, 113},
        {42, true, 119},
        {38, true, 107},
        {50.8, true, 144},
        {3, true, 8},
        {0.3, false, 0},
        {0, false, 0},
        {-42, false, 0},
        {1e9, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
    };
    for (const row& r : rows) {
        // The start value of -1 is no possible result, so it shows whether a refused size left the
        // output alone.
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
    // The same cut applies here: 5 cm is 141.7 points and gives 141, and 0.05 cm is 1.4 and still
    // gives 1, the smallest usable size.
    const row rows[] = {
        {4.2f, true, 119}, {3.0f, true, 85},
        {5.0f, true, 141}, {0.05f, true, 1},
        {0.0f, false, 0},  {-3.0f, false, 0},
        {1e30f, false, 0}, {std::numeric_limits<float>::quiet_NaN(), false, 0},
    };
    for (const row& r : rows) {
        int points = -1;
        EXPECT_EQ(quenz::crypto::seal_points_from_centimetres(r.cm, points), r.usable) << r.cm;
        EXPECT_EQ(points, r.usable ? r.points : -1) << r.cm;
    }
}

TEST(FindPhysicalSizeInEXIF, SizeBlockTable) {
    // The length is passed because the bytes contain zeros; without it the string would end at the
    // first of them and the search would not be tried across binary data.
    const std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct row {
        const char* why;
        std::string bytes;
        bool found;
        int width, height;
        const char* valid_start;
        const char* valid_end;
    };
    // Sizes are centimetres with or without the unit, as text or as a number: 5 gives 141 and "3"
    // gives 85. A member that is missing or not usable leaves 119 without making the block count
    // as not found; a missing marker or brace, or text that does not parse, does.
    const row rows[] = {
        {"both 4.2cm", binary + R"(QUENZSeal{"Width":"4.2cm","Height":"4.2cm"})" + binary, true, 119, 119, "",
         ""},
        {"3cm", binary + R"(QUENZSeal{"Width":"3cm","Height":"3cm"})", true, 85, 85, "", ""},
        {"only Width, a number without unit", R"(QUENZSeal{"Width":5})", true, 141, 119, "", ""},
        {"a real number", R"(QUENZSeal{"Width":4.2,"Height":"3"})", true, 119, 85, "", ""},
        {"the block need not follow at once", "QUENZSeal...xx{\"Height\":\"3cm\"}", true, 119, 85, "", ""},
        {"validity texts", R"(QUENZSeal{"ValidStart":"20240101","ValidEnd":20341231})", true, 119, 119,
         "20240101", "20341231"},
        {"absurd sizes count as absent", R"(QUENZSeal{"Width":"1e30cm","Height":"nan"})", true, 119, 119, "",
         ""},
        {"zero and negative sizes count as absent", R"(QUENZSeal{"Width":"0cm","Height":"-3cm"})", true, 119,
         119, "", ""},
        {"text that is no number", R"(QUENZSeal{"Width":"wide","Height":true})", true, 119, 119, "", ""},
        {"an array member has no text", R"(QUENZSeal{"Width":["4.2cm"],"Height":"3cm"})", true, 119, 85, "",
         ""},
        {"no marker", binary + R"({"Width":"4.2cm"})", false, 119, 119, "", ""},
        {"marker in another case", R"(quenzseal{"Width":"4.2cm"})", false, 119, 119, "", ""},
        {"no closing brace", R"(QUENZSeal{"Width":"4.2cm")", false, 119, 119, "", ""},
        {"no opening brace", R"(QUENZSeal "Width":"4.2cm"})", false, 119, 119, "", ""},
        {"invalid JSON", R"(QUENZSeal{"Width":4.2cm})", false, 119, 119, "", ""},
        {"a } before the {: the text runs to the end", "QUENZSeal}{\"Width\":\"3cm\"}", true, 85, 119, "",
         ""},
        {"a } before the {: the reader stops after the object", "QUENZSeal}{\"Width\":\"3cm\"} trailing",
         true, 85, 119, "", ""},
        {"the first marker counts", "QUENZSeal{bad}QUENZSeal{\"Width\":\"3cm\"}", false, 119, 119, "", ""},
    };
    for (const row& r : rows) {
        // Both sizes start at 119, which is also what 4.2 cm gives, so a row proves that a member
        // was read only where it expects another number, such as 85 or 141.
        int width = 119, height = 119;
        std::string start, end;
        EXPECT_EQ(FindPhysicalSizeInEXIF(r.bytes, width, height, start, end), r.found) << r.why;
        EXPECT_EQ(width, r.width) << r.why;
        EXPECT_EQ(height, r.height) << r.why;
        EXPECT_EQ(start, r.valid_start) << r.why;
        EXPECT_EQ(end, r.valid_end) << r.why;
    }
}

// Stamps come from two sources here: listed() sends a picture through the real store and back,
// while from_record() builds a record in memory for cases the store does not list. Both load the
// stamp before returning it, so a test that captures the log has to start before calling them.
class StampTest : public wrapper_test::fresh_store {
protected:
    void SetUp() override {
        fresh_store::SetUp();
        // The variable and the file must both be in place before Reload(). The stream is a
        // temporary, so the file is written and closed at the end of its statement. 150 x 90
        // differs from the 119 of a 4.2 cm seal, which lets a test tell a configured size from one
        // read out of the seal.
        setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", config_.path().c_str(), 1);
        std::ofstream(config_.path() + "/AppSealClient.json") << R"({"Seal": {"Width": 150, "Height": 90}})";
        ConfigurationReader::Instance()->Reload();
    }
    void TearDown() override {
        // The program starts with this variable unset, and the directory it names goes away with
        // the fixture, so it must not be left behind for later tests.
        unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
        fresh_store::TearDown();
    }

    // A picture made by ImageMagick; `settings` come before the output.
    std::string picture(const std::string& format, const std::string& settings = "") {
        // The file name depends on the format alone, so a second picture of the same format
        // overwrites the first; the bytes are returned at once and do not depend on the file
        // staying.
        const std::string file = config_.path() + "/picture." + format;
        const auto r = run("convert -size 48x48 xc:white -fill red -draw 'circle 24,24 24,4' " + settings +
                           " " + format + ":" + quote(file) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(file);
    }

    // A picture seal stored on QZ-RSA-0002 through the seal image store,
    // listed back and loaded into a stamp with no parent; its slot is freed
    // again, so each test can store as many as it likes.
    std::shared_ptr<stamp> listed(std::string bytes, std::string name = "测试章") {
        // The name and bytes are taken by value because the store's record wants pointers to
        // writable memory; the copies live until the method returns, well past the append.
        const std::string serial = "QZ-RSA-0002";
        QUENZ_APP_STAMP_STAMP_st in{};
        in.type = 1;
        in.name = name.data();
        in.name_length = static_cast<uint32_t>(name.size());
        in.data = reinterpret_cast<unsigned char*>(bytes.data());
        in.data_size = bytes.size();
        EXPECT_EQ(
            QuenzAppStampAppendStamp(serial.data(), static_cast<unsigned>(serial.size()), 1, nullptr, &in),
            1);
        QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* set =
            QuenzAppStampGetAllStamps(-1, serial.data(), static_cast<unsigned>(serial.size()), -1);
        unsigned char* uuid = nullptr;
        unsigned int uuid_length = 0;
        QUENZ_APP_STAMP_STAMP_st* record = nullptr;
        // Entry 0 is the seal just appended as long as the device holds no other, which is why the
        // slot is emptied again below.
        EXPECT_EQ(QuenzAppStampGetStamp(set, 0, &uuid, &uuid_length, &record), 1);
        auto st = std::make_shared<stamp>(std::weak_ptr<quenz::crypto::device>(), record,
                                          std::string(reinterpret_cast<char*>(uuid), uuid_length), false);
        // The deletion needs the uuid, so it comes before the buffer is given back. The record
        // already handed out must remain readable after its seal is deleted and its set freed,
        // since load() runs last.
        EXPECT_EQ(QuenzAppStampDeleteStamp(uuid, uuid_length, nullptr), 1);
        QuenzAppStampFreeMemory(uuid);
        QuenzAppStampFreeStamps(set);
        st->load();
        return st;
    }

    // A record filled here and read through the store's getters: seal
    // structures, other types and records without name or bytes are what
    // no listing of the store hands out.
    struct own_record {
        std::string name, bytes;
        QUENZ_APP_STAMP_STAMP_st record{};
    };
    std::shared_ptr<stamp> from_record(int type, const std::string& bytes, const std::string& name = "测试章",
                                       bool has_name = true, bool has_bytes = true) {
        // The record points into the strings beside it, so the three live in one heap object that
        // is neither moved nor changed after the pointers are taken. Pointers into local strings
        // would dangle once this method returned.
        auto owned = std::make_shared<own_record>();
        owned->name = name;
        owned->bytes = bytes;
        owned->record.type = type;
        owned->record.name = has_name ? owned->name.data() : nullptr;
        owned->record.name_length = static_cast<uint32_t>(owned->name.size());
        // A null pointer stands for a record that has no bytes at all, which is a different case
        // from bytes of length zero.
        owned->record.data = has_bytes ? reinterpret_cast<unsigned char*>(owned->bytes.data()) : nullptr;
        owned->record.data_size = owned->bytes.size();
        // The stamp's reference keeps the record alive, and never hands it
        // to the store's release.
        std::shared_ptr<QUENZ_APP_STAMP_STAMP_st> record(owned, &owned->record);
        auto st =
            std::make_shared<stamp>(std::weak_ptr<quenz::crypto::device>(), record, std::string(32, 'u'));
        st->load();
        return st;
    }

    // A seal structure made by the standard store's SM2 CA for the signing
    // certificate of QZ-SM2-0001 around `picture_file`.
    std::string made_seal(const std::string& picture_file, const std::string& options) {
        // Each call writes the same output file, so the result is read back before the next call
        // replaces it. tool() records a failure if the token tool does not exit with 0.
        const std::string out = config_.path() + "/made_seal.der";
        tool("make-seal --maker-key " + quote(ca("ca-sm2") + "/ca.key") + " --maker-cert " +
             quote(ca("ca-sm2") + "/ca.pem") + " --signer-cert " +
             quote(device_dir("QZ-SM2-0001") + "/keys/0/certs/0.der") + " --picture " + quote(picture_file) +
             " " + options + " --out " + quote(out));
        return read_file(out);
    }
    std::string std_file(const std::string& relative) const {
        return read_file(quenz::test::std_store_root() + "/" + relative);
    }

    // Besides the configuration file, this directory holds the pictures and the seal structure
    // that a test makes; it is removed with the fixture.
    quenz::test::temp_dir config_;
};

TEST_F(StampTest, PictureSealsTable) {
    struct row {
        const char* why;
        std::string bytes;
        const char* ext;
        int width, height;
    };
    // The configured size is used when no block can be read. Once a block parses, it no longer
    // applies: the BMP row has Width 5 and no Height and gives 141 x 119, not 141 x 90. The
    // extension follows from the leading bytes, and bytes that match no format still load, with an
    // empty extension.
    const row rows[] = {
        {"GIF with a 4.2cm block",
         picture("gif", R"(-set comment 'QUENZSeal{"Width":"4.2cm","Height":"4.2cm"}')"), "gif", 119, 119},
        {"PNG with a 3cm block", picture("png", R"(-set comment 'QUENZSeal{"Width":"3cm","Height":"3cm"}')"),
         "png", 85, 85},
        {"JPEG without a block: the configured size", picture("jpg"), "jpg", 150, 90},
        {"BMP with a block lacking Height", picture("bmp") + R"(QUENZSeal{"Width":5})", "bmp", 141, 119},
        {"a block that does not parse: the configured size", picture("png") + "QUENZSeal{Width}", "png", 150,
         90},
        {"unknown bytes", std::string("\xFF\x50 not a picture"), "", 150, 90},
        {"one byte", std::string("B"), "", 150, 90},
    };
    std::string first_uuid;
    for (const row& r : rows) {
        const auto st = listed(r.bytes);
        EXPECT_EQ(st->get_type(), 1) << r.why;
        EXPECT_EQ(st->get_name(), "测试章") << r.why;
        EXPECT_EQ(st->get_uuid().size(), 32u) << r.why;
        // The first row sets the uuid that the others must repeat. That holds because listed()
        // empties the slot each time, so the next seal lands in the same one.
        if (first_uuid.empty()) first_uuid = st->get_uuid();
        EXPECT_EQ(st->get_uuid(), first_uuid) << r.why << ": the same device and slot each time";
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
    // Reading the data straight from the device first shows that the bytes are those of the
    // store's file; the listing further down must then return the same bytes.
    const std::string bytes = device->get_data(8130);
    ASSERT_EQ(bytes, std_file("files/seal_8130.gif"));
    // A sound GIF whose comment is the size block and nothing else.
    const auto identify = run("identify -format '%m %wx%h %c' " +
                              quote(quenz::test::std_store_root() + "/files/seal_8130.gif") + " 2>&1");
    EXPECT_EQ(identify.status, 0) << identify.out;
    EXPECT_EQ(identify.out, R"(GIF 120x120 QUENZSeal{"Width":"4.2cm","Height":"4.2cm"})");

    // Starting from 0 instead of 119 makes sure that both sizes come out of the picture.
    int width = 0, height = 0;
    std::string start, end;
    EXPECT_TRUE(FindPhysicalSizeInEXIF(bytes, width, height, start, end));
    EXPECT_EQ(width, 119);
    EXPECT_EQ(height, 119);

    // Listed through the seal image store, as the full build's devices load
    // their seals.
    const auto devices = quenz::crypto::device::get_all_devices(-1, 0);
    ASSERT_FALSE(devices.empty());
    ASSERT_EQ(devices[0]->get_serial_number(), "QZ-SM2-0001");
    ASSERT_EQ(devices[0]->get_stamps().size(), 1u);
    const auto& st = devices[0]->get_stamps()[0];
    // The stamp refers to its device weakly; locking the link must give the very object in the
    // list, not another one for the same serial number.
    EXPECT_EQ(st->get_parent().lock(), devices[0]);
    EXPECT_EQ(st->get_name(), "测试章");
    EXPECT_EQ(st->get_type(), 1);
    EXPECT_EQ(st->get_uuid().size(), 32u);
    EXPECT_EQ(st->get_encode(), bytes);
    EXPECT_EQ(st->get_picture_ext(), "gif");
    EXPECT_EQ(st->get_width(), 119) << "4.2 cm, not the configured 150";
    EXPECT_EQ(st->get_height(), 119) << "4.2 cm, not the configured 90";
}

TEST_F(StampTest, LogLines) {
    wrapper_test::log_capture log;
    // The length of 4 keeps the zero byte, which would otherwise end the literal after two
    // characters. The log has to show the bytes whole, as base64, and not stop at that zero.
    const std::string bytes = std::string("GI\0\x01", 4) + R"(QUENZSeal{"Width":"3cm"})";
    const auto st = listed(bytes);
    const std::vector<std::string> expected = {
        "[VERBOSE] [load] >>>> load",
        "[INFO]    [load] stamp type : 1",
        "[INFO]    [load] stamp name : 测试章",
        "[VERBOSE] [load] stamp bytes : " +
            qv::base::codec::base64::encode(bytes.data(), bytes.size(), true, true),
        "[VERBOSE] [FindPhysicalSizeInEXIF] >>>> FindPhysicalSizeInEXIF",
        "[INFO]    [FindPhysicalSizeInEXIF] width=85, height=119",
        "[VERBOSE] [FindPhysicalSizeInEXIF] <<<< FindPhysicalSizeInEXIF",
        "[VERBOSE] [load] <<<< load",
    };
    // The whole log is compared, so an extra line, a missing one or a changed order fails the
    // test. The missing Height shows up as 119 in the size line.
    EXPECT_EQ(log.lines(), expected);
}

// A missing name or missing bytes is not treated as a failed read: the stamp loads, and its size
// falls back to the configuration, where a failed read would leave 0.
TEST_F(StampTest, RecordsWithoutNameOrBytes) {
    const auto st = from_record(1, "", "", false, false);
    EXPECT_EQ(st->get_name(), "");
    EXPECT_EQ(st->get_encode(), "");
    EXPECT_EQ(st->get_picture_ext(), "");
    EXPECT_EQ(st->get_width(), 150) << "no size block: the configured size";
}

TEST_F(StampTest, SealStructuresTable) {
    const std::string gif = std_file("files/seal_picture.gif");
    const std::string gif_file = quenz::test::std_store_root() + "/files/seal_picture.gif";
    const std::string bmp_file = config_.path() + "/seal.bmp";
    // The picture has to exist before the table is built, because the last row signs it into a
    // seal and reads it back while the table is being initialised.
    tool("make-picture --format bmp --px 16 --out " + quote(bmp_file));
    struct row {
        const char* why;
        std::string bytes;
        std::string picture;
        const char* ext;
        int width, height;
    };
    // Structures carry millimetres, converted with the fraction cut off: 30 x 50 mm gives 85 x 141
    // and 38 x 40 mm gives 107 x 113. Width and height fall back one by one: 5000 mm is not usable
    // and gives the configured 150, while the 42 mm height beside it still gives 119.
    const row rows[] = {
        {"format 2, certificate list, 42 mm", std_file("seals/seal_v4_list1.der"), gif, "gif", 119, 119},
        {"format 2, digest list", std_file("seals/seal_v4_sm3.der"), gif, "gif", 119, 119},
        {"format 2 by the RSA CA", std_file("seals/seal_v4_rsa.der"), gif, "gif", 119, 119},
        {"format 1, 42 mm", std_file("seals/seal_v1.der"), gif, "gif", 119, 119},
        {"40 mm (expired: loading does not judge validity)", std_file("seals/seal_expired.der"), gif, "gif",
         113, 113},
        {"30 x 50 mm: width and height kept apart", made_seal(gif_file, "--width-mm 30 --height-mm 50"), gif,
         "gif", 85, 141},
        {"format 1, 38 x 40 mm", made_seal(gif_file, "--format 1 --width-mm 38 --height-mm 40"), gif, "gif",
         107, 113},
        {"a width beyond any seal: the configured width",
         made_seal(gif_file, "--width-mm 5000 --height-mm 42"), gif, "gif", 150, 119},
        {"a BMP picture", made_seal(bmp_file, ""), read_file(bmp_file), "bmp", 119, 119},
    };
    for (const row& r : rows) {
        wrapper_test::log_capture log;
        // The census is reset for each row, so the single decode expected below is that of this
        // row's load and not a sum over the table.
        handle_census::reset();
        {
            const auto st = from_record(0, r.bytes);
            EXPECT_EQ(st->get_type(), 0) << r.why;
            EXPECT_EQ(st->get_name(), "测试章") << r.why;
            EXPECT_EQ(st->get_encode(), r.bytes) << r.why << ": the structure's own bytes";
            EXPECT_EQ(st->get_picture(), r.picture) << r.why;
            EXPECT_EQ(st->get_picture_ext(), r.ext) << r.why;
            EXPECT_EQ(st->get_width(), r.width) << r.why;
            EXPECT_EQ(st->get_height(), r.height) << r.why;
        }
        EXPECT_EQ(log.matching("[ERROR]").size(), 0u) << r.why << "\n" << log.all();
        // One decode has to serve both the picture and the size; decoding again for a second value
        // would fail here.
        EXPECT_EQ(handle_census::calls("QuenzPKISESStampDecode"), 1) << r.why;
        EXPECT_EQ(handle_census::live_handles(), 0) << r.why << ": the decoded structure is released";
        EXPECT_EQ(handle_census::bad_releases(), 0) << r.why;
    }
}

TEST_F(StampTest, SealStructurePictureThatCannotBeRead) {
    wrapper_test::log_capture log;
    // The decoding itself succeeds and the fault hits the step after it, so this covers the path
    // on which load() gives up while holding a decoded structure.
    QuenzStubSetFault("QuenzPKISESStampGetPicture", 0, QUENZ_PKI_ERR_NO_MEMORY);
    const std::string bytes = std_file("seals/seal_v4_list1.der");
    const auto st = from_record(0, bytes);
    EXPECT_EQ(st->get_type(), 0);
    EXPECT_EQ(st->get_encode(), bytes);
    EXPECT_EQ(st->get_picture(), "");
    EXPECT_EQ(st->get_picture_ext(), "");
    // The configured 150 x 90 does not step in here: without a picture the size stays at 0.
    EXPECT_EQ(st->get_width(), 0) << "no size";
    EXPECT_EQ(st->get_height(), 0);
    const auto errors = log.matching("[ERROR]");
    ASSERT_EQ(errors.size(), 1u) << log.all();
    EXPECT_EQ(errors[0], std::string("[ERROR]   [load] QuenzPKISESStampGetPicture fail, error(-3) : ") +
                             QuenzPKIGetErrorMsg(QUENZ_PKI_ERR_NO_MEMORY));
    // The stamp is still in scope at this point, so the structure must have been released during
    // load() and not by the stamp's destructor.
    EXPECT_EQ(handle_census::live_handles(), 0) << "the decoded structure is released";
}

TEST_F(StampTest, SealStructuresAndOtherTypes) {
    wrapper_test::log_capture log;
    // Bytes that are no seal structure: the decoder's refusal is logged and
    // the seal keeps its bytes.
    const std::string structure = "\x30\x03\x02\x01\x04";
    const auto st = from_record(0, structure);
    EXPECT_EQ(st->get_type(), 0);
    EXPECT_EQ(st->get_encode(), structure);
    EXPECT_EQ(st->get_picture(), "");
    EXPECT_EQ(st->get_width(), 0);
    const auto errors = log.matching("[ERROR]");
    ASSERT_EQ(errors.size(), 1u) << log.all();
    // Searching backwards from position 0 can match at the start only, so this checks the
    // beginning of the line and leaves the decoder's error code and text open.
    EXPECT_EQ(errors[0].rfind("[ERROR]   [load] QuenzPKISESStampDecode fail, error(", 0), 0u) << errors[0];

    // A type that is neither 0 nor 1 keeps its bytes and is not interpreted further.
    const auto other = from_record(7, "bytes");
    EXPECT_EQ(other->get_type(), 7);
    EXPECT_EQ(other->get_encode(), "bytes");
    EXPECT_EQ(other->get_picture(), "") << "neither a picture nor a structure";
    EXPECT_EQ(other->get_width(), 0);
    // The log still holds the decoder's error from above, so a count of 1 means that the unknown
    // type added none.
    EXPECT_EQ(log.matching("[ERROR]").size(), 1u);
}

}  // namespace
