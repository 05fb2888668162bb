// White-box tests of the caller's side of the renderer: the BMP encoder
// and its cache over rows of its own or a worker's memory file, the log
// hooks, the crash handlers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "QUENZ_APP_DOCRENDER.h"
#include "client/worker_program.h"
#include "clock.h"
#include "doc/bitmap.h"
#include "doc/page_pixels.h"
#include "doc/pixel_pool.h"
#include "environment.h"
#include "pdf_fixture.h"

namespace quenz_app_docrender {
namespace {

// The renderer's code is linked into this program, away from the library's
// directory: documents are loaded in the worker program the build made.
class worker_program_setup : public ::testing::Environment {
public:
    void SetUp() override { set_worker_program_for_testing(DOCRENDER_WORKER_PROGRAM); }
};
const auto* const g_worker_program = ::testing::AddGlobalTestEnvironment(new worker_program_setup);

std::int32_t i32_at(const std::string& b, size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return static_cast<std::int32_t>(v);
}

TEST(BmpEncoder, RefusesGeometryItCannotEncode) {
    const unsigned char rows[16] = {};
    const struct {
        const char* name;
        int stride, width, height;
    } refused[] = {
        {"negative stride", -4, 1, 1},
        {"negative width", 4, -1, 1},
        {"negative height", 4, 1, -1},
        {"width x height above int", 4, 65536, 32768},
        // Refused before a single byte of `rows` is read.
        {"pixel data just above 715827882 bytes", 715827884, 178956971, 1},
        {"stride x height overflowing int", 2147483647, 1, 2},
    };
    for (const auto& row : refused) {
        std::string out = "untouched";
        EXPECT_FALSE(bitmap::_get_bmp_image(rows, row.stride, row.width, row.height, out)) << row.name;
        EXPECT_EQ(out, "untouched") << row.name;
    }
    std::string headers_only;
    ASSERT_TRUE(bitmap::_get_bmp_image(nullptr, 400, 100, 0, headers_only));
    EXPECT_EQ(headers_only.size(), 54u);
    EXPECT_EQ(i32_at(headers_only, 2), 54);
}

TEST(BmpEncoder, WritesTheRowsUnchangedBehindTheHeaders) {
    // 2 x 2 pixels, BGRA, top row first.
    const unsigned char rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string out;
    ASSERT_TRUE(bitmap::_get_bmp_image(rows, 8, 2, 2, out));
    ASSERT_EQ(out.size(), 54u + 16u);
    EXPECT_EQ(i32_at(out, 2), 70);
    EXPECT_EQ(i32_at(out, 18), 2);
    EXPECT_EQ(i32_at(out, 22), -2);
    EXPECT_EQ(std::memcmp(out.data() + 54, rows, 16), 0);
}

TEST(Bitmap, EncodesOnceAndCachesOnlySuccess) {
    bitmap image(2, 8, 2, 0, -1, std::string(16, '\x7f'));
    image.set_format(kFormatReserved);
    EXPECT_TRUE(image.get_image().empty());
    EXPECT_TRUE(image.get_image().empty()) << "format 2 never encodes";
    image.set_format(kFormatBmp);
    const std::string first = image.get_image();
    const std::string second = image.get_image();
    EXPECT_EQ(first.size(), 70u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(image.encode_count(), 1) << "the second request is served from the cache";

    // Rows shorter than stride x height are not encoded (nor read beyond).
    bitmap short_rows(2, 8, 2, 0, -1, std::string(15, '\0'));
    short_rows.set_format(kFormatBmp);
    EXPECT_TRUE(short_rows.get_image().empty());
    // Rows of 32-bit pixels need a stride of at least 4 x width, whatever
    // the buffer holds.
    const struct {
        const char* name;
        int stride;
        bool encoded;
    } strides[] = {
        {"far below", 8, false},
        {"one byte short: 4 x width - 1", 11, false},
        {"3 bytes a pixel: 3 x width", 9, false},
        {"exactly 4 x width", 12, true},
    };
    for (const auto& row : strides) {
        bitmap rows(3, row.stride, 2, 0, -1, std::string(static_cast<size_t>(row.stride) * 2, '\0'));
        rows.set_format(kFormatBmp);
        EXPECT_EQ(rows.get_image().empty(), !row.encoded) << row.name;
    }
}

// A worker's drawing: the rows stay in the memory file the worker drew
// into, read through its mapping, and encode like rows of its own.
TEST(Bitmap, EncodesTheRowsOfAMemoryFileInPlace) {
    const unsigned char rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string error;
    std::unique_ptr<page_pixels> pixels = page_pixels::make(sizeof rows, &error);
    ASSERT_NE(pixels, nullptr) << error;
    // What the worker does through its own mapping of the file.
    ASSERT_EQ(pwrite(pixels->fd(), rows, sizeof rows, 0), static_cast<ssize_t>(sizeof rows));
    const unsigned char* mapped = pixels->data();
    pixels->let_go_of_file();
    EXPECT_EQ(pixels->fd(), -1);
    bitmap image(2, 8, 2, 0, -1, std::move(pixels));
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(image.get_buffer().data()), mapped) << "no copy";
    EXPECT_EQ(image.get_buffer().size(), sizeof rows);
    image.set_format(kFormatBmp);
    const std::string& encoded = image.get_image();
    ASSERT_EQ(encoded.size(), 54u + sizeof rows);
    EXPECT_EQ(std::memcmp(encoded.data() + 54, rows, sizeof rows), 0);
}

// The memory file is sealed at its size: a worker cannot shrink it under
// the renderer's mapping (reading the lost pages would end the renderer's
// process), nor grow it.
TEST(PagePixels, TheFileCannotChangeSize) {
    std::string error;
    std::unique_ptr<page_pixels> pixels = page_pixels::make(8192, &error);
    ASSERT_NE(pixels, nullptr) << error;
    EXPECT_NE(ftruncate(pixels->fd(), 0), 0);
    EXPECT_NE(ftruncate(pixels->fd(), 16384), 0);
    const unsigned char byte = 1;
    EXPECT_EQ(pwrite(pixels->fd(), &byte, 1, 8191), 1) << "its pixels may be written";
    EXPECT_EQ(pixels->data()[8191], 1);
}

// The file behind pixels that still hold their descriptor: memory files
// are told apart by their inode (a mapping's address may be reused).
ino_t file_of(const page_pixels& pixels) {
    struct stat file {};
    EXPECT_EQ(fstat(pixels.fd(), &file), 0);
    return file.st_ino;
}

// The pool keeps a drawing's file for the next drawing of its size, a few
// of them within its byte budget, the newest first; one whose descriptor
// was let go of, or one past the budget, is released.
TEST(PixelPool, KeepsFilesForTheNextDrawingOfTheirSize) {
    pixel_pool pool;
    std::string error;
    const std::uint64_t large = std::uint64_t{1} << 20;
    auto make = [&](std::uint64_t size) {
        std::unique_ptr<page_pixels> pixels = pool.take(size, &error);
        EXPECT_NE(pixels, nullptr) << error;
        return pixels;
    };
    // What a drawing does with its file once the worker has drawn.
    auto kept = [&](std::uint64_t size) {
        std::unique_ptr<page_pixels> pixels = make(size);
        EXPECT_TRUE(pixels->keep_file());
        return pixels;
    };
    std::unique_ptr<page_pixels> a = kept(large);
    const ino_t a_file = file_of(*a);
    const unsigned char* a_rows = a->data();
    pool.give_back(std::move(a));
    std::unique_ptr<page_pixels> again = kept(large);
    EXPECT_EQ(file_of(*again), a_file) << "the kept file";
    EXPECT_EQ(again->data(), a_rows) << "with its mapping";
    std::unique_ptr<page_pixels> other = kept(large + 4096);
    EXPECT_NE(file_of(*other), a_file) << "another size gets a file of its own";

    // A thumbnail's file too: the worker keeps its mapping of it, which
    // costs more to make than the drawing.
    std::unique_ptr<page_pixels> small = kept(4 * 60 * 84);
    const ino_t small_file = file_of(*small);
    pool.give_back(std::move(small));
    std::unique_ptr<page_pixels> small_again = kept(4 * 60 * 84);
    EXPECT_EQ(file_of(*small_again), small_file) << "a small file is kept too";

    std::unique_ptr<page_pixels> unkept = make(large);
    const ino_t unkept_file = file_of(*unkept);
    unkept->let_go_of_file();
    pool.give_back(std::move(unkept));
    std::unique_ptr<page_pixels> fresh = kept(large);
    EXPECT_NE(file_of(*fresh), unkept_file) << "no descriptor: nothing to draw into again";

    // Three given back, two kept: the oldest makes room.
    const ino_t fresh_file = file_of(*fresh), again_file = file_of(*again), other_file = file_of(*other);
    pool.give_back(std::move(fresh));
    pool.give_back(std::move(again));
    pool.give_back(std::move(other));
    EXPECT_EQ(file_of(*make(large)), again_file);
    EXPECT_EQ(file_of(*make(large + 4096)), other_file);
    EXPECT_NE(file_of(*make(large)), fresh_file) << "the oldest was released";

    // Past the byte budget nothing is kept, whatever its size.
    std::unique_ptr<page_pixels> huge = kept(pixel_pool::kMaxKeptBytes + 4096);
    const ino_t huge_file = file_of(*huge);
    pool.give_back(std::move(huge));
    EXPECT_NE(file_of(*make(pixel_pool::kMaxKeptBytes + 4096)), huge_file);
}

// An image gives its file back to its document's pool when it is freed,
// not before; an image whose pool is gone frees its file.
TEST(PixelPool, AnImageGivesItsFileBackWhenItIsFreed) {
    auto pool = std::make_shared<pixel_pool>();
    std::string error;
    const std::uint64_t size = std::uint64_t{1} << 20;
    std::unique_ptr<page_pixels> pixels = pool->take(size, &error);
    ASSERT_NE(pixels, nullptr) << error;
    ASSERT_TRUE(pixels->keep_file());
    const ino_t file = file_of(*pixels);
    auto image = std::make_unique<bitmap>(256, 1024, 1024, 0, -1, std::move(pixels), pool);
    std::unique_ptr<page_pixels> meanwhile = pool->take(size, &error);
    EXPECT_NE(file_of(*meanwhile), file) << "a live image's file is its own";
    image.reset();
    EXPECT_EQ(file_of(*pool->take(size, &error)), file);

    std::unique_ptr<page_pixels> orphan_pixels = pool->take(size, &error);
    ASSERT_TRUE(orphan_pixels->keep_file());
    auto orphan = std::make_unique<bitmap>(256, 1024, 1024, 0, -1, std::move(orphan_pixels), pool);
    pool.reset();
    orphan.reset();  // no pool to go back to: freed, no crash
}

class RendererStarted : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = logs_.path();
        start();
    }
    // Starts the renderer, logging everything into dir_.
    void start() {
        QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
        config.log_level = 0;
        config.log_directory = &dir_[0];
        config.log_directory_length = static_cast<int32_t>(dir_.size());
        env_ = QuenzAppDocRenderEnvInit(&config);
    }
    void TearDown() override {
        QuenzAppDocRenderEnvUnInit(env_);
        set_clock_for_testing(-1);
    }
    quenz::test::temp_dir logs_;
    std::string dir_;
    QUENZ_APP_DOCRENDER_ENV_st* env_ = nullptr;
};

// Seconds since the epoch of a local date and time.
long long local_seconds(int year, int month, int day, int hour, int minute) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&when));
}

TEST_F(RendererStarted, PathHookNamesTodaysFileInTheLogDirectory) {
    set_clock_for_testing(local_seconds(2024, 3, 9, 12, 0));
    const std::string expected =
        dir_ + "/QUENZ_APP_DOCRENDER_20240309_" + std::to_string(static_cast<long long>(getpid())) + ".log";
    EXPECT_EQ(environment::_get_log_path_hook(), expected);

    // A directory given with a final separator gives the same path.
    environment::instance().set_log_directory(dir_ + "/");
    EXPECT_EQ(environment::_get_log_path_hook(), expected);
}

TEST_F(RendererStarted, RollHookAnswersTrueOnceADayChanges) {
    const long long evening = local_seconds(2024, 3, 9, 23, 59);
    set_clock_for_testing(evening);
    environment::_is_log_roll_hook(0);  // whatever day it held, now the 9th
    EXPECT_FALSE(environment::_is_log_roll_hook(0));
    set_clock_for_testing(evening + 120);  // 00:01 on the 10th
    EXPECT_TRUE(environment::_is_log_roll_hook(12345));
    EXPECT_FALSE(environment::_is_log_roll_hook(12345)) << "later lines of the day stay in its file";
}

std::string log_name(int year, int month, int day, int counter) {
    char name[128];
    std::snprintf(name, sizeof name, "QUENZ_APP_DOCRENDER_%04d%02d%02d_%lld(%d).log", year, month, day,
                  static_cast<long long>(getpid()), counter);
    return name;
}

TEST_F(RendererStarted, TheFirstLineOfANewDayOpensANewFile) {
    const long long evening = local_seconds(2024, 3, 31, 23, 59);
    set_clock_for_testing(evening);
    // Settle the day the roll hook remembers (earlier tests may have moved
    // it), then start a fresh log on the 31st.
    while (environment::_is_log_roll_hook(0)) {
    }
    QuenzAppDocRenderEnvUnInit(env_);
    QuenzAppDocRenderEnvInit(nullptr);
    QuenzAppDocRenderGetVersion();
    set_clock_for_testing(evening + 120);  // 00:01 on 1 April
    QuenzAppDocRenderGetErrorMessage(-5);
    QuenzAppDocRenderGetErrorMessage(-4);

    const std::string march = docrender_test::read_file(dir_ + "/" + log_name(2024, 3, 31, 0));
    const std::string april = docrender_test::read_file(dir_ + "/" + log_name(2024, 4, 1, 0));
    EXPECT_NE(march.find(">>>> QuenzAppDocRenderGetVersion"), std::string::npos);
    EXPECT_EQ(march.find("QuenzAppDocRenderGetErrorMessage"), std::string::npos);
    EXPECT_NE(april.find("Output `error message`: 超出范围"), std::string::npos) << "first line of the day";
    EXPECT_NE(april.find("Output `error message`: 不支持"), std::string::npos) << "later line of the day";
    EXPECT_NE(april.find("<<<< QuenzAppDocRenderGetErrorMessage"), std::string::npos);
}

TEST_F(RendererStarted, ACrashWritesItsFatalLineAndEndsBySignal) {
    // A host whose SIGSEGV has its default action: started again over it,
    // so that a sanitizer's own handler, there since the program began,
    // is not the earlier handler ours hands the signal to.
    QuenzAppDocRenderEnvUnInit(env_);
    struct sigaction dfl {};
    struct sigaction before {};
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGSEGV, &dfl, &before), 0);
    start();
    // "fast": the child is a fork of this process and keeps its started
    // environment (a re-executed child would start one of its own elsewhere).
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            QuenzAppDocRenderGetVersion();  // opens the child's log file
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The child's file carries the child's pid.
    const std::string command =
        "grep -q 'Segment fault, signal: 11.' '" + dir_ + "'/QUENZ_APP_DOCRENDER_*.log";
    EXPECT_EQ(std::system(command.c_str()), 0) << "no log file in " << dir_ << " holds the fatal line";
    QuenzAppDocRenderEnvUnInit(env_);
    sigaction(SIGSEGV, &before, nullptr);
    start();
}

void host_abort_handler(int) {}

TEST(CrashHandlers, AreInstalledWhileStartedAndTheHostsComeBackAtTheLastRelease) {
    struct sigaction host {};
    host.sa_handler = host_abort_handler;
    sigemptyset(&host.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGABRT, &host, &before), 0);

    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(nullptr);
    QuenzAppDocRenderEnvInit(nullptr);
    struct sigaction during {};
    sigaction(SIGABRT, nullptr, &during);
    EXPECT_TRUE(during.sa_flags & SA_SIGINFO) << "the renderer's handler is in place";
    EXPECT_NE(reinterpret_cast<void*>(during.sa_sigaction), reinterpret_cast<void*>(host_abort_handler));

    QuenzAppDocRenderEnvUnInit(env);
    struct sigaction after_first {};
    sigaction(SIGABRT, nullptr, &after_first);
    EXPECT_TRUE(after_first.sa_flags & SA_SIGINFO) << "still started once";

    QuenzAppDocRenderEnvUnInit(env);
    struct sigaction after_last {};
    sigaction(SIGABRT, nullptr, &after_last);
    EXPECT_EQ(reinterpret_cast<void*>(after_last.sa_handler), reinterpret_cast<void*>(host_abort_handler));
    sigaction(SIGABRT, &before, nullptr);
}

TEST(LogLevels, ConfiguredLevelsMapToTheLoggersLevels) {
    EXPECT_EQ(logger_level_of(0), 5);
    EXPECT_EQ(logger_level_of(1), 4);
    EXPECT_EQ(logger_level_of(2), 1);
    EXPECT_EQ(logger_level_of(3), 0);
    EXPECT_EQ(logger_level_of(4), -1);
    EXPECT_EQ(logger_level_of(-1), -1);
}

}  // namespace
}  // namespace quenz_app_docrender
