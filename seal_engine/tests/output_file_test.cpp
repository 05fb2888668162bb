// The sealed file goes to a private temporary file beside the destination,
// written through one descriptor, and is renamed over the destination only
// on success; destination links are followed only when they are the
// caller's own.
#include "signers/output_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_seal_exception.h"
#include "secret_releases.h"
#include "secret_text.h"
#include "test_support.h"

namespace {

using namespace quenz::app::seal;
using quenz::test::files_below;
using quenz::test::read_file;
using quenz::test::temp_dir;
using quenz::test::write_file;

// What the PDF library does with the output: opens (truncates) the sink
// and writes the document through it.
void write_through(output_file& out, const std::string& bytes) {
    output_stream_ptr sink(out.new_stream());
    ASSERT_TRUE(sink);
    ASSERT_EQ(QuenzPdfOpenOutputStream(sink.get()), 0);
    ASSERT_EQ(QuenzPdfOutputStreamWrite(sink.get(), bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
}

// The code an output_file for `destination` is refused with, 1 when made.
int refusal_of(const std::string& destination) {
    try {
        output_file out(destination);
        return 1;
    } catch (const app_seal_exception& e) {
        return e.get_errcode();
    }
}

TEST(OutputFile, CommitReplacesTheDestination) {
    temp_dir dir;
    const std::string dest = dir.path() + "/out.pdf";
    write_file(dest, "old");
    ::chmod(dest.c_str(), 0640);
    {
        output_file out(dest);
        EXPECT_EQ(out.temporary_path().rfind(dir.path() + "/.out.pdf.", 0), 0u) << out.temporary_path();
        EXPECT_EQ(read_file(dest), "old");
        write_through(out, "a first try that the library starts afresh");
        write_through(out, "new");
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
        write_through(out, "half written");
    }
    EXPECT_EQ(read_file(dest), "old");
    EXPECT_EQ(files_below(dir.path()).size(), 1u);
    { output_file out(dir.path() + "/new.pdf"); }
    EXPECT_EQ(files_below(dir.path()).size(), 1u) << "a new destination is not created by a failed seal";
}

// A link is followed only when every link of the chain is the caller's
// own; otherwise (and for dangling links, loops and what is not a regular
// file) the output is refused with -3 before anything is created. Rows
// that need another user's link are for root only.
TEST(OutputFile, DestinationLinks) {
    temp_dir dir;
    // Shared like /tmp: world-writable and sticky.
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string target = dir.path() + "/target.pdf";
    const bool root = ::geteuid() == 0;
    const struct passwd* nobody = ::getpwnam("nobody");
    struct row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name -> what it points at
        std::vector<std::string> nobodys;                        // links owned by nobody
        bool followed;
        bool needs_root;
    };
    const std::vector<row> rows = {
        {"own link", {{"link.pdf", target}}, {}, true, false},
        {"own relative link to an own link",
         {{"link.pdf", "middle.pdf"}, {"middle.pdf", target}},
         {},
         true,
         false},
        {"another user's link", {{"link.pdf", target}}, {"link.pdf"}, false, true},
        {"own link to another user's link",
         {{"link.pdf", "middle.pdf"}, {"middle.pdf", target}},
         {"middle.pdf"},
         false,
         true},
        {"dangling link", {{"link.pdf", dir.path() + "/missing.pdf"}}, {}, false, false},
        {"loop", {{"link.pdf", "middle.pdf"}, {"middle.pdf", "link.pdf"}}, {}, false, false},
        {"link to a directory", {{"link.pdf", dir.path()}}, {}, false, false},
    };
    for (const row& r : rows) {
        if (r.needs_root && (!root || nobody == nullptr)) continue;
        write_file(target, "old");
        for (const auto& link : r.links) {
            const std::string at = dir.path() + "/" + link.first;
            ::unlink(at.c_str());
            ASSERT_EQ(::symlink(link.second.c_str(), at.c_str()), 0) << r.what;
        }
        for (const std::string& name : r.nobodys)
            ASSERT_EQ(::lchown((dir.path() + "/" + name).c_str(), nobody->pw_uid, nobody->pw_gid), 0)
                << r.what;
        const std::string link = dir.path() + "/link.pdf";
        if (r.followed) {
            output_file out(link);
            EXPECT_EQ(out.destination(), target) << r.what;
            write_through(out, "new");
            out.commit();
            struct stat st;
            ASSERT_EQ(::lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << r.what << ": the link stays a link";
            EXPECT_EQ(read_file(target), "new") << r.what;
        } else {
            EXPECT_EQ(refusal_of(link), -3) << r.what;
            EXPECT_EQ(read_file(target), "old") << r.what;
        }
        EXPECT_EQ(files_below(dir.path()).size(), 1u) << r.what << ": nothing but the target";
        for (const auto& l : r.links) ::unlink((dir.path() + "/" + l.first).c_str());
    }
}

TEST(OutputFile, AMissingDirectoryIsRefused) {
    temp_dir dir;
    EXPECT_EQ(refusal_of(dir.path() + "/no/such/dir/out.pdf"), -3);
    EXPECT_EQ(refusal_of(dir.path() + "/"), -3) << "a directory";
}

// Only temporary files that no seal holds any more are removed: one of a
// seal still running (its lock held), another user's, a link with our kind
// of name and the files of another destination stay.
TEST(OutputFile, OnlyLeftOversOfThisDestinationThatNobodyHoldsAreRemoved) {
    temp_dir dir;
    const std::string dest = dir.path() + "/out.pdf";
    const std::string left = dir.path() + "/.out.pdf.0123456789ab.sealing";
    const std::string others = dir.path() + "/.out.pdf.ba9876543210.sealing";
    const std::string link = dir.path() + "/.out.pdf.aaaaaaaaaaaa.sealing";
    const std::string other_destination = dir.path() + "/.other.pdf.0123456789ab.sealing";
    const std::string not_ours = dir.path() + "/.out.pdf.0123456789AB.sealing";
    for (const std::string& file : {left, others, other_destination, not_ours}) write_file(file, "left");
    ASSERT_EQ(::symlink(left.c_str(), link.c_str()), 0);
    const struct passwd* nobody = ::getpwnam("nobody");
    const bool other_user = ::geteuid() == 0 && nobody != nullptr;
    if (other_user) {
        ASSERT_EQ(::chown(others.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    output_file running(dest);  // a seal of the same destination, still at work
    {
        output_file next(dest);
        EXPECT_NE(::access(running.temporary_path().c_str(), F_OK), -1) << "the running seal's file stays";
        EXPECT_EQ(::access(left.c_str(), F_OK), -1) << "the left-over goes";
        EXPECT_EQ(::access(other_destination.c_str(), F_OK), 0);
        EXPECT_EQ(::access(not_ours.c_str(), F_OK), 0);
        struct stat st;
        EXPECT_EQ(::lstat(link.c_str(), &st), 0) << "a link is never taken for a left-over";
        EXPECT_EQ(::access(others.c_str(), F_OK), other_user ? 0 : -1) << "another user's file stays";
    }
    write_through(running, "new");
    running.commit();
    EXPECT_EQ(read_file(dest), "new");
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
