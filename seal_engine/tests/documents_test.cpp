// Documents as file or memory records, and the two record steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "io/io_record.h"
#include "io/memory_io.h"
#include "test_support.h"

namespace {

using namespace quenz::app::seal;

// Reads that end exactly at the last byte succeed, those that run past it copy nothing, and a
// small buffer shortens the copy.
TEST(MemoryIo, BufferReads) {
    // The array holds 15 bytes with its terminating zero; the document is given 14.
    const char bytes[] = "0123456789ABCD";  // 14 bytes
    memory_io doc(bytes, 14);
    EXPECT_EQ(doc.get_type(), basic_io::type_memory);
    EXPECT_EQ(doc.get_size(), 14u);
    char out[16];
    // The filler makes a copy by a refused read visible.
    std::memset(out, '.', sizeof out);
    EXPECT_EQ(doc.read(out, sizeof out, 5, 10), 0u) << "offset 10 + length 5 runs past 14 bytes";
    EXPECT_EQ(out[0], '.') << "nothing copied";
    // 9 + 5 is exactly 14, the last range that fits.
    EXPECT_EQ(doc.read(out, sizeof out, 5, 9), 5u);
    EXPECT_EQ(std::string(out, 5), "9ABCD");
    EXPECT_EQ(doc.read(out, 4, 10, 0), 4u) << "never more than the buffer";
    EXPECT_EQ(std::string(out, 4), "0123");
    // ~0UL + 1 wraps to 0, which would pass a check that simply compares the sum with the size.
    EXPECT_EQ(doc.read(out, sizeof out, 1, ~0UL), 0u) << "an offset that would overflow";
    EXPECT_EQ(doc.read(out, sizeof out, ~0UL, 1), 0u) << "a length that would overflow";
    EXPECT_EQ(doc.read(nullptr, 0, 14, 0), 0u);
    EXPECT_EQ(doc.read(
                  14, 0, [](void*, const unsigned char*, unsigned long) {}, nullptr),
              0u)
        << "memory documents are not read in chunks";
    EXPECT_EQ(doc.write("x", 1, 0), 0u);
}

TEST(MemoryIo, KeepsThePointerGivenAtSetTime) {
    const char first[] = "first document";
    const char second[] = "other document";
    QUENZ_APP_SEAL_IO_st record{1, 14, first};
    auto doc = _from_io_handle(&record);
    record.data = second;  // the caller reuses its record
    // If the document looked at the record again, a read of 14 bytes would run past 3 and return
    // 0.
    record.size = 3;
    char out[14];
    ASSERT_EQ(doc->read(out, sizeof out, 14, 0), 14u);
    EXPECT_EQ(std::string(out, 14), "first document");
}

TEST(FileIo, PathsAndReads) {
    quenz::test::temp_dir dir;
    const std::string path = dir.path() + "/doc.pdf";
    quenz::test::write_file(path, "%PDF-1.7 hello");
    // The explicit length of 8 is needed: built from the literal alone, the string would end at
    // its leading zero byte and be empty.
    const std::string with_nul = path + std::string("\0ignored", 8);
    file_io doc(with_nul.data(), with_nul.size());
    EXPECT_EQ(doc.get_type(), basic_io::type_file);
    EXPECT_EQ(doc.get_path_text(), path) << "a zero byte ends the path";
    EXPECT_EQ(doc.get_path().to_string(), path);
    char out[8];
    // "hello" starts at offset 9 of the file's 14 bytes.
    EXPECT_EQ(doc.read(out, sizeof out, 5, 9), 5u);
    EXPECT_EQ(std::string(out, 5), "hello");
    // The length of 100 passes the end of the file, yet the buffer is filled. A memory document
    // refuses such a range.
    EXPECT_EQ(doc.read(out, 4, 100, 0), 4u);
    std::string chunks;
    // A lambda without captures converts to a plain function pointer, so the target string travels
    // through the context argument. Asking for 100 bytes delivers the 14 there are.
    EXPECT_EQ(doc.read(
                  100, 0,
                  [](void* context, const unsigned char* chunk, unsigned long length) {
                      static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(chunk),
                                                                 length);
                  },
                  &chunks),
              14u);
    EXPECT_EQ(chunks, "%PDF-1.7 hello");
    file_io missing(dir.path() + "/missing.pdf");
    EXPECT_EQ(missing.read(out, sizeof out, 5, 0), 0u);
    // A NULL path gives an empty one, and the length of 5 is not used to read from it.
    file_io none(nullptr, 5);
    EXPECT_EQ(none.get_path_text(), "");
    // A backslash is part of a Linux file name, not a separator.
    file_io backslash(std::string("dir/a\\b.pdf"));
    EXPECT_EQ(backslash.get_path_text(), "dir/a\\b.pdf");
}

TEST(IoRecord, Checks) {
    const std::string p511(511, 'p'), p512(512, 'p');
    QUENZ_APP_SEAL_IO_st ok{0, p511.size(), p511.data()};
    QUENZ_APP_SEAL_IO_st too_long{0, p512.size(), p512.data()};
    QUENZ_APP_SEAL_IO_st memory_long{1, p512.size(), p512.data()};
    QUENZ_APP_SEAL_IO_st empty{0, 0, p511.data()};
    // Refused by the check for its missing data, but still converted below: _from_io_handle picks
    // the kind by type alone, so callers have to check the record first.
    QUENZ_APP_SEAL_IO_st null_data{3, 10, nullptr};
    EXPECT_EQ(_is_valid_io_handle(&ok), 1);
    EXPECT_EQ(_is_valid_io_handle(&too_long), -2);
    EXPECT_EQ(_is_valid_io_handle(&memory_long), 1) << "a memory record may have any size";
    EXPECT_EQ(_is_valid_io_handle(&empty), -2);
    EXPECT_EQ(_is_valid_io_handle(&null_data), -2);
    EXPECT_EQ(_from_io_handle(&ok)->get_type(), basic_io::type_file);
    EXPECT_EQ(_from_io_handle(&null_data)->get_type(), basic_io::type_memory) << "any type but 0 is memory";
}

}  // namespace
