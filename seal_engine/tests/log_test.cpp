// The engine's log with VERBOSE logging switched on by
// "AppSealLogConfig.json" (made by the build for this program): trace and
// input lines, ERROR texts, and no PIN or password anywhere in the log
// directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "test_support.h"

namespace {

using quenz_app_seal_ptr::sign_ptr;

const char kPin[] = "PIN-7f3a9c-Distinctive";
const char kDocumentPassword[] = "DocPwd-5521-Distinctive";
const char kTsaPassword[] = "TsaPwd-9034-Distinctive";

// Everything this process has logged so far.
std::string own_log() {
  std::string text;
  const std::string marker = "_" + std::to_string(::getpid());
  for (const std::string& file : quenz::test::files_below(SEAL_TEST_LOG_DIR))
    if (file.find(marker) != std::string::npos) text += quenz::test::read_file(file);
  return text;
}

bool logged(const std::string& needle) { return own_log().find(needle) != std::string::npos; }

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
  const std::string all = [] {
    std::string text;
    for (const std::string& file : quenz::test::files_below(SEAL_TEST_LOG_DIR)) text += quenz::test::read_file(file);
    return text;
  }();
  ASSERT_FALSE(all.empty());
  for (const char* secret : {kPin, kDocumentPassword, kTsaPassword})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log directory";
}

}  // namespace
