/*
 * Sets up the library once for the whole test program and gives the tests their common tools for
 * loading, drawing and inspecting. The environment object starts the library with a log directory
 * of its own before the first test and shuts it down after the last; shared_env, the log readers
 * and load_pdf depend on the state it fills in. Tests mostly go from PDF bytes through
 * load_first_page to a page, then through render to a copied BMP, whose pixels are read by offset.
 * Helpers record gtest failures themselves but still return, with a null pointer or an empty
 * image, so callers check before going on.
 */
#include "test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <utility>

#include "pdf_fixture.h"
#include "proc_text.h"

namespace docrender_test {
namespace {

// Empty until SetUp has run, so it is of no use to code that runs before the tests start.
shared_environment g_shared;
// The log directory's owner; left behind with DOCRENDER_KEEP_LOGS.
std::unique_ptr<temp_dir> g_log_directory;

class environment_setup : public ::testing::Environment {
public:
    void SetUp() override {
        QUENZ_APP_DOCRENDER_ENV_CONFIG_st before{};
        // A value of our own, so that a call that reports success without writing a level can be
        // told from one that does.
        before.log_level = -100;
        // Any non-null handle reaches the one environment.
        QUENZ_APP_DOCRENDER_ENV_st* any = reinterpret_cast<QUENZ_APP_DOCRENDER_ENV_st*>(&before);
        ASSERT_EQ(QuenzAppDocRenderEnvGetConfig(any, &before), 1);
        g_shared.default_level = before.log_level;
        // The returned directory belongs to the caller: it is copied by its length and then given
        // back through the library's own free function.
        if (before.log_directory != nullptr) {
            g_shared.default_directory.assign(before.log_directory,
                                              static_cast<size_t>(before.log_directory_length));
            QuenzAppDocRenderFreeMemory(before.log_directory);
        }

        g_log_directory = std::make_unique<temp_dir>("docrender-test");
        g_shared.log_directory = g_log_directory->path();
        QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
        config.log_level = 0;
        // The pointer leads into g_shared's string, which outlives the call and must not be
        // changed while it runs.
        config.log_directory = &g_shared.log_directory[0];
        config.log_directory_length = static_cast<int32_t>(g_shared.log_directory.size());
        g_shared.env = QuenzAppDocRenderEnvInit(&config);
        ASSERT_NE(g_shared.env, nullptr);
    }
    void TearDown() override {
        // The library is shut down before its log directory goes.
        EXPECT_EQ(QuenzAppDocRenderEnvUnInit(g_shared.env), 1);
        // release gives up the object without destroying it, so the directory stays and the reset
        // below has nothing left to do.
        if (std::getenv("DOCRENDER_KEEP_LOGS") != nullptr) (void)g_log_directory.release();
        g_log_directory.reset();
    }
};

// Registered before main runs; gtest owns and runs it.
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new environment_setup);

}  // namespace

const shared_environment& shared_env() {
    return g_shared;
}

// The full path up to the counter: todays_log looks for the same name followed by a number in
// parentheses and ".log".
std::string todays_log_stem() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char name[128];
    std::snprintf(name, sizeof name, "QUENZ_APP_DOCRENDER_%04d%02d%02d_%lld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, static_cast<long long>(getpid()));
    return shared_env().log_directory + "/" + name;
}

std::string todays_log() {
    // Every date's files, not today's only: a test that passes midnight
    // still finds the file it began in, dated the day before, and what it
    // read of the log before then stays the head of what it reads after.
    const std::regex own("QUENZ_APP_DOCRENDER_([0-9]{8})_" + std::to_string(getpid()) +
                         "\\(([0-9]+)\\)\\.log");
    // Sorting these pairs gives the order of writing: eight-digit dates sort as text, and the
    // counter is kept as a number so that 10 comes after 2.
    std::vector<std::pair<std::pair<std::string, long>, std::string>> files;  // (date, counter), name
    if (DIR* dir = opendir(shared_env().log_directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::smatch m;
            const std::string name = entry->d_name;
            if (std::regex_match(name, m, own)) files.push_back({{m[1].str(), std::stol(m[2].str())}, name});
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files) all += read_file(shared_env().log_directory + "/" + file.second);
    return all;
}

std::string warnings_in(const std::string& log) {
    std::istringstream lines(log);
    std::string line, warnings;
    while (std::getline(lines, line))
        if (line.find("[WARN]") != std::string::npos || line.find("[ERROR]") != std::string::npos)
            warnings += line + "\n";
    return warnings;
}

// Returns null after recording the failure, so a caller needs only to test the pointer.
doc_ptr load_pdf(const std::string& bytes, const char* password) {
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    EXPECT_NE(doc, nullptr);
    if (!doc) return doc;
    // Marks the end of the log before the load, so that a failure message quotes only the warnings
    // this load wrote. The log is read a second time only when the check fails.
    const std::size_t logged_before = todays_log().size();
    const int code = QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                              bytes.size(), password);
    EXPECT_EQ(code, 1) << "LoadDoc: " << QuenzAppDocRenderGetErrorMessage(code) << "\n"
                       << warnings_in(todays_log().substr(logged_before));
    if (code != 1) doc.reset();
    return doc;
}

// The page is null when either step fails, so testing the page covers both. The document comes
// first in the struct, so the page is destroyed before the document it belongs to.
first_page load_first_page(const std::string& bytes) {
    first_page loaded{load_pdf(bytes), nullptr};
    if (loaded.doc) loaded.page.reset(QuenzAppDocRenderGetPage(loaded.doc.get(), 0));
    return loaded;
}

// Each channel may differ by up to `tolerance`, the limit included; alpha is not looked at.
bool pixel::is(int red, int green, int blue, int tolerance) const {
    return std::abs(r - red) <= tolerance && std::abs(g - green) <= tolerance &&
           std::abs(b - blue) <= tolerance;
}

// Lists direct children only. The state field is read merely to reach the parent after it, so a
// child that has ended but is not yet reaped is listed too.
std::vector<int> child_processes() {
    std::vector<int> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    const std::string parent = std::to_string(getpid());
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        // "pid (comm) state ppid ...": the name may hold spaces and
        // parentheses, the last ")" ends it.
        const std::string stat = docrender_proc::text_of(std::string("/proc/") + entry->d_name + "/stat");
        const size_t end = stat.rfind(')');
        // A process that ended during the walk gives empty text, has no ")" and is passed over.
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string state, ppid;
        fields >> state >> ppid;
        if (ppid == parent) children.push_back(std::atoi(entry->d_name));
    }
    closedir(proc);
    return children;
}

// Puts the number together from its highest byte down, lowest byte first in the file: 56 4E 00 00
// in hex gives 0x4E56 = 20054. An offset past the end throws.
std::uint32_t u32_at(const std::string& bytes, size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

std::int32_t i32_at(const std::string& bytes, size_t offset) {
    return static_cast<std::int32_t>(u32_at(bytes, offset));
}

// `x` must be below the width, as a larger one lands in the next row. With a width of 100, pixel
// (2, 1) starts at 54 + 400 + 8 = 462. Bytes lie in the order blue, green, red, alpha.
pixel bmp_image::at(int x, int y) const {
    const size_t stride = static_cast<size_t>(width) * 4;
    const size_t offset = 54 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
    auto byte = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(bytes.at(offset + i))); };
    return pixel{byte(0), byte(1), byte(2), byte(3)};
}

page_size size_of(QUENZ_APP_DOCRENDER_PAGE_st* page) {
    page_size size;
    EXPECT_EQ(QuenzAppDocRenderPageGetWidth(page, &size.width), 1);
    EXPECT_EQ(QuenzAppDocRenderPageGetHeight(page, &size.height), 1);
    return size;
}

// The returned image owns a copy of the bytes, so the bitmap and buffer are freed on return. On
// failure it holds no bytes, and at() throws on it.
bmp_image render(QUENZ_APP_DOCRENDER_PAGE_st* page, int width, int height, int x, int y, unsigned long color,
                 int alpha) {
    bmp_image image;
    bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page, x, y, width, height, alpha, color));
    EXPECT_NE(bitmap, nullptr) << "GetBitMap: " << QuenzAppDocRenderGetLastError();
    if (!bitmap) return image;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, &size), 1);
    // Takes ownership before anything else can return or throw.
    buffer_ptr owned(buffer);
    if (buffer == nullptr) return image;
    image.bytes.assign(reinterpret_cast<const char*>(buffer), size);
    image.width = i32_at(image.bytes, 18);
    // The header holds the height negated for top-down rows: -842 becomes 842.
    image.height = -i32_at(image.bytes, 22);
    return image;
}

// Decided by the effective user alone, true for root; no descriptor is tried.
bool reads_worker_descriptors() {
    return geteuid() == 0;
}

}  // namespace docrender_test
