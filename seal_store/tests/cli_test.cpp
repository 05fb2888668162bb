// stamp_cli end to end, and the one-seal stores of tests/fixtures that other
// components' tests start from.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quenz_crypto.h"
#include "stamp_test_support.h"

namespace {

using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using quenz::test::run_result;

// Runs the command line program as a child process through the shell and judges it by exit status
// and printed text, then looks into the device's objects to see what was really written. The
// StampCli tests get a device and a picture from the fixture and build on the state their own
// earlier steps left. The OneSealStore tests read stores made beforehand by a script and must
// leave them as they are, so steps that could write work on a copy.
const std::string kGreenUuid = "a14a633d9a475d528cb82478a6e496cc5bcb660fabca804f4ef20ae87c94b811";

// SetUp gives each test the device QZ-S1 and a picture. cli() runs a command, add() builds on it
// for the common case, and listing(), index_hex() and last_line() turn results into something
// comparable.
class StampCli : public stamp_test::fresh_store {
protected:
    void SetUp() override {
        fresh_store::SetUp();
        device("QZ-S1");
        picture_ = dir() + "/g.bmp";
        // A resolution and true colour are both needed: a BMP with a palette or without a
        // resolution is refused by the program, and a picture of one colour could otherwise be
        // written with a palette. The size follows from the format: 54 header bytes plus 120 rows
        // of 360 bytes make the 43254 that listings show.
        const auto r =
            run("convert -size 120x120 xc:'#00A000' -density 72 -units PixelsPerInch -type TrueColor BMP3:" +
                quote(picture_) + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // The arguments go into the shell command as they are, so callers quote what needs it. The
    // locale is set in front of the program itself, behind the pipe, so it applies there and not
    // to printf. With a pipe the status is still that of the last command, the program. Standard
    // error is merged into the output, so tests see both in one text.
    run_result cli(const std::string& arguments, const std::string& input = "") {
        std::string command = "LANG=C.UTF-8 LC_ALL=C.UTF-8 " + quote(STAMP_CLI) + " " + arguments;
        if (!input.empty()) command = "printf '%s\\n' " + quote(input) + " | " + command;
        return run(command + " 2>&1");
    }
    // `more` is appended unquoted and can therefore carry several options, such as "--pin -"
    // together with a line in `input`.
    run_result add(const std::string& name, const std::string& more = "", const std::string& input = "") {
        return cli("add --device QZ-S1 --device-type 1 --name " + quote(name) + " --file " + quote(picture_) +
                       " " + more,
                   input);
    }
    // The seal lines of a listing (without the header and the result).
    std::vector<std::string> listing() {
        const auto r = cli("list");
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> lines;
        size_t start = 0;
        // Cuts at each newline. `start` ends up behind the last one, so text without a final
        // newline would not be counted as a line.
        for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(r.out.substr(start, end - start));
        EXPECT_GE(lines.size(), 2u);
        // The range below leaves out the first and the last line. With fewer than two lines its
        // begin would lie behind its end.
        if (lines.size() < 2) return {};
        EXPECT_EQ(lines.front(), "serial\tdevice_type\tuuid\tname\tbytes\ttype");
        EXPECT_EQ(lines.back(), "1 成功");
        return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
    }
    // Object 8127 holds the index. Comparing its bytes shows whether a refused command wrote
    // anything.
    std::string index_hex() { return quenz::test::hex(get("QZ-S1", 8127)); }
    // Leaves out one final newline and searches backwards from there. For "a\nb\n" the end is 3,
    // the newline before is found at 1, and the result is "b". Without an earlier newline the
    // whole text is the line.
    static std::string last_line(const std::string& out) {
        const size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
        const size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
        return out.substr(start == std::string::npos ? 0 : start + 1,
                          end - (start == std::string::npos ? 0 : start + 1));
    }

    std::string picture_;
};

// One story in which each step needs the one before: the first seal, two refusals, filling the
// slots, freeing one, using it again and replacing its content.
TEST_F(StampCli, TheRoadOfOneDevice) {
    auto r = add("测试章");
    EXPECT_EQ(r.out, "1 成功\n");
    EXPECT_EQ(r.status, 0);
    const std::string index = index_hex();
    // 13000000 is the length 19, low byte first, and 01 the version byte. Nine bytes of name
    // follow, then 26 for & and the digits "8130": 4 + 1 + 9 + 1 + 4 = 19.
    EXPECT_EQ(index, "1300000001e6b58be8af95e7aba02638313330");
    EXPECT_EQ(listing(), std::vector<std::string>{"QZ-S1\t1\t" + kGreenUuid + "\t测试章\t43254\t1"});

    // A failure: the store's own line, then the result with the store's
    // reason beside the code.
    r = add("A&B");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("] Bad stamp name. ("), std::string::npos) << r.out;
    EXPECT_EQ(last_line(r.out), "-1 无效句柄: Bad stamp name.");
    r = add("X", "--pin 000000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find("] Unable to verify password, because: PIN incorrect(-8), you can retry 5 more times. ("),
        std::string::npos)
        << r.out;
    EXPECT_EQ(last_line(r.out),
              "0 失败: Unable to verify password, because: PIN incorrect(-8), you can retry 5 more times.");
    EXPECT_EQ(index_hex(), index) << "nothing written";

    // With the first seal these four fill the slots 8130 to 8134, so the next addition finds none
    // free.
    for (const char* name : {"二", "三", "四", "五"}) EXPECT_EQ(add(name).out, "1 成功\n") << name;
    r = add("六");
    EXPECT_EQ(r.status, 1);
    // Code -7 has the general text for unknown errors, so the reason beside it is what tells the
    // user that the slots are full.
    EXPECT_EQ(last_line(r.out),
              "-7 未知错误: No more storage space to store the stamp, storage from 8130 to 8134 are all "
              "occupied.");

    // Frees slot 8130, the one the first seal took. The other four seals stay.
    r = cli("delete --uuid " + kGreenUuid);
    EXPECT_EQ(r.out, "1 成功\n");
    EXPECT_EQ(listing().size(), 4u);
    EXPECT_EQ(add("再", "--pin -", "123456").out, "1 成功\n") << "a PIN from standard input";
    const auto seals = listing();
    ASSERT_EQ(seals.size(), 5u);
    // The new seal has another name and still gets the old uuid, so the uuid does not depend on
    // the name. It stands first because the listing follows the slots.
    EXPECT_EQ(seals[0], "QZ-S1\t1\t" + kGreenUuid + "\t再\t43254\t1") << "the freed slot, the same uuid";

    const std::string gif = dir() + "/small.gif";
    tool("make-picture --format gif89a --px 16 --out " + quote(gif));
    // Replaces name and picture in place. The uuid stays although the bytes are different, so a
    // uuid from an earlier listing remains good after an update.
    r = cli("update --uuid " + kGreenUuid + " --name 新 --file " + quote(gif) + " --pin -", "123456");
    EXPECT_EQ(r.out, "1 成功\n");
    EXPECT_EQ(listing()[0], "QZ-S1\t1\t" + kGreenUuid + "\t新\t" +
                                std::to_string(quenz::test::read_file(gif).size()) + "\t1");
    // Again 5 tries are left, as after the first wrong PIN. Had the successful commands in between
    // not set the count back, it would be lower now.
    r = cli("update --uuid " + kGreenUuid + " --name x --file " + quote(gif) + " --pin 999999");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out),
              "0 失败: Unable to verify password, because: PIN incorrect(-8), you can retry 5 more times.");
    // Well-formed hex that belongs to no seal gets as far as the store, and the answer is the
    // store's reason.
    r = cli("delete --uuid 00ff");
    EXPECT_EQ(last_line(r.out), "0 失败: Unable to find a device by this uuid.");
}

// A BMP file of `bits` per pixel (a grey palette for 8 bits and fewer),
// bottom-up rows padded to four bytes, `ppm` pixels per metre both ways.
std::string bmp_file(uint32_t width, uint32_t height, uint16_t bits, uint32_t ppm) {
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    // Rounds a row up to whole groups of 32 bits. For 1826 pixels of 24 bits, 43824 bits become
    // 1370 groups or 5480 bytes, 2 more than the 5478 of the pixels.
    const uint32_t stride = (width * bits + 31) / 32 * 4;
    // 14 bytes of file header and 40 of picture header, then 4 bytes for each palette colour: 54
    // for 24 bits, 1078 for 8 bits.
    const uint32_t offset = 54 + colours * 4;
    std::string b = "BM";
    // BMP numbers are stored low byte first, whatever the machine's own order. u32 is built from
    // two of these, low half first.
    auto u16 = [&](uint32_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // The file header with size, reserved field and start of the pixels, then the picture header.
    // A positive height means that rows run from the bottom up.
    u32(offset + stride * height), u32(0), u32(offset), u32(40), u32(width), u32(height), u16(1), u16(bits);
    // No compression, the size of the pixels, the resolution in both directions, the palette count
    // and 0 for the important colours. A `ppm` of 0 gives a file without a resolution.
    u32(0), u32(stride * height), u32(ppm), u32(ppm), u32(colours), u32(0);
    // Spreads the greys evenly from 0 to 255 and repeats each in blue, green and red through the
    // factor 0x010101. For 8 bits the last entry is 0xFFFFFF. Without a palette the loop does not
    // run, so the division by colours - 1 is not reached.
    for (uint32_t i = 0; i < colours; ++i) u32(i * 255 / (colours - 1) * 0x010101u);
    for (uint32_t i = 0; i < stride * height; ++i) b += static_cast<char>(i * 7 % 251);
    return b;
}

// What the seal engine could never place is refused before anything is
// written, with what the bytes are; a picture the device cannot hold is
// refused by the store, whose reason is printed beside the code. Either
// way the index, the seal's slot and the device's objects stay as they
// were, for an addition and a replacement alike.
TEST_F(StampCli, PicturesThatCannotBeStampedAreRefusedAndNothingIsWritten) {
    // Puts a seal into slot 8130, which the update half of each row then tries to replace.
    ASSERT_EQ(add("测试章").out, "1 成功\n");
    const std::string png = dir() + "/seal.png";
    ASSERT_EQ(run("convert -size 40x30 xc:'#C00000' " + quote("PNG24:" + png)).status, 0);
    const std::string advice =
        "; use an uncompressed 24-bit BMP with a resolution, or a GIF, whose transparent colour lets the "
        "page "
        "show through the seal";
    // 2835 pixels per metre are about 72 dpi. The file has 54 + 30 rows of 120 bytes, 3654 in all,
    // and its first half serves as the truncated picture.
    const std::string good = bmp_file(40, 30, 24, 2835);
    struct row {
        const char* what;
        std::string bytes;
        std::string add_result;  // the last line of add; update's differs only for the store's refusal
        // Empty when update is expected to answer the same as add.
        std::string update_result;
    };
    const std::string not_placeable = "-4 不支持的印章类型: not a picture the seal engine can place: ";
    const std::vector<row> rows = {
        {"text", "seal\n", not_placeable + "text" + advice, ""},
        {"PNG", quenz::test::read_file(png), not_placeable + "PNG" + advice, ""},
        {"palette BMP", bmp_file(40, 30, 8, 2835), not_placeable + "8-bit palette BMP" + advice, ""},
        {"32-bit BMP", bmp_file(40, 30, 32, 2835), not_placeable + "32-bit BMP" + advice, ""},
        {"truncated BMP", good.substr(0, good.size() / 2), not_placeable + "truncated BMP" + advice, ""},
        {"BMP without a resolution", bmp_file(40, 30, 24, 0),
         not_placeable + "24-bit BMP without a resolution" + advice, ""},
        // 1826 x 1826 x 3 bytes, some 10 MB: the engine could place it, the
        // device (1 MiB a data object) cannot hold it.
        {"10 MB BMP", bmp_file(1826, 1826, 24, 2835),
         "0 失败: Unable to append a new stamp, because: key device storage full(-18).",
         "0 失败: Unable to update stamp, because: key device storage full(-18)."},
    };
    // The state before the first refusal. It is taken once, so a change made by one row would also
    // show in the rows after it.
    const std::string index = get("QZ-S1", 8127), slot = get("QZ-S1", 8130);
    const std::vector<std::string> objects = quenz::test::files_below(device_dir("QZ-S1") + "/data");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = dir() + "/picture";
        quenz::test::write_file(file, r.bytes);
        // Add and update run with the same file, since both have to refuse before they change
        // anything.
        for (const bool replacing : {false, true}) {
            const auto out = replacing
                                 ? cli("update --uuid " + kGreenUuid + " --name 新 --file " + quote(file))
                                 : cli("add --device QZ-S1 --device-type 1 --name 新 --file " + quote(file));
            EXPECT_EQ(out.status, 1) << out.out;
            const std::string& expected =
                replacing && !r.update_result.empty() ? r.update_result : r.add_result;
            // Compared as a prefix of the last line, because lines written before the result may
            // differ.
            EXPECT_EQ(last_line(out.out).rfind(expected, 0), 0u) << out.out;
            EXPECT_EQ(get("QZ-S1", 8127), index) << "the index is unchanged";
            EXPECT_EQ(get("QZ-S1", 8130), slot) << "the seal is unchanged";
            EXPECT_EQ(quenz::test::files_below(device_dir("QZ-S1") + "/data"), objects)
                << "no object appeared";
        }
    }
    // The same sizes as a placeable picture go in.
    quenz::test::write_file(dir() + "/good.bmp", good);
    // Shows that the refusals above came from the pictures and not from the device or the slots,
    // since the same command succeeds here.
    EXPECT_EQ(cli("add --device QZ-S1 --device-type 1 --name 好 --file " + quote(dir() + "/good.bmp")).out,
              "1 成功\n");
}

TEST_F(StampCli, TraceLinesOnlyWhenAskedFor) {
    add("测试章");
    // The variable is set for this one command. grep -c prints the number of matching lines, so
    // "1" means that the call was entered once and traced once.
    auto r = run(
        "QUENZ_APP_STAMP_TRACE=1 " + quote(STAMP_CLI) +
        " list | grep -c '^ \\[VERBOSE\\]  \\[QuenzAppStampGetAllStamps\\] >>>> QuenzAppStampGetAllStamps$'");
    EXPECT_EQ(quenz::test::trim(r.out), "1");
    r = cli("list");
    EXPECT_EQ(r.out.find(" [VERBOSE]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" [DEBUG]"), std::string::npos) << r.out;
}

TEST_F(StampCli, UsageAndFailures) {
    struct row {
        const char* why;
        std::string arguments;
        // 2 is for a command line that cannot be understood, 1 for a well-formed command that then
        // failed on a file, a device or the store.
        int status;
    };
    const row rows[] = {
        {"no command", "", 2},
        {"an unknown command", "show", 2},
        {"an unknown option", "list --all yes", 2},
        {"a missing option", "add --device QZ-S1 --device-type 1 --name n", 2},
        {"an option without value", "delete --uuid", 2},
        {"a device type that is no number", "add --device QZ-S1 --device-type one --name n --file x", 2},
        {"an odd uuid", "delete --uuid abc", 2},
        {"a uuid that is no hex", "delete --uuid zz", 2},
        {"a file that cannot be read", "add --device QZ-S1 --device-type 1 --name n --file /nonexistent/x",
         1},
        {"a uuid no listing gave", "delete --uuid 00ff", 1},
        {"a device that is not there", "add --device QZ-NO --device-type 1 --name n --file " + picture_, 1},
    };
    for (const row& r : rows) EXPECT_EQ(cli(r.arguments).status, r.status) << r.why;
    EXPECT_EQ(cli("add --device QZ-S1 --device-type 1 --name n --file " + picture_ + " --pin -").status, 2)
        << "--pin - without a line on standard input";
}

// The fixtures made by tests/fixtures/one_seal_store.sh for the CTest run.
TEST(OneSealStore, BothAlgorithms) {
    // The same checks run for both algorithms. `alg` is passed along in the messages to tell which
    // store failed.
    for (const char* alg : {"sm2", "rsa"}) {
        const std::string dir = std::string(ONE_SEAL_STORE_DIR) + "/" + alg;
        const auto r = run("QUENZ_SOFTTOKEN_DIR=" + quote(dir) + " " + quote(STAMP_CLI) + " list");
        // The expected uuid is worked out from serial, device type and slot number, so the listing
        // is compared with a value that does not come from the program under test.
        const std::string uuid = quenz::test::hex(stamp_test::expected_uuid("QZ-ONE-0001", 1, 8130));
        // The whole output is compared, which also proves that the store holds exactly one seal.
        EXPECT_EQ(r.out, "serial\tdevice_type\tuuid\tname\tbytes\ttype\nQZ-ONE-0001\t1\t" + uuid +
                             "\t测试章\t43254\t1\n1 成功\n")
            << alg;

        // The seal: a 24-bit 120 x 120 BMP at 72 dpi, solid #00A000.
        const std::string bmp = read_file(dir + "/seal.bmp");
        // 54 + 120 rows of 360 bytes. This is asserted because the checks below read at fixed
        // offsets in the string.
        ASSERT_EQ(bmp.size(), 43254u) << alg;
        // Puts four bytes together from the highest down, as BMP stores the low byte first. The
        // cast keeps a byte of 0x80 or more from turning negative and filling the upper bits.
        auto u32 = [&](size_t at) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bmp[at + i]);
            return v;
        };
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(u32(18), 120u);
        EXPECT_EQ(u32(22), 120u);
        EXPECT_EQ(bmp[28], 24);
        // 72 dpi are 2834.6 pixels per metre, so rounding down and rounding to the nearest are
        // both accepted.
        EXPECT_TRUE(u32(38) == 2834u || u32(38) == 2835u) << u32(38) << ": 72 dpi in pixels per metre";
        EXPECT_EQ(u32(42), u32(38));
        // The number at offset 10 is where the pixels start. The expected string needs its length,
        // since its first byte is NUL.
        EXPECT_EQ(bmp.substr(u32(10), 3), std::string("\x00\xA0\x00", 3)) << "blue, green, red";

        // The certificate: the library's encoding 3 of the device's one
        // signing certificate, of the right algorithm and subject.
        const std::string der = read_file(dir + "/devices/QZ-ONE-0001/keys/0/certs/0.der");
        // The test owns the certificate and has to release it with QuenzPKICertFreeCert. The
        // encoding and the subject are buffers of their own, released one by one.
        QUENZ_CERT_st* cert = QuenzPKICertNewCert(der.data(), static_cast<unsigned int>(der.size()));
        ASSERT_NE(cert, nullptr) << alg;
        unsigned char* encoded = nullptr;
        unsigned int length = 0;
        ASSERT_EQ(QuenzPKICertGetCertEncode(cert, 3, &encoded, &length), 1);
        EXPECT_EQ(read_file(dir + "/cert.b64"), std::string(reinterpret_cast<char*>(encoded), length)) << alg;
        QuenzPKICryptoFreeMemory(encoded);
        EXPECT_EQ(QuenzPKICertMatch(cert, alg == std::string("sm2") ? "Algorithm='SM2'" : "Algorithm='RSA'"),
                  1);
        EXPECT_EQ(QuenzPKICertMatch(cert, "CertType='Signature'"), 1);
        char* subject = nullptr;
        ASSERT_EQ(QuenzPKICertGetCertStringAttribute(cert, QUENZ_PKI_CERT_ATTR_DN, &subject), 1);
        EXPECT_STREQ(subject, "CN=张三,O=测试单位,C=CN");
        QuenzPKICryptoFreeMemory(subject);
        QuenzPKICertFreeCert(cert);
        // A directory for the PEM file and for the copy of the store, so that nothing is written
        // into the fixture.
        quenz::test::temp_dir copy;
        const std::string pem = copy.path() + "/cert.pem";
        // openssl verify gets the certificate as PEM, so it is converted first. An SM2 signature
        // takes the signer's ID into its digest, so that ID has to be given for SM2; RSA knows no
        // such option.
        const auto verify =
            run("openssl x509 -inform DER -in " + quote(dir + "/devices/QZ-ONE-0001/keys/0/certs/0.der") +
                " -out " + quote(pem) + " && openssl verify " +
                (alg == std::string("sm2") ? "-vfyopt distid:1234567812345678 " : "") + "-CAfile " +
                quote(dir + "/trust/ca-" + alg + ".pem") + " " + quote(pem) + " 2>&1");
        EXPECT_EQ(verify.status, 0) << alg << "\n" << verify.out;

        // Type 1, PIN 123456 (checked on a copy: the fixture stays as made).
        ASSERT_EQ(run("cp -a " + quote(dir) + " " + quote(copy.path() + "/s")).status, 0);
        const auto pin = run(quote(quenz::test::token_tool()) + " --dir " + quote(copy.path() + "/s") +
                             " pin verify --device QZ-ONE-0001 --pin 123456 2>&1");
        EXPECT_EQ(pin.status, 0) << pin.out;
    }
}

// The script answers 2 for missing arguments or an algorithm it does not know and 1 for a target
// that exists. The last call names the store that the test above reads, so the refusal must come
// before anything there is touched.
TEST(OneSealStore, RefusesAStoreThatIsThere) {
    const std::string script = ONE_SEAL_STORE_SCRIPT;
    EXPECT_EQ(run("bash " + quote(script) + " 2>/dev/null").status, 2);
    EXPECT_EQ(run("bash " + quote(script) + " /tmp/x dsa 2>/dev/null").status, 2);
    EXPECT_EQ(run("bash " + quote(script) + " " + quote(std::string(ONE_SEAL_STORE_DIR) + "/sm2") +
                  " sm2 2>/dev/null")
                  .status,
              1);
}

}  // namespace
