/*
 * Runs the static file functions against real files in a temporary directory and pins down their
 * return values. Failures are reported through the result, as 0, false or an empty string or list,
 * so several cases check a second fact to tell a failure from an empty success. The tests share a
 * fixture that turns short names into paths below its own directory. Within a test the steps build
 * on each other's files, so their order matters.
 */
#include "qv/base/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

using qv::base::file_system;
namespace fs = std::filesystem;

namespace {

// googletest creates a new fixture object for each test, so no test sees another's files. own_
// must stay declared before dir_, which is initialised from it.
class FileSystemTest : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return own_ / name; }
    quenz::test::temp_dir own_{"qv_fs"};
    const std::string dir_ = own_.path();
};

TEST_F(FileSystemTest, SaveLoadAndPartialLoad) {
    std::string data;
    // A period of 251 does not divide the chunk size of 1024, so a chunk read from the wrong place
    // shows. The zero bytes also catch code that treats the data as a C string.
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i % 251));
    EXPECT_EQ(file_system::save(at("f"), data.data(), data.size()), data.size());
    EXPECT_EQ(file_system::load(at("f")), data);
    // The count comes before the offset. From offset 2995 just 5 of the 10 bytes asked for exist,
    // and those are returned.
    EXPECT_EQ(file_system::load(at("f"), 1500, 1000), data.substr(1000, 1500));
    EXPECT_EQ(file_system::load(at("f"), 10, 2995), data.substr(2995));
    EXPECT_EQ(file_system::load(at("f"), 10, 5000), "");
    EXPECT_EQ(file_system::load(at("missing")), "");
    // Chunks are at most 1024 bytes, the last only as large as still wanted.
    std::vector<unsigned long> chunks;
    // It captures nothing, so it can be passed as a plain function pointer; the vector travels
    // through the context argument instead.
    auto record = [](void* ctx, const unsigned char*, unsigned long n) {
        static_cast<std::vector<unsigned long>*>(ctx)->push_back(n);
    };
    EXPECT_EQ(file_system::load(at("f"), 2100, 0, record, &chunks), 2100u);
    EXPECT_EQ(chunks, (std::vector<unsigned long>{1024, 1024, 52}));
    EXPECT_EQ(file_system::save(at("nodir/f"), "x", 1), 0u);
    // Saving truncates.
    file_system::save(at("f"), "ab", 2);
    EXPECT_EQ(file_system::load(at("f")), "ab");
}

TEST_F(FileSystemTest, ExistsMkdirRemoveRename) {
    EXPECT_FALSE(file_system::exists(at("d")));
    EXPECT_TRUE(file_system::mkdir(at("d")));
    EXPECT_FALSE(file_system::mkdir(at("d")));
    EXPECT_FALSE(file_system::mkdir(at("x/y")));  // one level only
    EXPECT_TRUE(file_system::exists(at("d")));
    EXPECT_FALSE(file_system::remove(at("nothing")));
    EXPECT_FALSE(file_system::rename(at("nothing"), at("other")));
    file_system::save(at("a"), "1", 1);
    EXPECT_TRUE(file_system::rename(at("a"), at("b")));
    EXPECT_FALSE(file_system::exists(at("a")));
    EXPECT_TRUE(file_system::remove(at("b")));
    // Works on a directory too, here an empty one.
    EXPECT_TRUE(file_system::remove(at("d")));
}

TEST_F(FileSystemTest, CopyAndItsRefusals) {
    // 1000 is three blocks of 256 and a rest of 232, so the last, partly filled block is covered.
    std::string data(1000, 'q');  // not a multiple of the 256-byte block
    file_system::save(at("src"), data.data(), data.size());
    EXPECT_EQ(file_system::copy(at("src"), at("dst")), 1000u);
    EXPECT_EQ(file_system::load(at("dst")), data);
    EXPECT_EQ(file_system::copy("", at("dst")), 0u);
    EXPECT_EQ(file_system::copy(at("src"), ""), 0u);
    EXPECT_EQ(file_system::copy(at("missing"), at("dst")), 0u);
    EXPECT_EQ(file_system::copy(at("src"), at("nodir/dst")), 0u);
    // Copying a file onto itself (also through another name) must not
    // truncate it.
    EXPECT_EQ(file_system::copy(at("src"), at("src")), 0u);
    // Comparing path strings would miss this case: the names differ, yet opening the target for
    // writing would empty the source before it was read.
    ASSERT_EQ(symlink(at("src").c_str(), at("alias").c_str()), 0);
    EXPECT_EQ(file_system::copy(at("src"), at("alias")), 0u);
    EXPECT_EQ(file_system::load(at("src")), data);
    std::string empty;
    file_system::save(at("empty"), "", 0);
    // The count is 0 as for a refusal, so the existence of the target is what proves the copy took
    // place.
    EXPECT_EQ(file_system::copy(at("empty"), at("dst2")), 0u);
    EXPECT_TRUE(file_system::exists(at("dst2")));
}

TEST_F(FileSystemTest, WalkFiltersDepthAndHiddenEntries) {
    file_system::save(at("f"), "1", 1);
    file_system::mkdir(at("d"));
    file_system::save(at("d/g"), "2", 1);
    file_system::mkdir(at("d/e"));
    file_system::save(at("d/e/h"), "3", 1);
    file_system::save(at(".hidden"), "4", 1);
    // A link to a directory is listed among the files and not entered: even at depth 5 below, no
    // path under "link" appears.
    ASSERT_EQ(symlink(at("d").c_str(), at("link").c_str()), 0);

    // Directory order is not specified, so lists are sorted before they are compared.
    auto sorted = [](std::list<std::string> l) {
        std::vector<std::string> v(l.begin(), l.end());
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(file_system::walk(dir_, file_system::walk_files, 0)),
              (std::vector<std::string>{at("f"), at("link")}));
    EXPECT_EQ(sorted(file_system::walk(dir_, file_system::walk_directories, 0)),
              (std::vector<std::string>{at("d")}));
    // The depth counts levels below the start: 0 gives its direct entries, 1 adds the contents of
    // d, and d/e/h needs 2.
    auto all = file_system::walk(dir_, file_system::walk_all, 1);
    EXPECT_EQ(sorted(all), (std::vector<std::string>{at("d"), at("d/e"), at("d/g"), at("f"), at("link")}));
    // A directory's contents follow its own entry.
    auto d = std::find(all.begin(), all.end(), at("d"));
    auto g = std::find(all.begin(), all.end(), at("d/g"));
    EXPECT_LT(std::distance(all.begin(), d), std::distance(all.begin(), g));
    EXPECT_EQ(sorted(file_system::walk(dir_, file_system::walk_files, 5)),
              (std::vector<std::string>{at("d/e/h"), at("d/g"), at("f"), at("link")}));
    // A negative depth behaves like 0 and yields d, f and link.
    EXPECT_EQ(file_system::walk(dir_, file_system::walk_all, -1).size(), 3u);
    EXPECT_TRUE(file_system::walk(at("missing"), file_system::walk_all, 3).empty());
}

}  // namespace
