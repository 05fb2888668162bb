// The shared save: the whole text lands, modes, links, and each way it can
// fail, which names the file and the system's reason and leaves the
// directory as it was.
#include "replace_file.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quenz::configuration::replace_file;
using quenz::configuration::replace_result;
using quenz::test::temp_dir;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every byte lands (NUL and a text larger than one write included); a new
// file takes the caller's mode whatever the umask, an existing one keeps
// its own.
TEST(ReplaceFile, WholeTextAndModes) {
    temp_dir dir("replace_file");
    std::string text("a\0b\n", 4);
    text += std::string(200000, 'x') + "尾";
    const mode_t old_umask = ::umask(077);
    const replace_result made = replace_file(dir / "new", text, 0644);
    ::umask(old_umask);
    ASSERT_TRUE(made) << made.message;
    EXPECT_EQ(made.error, 0);
    EXPECT_EQ(read_file(dir / "new"), text);
    EXPECT_EQ(mode_of(dir / "new"), 0644u);

    write_file(dir / "old", "old text that is longer than the new one");
    ASSERT_EQ(::chmod((dir / "old").c_str(), 0751), 0);
    ASSERT_TRUE(replace_file(dir / "old", "new", 0600));
    EXPECT_EQ(read_file(dir / "old"), "new");
    EXPECT_EQ(mode_of(dir / "old"), 0751u);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"new", "old"}));
}

TEST(ReplaceFile, LinksAreFollowedAndStay) {
    temp_dir dir("replace_file");
    ASSERT_TRUE(fs::create_directory(dir / "sub"));
    write_file(dir / "real", "old");
    ASSERT_EQ(::symlink("../real", (dir / "sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("sub/up", (dir / "chain").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);

    ASSERT_TRUE(replace_file(dir / "chain", "via the chain", 0600));
    EXPECT_EQ(read_file(dir / "real"), "via the chain");
    EXPECT_TRUE(fs::is_symlink(dir / "chain"));
    EXPECT_TRUE(fs::is_symlink(dir / "sub/up"));

    ASSERT_TRUE(replace_file(dir / "dangling", "made", 0640));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(read_file(dir / "nowhere"), "made");
    EXPECT_EQ(mode_of(dir / "nowhere"), 0640u);
}

// Another user's link in a world-writable sticky directory (as /tmp) is
// not followed, whatever the system's protected_symlinks setting: the save
// fails naming the link, and neither the file it names nor a file where a
// dangling one points is written. The test runs as root, which lchown
// needs to give the link away.
TEST(ReplaceFile, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
    temp_dir dir("replace_file");
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    write_file(dir / "real", "root's");
    for (const char* to : {"real", "made"}) {
        const std::string link = shared + "/link";
        ASSERT_EQ(::symlink((dir / to).c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), 54321, 54321), 0);
        const replace_result result = replace_file(link, "planted", 0600);
        EXPECT_EQ(result.error, EACCES) << to;
        EXPECT_EQ(result.message.rfind("will not follow the link " + link + ": it belongs to user 54321", 0),
                  0u)
            << result.message;
        EXPECT_EQ(read_file(dir / "real"), "root's");
        EXPECT_FALSE(fs::exists(dir / "made"));
        EXPECT_EQ(entries(shared), std::vector<std::string>{"link"});
        ASSERT_EQ(::unlink(link.c_str()), 0);
    }
}

TEST(ReplaceFile, FailuresNameTheFileAndTheReason) {
    struct row {
        const char* why;
        std::function<void(const temp_dir&)> setup;
        const char* path;  // in the directory
        int error;
        const char* message;  // its start; the directory's path stands for "@"
    };
    const row rows[] = {
        {"a directory in its place", [](const temp_dir& d) { fs::create_directory(d / "target"); }, "target",
         EISDIR, "@/target is not a regular file"},
        {"a FIFO in its place", [](const temp_dir& d) { ::mkfifo((d / "target").c_str(), 0600); }, "target",
         EINVAL, "@/target is not a regular file"},
        {"no such directory", [](const temp_dir&) {}, "missing/target", ENOENT,
         "cannot create a file beside @/missing/target: No such file or directory"},
        {"a file as a directory", [](const temp_dir& d) { write_file(d / "plain", "x"); }, "plain/target",
         ENOTDIR, "cannot reach @/plain/target: Not a directory"},
        {"links in a loop",
         [](const temp_dir& d) {
             ::symlink("b", (d / "a").c_str());
             ::symlink("a", (d / "b").c_str());
         },
         "a", ELOOP, "cannot reach @/a: Too many levels of symbolic links"},
        {"a name ending in a slash", [](const temp_dir&) {}, "missing/", EISDIR, "cannot write @/missing/"},
    };
    for (const row& r : rows) {
        temp_dir dir("replace_file");
        r.setup(dir);
        const std::vector<std::string> before = entries(dir.path());
        const replace_result result = replace_file(dir / r.path, "text", 0600);
        EXPECT_FALSE(result) << r.why;
        EXPECT_EQ(result.error, r.error) << r.why << ": " << strerror(result.error);
        std::string message = r.message;
        message.replace(message.find('@'), 1, dir.path());
        EXPECT_EQ(result.message.substr(0, message.size()), message) << r.why;
        EXPECT_EQ(entries(dir.path()), before) << r.why << ": nothing left behind";
    }
    const replace_result no_name = replace_file("", "text", 0600);
    EXPECT_EQ(no_name.error, ENOENT);
}

}  // namespace
