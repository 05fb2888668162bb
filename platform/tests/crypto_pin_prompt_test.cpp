// The PIN prompt: a device that needs a login, used without a PIN, asks the
// user through the PIN entry program. A scripted double of the program
// (tests/support/pinentry_double.sh) answers and logs what it was asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"

namespace quenz::test {
namespace {

// Signs a few bytes with the certificate as the seal engine does: the
// builder finds the key pair, the private key is used at SetSignCert. The
// text of a refusal is taken at once: it is the reason only until the
// thread's next call.
int sign_with(QUENZ_CERT_st* cert, const char* pin, std::string* reason = nullptr) {
    signed_data_ptr b(QuenzPKIMsgNewSignedData(QUENZ_PKI_MSG_SIGNING_BUILDER));
    if (!b) return QuenzPKIGetLastError();
    int rc = QuenzPKIMsgSignedDataSetSignCert(b.get(), cert, pin);
    if (reason != nullptr) *reason = QuenzPKIGetErrorMsg(rc);
    if (rc != QUENZ_PKI_OK) return rc;
    unsigned char* out = nullptr;
    unsigned int length = 0;
    rc = QuenzPKIMsgSignedDataSignInit(b.get(), &out, &length);
    QuenzPKICryptoFreeMemory(out);
    if (rc != QUENZ_PKI_OK) return rc;
    rc = QuenzPKIMsgSignedDataSignFinal(b.get(), &out, &length);
    QuenzPKICryptoFreeMemory(out);
    return rc;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A fresh copy of the standard store (this process has not logged in to
// it), a display, and the double answering from `answers`.
class PinPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        QuenzStubSetNow(1709774102, 0);  // 2024-03-07, inside the certificates' validity
        answers_ = dir_.path() + "/answers";
        log_ = dir_.path() + "/asked";
        hw_ = cert_from_file(std_cert_file("QZ-HW-0003", 0));
        ASSERT_TRUE(hw_);
    }
    void TearDown() override { QuenzStubSetNow(-1, 0); }

    // Runs one signature with the double's answers; the commands it got.
    std::vector<std::string> sign_answering(const std::string& answers, int* rc, const char* pin = nullptr) {
        write_file(answers_, answers);
        *rc = sign_with(hw_.get(), pin, &reason_);
        return lines_of(read_file_or_empty(log_));
    }
    static std::string read_file_or_empty(const std::string& path) {
        return access(path.c_str(), F_OK) == 0 ? read_file(path) : std::string();
    }
    static std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& head) {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.rfind(head, 0) == 0) found.push_back(line);
        return found;
    }

    temp_dir dir_;
    store_copy store_;
    std::string answers_, log_, reason_;
    cert_ptr hw_;
    scoped_env display_{"DISPLAY", ":47"};
    scoped_env wayland_{"WAYLAND_DISPLAY", nullptr};
    scoped_env program_{"QUENZ_PINENTRY", PINENTRY_DOUBLE};
    scoped_env double_answers_{"PINENTRY_DOUBLE_ANSWERS", (dir_.path() + "/answers").c_str()};
    scoped_env double_log_{"PINENTRY_DOUBLE_LOG", (dir_.path() + "/asked").c_str()};
};

TEST_F(PinPrompt, TheRightPinSignsAndLogsTheProcessIn) {
    int rc = 0;
    auto asked = sign_answering("123456\n", &rc);
    EXPECT_EQ(rc, QUENZ_PKI_OK);
    EXPECT_EQ(starting(asked, "GETPIN").size(), 1u);
    // The device (label and serial) and the certificate's subject, the
    // prompt "PIN"; the conversation ends with BYE.
    const auto desc = starting(asked, "SETDESC ");
    ASSERT_EQ(desc.size(), 1u);
    EXPECT_NE(desc[0].find("“SM2 hardware-like token”"), std::string::npos) << desc[0];
    EXPECT_NE(desc[0].find("QZ-HW-0003"), std::string::npos) << desc[0];
    EXPECT_NE(desc[0].find("%0A证书：CN=王五,O=测试单位,C=CN"), std::string::npos) << desc[0];
    EXPECT_EQ(starting(asked, "SETPROMPT "), std::vector<std::string>{"SETPROMPT PIN"});
    EXPECT_EQ(asked.back(), "BYE");
    EXPECT_EQ(store_.retries_left("QZ-HW-0003"), 6);

    // Logged in: the next signature asks nothing.
    asked = sign_answering("CANCEL\n", &rc);
    EXPECT_EQ(rc, QUENZ_PKI_OK);
    EXPECT_EQ(starting(asked, "GETPIN").size(), 1u);
}

TEST_F(PinPrompt, AWrongPinIsAskedAgainWithTheTriesLeft) {
    int rc = 0;
    const auto asked = sign_answering("000000\n654321\n123456\n", &rc);
    EXPECT_EQ(rc, QUENZ_PKI_OK);
    const auto desc = starting(asked, "SETDESC ");
    ASSERT_EQ(desc.size(), 3u);
    EXPECT_EQ(desc[0].find("retry"), std::string::npos) << desc[0];
    EXPECT_EQ(desc[1].rfind("SETDESC Unable to verify password, because: PIN incorrect, you can retry 5 more "
                            "times.%0A%0A密钥设备",
                            0),
              0u)
        << desc[1];
    EXPECT_NE(desc[2].find("you can retry 4 more times."), std::string::npos) << desc[2];
    EXPECT_NE(desc[2].find("证书：CN=王五"), std::string::npos) << desc[2];
    // One program for the three questions, and the right PIN resets the count.
    EXPECT_EQ(starting(asked, "BYE").size(), 1u);
    EXPECT_EQ(store_.retries_left("QZ-HW-0003"), 6);
}

// Each way of getting no PIN answers what a missing PIN answered before the
// prompt existed (-10), with its reason; the device's count is untouched.
TEST_F(PinPrompt, NoPinRefusesWithTheReason) {
    struct row {
        const char* what;
        const char* answers;
        const char* program;  // nullptr: the double
        const char* display;  // nullptr: none
        const char* reason;   // the start of QuenzPKIGetErrorMsg(-10)
        bool double_ran;
    };
    const row rows[] = {
        {"cancel", "CANCEL\n", nullptr, ":47", "PIN entry cancelled", true},
        {"OK without a PIN", "\n", nullptr, ":47", "PIN entry cancelled", true},
        {"the program's error", "ERR 83886254 No pinentry\n", nullptr, ":47",
         "PIN entry failed: " PINENTRY_DOUBLE ": No pinentry", true},
        {"program missing", "123456\n", "/nonexistent/pinentry", ":47",
         "PIN entry failed: cannot start /nonexistent/pinentry: No such file or directory", false},
        {"not a PIN entry program", "123456\n", "true", ":47",
         "PIN entry failed: true ended without an answer", false},
        {"no display", "123456\n", nullptr, nullptr,
         "the key device needs a PIN, none was given and there is no "
         "display to ask for it",
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        store_copy fresh;
        scoped_env display("DISPLAY", r.display);
        std::unique_ptr<scoped_env> program;
        if (r.program != nullptr) program = std::make_unique<scoped_env>("QUENZ_PINENTRY", r.program);
        std::remove(log_.c_str());
        std::remove((answers_ + ".used").c_str());
        int rc = 0;
        const auto asked = sign_answering(r.answers, &rc);
        EXPECT_EQ(rc, QUENZ_PKI_ERR_LOGIN_REQUIRED);
        EXPECT_EQ(reason_.rfind(r.reason, 0), 0u) << reason_;
        EXPECT_EQ(!asked.empty(), r.double_ran);
        EXPECT_EQ(fresh.retries_left("QZ-HW-0003"), 6);
        // The reason belongs to that failure only: the builder's release
        // since then answered 1.
        EXPECT_STREQ(QuenzPKIGetErrorMsg(QUENZ_PKI_ERR_LOGIN_REQUIRED), "login required");
    }
}

TEST_F(PinPrompt, WrongPinsUntilLockedThenNoMoreDialogs) {
    int rc = 0;
    auto asked = sign_answering("1\n2\n3\n4\n5\n6\n7\n", &rc);
    EXPECT_EQ(rc, QUENZ_PKI_ERR_PIN_LOCKED);
    EXPECT_EQ(starting(asked, "GETPIN").size(), 6u);
    EXPECT_EQ(store_.retries_left("QZ-HW-0003"), 0);
    asked = sign_answering("123456\n", &rc);
    EXPECT_EQ(rc, QUENZ_PKI_ERR_PIN_LOCKED);
    EXPECT_EQ(starting(asked, "GETPIN").size(), 6u) << "a locked PIN is not asked for";
}

// A PIN given by the caller is checked as it is: no dialog, a wrong one
// counts once and is refused.
TEST_F(PinPrompt, APinGivenByTheCallerIsNeverAskedFor) {
    int rc = 0;
    auto asked = sign_answering("123456\n", &rc, "000000");
    EXPECT_EQ(rc, QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(store_.retries_left("QZ-HW-0003"), 5);
    asked = sign_answering("000000\n", &rc, "123456");
    EXPECT_EQ(rc, QUENZ_PKI_OK);
    EXPECT_TRUE(asked.empty());
}

// A device that needs no login never asks.
TEST_F(PinPrompt, ADeviceWithoutLoginNeverAsks) {
    cert_ptr sm2 = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    write_file(answers_, "CANCEL\n");
    EXPECT_EQ(sign_with(sm2.get(), nullptr), QUENZ_PKI_OK);
    EXPECT_EQ(read_file_or_empty(log_), "");
}

}  // namespace
}  // namespace quenz::test
