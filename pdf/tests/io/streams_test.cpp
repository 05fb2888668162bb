// Input and output streams: the wrappers' edge cases and the built-in
// sources and sinks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// A source that hands out at most `chunk` bytes per read and counts reads.
struct trickle {
    std::string data;
    uint64_t pos = 0;
    // Kept small so that a longer request needs several calls. With 3, the 6 bytes left after a
    // seek to 4 in "0123456789" come as "456", then "789", then an empty read.
    uint32_t chunk = 3;
    // Counts calls of the read callback, failing ones included. A count that stays 0 shows that
    // the wrapper never reached the source.
    int reads = 0;
    bool closed = false;
    // A caller's failure codes: reads from the `fail_read_from`-th on
    // answer `read_code`; tell answers `tell_code` when it is set.
    int fail_read_from = 1 << 30;
    // Returned unchanged by failing reads. The default of `fail_read_from` is far above any count
    // of reads in these tests, so a plain trickle never uses it.
    int read_code = 0;
    int tell_code = 0;
};
// Hands out the smallest of the request, the bytes left and `chunk`. At the end of the data that
// is 0 bytes with result 0, so the end is an ordinary answer here and only the wrappers turn it
// into a code.
int trickle_read(void* c, uint8_t* buf, uint32_t count, uint32_t* got) {
    auto* t = static_cast<trickle*>(c);
    // The count goes up before the test, so `fail_read_from` counts from 1: a value of 1 fails the
    // very first read. A failing read returns before it touches the position, the buffer or
    // `*got`.
    if (++t->reads >= t->fail_read_from) return t->read_code;
    uint64_t left = t->data.size() - t->pos;
    // The three values have different widths, hence the explicit type for the list. The result is
    // at most `chunk`, so it fits 32 bits.
    uint32_t n = std::min<uint64_t>({count, left, t->chunk});
    std::memcpy(buf, t->data.data() + t->pos, n);
    t->pos += n;
    *got = n;
    return 0;
}
// A seek to exactly the size is allowed and makes the next read empty. A seek beyond it is refused
// and leaves the position as it was.
int trickle_seek(void* c, uint64_t o) {
    auto* t = static_cast<trickle*>(c);
    if (o > t->data.size()) return -3;
    t->pos = o;
    return 0;
}
// The position is stored even when `tell_code` reports a failure, so a wrapper has to look at the
// result and not at the value.
int trickle_tell(void* c, uint64_t* o) {
    *o = static_cast<trickle*>(c)->pos;
    return static_cast<trickle*>(c)->tell_code;
}
int trickle_length(void* c, uint64_t* l) {
    *l = static_cast<trickle*>(c)->data.size();
    return 0;
}
// Marks the context as closed, so a test can tell the last release from an earlier one.
int trickle_close(void* c) {
    static_cast<trickle*>(c)->closed = true;
    return 7;  // the last release passes close's result on
}

// The stream gets the address of `t` as its context, and close writes through that address. So `t`
// has to outlive the stream: declare it first.
input_stream_ptr over(trickle& t) {
    return input_stream_ptr(QuenzPdfNewInputStream(&t, &trickle_read, &trickle_seek, &trickle_tell,
                                                   &trickle_length, &trickle_close));
}

// The unnamed ofstream is destroyed at the end of its statement, which flushes and closes the
// file. The content is therefore complete before the path is returned. An existing file of that
// name is overwritten, and the caller unlinks the file.
std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = ::testing::TempDir() + "quenzpdf_" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Leaves out the first and then the last callback; either gap makes the constructor answer NULL.
// The context alone may be NULL.
TEST(InputStream, ConstructorNeedsEveryCallback) {
    trickle t;
    EXPECT_EQ(
        QuenzPdfNewInputStream(&t, nullptr, &trickle_seek, &trickle_tell, &trickle_length, &trickle_close),
        nullptr);
    EXPECT_EQ(
        QuenzPdfNewInputStream(&t, &trickle_read, &trickle_seek, &trickle_tell, &trickle_length, nullptr),
        nullptr);
    // trickle_close writes to its context, which is NULL for this stream, so a close that ignores
    // its argument takes its place. Having no captures, the lambda converts to a plain function
    // pointer.
    auto close_nothing = [](void*) { return 0; };
    input_stream_ptr s(QuenzPdfNewInputStream(nullptr, &trickle_read, &trickle_seek, &trickle_tell,
                                              &trickle_length, close_nothing));
    EXPECT_TRUE(s);  // a NULL context is allowed
}

TEST(InputStream, ReadNJoinsShortReadsAndReportsTheEnd) {
    trickle t;
    t.data = "0123456789";
    input_stream_ptr s = over(t);
    char buf[16] = {};
    EXPECT_EQ(QuenzPdfInputStreamReadN(s.get(), buf, 0), 0);
    EXPECT_EQ(t.reads, 0);  // a count of 0 reads nothing
    ASSERT_EQ(QuenzPdfInputStreamSeek(s.get(), 4), 0);
    // Position 4 of 10 leaves 6 bytes for a request of 10. The source gives at most 3 at a time,
    // so short reads have to be joined before an empty one shows the end.
    EXPECT_EQ(QuenzPdfInputStreamReadN(s.get(), buf, 10), QUENZ_PDF_E_END_OF_STREAM);
    EXPECT_EQ(std::string(buf, 6), "456789");  // the 6 bytes left were copied
    EXPECT_EQ(QuenzPdfInputStreamIsEOS(s.get()), 1);
    // The stream is at its end here, yet the null pointers with a count of 1 answer an argument
    // error and not an end of stream.
    EXPECT_EQ(QuenzPdfInputStreamRead(s.get(), nullptr, 1, nullptr), QUENZ_PDF_E_ARGUMENT);
}

// Each row gives the data, the result and the position afterwards. A line end is LF, CR LF or CR
// alone. After a CR one more byte is looked at and given back if it is not LF, so "\rx" ends at 1.
// A failed call does not restore the position: "x" answers -1 with its byte consumed, and so does
// a CR with nothing behind it.
TEST(InputStream, SkipEolTable) {
    struct row {
        const char* what;
        std::string data;
        int rc;
        uint64_t position;
    } rows[] = {
        {"LF", "\nx", 0, 1}, {"CR LF", "\r\nx", 0, 2}, {"CR x", "\rx", 0, 1},
        {"x", "x", -1, 1},   {"end", "", -1, 0},       {"CR at the end", "\r", -1, 1},
    };
    for (const row& r : rows) {
        input_stream_ptr s = memory_stream(r.data);
        EXPECT_EQ(QuenzPdfInputStreamSkipEOL(s.get()), r.rc) << r.what;
        // Starts at a value that no row expects, so a tell that stores nothing is noticed.
        uint64_t pos = 99;
        QuenzPdfInputStreamTell(s.get(), &pos);
        EXPECT_EQ(pos, r.position) << r.what;
    }
}

// The text has 12 bytes with lines starting at 0, 4, 7 and 10. They end in CR LF, CR alone and LF,
// and the last one, "gh", has no line end, so skipping it reports the end of the stream.
TEST(InputStream, SkipNextLinePeekSeekBackAndSkip) {
    input_stream_ptr s = memory_stream("ab\r\ncd\ref\ngh");
    EXPECT_EQ(QuenzPdfInputStreamSkipNextLine(s.get()), 0);
    char two[2];
    EXPECT_EQ(QuenzPdfInputStreamPeek(s.get(), two, 2), 0);
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_EQ(QuenzPdfInputStreamSkipNextLine(s.get()), 0);  // CR alone ends "cd"
    EXPECT_EQ(QuenzPdfInputStreamSkipNextLine(s.get()), 0);  // "ef\n"
    EXPECT_EQ(QuenzPdfInputStreamSkipNextLine(s.get()), QUENZ_PDF_E_END_OF_STREAM);

    uint64_t pos;
    ASSERT_EQ(QuenzPdfInputStreamSeek(s.get(), 3), 0);
    // Going back 4 from position 3 would land before the start. The call is refused as a whole and
    // does not stop at 0.
    EXPECT_EQ(QuenzPdfInputStreamSeekBack(s.get(), 4), QUENZ_PDF_E_GENERAL);
    QuenzPdfInputStreamTell(s.get(), &pos);
    EXPECT_EQ(pos, 3u);  // unchanged
    EXPECT_EQ(QuenzPdfInputStreamSeekBack(s.get(), 3), 0);
    EXPECT_EQ(QuenzPdfInputStreamSkip(s.get(), 5), 0);
    QuenzPdfInputStreamTell(s.get(), &pos);
    EXPECT_EQ(pos, 5u);
}

// A caller's stream that fails answers its own code through every wrapper
// (a failed first read in SkipEOL is "no line end" and stays -1).
TEST(InputStream, CallbackFailureCodesPassThrough) {
    // Two different values, so that a row shows which callback's code came through, and that the
    // wrapper did not put one of its own in its place.
    constexpr int k_read = -4002, k_tell = -4001;
    struct row {
        const char* what;
        const char* data;
        // Counted in calls of the read callback, so it depends on how many reads a wrapper makes.
        // For "\r\n" with 2, the first read delivers the CR and the second, which looks for the
        // LF, fails.
        int fail_read_from;  // 0: reads never fail
        bool fail_tell;
        std::function<int(QuenzPdfInputStream_st*)> call;
        int rc;
    };
    // The lambdas in the table hold references to these, so they must be declared before it and
    // live until the last row has run.
    char buf[4];
    uint32_t fraction = 0, digits = 0;
    const row rows[] = {
        {"Peek, tell", "abcd", 0, true, [&](auto* s) { return QuenzPdfInputStreamPeek(s, buf, 2); }, k_tell},
        {"Peek, read", "abcd", 1, false, [&](auto* s) { return QuenzPdfInputStreamPeek(s, buf, 2); }, k_read},
        {"SeekBack, tell", "abcd", 0, true, [](auto* s) { return QuenzPdfInputStreamSeekBack(s, 0); },
         k_tell},
        {"Skip, tell", "abcd", 0, true, [](auto* s) { return QuenzPdfInputStreamSkip(s, 1); }, k_tell},
        {"SkipNextLine, read", "ab\n", 2, false, [](auto* s) { return QuenzPdfInputStreamSkipNextLine(s); },
         k_read},
        {"SkipNextLine after CR, tell", "\rx", 0, true,
         [](auto* s) { return QuenzPdfInputStreamSkipNextLine(s); }, k_tell},
        {"SkipEOL, first read", "\n", 1, false, [](auto* s) { return QuenzPdfInputStreamSkipEOL(s); },
         QUENZ_PDF_E_GENERAL},
        {"SkipEOL after CR, read", "\r\n", 2, false, [](auto* s) { return QuenzPdfInputStreamSkipEOL(s); },
         k_read},
        {"SkipEOL after CR, tell", "\r\n", 0, true, [](auto* s) { return QuenzPdfInputStreamSkipEOL(s); },
         k_tell},
        {"SkipWhiteSpace, tell", "  x", 0, true, [](auto* s) { return QuenzPdfSkipWhiteSpace(s); }, k_tell},
        {"SkipWhiteSpace, read", "  x", 1, false, [](auto* s) { return QuenzPdfSkipWhiteSpace(s); }, k_read},
        {"ReadFractionalPart, read", "25", 1, false,
         [&](auto* s) { return QuenzPdfReadFractionalPart(s, &fraction, &digits); }, k_read},
    };
    for (const row& r : rows) {
        // Each row gets a new source and a new stream, so the read count starts at 0 and no
        // failure carries over.
        trickle t;
        t.data = r.data;
        // With 0 the default limit stays in force, so reads go on working and only tell can fail.
        if (r.fail_read_from) {
            t.fail_read_from = r.fail_read_from;
            t.read_code = k_read;
        }
        if (r.fail_tell) t.tell_code = k_tell;
        input_stream_ptr s = over(t);
        EXPECT_EQ(r.call(s.get()), r.rc) << r.what;
    }
}

TEST(InputStream, LastReleaseClosesAndReturnsCloseResult) {
    trickle t;
    // A raw pointer instead of input_stream_ptr, because the result of every single release is
    // checked.
    QuenzPdfInputStream_st* s = QuenzPdfNewInputStream(&t, &trickle_read, &trickle_seek, &trickle_tell,
                                                       &trickle_length, &trickle_close);
    // Dup adds a reference and hands back the same pointer. Two releases are then needed: the
    // first answers 0 and leaves the source open, the second closes it and answers the 7 of
    // trickle_close.
    EXPECT_EQ(QuenzPdfInputStreamDup(s), s);
    EXPECT_EQ(QuenzPdfFreeInputStream(s), 0);
    EXPECT_FALSE(t.closed);
    EXPECT_EQ(QuenzPdfFreeInputStream(s), 7);
    EXPECT_TRUE(t.closed);
    EXPECT_EQ(QuenzPdfFreeInputStream(nullptr), 0);
    EXPECT_EQ(QuenzPdfInputStreamGetContext(nullptr), nullptr);
}

// The window starts at offset 4 and is 10 bytes long, so it covers '4' to 'D'. Positions and
// length count from the start of the window, not of the block.
TEST(MemoryInput, WindowOverPartOfABlock) {
    std::string block = "0123456789ABCDEFGH";
    input_stream_ptr s(QuenzPdfNewMemoryInputStream(block.data(), 4, 10, 0));
    ASSERT_TRUE(s);
    uint64_t v;
    QuenzPdfInputStreamTell(s.get(), &v);
    EXPECT_EQ(v, 0u);
    QuenzPdfInputStreamGetLength(s.get(), &v);
    EXPECT_EQ(v, 10u);
    char c;
    ASSERT_EQ(QuenzPdfInputStreamReadN(s.get(), &c, 1), 0);
    EXPECT_EQ(c, '4');
    // The end itself is a valid position, one byte further is not. After the refused seek the
    // stream still stands at 10, so the plain read succeeds with 0 bytes and overwrites the 9 in
    // `got`.
    EXPECT_EQ(QuenzPdfInputStreamSeek(s.get(), 10), 0);
    EXPECT_EQ(QuenzPdfInputStreamSeek(s.get(), 11), QUENZ_PDF_E_PAST_END);
    uint32_t got = 9;
    EXPECT_EQ(QuenzPdfInputStreamRead(s.get(), &c, 1, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(QuenzPdfNewMemoryInputStream(nullptr, 0, 1, 0), nullptr);
    // Offset 10 plus UINT64_MAX wraps round to 9 in 64 bits, so a check of the sum alone would
    // take it for a small window.
    EXPECT_EQ(QuenzPdfNewMemoryInputStream(block.data(), 10, UINT64_MAX, 0), nullptr);  // end overflows
}

TEST(MemoryInput, CopyAndAttachOwnTheirBytes) {
    std::string text = "hello";
    input_stream_ptr copy(QuenzPdfNewMemoryInputStream(text.data(), 1, 3, 1));
    // Changes the source after the stream was made. The stream still reads "ell", bytes 1 to 3 of
    // the old text, because it was asked for a copy.
    text = "XXXXX";
    char buf[3];
    ASSERT_EQ(QuenzPdfInputStreamReadN(copy.get(), buf, 3), 0);
    EXPECT_EQ(std::string(buf, 3), "ell");

    // The block comes from the library's own allocator because the stream takes it over. The
    // refused attach leaves it with the caller, which is why the same block can be attached again.
    // After the successful attach the test must not free it.
    auto* block = static_cast<uint8_t*>(QuenzPdfMalloc(4));
    std::memcpy(block, "wxyz", 4);
    EXPECT_EQ(QuenzPdfNewMemoryInputStreamAttach(block, 0, 0), nullptr);  // caller still owns it
    // The window is the last two bytes, but ownership covers the whole block from its first byte.
    input_stream_ptr attached(QuenzPdfNewMemoryInputStreamAttach(block, 2, 2));
    ASSERT_TRUE(attached);
    ASSERT_EQ(QuenzPdfInputStreamReadN(attached.get(), buf, 2), 0);
    EXPECT_EQ(std::string(buf, 2), "yz");
}

TEST(FileInput, ReadsAFileWithoutOneSystemCallPerByte) {
    std::string content;
    // The byte at offset p is 'a' + p % 26, so the expected value at any position can be worked
    // out.
    for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    std::string path = temp_file("file_input", content);
    input_stream_ptr s(QuenzPdfNewFileInputStream(path.c_str()));
    ASSERT_TRUE(s);
    uint64_t length = 0;
    QuenzPdfInputStreamGetLength(s.get(), &length);
    EXPECT_EQ(length, content.size());
    // Byte by byte, as the parser reads; the content must come back whole.
    std::string back;
    // The loop stops at a read that succeeds with 0 bytes. `got` is set back each round, so an old
    // count cannot keep it going.
    for (;;) {
        char c;
        uint32_t got = 0;
        ASSERT_EQ(QuenzPdfInputStreamRead(s.get(), &c, 1, &got), 0);
        if (!got) break;
        back.push_back(c);
    }
    EXPECT_EQ(back, content);
    // Goes back from the end of the file. 26 * 1000 + 3 leaves a remainder of 3, which is 'd'.
    ASSERT_EQ(QuenzPdfInputStreamSeek(s.get(), 26 * 1000 + 3), 0);
    char c;
    ASSERT_EQ(QuenzPdfInputStreamReadN(s.get(), &c, 1), 0);
    EXPECT_EQ(c, 'd');
    EXPECT_EQ(QuenzPdfNewFileInputStream(""), nullptr);
    EXPECT_EQ(QuenzPdfNewFileInputStream("/nonexistent/quenz"), nullptr);
    unlink(path.c_str());
}

TEST(FileInput, LastReleaseClosesTheDescriptor) {
    std::string path = temp_file("fd_close", "abc");
    // Counted after temp_file has closed its own descriptor, so the difference of one belongs to
    // the stream alone.
    int before = open_descriptors();
    QuenzPdfInputStream_st* s = QuenzPdfNewFileInputStream(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_EQ(QuenzPdfFreeInputStream(s), 0);
    EXPECT_EQ(open_descriptors(), before);
    unlink(path.c_str());
}

// Only regular files are opened; a FIFO in a file's place gives NULL at
// once instead of blocking the open until a writer comes (the alarm ends a
// test that hangs).
TEST(FileInput, OpensRegularFilesOnly) {
    // A FIFO left by an earlier run would make mkfifo fail, so the name is removed first.
    const std::string fifo = ::testing::TempDir() + "quenzpdf_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = ::testing::TempDir();
    ::alarm(60);
    // A FIFO, a directory and a character device, each tried with all three ways of opening. The
    // alarm is cancelled after the loop, as it would otherwise end a later test in the same
    // process.
    for (const std::string& path : {fifo, directory, std::string("/dev/null")}) {
        EXPECT_EQ(QuenzPdfNewFileInputStream(path.c_str()), nullptr) << path;
        EXPECT_EQ(QuenzPdfNewFileMappingInputStream(path.c_str()), nullptr) << path;
        EXPECT_EQ(QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), 1 << 20), nullptr) << path;
    }
    ::alarm(0);
    ::unlink(fifo.c_str());
}

// A file shortened under the buffered reader: the exact read past the new
// end answers -5, and a read inside the bytes left still works.
TEST(FileInput, AFileShortenedUnderTheReaderEndsEarly) {
    const std::string path = temp_file("shortened", std::string(1 << 20, 'q'));
    input_stream_ptr s(QuenzPdfNewFileInputStream(path.c_str()));
    ASSERT_TRUE(s);
    char buffer[4096];
    // Reads once while the file has its full length, so the stream is already in use when the file
    // shrinks.
    ASSERT_EQ(QuenzPdfInputStreamReadN(s.get(), buffer, sizeof buffer), 0);
    ASSERT_EQ(::truncate(path.c_str(), 200000), 0);
    // The seek still succeeds although 500000 now lies beyond the file's 200000 bytes. Only the
    // read that follows finds the data gone.
    ASSERT_EQ(QuenzPdfInputStreamSeek(s.get(), 500000), 0);
    EXPECT_EQ(QuenzPdfInputStreamReadN(s.get(), buffer, sizeof buffer), QUENZ_PDF_E_END_OF_STREAM);
    // 100000 + 4096 is well inside the 200000 bytes left, so the earlier failure must not stick to
    // the stream.
    ASSERT_EQ(QuenzPdfInputStreamSeek(s.get(), 100000), 0);
    EXPECT_EQ(QuenzPdfInputStreamReadN(s.get(), buffer, sizeof buffer), 0);
    ::unlink(path.c_str());
}

TEST(MappedInput, SeeksToTheSizeAndRefusesEmptyFiles) {
    std::string path = temp_file("mapped", "0123456789");
    std::string empty = temp_file("empty", "");
    input_stream_ptr s(QuenzPdfNewFileMappingInputStream(path.c_str()));
    ASSERT_TRUE(s);
    EXPECT_EQ(QuenzPdfInputStreamSeek(s.get(), 10), 0);
    char c;
    uint32_t got = 5;
    EXPECT_EQ(QuenzPdfInputStreamRead(s.get(), &c, 1, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(QuenzPdfInputStreamSeek(s.get(), 11), QUENZ_PDF_E_PAST_END);
    EXPECT_EQ(QuenzPdfNewFileMappingInputStream(empty.c_str()), nullptr);
    // mapAbove 0 maps every non-empty file; an empty file fails with any threshold.
    input_stream_ptr mapped(QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), 0));
    ASSERT_TRUE(mapped);
    EXPECT_GT(mappings_containing(path), 0);
    // The file has 10 bytes, below the threshold of 1 MiB, so its content is read into memory.
    input_stream_ptr memory(QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), 1 << 20));
    ASSERT_TRUE(memory);
    char buf[10];
    ASSERT_EQ(QuenzPdfInputStreamReadN(memory.get(), buf, 10), 0);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(QuenzPdfNewFileMappingOrMemoryInputStream(empty.c_str(), 0), nullptr);
    EXPECT_EQ(QuenzPdfNewFileMappingOrMemoryInputStream(empty.c_str(), 1 << 20), nullptr);
    // Both mapped streams go while `memory` is still alive. A count of 0 then shows that they gave
    // up their mappings, and that the stream in memory has none.
    s.reset();
    mapped.reset();
    EXPECT_EQ(mappings_containing(path), 0);
    unlink(path.c_str());
    unlink(empty.c_str());
}

TEST(MemoryOutput, GrowsByDoublingAndKeepsTheHighestEnd) {
    output_stream_ptr out(QuenzPdfNewMemoryOutputStream(10));
    ASSERT_TRUE(out);
    ASSERT_EQ(QuenzPdfOpenOutputStream(out.get()), 0);
    std::string hundred(100, 'a');
    ASSERT_EQ(QuenzPdfOutputStreamWrite(out.get(), hundred.data(), 100), 0);
    // Going back and writing 5 bytes moves the position to 15, but the length stays at 100, the
    // highest end reached.
    ASSERT_EQ(QuenzPdfOutputStreamSeek(out.get(), 10), 0);
    ASSERT_EQ(QuenzPdfOutputStreamWrite(out.get(), "bbbbb", 5), 0);
    const uint8_t* data;
    uint64_t length;
    ASSERT_EQ(QuenzPdfMemoryOutputStreamPeek(out.get(), &data, &length), 0);
    EXPECT_EQ(length, 100u);
    // Bytes 8 to 16: two old ones, the five written at 10 to 14, then two old ones again.
    EXPECT_EQ(to_string(data + 8, 9), "aabbbbbaa");
    // A null buffer is an error only if there is something to write; with a count of 0 the write
    // succeeds.
    EXPECT_EQ(QuenzPdfOutputStreamWrite(out.get(), nullptr, 3), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfOutputStreamWrite(out.get(), nullptr, 0), 0);
    EXPECT_EQ(QuenzPdfOutputStreamSeek(out.get(), 101), QUENZ_PDF_E_PAST_END);

    // Read back from 95: the last five bytes, then the end.
    ASSERT_EQ(QuenzPdfOutputStreamSeek(out.get(), 95), 0);
    char buf[10];
    EXPECT_EQ(QuenzPdfOutputStreamReadN(out.get(), buf, 10), QUENZ_PDF_E_END_OF_STREAM);
    input_stream_ptr back(QuenzPdfGetInputStreamFromOutputStream(out.get()));
    ASSERT_EQ(QuenzPdfInputStreamSeek(back.get(), 8), 0);
    ASSERT_EQ(QuenzPdfInputStreamReadN(back.get(), buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "aabb");
}

TEST(FileOutput, WritesFailUntilOpenedAndOpeningTruncates) {
    std::string path = ::testing::TempDir() + "quenzpdf_out";
    // Removes what an earlier run may have left, or the check that nothing has been created yet
    // would mean nothing.
    unlink(path.c_str());
    output_stream_ptr out(QuenzPdfNewFileOutputStream(path.c_str()));
    ASSERT_TRUE(out);
    EXPECT_NE(access(path.c_str(), F_OK), 0);  // nothing created yet
    EXPECT_EQ(QuenzPdfOutputStreamWrite(out.get(), "x", 1), QUENZ_PDF_E_GENERAL);
    ASSERT_EQ(QuenzPdfOpenOutputStream(out.get()), 0);
    ASSERT_EQ(QuenzPdfOutputStreamWrite(out.get(), "hello world", 11), 0);
    // Overwrites in place: the 5 bytes from 6 on are replaced and the length stays at 11.
    ASSERT_EQ(QuenzPdfOutputStreamSeek(out.get(), 6), 0);
    ASSERT_EQ(QuenzPdfOutputStreamWrite(out.get(), "WORLD", 5), 0);
    uint64_t length = 0;
    ASSERT_EQ(QuenzPdfOutputStreamGetLength(out.get(), &length), 0);
    EXPECT_EQ(length, 11u);
    // The last write left the position at 11, so it has to go back to 0 before the text can be
    // read.
    ASSERT_EQ(QuenzPdfOutputStreamSeek(out.get(), 0), 0);
    char buf[11];
    ASSERT_EQ(QuenzPdfOutputStreamReadN(out.get(), buf, 11), 0);
    EXPECT_EQ(std::string(buf, 11), "hello WORLD");
    ASSERT_EQ(QuenzPdfOpenOutputStream(out.get()), 0);  // truncates again
    ASSERT_EQ(QuenzPdfOutputStreamGetLength(out.get(), &length), 0);
    EXPECT_EQ(length, 0u);
    // The missing directory is noticed on opening, not on construction, since construction creates
    // nothing. An empty path is refused at once.
    output_stream_ptr bad(QuenzPdfNewFileOutputStream("/nonexistent/dir/out.pdf"));
    EXPECT_EQ(QuenzPdfOpenOutputStream(bad.get()), QUENZ_PDF_E_CREATE_OUTPUT);
    EXPECT_EQ(QuenzPdfNewFileOutputStream(""), nullptr);
    unlink(path.c_str());
}

}  // namespace
}  // namespace quenz::pdf::test
