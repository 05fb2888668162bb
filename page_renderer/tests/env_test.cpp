// The environment: its configuration record and its counted start and
// release.
#include <gtest/gtest.h>

#include <string>

#include "pdf_fixture.h"
#include "test_support.h"

namespace docrender_test {
namespace {

struct config_read {
    int level = -100;
    std::string directory;
    bool has_directory = false;
};

config_read read_config() {
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
    config.log_level = -100;
    EXPECT_EQ(QuenzAppDocRenderEnvGetConfig(shared_env().env, &config), 1);
    config_read out;
    out.level = config.log_level;
    if (config.log_directory != nullptr) {
        out.has_directory = true;
        EXPECT_EQ(config.log_directory[config.log_directory_length], '\0') << "the copy is NUL-terminated";
        out.directory.assign(config.log_directory, static_cast<size_t>(config.log_directory_length));
        EXPECT_EQ(QuenzAppDocRenderFreeMemory(config.log_directory), 1);
    }
    return out;
}

TEST(Environment, DefaultsAreLevelZeroAndTheSystemLogDirectory) {
    EXPECT_EQ(shared_env().default_level, 0);
    // The directory's text form carries no final separator.
    EXPECT_EQ(shared_env().default_directory, "/var/log/QUENZ_APP_DOCRENDER");
}

TEST(Environment, InitKeepsWhatTheRecordDoesNotGive) {
    const config_read before = read_config();
    EXPECT_EQ(before.level, 0);
    EXPECT_EQ(before.directory, shared_env().log_directory);

    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
    config.log_level = 7;  // outside 0..3: ignored
    char other[] = "/nonexistent/other/dir";
    config.log_directory = other;
    config.log_directory_length = 0;  // no directory given
    EXPECT_EQ(QuenzAppDocRenderEnvInit(&config), shared_env().env);
    EXPECT_EQ(QuenzAppDocRenderEnvInit(nullptr), shared_env().env);
    config_read after = read_config();
    EXPECT_EQ(after.level, 0);
    EXPECT_EQ(after.directory, shared_env().log_directory);

    // A level in range is stored; the directory is taken by its length, not
    // up to a NUL.
    std::string with_tail = shared_env().log_directory + "/ignored-tail";
    config.log_level = 2;
    config.log_directory = &with_tail[0];
    config.log_directory_length = static_cast<int32_t>(shared_env().log_directory.size());
    EXPECT_EQ(QuenzAppDocRenderEnvInit(&config), shared_env().env);
    after = read_config();
    EXPECT_EQ(after.level, 2);
    EXPECT_EQ(after.directory, shared_env().log_directory);

    config.log_level = 0;
    config.log_directory_length = 0;
    QuenzAppDocRenderEnvInit(&config);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(QuenzAppDocRenderEnvUnInit(shared_env().env), 1);
    EXPECT_EQ(read_config().level, 0);
}

TEST(Environment, GetConfigChecksItsArguments) {
    EXPECT_EQ(QuenzAppDocRenderEnvGetConfig(shared_env().env, nullptr), -2);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), -2);
}

TEST(Environment, ReleaseIsCountedAndWaitsForOpenDocuments) {
    const std::string pdf = coloured_rectangles_pdf();
    EXPECT_EQ(QuenzAppDocRenderEnvInit(nullptr), shared_env().env);
    EXPECT_EQ(QuenzAppDocRenderEnvUnInit(shared_env().env), 1);
    // Still started once (by the shared environment): loads work.
    doc_ptr doc = load_pdf(pdf);
    ASSERT_NE(doc, nullptr);

    // The last release while a document is open: the document keeps
    // working, new loads are refused, more releases are refused.
    EXPECT_EQ(QuenzAppDocRenderEnvUnInit(shared_env().env), 1);
    {
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(render(page.get(), 595, 842).at(150, 150).is(255, 0, 0));
    }
    doc_ptr late(QuenzAppDocRenderNewDoc(0));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(late.get(), reinterpret_cast<const unsigned char*>(pdf.data()),
                                       pdf.size(), nullptr),
              -6);
    EXPECT_EQ(QuenzAppDocRenderEnvUnInit(shared_env().env), -6);
    doc.reset();  // its worker ends here

    // A new start loads documents again.
    EXPECT_EQ(QuenzAppDocRenderEnvInit(nullptr), shared_env().env);
    doc_ptr again = load_pdf(pdf);
    ASSERT_NE(again, nullptr);
    page_ptr page(QuenzAppDocRenderGetPage(again.get(), 0));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(render(page.get(), 595, 842).at(150, 150).is(255, 0, 0));
}

}  // namespace
}  // namespace docrender_test
