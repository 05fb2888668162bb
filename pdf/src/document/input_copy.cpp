#include "document/input_copy.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/allocator.h"
#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "io/input_stream.h"
#include "io/streams.h"

namespace quenz::pdf {
namespace {

// Through a buffer, in blocks; the buffer is sized to what is copied, so a
// small document does not pay for a large one.
void copy_in_blocks(input_stream* in, output_stream* out, uint64_t from, uint64_t to) {
    if (from >= to) return;
    check(stream_seek(in, from));
    const uint64_t block_size = to - from < limits::signed_copy_block ? to - from : limits::signed_copy_block;
    lib_unique<uint8_t> block(static_cast<uint8_t*>(lib_malloc(block_size)));
    if (!block) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    for (uint64_t done = from; done < to;) {
        const uint64_t want = to - done < block_size ? to - done : block_size;
        uint32_t got = 0;
        check(stream_read(in, block.get(), static_cast<uint32_t>(want), &got));
        if (got == 0 || got > want) throw pdf_error(QUENZ_PDF_E_COPY_SHORT);
        check(out->write(out->context, block.get(), got));
        done += got;
    }
}

// What the kernel copied of [from, to) from the output's position on; the
// output's position is then behind it. Throws COPY_SHORT when the input
// ends first.
uint64_t kernel_copy(int in_fd, int out_fd, uint64_t from, uint64_t to) {
    loff_t at = static_cast<loff_t>(from);
    while (static_cast<uint64_t>(at) < to) {
        const uint64_t left = to - static_cast<uint64_t>(at);
        const ssize_t n =
            ::copy_file_range(in_fd, &at, out_fd, nullptr,
                              left < (size_t{1} << 30) ? static_cast<size_t>(left) : size_t{1} << 30, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) throw pdf_error(QUENZ_PDF_E_COPY_SHORT);
        if (n < 0) break;
    }
    return static_cast<uint64_t>(at) - from;
}

}  // namespace

void copy_input_range(input_stream* in, output_stream* out, uint64_t from, uint64_t to) {
    const int in_fd = file_stream_descriptor(in);
    const int out_fd = file_stream_descriptor(out);
    // The kernel copies within the page cache (or shares the blocks); a
    // file system or kernel that cannot leaves the rest to the buffer.
    if (in_fd >= 0 && out_fd >= 0) from += kernel_copy(in_fd, out_fd, from, to);
    copy_in_blocks(in, out, from, to);
}

bool copy_input_by_kernel(input_stream* in, output_stream* out, uint64_t from, uint64_t to,
                          kernel_copied* copied) {
    const int in_fd = file_stream_descriptor(in);
    const int out_fd = file_stream_descriptor(out);
    if (in_fd < 0 || out_fd < 0) return false;
    *copied = kernel_copied{};
    if (from >= to) return true;
    const off_t start = ::lseek(out_fd, 0, SEEK_CUR);
    if (start < 0) return false;
    const uint64_t by_kernel = kernel_copy(in_fd, out_fd, from, to);
    if (by_kernel == 0) return false;
    copy_in_blocks(in, out, from + by_kernel, to);
    *copied = {out_fd, static_cast<uint64_t>(start), to - from};
    return true;
}

input_copy_reader::~input_copy_reader() {
    finish();
    lib_free(window_);
}

namespace {

// Only a hint: where it is refused the fsync writes the bytes all the same.
void write_back(const kernel_copied& copied) noexcept {
    (void)::sync_file_range(copied.fd, static_cast<off_t>(copied.at), static_cast<off_t>(copied.length),
                            SYNC_FILE_RANGE_WRITE);
}

}  // namespace

void input_copy_reader::hand_to_disk(const kernel_copied& copied) noexcept {
    if (copied.fd < 0 || copied.length == 0) return;
    if (writeback_.joinable()) writeback_.join();
    try {
        writeback_ = std::thread([copied] { write_back(copied); });
    } catch (...) {
        write_back(copied);
    }
}

void input_copy_reader::start(document* doc, output_stream* out) noexcept {
    doc_ = doc;
    out_ = out;
    owed_ = doc->update.document_length();
    copied_ = 0;
}

input_stream* input_copy_reader::new_stream() noexcept {
    position_ = 0;
    return new_input_stream(this, &read, &seek, &tell, &length, &close);
}

int input_copy_reader::fail(int code) noexcept {
    if (failure_ == 0) failure_ = code;
    return code;
}

// The document's bytes go on to the output at the end of what was copied.
void input_copy_reader::pass_on(const uint8_t* bytes, uint32_t count) {
    int rc = out_->seek(out_->context, copied_);
    if (rc == 0) rc = out_->write(out_->context, bytes, count);
    if (rc < 0) throw pdf_error(fail(rc));
    copied_ += count;
}

// A read of the document's bytes: where the copy stands, a large read goes
// from the input straight into the caller's buffer and on to the output;
// a small one fills a block that the next reads are served from.
void input_copy_reader::read_head(uint8_t* buffer, uint32_t count, uint32_t* got) {
    const uint64_t left = owed_ - position_;
    uint32_t n = at_most(left, count);
    input_stream* in = doc_->source.input();
    if (position_ >= window_start_ && position_ < window_start_ + window_length_) {
        const uint64_t available = window_start_ + window_length_ - position_;
        if (n > available) n = static_cast<uint32_t>(available);
        std::memcpy(buffer, window_ + (position_ - window_start_), n);
        *got = n;
        return;
    }
    check(stream_seek(in, position_));
    if (position_ != copied_ || n >= limits::file_read_ahead) {
        check(stream_read_n(in, buffer, n));
        if (position_ == copied_) pass_on(buffer, n);
        *got = n;
        return;
    }
    if (!window_) {
        window_ = static_cast<uint8_t*>(lib_malloc(limits::signed_copy_block));
        if (!window_) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    }
    const uint64_t fill =
        owed_ - position_ < limits::signed_copy_block ? owed_ - position_ : limits::signed_copy_block;
    window_length_ = 0;
    check(stream_read_n(in, window_, static_cast<uint32_t>(fill)));
    pass_on(window_, static_cast<uint32_t>(fill));
    window_start_ = position_;
    window_length_ = static_cast<uint32_t>(fill);
    std::memcpy(buffer, window_, n);
    *got = n;
}

// The read callback of an input stream: it answers a code, the output's
// own passed on as it is.
int input_copy_reader::read(void* context, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* self = static_cast<input_copy_reader*>(context);
    *got = 0;
    if (self->failure_ < 0) return self->failure_;
    if (count == 0) return QUENZ_PDF_OK;
    int rc;
    if (self->position_ < self->owed_) {
        // The signing callback reads through this: it takes a code.
        rc = code_of([&] {
            self->read_head(buffer, count, got);
            return QUENZ_PDF_OK;
        });
    } else {
        output_stream* out = self->out_;
        rc = out->seek(out->context, self->position_);
        if (rc == 0) rc = out->read(out->context, buffer, count, got);
        if (rc == 0 && *got > count) rc = QUENZ_PDF_E_GENERAL;
    }
    if (rc < 0) return rc;
    self->position_ += *got;
    return QUENZ_PDF_OK;
}

int input_copy_reader::seek(void* context, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return QUENZ_PDF_E_GENERAL;
    static_cast<input_copy_reader*>(context)->position_ = offset;
    return QUENZ_PDF_OK;
}

int input_copy_reader::tell(void* context, uint64_t* offset) {
    *offset = static_cast<input_copy_reader*>(context)->position_;
    return QUENZ_PDF_OK;
}

// The output's length: the update stands behind the room of the copy.
int input_copy_reader::length(void* context, uint64_t* length) {
    output_stream* out = static_cast<input_copy_reader*>(context)->out_;
    return out->length(out->context, length);
}

int input_copy_reader::close(void*) {
    return QUENZ_PDF_OK;
}

int input_copy_reader::finish() noexcept {
    if (writeback_.joinable()) writeback_.join();
    if (!doc_) return QUENZ_PDF_OK;
    if (failure_ == 0 && copied_ < owed_) {
        int rc = out_->seek(out_->context, copied_);
        if (rc == 0) {
            rc = code_of([&] {
                copy_input_range(doc_->source.input(), out_, copied_, owed_);
                return QUENZ_PDF_OK;
            });
        }
        if (rc < 0) fail(rc);
    }
    copied_ = owed_;
    doc_ = nullptr;
    return failure_;
}

}  // namespace quenz::pdf
