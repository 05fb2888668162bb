// The renderer's own log file: its name, its trace lines, and what it never
// holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "pdf_fixture.h"
#include "test_support.h"

namespace docrender_test {
namespace {

TEST(Log, TracesCallsIntoTodaysFileAndNeverWritesThePassword) {
    const std::string began = todays_log_stem();
    const std::string encrypted = qpdf_encrypt(coloured_rectangles_pdf(), "Pw-7Hk2-user", temp_dir().path());
    ASSERT_FALSE(encrypted.empty());
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    ASSERT_NE(doc, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(encrypted.data());
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), bytes, encrypted.size(), "Pw-9Zq4-wrong"), 0);
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), bytes, encrypted.size(), "Pw-7Hk2-user"), 1);
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
    ASSERT_NE(page, nullptr);
    render(page.get(), 100, 50);

    const std::string log = todays_log();
    ASSERT_FALSE(log.empty()) << "no log file " << began << "(0).log";
    // Today's: the date the test began or ended on (a test that passed
    // midnight).
    const std::string ended = todays_log_stem();
    EXPECT_TRUE(access((began + "(0).log").c_str(), F_OK) == 0 ||
                access((ended + "(0).log").c_str(), F_OK) == 0)
        << "no log file " << began << "(0).log";
    const char* const expected[] = {
        "[QuenzAppDocRenderLoadDoc] >>>> QuenzAppDocRenderLoadDoc",
        "Input `length`: ",
        "FPDF_LoadCustomDocument fail, error code = 4",  // the wrong password
        "[QuenzAppDocRenderLoadDoc] <<<< QuenzAppDocRenderLoadDoc",
        "Output `get page`: 0x",
        "Input `xPos`: 0",
        "Input `color`: ffffffff",
        "Output `get buffer size`: 20054",
    };
    for (const char* text : expected) EXPECT_NE(log.find(text), std::string::npos) << text;
    // The length line carries the real length.
    EXPECT_NE(log.find("Input `length`: " + std::to_string(encrypted.size())), std::string::npos);
    EXPECT_EQ(log.find("Pw-7Hk2"), std::string::npos) << "the password is in the log";
    EXPECT_EQ(log.find("Pw-9Zq4"), std::string::npos) << "the wrong password is in the log";
}

}  // namespace
}  // namespace docrender_test
