// The engine's log with VERBOSE logging switched on by
// "AppSealLogConfig.json" (made for each test process by
// with_own_log_dir.sh): trace and input lines, ERROR texts, and no PIN or
// password anywhere in the log directory.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "own_log.h"
#include "pdf_writer.h"
#include "test_support.h"

namespace {

using quenz_app_seal_ptr::sign_ptr;

const char kPin[] = "PIN-7f3a9c-Distinctive";
const char kDocumentPassword[] = "DocPwd-5521-Distinctive";
const char kTsaPassword[] = "TsaPwd-9034-Distinctive";

using seal_test::log_dir;
using seal_test::own_log;

bool logged(const std::string& needle) {
    return own_log().find(needle) != std::string::npos;
}

TEST(SealLog, TraceAndInputLinesArePaddedPerFunction) {
    sign_ptr sign(QuenzAppSealNewSign(0));
    ASSERT_TRUE(sign);
    EXPECT_TRUE(logged(">>>> QuenzAppSealNewSign"));
    EXPECT_TRUE(logged("<<<< QuenzAppSealNewSign"));
    EXPECT_TRUE(logged("Input `document_type`: 0"));
    EXPECT_TRUE(logged("ptr : 0x"));
    EXPECT_EQ(QuenzAppSealSignSetSignAlgorithm(sign.get(), 4), 1);
    EXPECT_TRUE(logged("Input `handle`   : 0x"));
    EXPECT_TRUE(logged("Input `sign_algo`: 4"));
    EXPECT_EQ(QuenzAppSealSignSetFieldSize(sign.get(), 150, 80), 1);
    EXPECT_TRUE(logged("Input `width` : 150"));
    EXPECT_TRUE(logged("Input `height`: 80"));
    QuenzAppSealGetErrorMessage(-3);
    EXPECT_TRUE(logged("Input `errcode`: -3"));
    QuenzAppSealEnvInitialize(nullptr);
    QuenzAppSealEnvUninitialize(nullptr);
    EXPECT_FALSE(logged("QuenzAppSealEnvInitialize")) << "the environment functions are not traced";
    EXPECT_FALSE(logged("QuenzAppSealEnvUninitialize"));
}

TEST(SealLog, InputLinesAreSafeForNullAndHugeLengths) {
    sign_ptr sign(QuenzAppSealNewSign(0));
    EXPECT_EQ(QuenzAppSealSignSetReason(sign.get(), nullptr, 0xFFFFFFFFu), -2);
    EXPECT_TRUE(logged("Input `reason`       : (null)"));
    EXPECT_TRUE(logged("Input `reason_length`: 4294967295"));
    EXPECT_EQ(QuenzAppSealSignSetSignCertificate(sign.get(), nullptr, 0xFFFFFFFFu, nullptr), -2);
    EXPECT_TRUE(logged("Input `certificate_blob`     : (null)"));
    // A length far beyond the text (the call reads nothing of it): the zero
    // byte ends what is shown.
    EXPECT_EQ(QuenzAppSealSignSealKeyword(sign.get(), "here", 0xFFFFFFFFu, 0, 0, 0), -11);
    EXPECT_TRUE(logged("Input `keyword`       : here\x1b[0m\n"));
    // A long text without a zero byte is cut at 4096 bytes.
    const std::string long_text(5000, 'x');
    EXPECT_EQ(QuenzAppSealSignSetReason(sign.get(), long_text.data(), 5000), 1);
    EXPECT_TRUE(logged("Input `reason`       : " + std::string(4096, 'x')));
    EXPECT_FALSE(logged(std::string(4097, 'x')));
    EXPECT_EQ(QuenzAppSealSignSealKeyword(sign.get(), nullptr, 0xFFFFFFFFu, 0, 0, 0), -2);
    EXPECT_TRUE(logged("Input `keyword`       : (null)"));
    const unsigned char cert[] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(QuenzAppSealSignSetSignCertificate(sign.get(), cert, 4, nullptr), 1);
    EXPECT_TRUE(logged("Input `certificate_blob`     : deadbeef"));
    EXPECT_TRUE(logged("Input `certificate_blob_size`: 4"));
}

TEST(SealLog, ErrorTexts) {
    sign_ptr sign(QuenzAppSealNewSign(0));
    EXPECT_EQ(QuenzAppSealNewSign(1), nullptr);
    EXPECT_FALSE(logged("[ERROR]")) << "a refused document type writes no ERROR line";
    EXPECT_EQ(QuenzAppSealSignAddSignPage(sign.get(), 0), -2);
    EXPECT_TRUE(logged("Bad page."));
    EXPECT_EQ(QuenzAppSealSignSetSignPages(sign.get(), 0, 5), -2);
    EXPECT_TRUE(logged("Bad start page."));
    EXPECT_EQ(QuenzAppSealSignSetSignPages(sign.get(), 2, 0), -2);
    EXPECT_TRUE(logged("Bad end page."));
    QUENZ_APP_SEAL_STAMP_st stamp{2, 3, "abc"};
    EXPECT_EQ(QuenzAppSealSignSetStamp(sign.get(), &stamp), -2);
    EXPECT_TRUE(logged("Bad stamp type."));
    stamp.data = nullptr;
    EXPECT_EQ(QuenzAppSealSignSetStamp(sign.get(), &stamp), -2);
    EXPECT_TRUE(logged("Bad stamp data."));
    EXPECT_EQ(QuenzAppSealSignSetStamp(sign.get(), nullptr), -2);
    EXPECT_TRUE(logged("Bad stamp handle."));
    QUENZ_APP_SEAL_IO_st empty{0, 0, "x"};
    EXPECT_EQ(QuenzAppSealSignSetInputDocument(sign.get(), &empty, nullptr), -2);
    EXPECT_TRUE(logged("[_is_valid_io_handle] Invalid destination."));
    const std::string long_path(512, 'p');
    QUENZ_APP_SEAL_IO_st too_long{0, long_path.size(), long_path.data()};
    EXPECT_EQ(QuenzAppSealSignSetOutputDocument(sign.get(), &too_long), -2);
    EXPECT_TRUE(logged("Length of path must be less than 512."));
}

// A document with a one-page tree; only the sealing reads it.
std::string small_pdf() {
    return quenz_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>",
    });
}

// A one-page document whose AcroForm lists an unsigned signature field.
std::string form_pdf() {
    return quenz_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Unsigned) /Rect [0 0 50 50] /P 3 0 R >>",
    });
}

// A 2 x 2 red 24-bit BMP at 72 dpi.
std::string red_bmp() {
    const unsigned char header[54] = {'B', 'M', 70, 0, 0, 0, 0,    0,    0, 0, 54,   0,    0,  0, 40, 0,
                                      0,   0,   2,  0, 0, 0, 2,    0,    0, 0, 1,    0,    24, 0, 0,  0,
                                      0,   0,   16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0,  0};
    std::string bmp(reinterpret_cast<const char*>(header), 54);
    for (int row = 0; row < 2; ++row) bmp += std::string("\x00\x00\xff\x00\x00\xff\x00\x00", 8);
    return bmp;
}

// A picture seal of `in` into `out` with `certificate`, `pin` and the
// document's password (both may be null): the engine's code.
// Where seal_once puts its seal: top-left corner and field size.
struct placement {
    int x = 10, y = 10;
    unsigned width = 50, height = 50;
};

int seal_once(const std::string& in, const std::string& out, const std::string& certificate, const char* pin,
              const char* document_password = nullptr, const placement& at = placement()) {
    const std::string picture = red_bmp();
    sign_ptr s(QuenzAppSealNewSign(0));
    QUENZ_APP_SEAL_IO_st src{0, in.size(), in.data()}, dst{0, out.size(), out.data()};
    QUENZ_APP_SEAL_STAMP_st stamp{1, picture.size(), picture.data()};
    QuenzAppSealSignSetInputDocument(s.get(), &src, document_password);
    QuenzAppSealSignSetOutputDocument(s.get(), &dst);
    QuenzAppSealSignSetSignCertificate(s.get(), reinterpret_cast<const unsigned char*>(certificate.data()),
                                       static_cast<unsigned>(certificate.size()), pin);
    QuenzAppSealSignAddSignPage(s.get(), 1);
    QuenzAppSealSignSetFieldSize(s.get(), at.width, at.height);
    QuenzAppSealSignSetStamp(s.get(), &stamp);
    return QuenzAppSealSignSealPosition(s.get(), at.x, at.y, nullptr, 0);
}

TEST(SealLog, AMissingInputIsExplained) {
    quenz::test::store_copy store;
    quenz::test::temp_dir dir;
    const std::string cert = quenz::test::read_file(store.device_dir("QZ-RSA-0002") + "/keys/0/certs/0.der");
    const std::string in = dir.path() + "/missing.pdf", out = dir.path() + "/out.pdf";
    EXPECT_EQ(seal_once(in, out, cert, nullptr), -3);
    EXPECT_TRUE(logged("cannot open the input " + in + ": No such file or directory"));
    EXPECT_TRUE(logged("build file stream fail(-3)"));
}

// A seal off the page says where it was put and how big the page is (as
// displayed: Rotate 90 swaps the sides).
TEST(SealLog, ASealOffThePageIsExplained) {
    quenz::test::store_copy store;
    quenz::test::temp_dir dir;
    const std::string cert = quenz::test::read_file(store.device_dir("QZ-RSA-0002") + "/keys/0/certs/0.der");
    const std::string in = dir.path() + "/a4.pdf", out = dir.path() + "/out.pdf";
    quenz::test::write_file(in, quenz_test::build_pdf({
                                    "<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.3 841.9] /Rotate 90 "
                                    "/Resources << >> >>",
                                }));
    placement at;
    at.x = 5000;
    at.y = 4000;
    at.width = 120;
    at.height = 70;
    EXPECT_EQ(seal_once(in, out, cert, nullptr, nullptr, at), -2);
    EXPECT_TRUE(logged("the seal at (5000, 4000) of size 120 × 70 lies outside page 1 (841.9 × 595.3)"))
        << own_log();
    EXPECT_EQ(::access(out.c_str(), F_OK), -1);
}

// A wrong and a missing PIN on a device that needs one: the caller's
// argument is at fault (-2), not the signature (-13), and the log says
// which, with the tries the device has left.
TEST(SealLog, PinRefusalsSayWhy) {
    quenz::test::store_copy store;
    quenz::test::temp_dir dir;
    const std::string hw = quenz::test::read_file(store.device_dir("QZ-HW-0003") + "/keys/0/certs/0.der");
    const std::string in = dir.path() + "/in.pdf", out = dir.path() + "/out.pdf";
    quenz::test::write_file(in, small_pdf());
    EXPECT_EQ(seal_once(in, out, hw, "999999"), -2);
    EXPECT_TRUE(logged("Unable to verify password, because: ")) << own_log();
    EXPECT_TRUE(logged("you can retry 5 more times."));
    EXPECT_EQ(seal_once(in, out, hw, "999998"), -2);
    EXPECT_TRUE(logged("you can retry 4 more times."));
    EXPECT_EQ(seal_once(in, out, hw, nullptr), -2);
    EXPECT_TRUE(logged("the key device needs a PIN and none was given"));
    EXPECT_EQ(::access(out.c_str(), F_OK), -1) << "nothing was written";
    EXPECT_EQ(seal_once(in, out, hw, "123456"), 1) << "the right PIN still works";
}

// Without a PIN the cryptographic library asks in the desktop's PIN entry
// program (a scripted double here): the engine lets it, so a right PIN
// seals; after a wrong one the dialog asks again; a cancelled, impossible
// or failed prompt answers what a missing PIN answers (-2) and the log says
// why. The PIN never reaches the log.
TEST(SealLog, AMissingPinIsAskedForInTheDesktopsDialog) {
    struct row {
        const char* what;
        const char* answers;
        const char* program;  // nullptr: the double
        const char* display;  // nullptr: none
        int code;
        const char* logged_reason;  // nullptr: nothing to log
        int questions;              // GETPIN lines the double got
    };
    const row rows[] = {
        {"right PIN", "123456\n", nullptr, ":47", 1, nullptr, 1},
        {"wrong, then right", "654321\n123456\n", nullptr, ":47", 1, nullptr, 2},
        {"cancelled", "CANCEL\n", nullptr, ":47", -2,
         "the key device needs a PIN and none was given: PIN entry cancelled(-10).", 1},
        {"program missing", "123456\n", "/nonexistent/pinentry", ":47", -2,
         "the key device needs a PIN and none was given: PIN entry failed: cannot start "
         "/nonexistent/pinentry: No such file or directory(-10).",
         0},
        {"no display", "123456\n", nullptr, nullptr, -2,
         "the key device needs a PIN and none was given: the key device needs a PIN, none was given and "
         "there is no display to ask for it(-10).",
         0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        quenz::test::store_copy store;
        quenz::test::temp_dir dir;
        const std::string answers = dir.path() + "/answers", asked = dir.path() + "/asked";
        quenz::test::write_file(answers, r.answers);
        quenz::test::scoped_env display("DISPLAY", r.display);
        quenz::test::scoped_env program("QUENZ_PINENTRY", r.program != nullptr ? r.program : PINENTRY_DOUBLE);
        quenz::test::scoped_env double_answers("PINENTRY_DOUBLE_ANSWERS", answers.c_str());
        quenz::test::scoped_env double_log("PINENTRY_DOUBLE_LOG", asked.c_str());
        const std::string hw = quenz::test::read_file(store.device_dir("QZ-HW-0003") + "/keys/0/certs/0.der");
        const std::string in = dir.path() + "/in.pdf", out = dir.path() + "/out.pdf";
        quenz::test::write_file(in, small_pdf());
        EXPECT_EQ(seal_once(in, out, hw, nullptr), r.code);
        EXPECT_EQ(::access(out.c_str(), F_OK), r.code == 1 ? 0 : -1);
        if (r.logged_reason != nullptr) {
            EXPECT_TRUE(logged(r.logged_reason)) << own_log();
        }
        const std::string commands = ::access(asked.c_str(), F_OK) == 0 ? quenz::test::read_file(asked) : "";
        size_t questions = 0;
        for (size_t at = 0; (at = commands.find("GETPIN\n", at)) != std::string::npos; at += 7) ++questions;
        EXPECT_EQ(questions, static_cast<size_t>(r.questions)) << commands;
        if (r.questions == 2) {
            EXPECT_NE(commands.find("you can retry 5 more times."), std::string::npos);
        }
    }
    EXPECT_FALSE(logged("654321"));
}

// A file system of `size` at `dir` (tmpfs), mounted in a mount namespace
// of this thread's own so that nothing outlives the test; false where
// mounting is not allowed.
bool mount_small_file_system(const std::string& dir, const std::string& size) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
}

// A full disk: the engine's generic failure (0), with the file system's
// own text in the log; the destination keeps its content and the partial
// file goes.
TEST(SealLog, AFullDiskIsReportedWithTheSystemsText) {
    quenz::test::store_copy store;
    quenz::test::temp_dir dir;
    const std::string small = dir.path() + "/small";
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    if (!mount_small_file_system(small, "64k")) GTEST_SKIP() << "no file system can be mounted here";
    const std::string rsa = quenz::test::read_file(store.device_dir("QZ-RSA-0002") + "/keys/0/certs/0.der");
    const std::string in = dir.path() + "/in.pdf", out = small + "/out.pdf";
    std::string big = quenz_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>",
        "<< /Length 200000 >>\nstream\n" + std::string(200000, 'x') + "\nendstream",
    });
    quenz::test::write_file(in, big);
    quenz::test::write_file(out, "previous content\n");
    EXPECT_EQ(seal_once(in, out, rsa, nullptr), 0);
    EXPECT_TRUE(logged("No space left on device")) << own_log();
    EXPECT_EQ(quenz::test::read_file(out), "previous content\n");
    EXPECT_EQ(quenz::test::files_below(small).size(), 1u) << "the partial file is gone";
    ::umount2(small.c_str(), MNT_DETACH);
}

// A destination link that is refused names the reason.
TEST(SealLog, ARefusedDestinationLinkIsExplained) {
    quenz::test::store_copy store;
    quenz::test::temp_dir dir;
    const std::string rsa = quenz::test::read_file(store.device_dir("QZ-RSA-0002") + "/keys/0/certs/0.der");
    const std::string in = dir.path() + "/in.pdf", out = dir.path() + "/out.pdf";
    quenz::test::write_file(in, small_pdf());
    ASSERT_EQ(::symlink((dir.path() + "/gone.pdf").c_str(), out.c_str()), 0);
    EXPECT_EQ(seal_once(in, out, rsa, nullptr), -3);
    EXPECT_TRUE(logged("output " + out + " refused: a dangling symbolic link")) << own_log();
    EXPECT_EQ(::access((dir.path() + "/gone.pdf").c_str(), F_OK), -1);
}

// PINs and passwords never reach the log, whatever the call.
TEST(SealLog, NoPinOrPasswordInTheLogDirectory) {
    sign_ptr sign(QuenzAppSealNewSign(0));
    const unsigned char cert[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(QuenzAppSealSignSetSignCertificate(sign.get(), cert, sizeof cert, kPin), 1);
    EXPECT_TRUE(logged("Input `handle`               : 0x"));
    EXPECT_TRUE(logged("Input `certificate_blob`     : 3003020101"));
    EXPECT_TRUE(logged("Input `certificate_blob_size`: 5"));
    const std::string path = "/nonexistent/in.pdf";
    QUENZ_APP_SEAL_IO_st io{0, path.size(), path.data()};
    EXPECT_EQ(QuenzAppSealSignSetInputDocument(sign.get(), &io, kDocumentPassword), 1);
    EXPECT_EQ(QuenzAppSealSignSetOutputDocument(sign.get(), &io), 1);
    EXPECT_EQ(QuenzAppSealSignSetTSAUrl(sign.get(), "http://tsa.example", "user", kTsaPassword, 0x4000), 1);
    QUENZ_APP_SEAL_STAMP_st stamp{1, 3, "abc"};
    EXPECT_EQ(QuenzAppSealSignSetStamp(sign.get(), &stamp), 1);
    QuenzAppSealSignAddSignPage(sign.get(), 1);
    QuenzAppSealSignSetFieldSize(sign.get(), 10, 10);
    EXPECT_NE(QuenzAppSealSignSealPosition(sign.get(), 1, 1, nullptr, 0), 1);
    sign.reset();
    // A real seal with a device that needs the PIN, right and wrong; the PIN
    // is in neither the log nor the sealed file.
    quenz::test::temp_dir dir;
    {
        quenz::test::store_copy store;
        const std::string hw = quenz::test::read_file(store.device_dir("QZ-HW-0003") + "/keys/0/certs/0.der");
        const std::string in = dir.path() + "/in.pdf", out = dir.path() + "/out.pdf";
        quenz::test::write_file(in, small_pdf());
        for (const char* pin : {"123456", kPin})
            EXPECT_EQ(seal_once(in, out, hw, pin, kDocumentPassword), pin == kPin ? -2 : 1) << pin;
        EXPECT_EQ(quenz::test::read_file(out).find(kPin), std::string::npos);
    }
    const std::string all = [] {
        std::string text;
        for (const std::string& file : quenz::test::files_below(log_dir()))
            text += quenz::test::read_file(file);
        return text;
    }();
    ASSERT_FALSE(all.empty());
    for (const char* secret : {kPin, kDocumentPassword, kTsaPassword})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log directory";
}

// The verify side's ERROR texts, over a document with one unsigned field;
// the document password is not logged.
TEST(SealLog, VerifySideErrorTexts) {
    using quenz_app_seal_ptr::field_ptr;
    using quenz_app_seal_ptr::verify_ptr;
    EXPECT_EQ(QuenzAppSealNewVerify(2), nullptr);
    EXPECT_TRUE(logged("Bad document type."));
    verify_ptr verify(QuenzAppSealNewVerify(0));
    ASSERT_TRUE(verify);
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 0), -15);
    EXPECT_TRUE(logged("signature field empty"));
    EXPECT_EQ(QuenzAppSealVerifyGetField(verify.get(), 0), nullptr);
    EXPECT_TRUE(logged("Index out of range, count of fields: 0."));
    const std::string doc = form_pdf();
    QUENZ_APP_SEAL_IO_st io{1, doc.size(), doc.data()};
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &io, kDocumentPassword), 1);
    EXPECT_EQ(QuenzAppSealVerifyGetField(verify.get(), 0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(logged("Bad index."));
    EXPECT_EQ(QuenzAppSealVerifyGetField(verify.get(), 1), nullptr);
    EXPECT_TRUE(logged("Index out of range, count of fields: 1."));
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 5), -2);
    EXPECT_TRUE(logged("Bad verify level."));
    field_ptr field(QuenzAppSealVerifyGetField(verify.get(), 0));
    ASSERT_TRUE(field);
    char* text = nullptr;
    unsigned size = 0;
    EXPECT_EQ(QuenzAppSealFieldGetSignDate(field.get(), nullptr, &text, &size), -2);
    EXPECT_TRUE(logged("Bad datetime format."));
    EXPECT_EQ(QuenzAppSealFieldVerifySignature(field.get(), 1), 1);
    EXPECT_TRUE(logged("no signature")) << "an unsigned field says so";
    EXPECT_EQ(QuenzAppSealFieldGetFieldName(field.get(), &text, &size), 1);
    QuenzAppSealFreeMemory(text);
    EXPECT_TRUE(logged("field name : Unsigned"));
    EXPECT_FALSE(logged(kDocumentPassword));
}

}  // namespace
