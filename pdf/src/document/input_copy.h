// The parsed bytes at the head of an update's output, copied unchanged.
//
// A save copies them at once: the kernel copies between files whose
// descriptors the library knows (its own file streams, a caller's output
// that named its file) with copy_file_range, which shares the blocks where
// the file system can; other streams go through a buffer in large blocks.
//
// A signature's save has the kernel copy them too, and the signing
// callback then reads the output's own bytes back (from the page cache):
// what is signed is what the file holds, whatever happens to the input
// meanwhile. Where the kernel refuses (another file system, a stream
// without a file), the save leaves the copy to the signer's reads: the
// update is written behind the room the bytes will take, and the stream
// the signing callback reads hands it the parsed bytes from the input and
// writes each block to the output as it goes. Every byte then passes
// through memory once - read, signed, written - and the output is never
// read back. What the signer did not read in order is copied when it is
// done.
#pragma once

#include <cstdint>
#include <thread>

#include "document/document.h"

namespace quenz::pdf {

// Copies [from, to) of the input to the output at the output's position.
// Throws -6 (COPY_SHORT) when the input ends before `to`; a stream's code.
void copy_input_range(input_stream* in, output_stream* out, uint64_t from, uint64_t to);

// The same by the kernel alone: false, with nothing written, when it
// cannot copy between these streams (no descriptor, or refused at the first
// call); a refusal after the first bytes has the rest copied through a
// buffer. *copied then tells where the bytes went: the output's descriptor
// and the file's range.
struct kernel_copied {
    int fd = -1;
    uint64_t at = 0, length = 0;
};
bool copy_input_by_kernel(input_stream* in, output_stream* out, uint64_t from, uint64_t to,
                          kernel_copied* copied);

class input_copy_reader {
public:
    input_copy_reader() = default;
    // Copies what is still missing (its failure is then lost: call
    // finish() to see it).
    ~input_copy_reader();
    input_copy_reader(const input_copy_reader&) = delete;
    input_copy_reader& operator=(const input_copy_reader&) = delete;

    // The save found the output ready to be written behind the document's
    // bytes: they are now owed to it.
    void start(document* doc, output_stream* out) noexcept;
    bool started() const noexcept { return doc_ != nullptr; }

    // A stream over the whole output for the signing callback (new, owned
    // by the caller; it must not outlive this reader), or nullptr.
    input_stream* new_stream() noexcept;

    // Copies what the reads left; the first failure of the copy, including
    // one met while the callback read, or 0. Nothing is owed afterwards,
    // and the writeback below has been handed to the disk.
    int finish() noexcept;

    // The kernel copied the parsed bytes (and the update was written behind
    // them): their writeback is started on a thread of its own
    // (sync_file_range), so that the disk writes them while the signer
    // reads them back and the kept fsync finds little left to do. Where the file system does the writeback's
    // own work in the caller (ext4 allocates the blocks there), it then runs beside the signer's hashing too.
    // Without a thread it is done here.
    void hand_to_disk(const kernel_copied& copied) noexcept;

private:
    static int read(void* context, uint8_t* buffer, uint32_t count, uint32_t* got);
    static int seek(void* context, uint64_t offset);
    static int tell(void* context, uint64_t* offset);
    static int length(void* context, uint64_t* length);
    static int close(void* context);
    void read_head(uint8_t* buffer, uint32_t count, uint32_t* got);
    void pass_on(const uint8_t* bytes, uint32_t count);
    int fail(int code) noexcept;

    document* doc_ = nullptr;
    output_stream* out_ = nullptr;
    uint64_t owed_ = 0;    // the document's bytes [0, owed_) belong at the head of the output
    uint64_t copied_ = 0;  // [0, copied_) are there
    uint64_t position_ = 0;
    uint8_t* window_ = nullptr;  // for reads smaller than a block
    uint64_t window_start_ = 0;
    uint32_t window_length_ = 0;
    int failure_ = 0;
    std::thread writeback_;
};

}  // namespace quenz::pdf
