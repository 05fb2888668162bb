// The sealed file goes to a temporary file beside the destination and is
// renamed over it only on success.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app_seal_exception.h"
#include "secret_releases.h"
#include "secret_text.h"
#include "signers/output_file.h"
#include "test_support.h"

namespace {

using namespace quenz::app::seal;
using quenz::test::files_below;
using quenz::test::read_file;
using quenz::test::temp_dir;
using quenz::test::write_file;

TEST(OutputFile, CommitReplacesTheDestination) {
  temp_dir dir;
  const std::string dest = dir.path() + "/out.pdf";
  write_file(dest, "old");
  ::chmod(dest.c_str(), 0640);
  {
    output_file out(dest);
    EXPECT_EQ(out.temporary_path().rfind(dir.path() + "/.out.pdf.", 0), 0u) << out.temporary_path();
    EXPECT_EQ(read_file(dest), "old");
    write_file(out.temporary_path(), "new");
    out.commit();
  }
  EXPECT_EQ(read_file(dest), "new");
  struct stat st;
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing destination keeps its mode";
  EXPECT_EQ(files_below(dir.path()).size(), 1u) << "no temporary file left";
}

TEST(OutputFile, WithoutCommitTheDestinationStaysAndTheTemporaryGoes) {
  temp_dir dir;
  const std::string dest = dir.path() + "/out.pdf";
  write_file(dest, "old");
  {
    output_file out(dest);
    write_file(out.temporary_path(), "half written");
  }
  EXPECT_EQ(read_file(dest), "old");
  EXPECT_EQ(files_below(dir.path()).size(), 1u);
  {
    output_file out(dir.path() + "/new.pdf");
  }
  EXPECT_EQ(files_below(dir.path()).size(), 1u) << "a new destination is not created by a failed seal";
}

TEST(OutputFile, ASymbolicLinkIsFollowed) {
  temp_dir dir;
  const std::string target = dir.path() + "/target.pdf";
  const std::string link = dir.path() + "/link.pdf";
  write_file(target, "old");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  {
    output_file out(link);
    write_file(out.temporary_path(), "new");
    out.commit();
  }
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(read_file(target), "new");
}

TEST(OutputFile, AMissingDirectoryIsRefused) {
  temp_dir dir;
  try {
    output_file out(dir.path() + "/no/such/dir/out.pdf");
    FAIL() << "created a file in a missing directory";
  } catch (const app_seal_exception& e) {
    EXPECT_EQ(e.get_errcode(), -3);
  }
}

// The buffer is overwritten before it is freed, however the text goes:
// replaced, cleared or destroyed.
TEST(SecretText, AssignReplaceClear) {
  seal_test::secret_releases releases;
  auto s_held = std::make_unique<secret_text>();
  secret_text& s = *s_held;
  EXPECT_TRUE(s.empty());
  EXPECT_STREQ(s.c_str(), "");
  s.assign("123456");
  EXPECT_EQ(s.size(), 6u);
  EXPECT_STREQ(s.c_str(), "123456");
  s.assign("98");
  EXPECT_STREQ(s.c_str(), "98");
  s.assign(nullptr);
  EXPECT_TRUE(s.empty());
  s.assign("abc", 2);
  EXPECT_STREQ(s.c_str(), "ab");
  s.clear();
  EXPECT_TRUE(s.empty());
  s.assign("pin");
  s_held.reset();
  EXPECT_EQ(releases.seen(), (std::vector<std::string>{"7 wiped", "3 wiped", "3 wiped", "4 wiped"}))
      << "replaced twice, cleared, destroyed";
  char buffer[] = "secret";
  wipe_memory(buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), std::string(6, '\0'));
}

TEST(AppSealException, TextAndCode) {
  const app_seal_exception e("/src/dir/quenz_pdf_signer.cpp", 42, "sign fail", -13);
  EXPECT_STREQ(e.what(), "sign fail(-13). (at quenz_pdf_signer.cpp:42)");
  EXPECT_EQ(e.get_errcode(), -13);
  EXPECT_EQ(e.get_message(), "sign fail");
}

}  // namespace
