// Sealing and verifying while the files change under the engine or other
// users look at them: an input shortened by another process, the output
// written while others may read the directory, a seal killed half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "seal_e2e_fixture.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace {

using namespace seal_test;
using quenz::test::files_below;
using quenz::test::read_file;
using quenz_app_seal_ptr::verify_ptr;

// The temporary files of a seal into `out` (".out.pdf.<random>.sealing").
std::vector<std::string> temporaries_of(const std::string& dir, const std::string& out_name) {
    std::vector<std::string> found;
    for (const std::string& file : files_below(dir)) {
        const std::string name = file.substr(file.rfind('/') + 1);
        if (name.rfind("." + out_name + ".", 0) == 0 && name.size() > 8 &&
            name.compare(name.size() - 8, 8, ".sealing") == 0)
            found.push_back(file);
    }
    return found;
}

class SealFiles : public store_test {
protected:
    seal_request request(const std::string& in, const std::string& out) const {
        return picture_seal(in, out, rsa_);
    }
    // A one-page document of a few MB.
    std::string few_megabytes() const {
        page_spec spec;
        spec.filler.assign(3u << 20, 'x');
        return one_page_pdf(spec);
    }
};

// Another process shortens the input while it is sealed. The engine reads
// the input in pieces, so the seal ends with the code of a changed input
// (a mapped input killed the process with SIGBUS; one read whole was sealed
// as it had been). The destination keeps its content, no temporary file
// is left.
TEST_F(SealFiles, AnInputShortenedWhileItIsSealedFailsWithACode) {
    const std::string in = write("in.pdf", few_megabytes());
    const std::string out = write("out.pdf", "previous content\n");
    {
        at_picture_time shorten([&] { ASSERT_EQ(::truncate(in.c_str(), 1 << 20), 0); });
        EXPECT_EQ(seal(request(in, out)), -12);
    }
    EXPECT_TRUE(read_file(out) == "previous content\n") << "the destination changed";
    EXPECT_EQ(files_below(dir_.path()).size(), 2u) << "a temporary file was left";
}

// Shortened between parsing and verifying: the verification answers a
// failure code, never success over bytes the file no longer holds.
TEST_F(SealFiles, AnInputShortenedWhileItIsVerifiedFailsWithACode) {
    const std::string in = write("in.pdf", few_megabytes());
    const std::string out = path("out.pdf");
    ASSERT_EQ(seal(request(in, out)), 1);
    verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, out.size(), out.data()};
    ASSERT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr), 1);
    ASSERT_EQ(::truncate(out.c_str(), 1 << 20), 0);
    const int rc = QuenzAppSealVerifyAllSignatures(verify.get(), 0);
    EXPECT_NE(rc, 1);
    EXPECT_EQ(QuenzAppSealGetLastError(), rc);
}

// While the seal is written, its file is 0600: another user cannot read
// the document being sealed in a directory they may list. The sealed file
// then gets what a new file gets from the umask.
TEST_F(SealFiles, TheTemporaryFileIsPrivateWhileTheSealIsWritten) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string in = write("in.pdf", one_page_pdf());
    ::chmod(in.c_str(), 0644);
    const std::string out = path("out.pdf");
    const bool root = ::geteuid() == 0;
    std::vector<std::string> seen;
    mode_t mode = 0;
    int other_user_read = -1;
    const mode_t old_mask = ::umask(022);
    {
        at_picture_time look([&] {
            seen = temporaries_of(dir_.path(), "out.pdf");
            struct stat st;
            if (seen.size() == 1 && ::stat(seen[0].c_str(), &st) == 0) mode = st.st_mode & 07777;
            if (root && seen.size() == 1)
                other_user_read = run_as_nobody("cat " + quenz::test::quote(seen[0]) + " >/dev/null");
        });
        EXPECT_EQ(seal(request(in, out)), 1);
    }
    ::umask(old_mask);
    ASSERT_EQ(seen.size(), 1u) << "one temporary file while the seal is written";
    EXPECT_EQ(mode, 0600u);
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the umask's mode once sealed";
    EXPECT_TRUE(temporaries_of(dir_.path(), "out.pdf").empty());
    if (!root) GTEST_SKIP() << "reading as another user needs root";
    EXPECT_NE(other_user_read, 0) << "nobody read the document while it was sealed";
    EXPECT_EQ(run_as_nobody("cat " + quenz::test::quote(out) + " >/dev/null"), 0)
        << "nor can it read the sealed file";
}

// A seal killed while it writes leaves its temporary file; the next seal
// of the same destination removes it (ours, unlocked), and works.
TEST_F(SealFiles, ALeftOverOfAKilledSealIsRemovedByTheNextSeal) {
    const std::string in = write("in.pdf", one_page_pdf());
    const std::string out = write("out.pdf", "previous content\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        at_picture_time kill_here([] { ::raise(SIGKILL); });
        seal(request(in, out));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(temporaries_of(dir_.path(), "out.pdf").size(), 1u) << "the killed seal left its file";
    EXPECT_TRUE(read_file(out) == "previous content\n") << "the destination changed";

    EXPECT_EQ(seal(request(in, out)), 1);
    EXPECT_TRUE(temporaries_of(dir_.path(), "out.pdf").empty());
    EXPECT_EQ(files_below(dir_.path()).size(), 2u);
}

}  // namespace
