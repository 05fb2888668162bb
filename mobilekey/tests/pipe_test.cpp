// The named-pipe endpoints: safe FIFOs in /tmp, whole replies, frames
// delimited by their lengths, and the errors.
#include "Common/Pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "Common/InterProcessMessage.h"
#include "Common/SystemError.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

using mobilekey_test::read_file;
using clock_type = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset the time limits below. The
// result is cut down to whole milliseconds.
long elapsed_ms(clock_type::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

// A name of this test's own; its FIFO (or whatever a test put there) goes
// with the object.
class scratch_name {
public:
    // The process id keeps test programs running side by side apart, and the counter separates
    // names within one program, even where two objects get the same `what`.
    explicit scratch_name(const char* what) {
        static std::atomic<int> counter{0};
        name_ = "mk-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + what;
    }
    // unlink does not remove a directory, so tests that put one at this path call rmdir
    // themselves. When nothing is there it fails without harm.
    ~scratch_name() { unlink(path().c_str()); }
    const std::string& name() const { return name_; }
    std::string path() const { return "/tmp/PIPE-" + name_; }

private:
    std::string name_;
};

// Giving a file to another user takes root, so the cases that need a foreign FIFO run only then.
bool can_give_files_away() {
    return geteuid() == 0;
}

// A frame with sender "peer" and `data_size` bytes of data.
std::string frame_of(uint32_t type, size_t data_size) {
    // The repeating alphabet makes lost or swapped bytes show up in a comparison, unless they are
    // moved by a multiple of 26.
    std::string data(data_size, '\0');
    for (size_t i = 0; i < data_size; ++i) data[i] = static_cast<char>('a' + i % 26);
    return ipc_message(type, "peer", data.data(), static_cast<uint32_t>(data.size()), 0).serialize();
}

class MobileKeyPipe : public ::testing::Test {
protected:
    // Writing to a FIFO whose reader has gone raises SIGPIPE, which by default ends the process.
    // Ignored, it leaves the write to fail with EPIPE, which the tests can check.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_F(MobileKeyPipe, MakesItsFifoForItsOwnerOnly) {
    scratch_name n("own");
    const mode_t old_umask = umask(0);  // 0666 would show through
    {
        // The inner block ends the endpoint's life, so the lstat after it sees what the destructor
        // leaves behind.
        ipc::pipe p(n.name());
        EXPECT_EQ(p.path(), n.path());
        // lstat does not follow links, so a symbolic link to a FIFO would fail the S_ISFIFO check.
        struct stat st {};
        ASSERT_EQ(lstat(n.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    umask(old_umask);
    struct stat st {};
    EXPECT_EQ(lstat(n.path().c_str(), &st), 0) << "the FIFO stays after the endpoint";
}

TEST_F(MobileKeyPipe, ReusesItsOwnFifoAndNarrowsIt) {
    scratch_name n("reuse");
    ASSERT_EQ(mkfifo(n.path().c_str(), 0600), 0);
    // The mode given to mkfifo is reduced by the umask; chmod sets 0666 exactly, so there is
    // something to narrow.
    ASSERT_EQ(chmod(n.path().c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(lstat(n.path().c_str(), &before), 0);
    ipc::pipe p(n.name());
    struct stat after {};
    ASSERT_EQ(lstat(n.path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same FIFO";
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// Each row puts something at the endpoint's path first. The constructor must throw and leave the
// thing as it was: same inode, mode and owner, and the same content for files.
TEST_F(MobileKeyPipe, RefusesAnythingElseAtItsPath) {
    quenz::test::temp_dir dir("mk_pipe");
    const std::string target = dir / "target";
    std::ofstream(target) << "keep me";
    struct row {
        const char* why;
        std::function<bool(const std::string& path)> make;  // false: cannot be made here
        int error;
    };
    const row rows[] = {
        {"a regular file", [](const std::string& p) { return !!(std::ofstream(p) << "regular"); }, EEXIST},
        {"a symbolic link to a file",
         [&](const std::string& p) { return symlink(target.c_str(), p.c_str()) == 0; }, EEXIST},
        {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, EEXIST},
        {"a FIFO of another user",
         [](const std::string& p) {
             // The id only has to differ from the test's own, which is 0 whenever this row gets as
             // far as chown. Otherwise the row is skipped below.
             return can_give_files_away() && mkfifo(p.c_str(), 0600) == 0 &&
                    chown(p.c_str(), 65534, 65534) == 0;
         },
         EPERM},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        scratch_name n("refuse");
        if (!r.make(n.path())) {
            rmdir(n.path().c_str());
            continue;
        }
        struct stat before {};
        ASSERT_EQ(lstat(n.path().c_str(), &before), 0);
        try {
            ipc::pipe p(n.name());
            ADD_FAILURE() << "taken";
        } catch (const ipc::pipe_exception& e) {
            EXPECT_EQ(e.error(), r.error) << e.what();
            // A refused constructor reports the bare name, while a failed send reports the full
            // path of the peer's FIFO, as SendFailuresNameThePeersFifo checks.
            EXPECT_STREQ(e.pipe_name(), n.name().c_str());
        }
        struct stat after {};
        ASSERT_EQ(lstat(n.path().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode) << "nothing changed";
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(read_file(n.path()), "regular");
        }
        // Clears the directory row. For the other rows this fails without effect, and
        // scratch_name's destructor unlinks what is left.
        rmdir(n.path().c_str());
    }
    // The link's target must be untouched as well, which shows that nothing was written through
    // the link.
    EXPECT_EQ(read_file(target), "keep me");
}

TEST_F(MobileKeyPipe, RefusesNamesThatAreNotPlainFileNames) {
    // "PIPE-" takes 5 characters, so 251 more make a file name of 256, one over the usual limit of
    // 255. A name may therefore have at most 250.
    for (const std::string& name : {std::string(), std::string("a/b"), std::string(251, 'n')}) {
        try {
            ipc::pipe p(name);
            ADD_FAILURE() << "taken: " << name;
        } catch (const ipc::pipe_exception& e) {
            EXPECT_EQ(e.error(), EINVAL) << name;
        }
    }
    struct stat st {};
    EXPECT_NE(lstat("/tmp/PIPE-a", &st), 0) << "nothing made for a/b";
}

TEST_F(MobileKeyPipe, SendFailuresNameThePeersFifo) {
    scratch_name own("sender");
    ipc::pipe endpoint(own.name());
    quenz::test::temp_dir dir("mk_pipe");
    const std::string target = dir / "target";
    std::ofstream(target) << "keep me";
    scratch_name reader_fifo("reader");
    ASSERT_EQ(mkfifo(reader_fifo.path().c_str(), 0600), 0);
    // A non-blocking open for reading succeeds without a writer. The reader stays open so that a
    // send which did follow the link would go through, leaving the refusal of the link as the one
    // reason for failure.
    const int reader = open(reader_fifo.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    struct row {
        const char* why;
        std::function<bool(const std::string& path)> make;
        int error;
    };
    // Each kind of failure has its own error. ENXIO is what the system gives for a non-blocking
    // open for writing when no one reads, and ELOOP for an O_NOFOLLOW open of a link.
    const row rows[] = {
        {"no FIFO", [](const std::string&) { return true; }, ENOENT},
        {"a FIFO without reader", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, ENXIO},
        {"a regular file", [](const std::string& p) { return !!(std::ofstream(p) << "regular"); }, EINVAL},
        {"a link to a FIFO with a reader",
         [&](const std::string& p) { return symlink(reader_fifo.path().c_str(), p.c_str()) == 0; }, ELOOP},
        {"a link to a file", [&](const std::string& p) { return symlink(target.c_str(), p.c_str()) == 0; },
         ELOOP},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        scratch_name peer("peer");
        ASSERT_TRUE(r.make(peer.path()));
        try {
            endpoint.send(peer.name(), std::string("frame"));
            ADD_FAILURE() << "sent";
        } catch (const ipc::pipe_exception& e) {
            EXPECT_EQ(e.error(), r.error) << e.what();
            EXPECT_STREQ(e.pipe_name(), peer.path().c_str());
            EXPECT_STREQ(e.what(), strerror(r.error));
        }
    }
    EXPECT_EQ(read_file(target), "keep me");
    char buffer[16];
    // Zero means an empty FIFO with no writer. Had data arrived the result would be positive, and
    // with a writer still attached it would be -1 with EAGAIN.
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 0) << "nothing reached the FIFO behind the link";
    close(reader);
}

TEST_F(MobileKeyPipe, SendOnlyToAFifoOfOurs) {
    if (!can_give_files_away()) GTEST_SKIP() << "needs to give a FIFO to another user";
    scratch_name own("sender"), peer("foreign");
    ipc::pipe p(own.name());
    ASSERT_EQ(mkfifo(peer.path().c_str(), 0666), 0);
    ASSERT_EQ(chown(peer.path().c_str(), 65534, 65534), 0);
    // With a reader attached, a send could succeed, so the owner is what must stop it. Without
    // one, ENXIO could hide a missing check.
    const int reader = open(peer.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    try {
        p.send(peer.name(), std::string("phone answer"));
        ADD_FAILURE() << "sent to another user's FIFO";
    } catch (const ipc::pipe_exception& e) {
        EXPECT_EQ(e.error(), EPERM);
    }
    char buffer[16];
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 0);
    close(reader);
}

TEST_F(MobileKeyPipe, SendRefusesNamesBeforeOpeningAnything) {
    scratch_name own("sender"), directory("dir");
    ipc::pipe p(own.name());
    // The directory is real, so the path for "/x" has a valid parent. A name let through would
    // give ENOENT from the open, not the EINVAL expected here.
    ASSERT_EQ(mkdir(directory.path().c_str(), 0700), 0);
    // The explicit length 3 keeps the zero byte inside the string. As a C path that name would end
    // early at /tmp/PIPE-x, which is looked for at the end of the test.
    const std::string names[] = {directory.name() + "/x", std::string("x\0y", 3), std::string(251, 's'), "",
                                 "new\nline"};
    for (const std::string& name : names) {
        try {
            p.send(name, std::string("frame"));
            ADD_FAILURE() << "sent";
        } catch (const ipc::pipe_exception& e) {
            EXPECT_EQ(e.error(), EINVAL);
            EXPECT_EQ(std::string(e.pipe_name()).find('\n'), std::string::npos) << "printable in a log line";
        }
    }
    struct stat st {};
    EXPECT_NE(lstat((directory.path() + "/x").c_str(), &st), 0);
    EXPECT_NE(lstat("/tmp/PIPE-x", &st), 0);
    rmdir(directory.path().c_str());
}

// A reply larger than the FIFO holds goes out whole to a reader that
// keeps up, however slowly; one that goes away or stops reading ends it.
TEST_F(MobileKeyPipe, WholeFramesToSlowReaders) {
    scratch_name own("sender"), peer("slow");
    ipc::pipe p(own.name());
    ASSERT_EQ(mkfifo(peer.path().c_str(), 0600), 0);
    // 200 KiB is more than a Linux FIFO holds by default (64 KiB), so the send has to wait for
    // room several times.
    const std::string frame = frame_of(181, 200 * 1024);

    const int reader = open(peer.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string got;
    std::thread slow([&] {
        char buffer[4096];
        // Counts bytes instead of waiting for end of file: a non-blocking read returns 0 before
        // the sender has opened the FIFO and -1 while it is empty, and both just mean trying
        // again. At 4096 bytes a turn this takes at least 50 reads with 2 ms pauses, so about 100
        // ms.
        while (got.size() < frame.size()) {
            const ssize_t n = read(reader, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    p.send(peer.name(), frame);
    slow.join();
    close(reader);
    EXPECT_EQ(got.size(), frame.size());
    // Compared inside EXPECT_TRUE so that a failure does not print 200 KiB of data twice.
    EXPECT_TRUE(got == frame) << "the same bytes in the same order";

    // A reader that closes mid-reply: once its FIFO is full (the reply
    // waits for room), it takes one piece and goes.
    const int quitter = open(peer.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(quitter, 0);
    // Asks for the real capacity, since the default can differ between systems. The loop below
    // relies on it being above 4096.
    const int capacity = fcntl(quitter, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 4096);
    std::thread quit([&] {
        int unread = 0;
        // Waits until less than one 4096-byte piece of room is left: with 65536 bytes of capacity,
        // until more than 61440 are unread. By then the 1 MiB frame is under way and cannot have
        // been sent whole, so closing hits the middle of it.
        while (ioctl(quitter, FIONREAD, &unread) == 0 && unread <= capacity - 4096)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        char buffer[4096];
        [[maybe_unused]] const ssize_t n = read(quitter, buffer, sizeof buffer);
        close(quitter);
    });
    try {
        p.send(peer.name(), frame_of(181, 1024 * 1024));
        ADD_FAILURE() << "sent to a reader that went away";
    } catch (const ipc::pipe_exception& e) {
        // A reader that was there and left gives EPIPE; one that was never there gives ENXIO, as
        // in the table of send failures.
        EXPECT_EQ(e.error(), EPIPE);
        EXPECT_STREQ(e.pipe_name(), peer.path().c_str());
    }
    quit.join();
}

TEST_F(MobileKeyPipe, GivesUpOnAReaderThatNeverReads) {
    scratch_name own("sender"), peer("stuck");
    ipc::pipe p(own.name());
    ASSERT_EQ(mkfifo(peer.path().c_str(), 0600), 0);
    // The reader stays open without reading, so neither ENXIO nor EPIPE can end the send; only its
    // own time limit can.
    const int reader = open(peer.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto start = clock_type::now();
    try {
        p.send(peer.name(), frame_of(181, 1024 * 1024));
        ADD_FAILURE() << "sent";
    } catch (const ipc::pipe_exception& e) {
        EXPECT_EQ(e.error(), ETIMEDOUT);
    }
    // Just a lower bound: the send must not give up early, but a busy machine may make it later.
    EXPECT_GE(elapsed_ms(start), ipc::unix_pipe::kSendWaitMilliseconds);

    // What it has not read, as the loop asks before it serves it again.
    int unread = 0;
    // The system's own count serves as the reference for unread(). The part sent before the
    // time-out is still in the FIFO, so the count is above 0.
    ASSERT_EQ(ioctl(reader, FIONREAD, &unread), 0);
    EXPECT_GT(unread, 0);
    EXPECT_EQ(p.unread(peer.name()), static_cast<size_t>(unread));
    char buffer[65536];
    // Empties the FIFO; the loop ends on 0 or -1, as the reader does not block.
    while (read(reader, buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(p.unread(peer.name()), 0u);
    close(reader);

    // Asked like a send: a name that is not usable, a FIFO without reader.
    const std::pair<std::string, int> refused[] = {{"a/b", EINVAL}, {"", EINVAL}, {peer.name(), ENXIO}};
    for (const auto& r : refused) {
        try {
            p.unread(r.first);
            ADD_FAILURE() << "unread of " << r.first;
        } catch (const ipc::pipe_exception& e) {
            EXPECT_EQ(e.error(), r.second) << r.first;
        }
    }
}

// Bytes into an endpoint's FIFO, as a requester writes them.
class writer {
public:
    // This open blocks until the FIFO has a reader, so the endpoint must be created first. It
    // returns here on the same thread because the endpoint already holds its reading end.
    explicit writer(const std::string& path) : fd_(open(path.c_str(), O_WRONLY)) {}
    ~writer() { close(fd_); }
    // A write may take only part of the bytes, so it continues from where the last one stopped.
    // Returns void because gtest's ASSERT macros need that; a failure leaves this method but not
    // the calling test.
    void write_all(const std::string& bytes) const {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

TEST_F(MobileKeyPipe, FramesComeApartByTheirLengths) {
    scratch_name n("receiver");
    ipc::pipe p(n.name());
    writer w(n.path());
    ASSERT_TRUE(w.ok());
    // Whole frames of sizes around the old 512-byte reads.
    for (size_t total : {size_t{28}, size_t{512}, size_t{1024}, size_t{1536}, size_t{70 * 1024}}) {
        const std::string frame = frame_of(183, total - 28);
        ASSERT_EQ(frame.size(), total);
        // Written from a second thread because 70 KiB does not fit a default FIFO: on one thread
        // the write would wait for a receive that has not started.
        std::thread t([&] { w.write_all(frame); });
        const auto start = clock_type::now();
        EXPECT_TRUE(p.receive() == frame) << total;
        t.join();
        // receive() must return once the declared length is in, without waiting for silence. Five
        // silences leave ample room for a slow machine.
        EXPECT_LT(elapsed_ms(start), 5 * ipc::unix_pipe::kSilenceMilliseconds)
            << total << ": no wait for more";
    }
    // Two frames in one write.
    const std::string first = frame_of(183, 10), second = frame_of(200, 500);
    // 38 and 528 bytes fit the FIFO together, so no thread is needed. The first receive must not
    // lose the start of the second frame if it reads past the end of its own.
    w.write_all(first + second);
    EXPECT_TRUE(p.receive() == first);
    EXPECT_TRUE(p.receive() == second);
}

TEST_F(MobileKeyPipe, AFrameInPiecesIsOneFrame) {
    scratch_name n("pieces");
    ipc::pipe p(n.name());
    writer w(n.path());
    const std::string frame = frame_of(181, 70 * 1024);
    std::thread t([&] {
        // The frame is 71708 bytes, so it goes out as seven pieces of 10240 and a last one of 28.
        // The 40 ms pauses must stay shorter than the endpoint's silence limit, or receive() would
        // return early with a part.
        for (size_t at = 0; at < frame.size(); at += 10 * 1024) {
            w.write_all(frame.substr(at, 10 * 1024));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    EXPECT_TRUE(p.receive() == frame);
    t.join();
}

TEST_F(MobileKeyPipe, ShortFramesEndAfterSilence) {
    scratch_name n("short");
    ipc::pipe p(n.name());
    writer w(n.path());
    const std::string whole = frame_of(181, 100);
    struct row {
        const char* why;
        std::string bytes;
    };
    // The cuts fall at different stages: within the first 16 bytes, right after the sender's
    // length, and ten bytes into 100 bytes of data. receive() hands back what came, without an
    // exception.
    const row rows[] = {
        {"10 bytes", whole.substr(0, 10)},
        {"the header only", whole.substr(0, 20)},
        {"data cut short", whole.substr(0, 28 + 10)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        w.write_all(r.bytes);
        const auto start = clock_type::now();
        EXPECT_TRUE(p.receive() == r.bytes);
        // The full silence must pass before a part is given up as a frame. The 10 ms allow for the
        // clock starting after the write and for rounding down.
        EXPECT_GE(elapsed_ms(start), ipc::unix_pipe::kSilenceMilliseconds - 10);
    }
}

// Frames that could not be served are drained as far as they declare, so
// the next frame keeps its bounds, and never read into memory.
TEST_F(MobileKeyPipe, UnservableFramesAreDrainedAndDropped) {
    quenz::test::temp_dir dir("mk_pipe_log");
    mobilekey_test::log_capture log(dir / "pipe.log");
    scratch_name n("unservable");
    ipc::pipe p(n.name());
    writer w(n.path());
    // Declares one byte more data than the limit and sends a little of it.
    std::string oversized = ipc_message(181, "peer", nullptr, 0, 0).serialize();
    oversized.replace(24, 4, std::string("\x01\x00\x00\x01", 4));  // M = 0x01000001
    oversized += std::string(5000, 'z');
    struct row {
        const char* why;
        std::string bytes;
        int pause_ms;  // before the next frame
        const char* warning;
    };
    // The first and last rows send far less than they declare, so draining can end only by
    // silence. Their pause of three silences keeps the next frame from being swallowed as part of
    // the old one. The middle row is complete, so draining must stop exactly at its end, with no
    // pause.
    const row rows[] = {
        {"over 16 MiB of data", oversized, 3 * ipc::unix_pipe::kSilenceMilliseconds,
         "with 16777217 bytes of data"},
        {"a sender of 251 bytes, the next frame right behind",
         ipc_message(181, std::string(251, 's'), "data", 4, 0).serialize(), 0, "a sender of 251 bytes"},
        {"a sender of 0xFFFFFFFF bytes", std::string(16, 'h') + "\xFF\xFF\xFF\xFF" + std::string(300, 's'),
         3 * ipc::unix_pipe::kSilenceMilliseconds, "a sender of 4294967295 bytes"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // Cleared for every row, so the counts below cover just this frame.
        log.clear();
        const std::string next = frame_of(183, 3);
        // The writer pauses between the two frames, so it needs its own thread while receive() is
        // already draining on this one.
        std::thread t([&] {
            w.write_all(r.bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(r.pause_ms));
            w.write_all(next);
        });
        EXPECT_TRUE(p.receive() == next) << "the dropped frame never comes out";
        t.join();
        // One warning for each dropped frame, however many reads it takes to drain it.
        EXPECT_EQ(log.count("[WARN]"), 1u) << log.text();
        EXPECT_EQ(log.count(r.warning), 1u) << log.text();
    }
}

TEST(PipeException, TextAndName) {
    const ipc::pipe_exception e(ENXIO, "/tmp/PIPE-x");
    EXPECT_STREQ(e.what(), strerror(ENXIO));
    EXPECT_STREQ(e.pipe_name(), "/tmp/PIPE-x");
    EXPECT_EQ(e.error(), ENXIO);
    // Seen through the standard base class, the text must be the same, so a general handler still
    // logs the system's message.
    const std::runtime_error& base = e;
    EXPECT_STREQ(base.what(), strerror(ENXIO));
}

TEST(MobileKeySystemError, BothSetsAgree) {
    for (int error : {ENOENT, EPIPE, ENXIO, 0}) {
        // errno is set again before each call that reads it, because the checks in between may
        // change it. The value 0 is included: no error must work like any other number.
        errno = error;
        EXPECT_EQ(common::system::get_last_error(), error);
        errno = error;
        EXPECT_EQ(ipc::system::get_last_error(), error);
        EXPECT_EQ(common::system::get_error_message(error), strerror(error));
        EXPECT_EQ(ipc::system::get_error_message(error), strerror(error));
        errno = error;
        EXPECT_EQ(common::system::get_last_error_message(), strerror(error));
        errno = error;
        EXPECT_EQ(ipc::system::get_last_error_message(), strerror(error));
    }
    // This wording for an unknown number is glibc's; another C library may phrase it differently.
    EXPECT_EQ(common::system::get_error_message(123456), "Unknown error 123456");
}

}  // namespace
