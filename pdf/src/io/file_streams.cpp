// Streams over files: a buffered file source, a read-only mapping, a whole
// file read into memory, and a file sink.
#include "io/file_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/allocator.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "io/input_stream.h"
#include "io/memory_streams.h"
#include "io/output_stream.h"
#include "io/streams.h"

using namespace quenz::pdf;

namespace {

// ---- buffered file input ----------------------------------------------------
// The parser reads byte by byte through the callbacks; the read-ahead buffer
// keeps that from becoming one system call per byte.
struct file_input {
    // Stays -1 until open_read_only succeeds, which is how file_input_close tells a half-built
    // record from an open one.
    int fd = -1;
    char* path = nullptr;
    // Holds the file's bytes from window_start up to, but not including, window_start +
    // window_length. The block itself has limits::file_read_ahead bytes, however few of them are
    // filled.
    uint8_t* window = nullptr;
    uint64_t window_start = 0;
    uint32_t window_length = 0;
    // Where the next read starts. It is kept here because pread leaves the descriptor's own offset
    // alone; a seek changes only this, so going back inside the window costs no system call.
    uint64_t position = 0;
};

// Repeats a call that a signal interrupted, but not a short one: the result can be less than
// count, 0 at the end of the file, or negative on failure.
ssize_t pread_full_once(int fd, uint8_t* buffer, size_t count, uint64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Copies from the window when the position lies in it, and refills the window first when it does
// not. It can give fewer bytes than asked before the end of the file, so a caller that needs them
// all must loop as callback_read_n does. For a nonzero count, success with *got at 0 means the
// end.
int file_input_read(void* ctx, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* f = static_cast<file_input*>(ctx);
    *got = 0;
    if (count == 0) return QUENZ_PDF_OK;
    // The offset is cast to the signed off_t for pread, where a larger value would not fit.
    if (f->position > static_cast<uint64_t>(INT64_MAX)) return QUENZ_PDF_E_GENERAL;
    uint64_t window_end = f->window_start + f->window_length;
    // With window_start 4096 and window_length 100, positions 4096 to 4195 are hits, while 4095
    // and 4196 are misses. A new record has length 0, so its first read is a miss.
    if (f->position < f->window_start || f->position >= window_end) {
        // A request as large as the window gains nothing from a second copy, so it goes straight
        // into the caller's buffer. The window keeps its old range and contents, which still match
        // each other.
        if (count >= limits::file_read_ahead) {
            ssize_t n = pread_full_once(f->fd, buffer, count, f->position);
            if (n < 0) return QUENZ_PDF_E_GENERAL;
            *got = static_cast<uint32_t>(n);
            f->position += static_cast<uint64_t>(n);
            return QUENZ_PDF_OK;
        }
        ssize_t n = pread_full_once(f->fd, f->window, limits::file_read_ahead, f->position);
        if (n < 0) return QUENZ_PDF_E_GENERAL;
        // The window starts at the position itself, not at a block boundary, so the copy below
        // begins with its first byte.
        f->window_start = f->position;
        f->window_length = static_cast<uint32_t>(n);
        // At the end of the file the window is left empty, so a later read asks the file again and
        // can see bytes added since.
        if (n == 0) return QUENZ_PDF_OK;
        window_end = f->window_start + f->window_length;
    }
    // With a window of 4096 to 4195, position 4190 and count 20, six bytes are available: six are
    // copied, the position becomes 4196, and the next call refills.
    uint64_t available = window_end - f->position;
    uint32_t n = at_most(available, count);
    std::memcpy(buffer, f->window + (f->position - f->window_start), n);
    f->position += n;
    *got = n;
    return QUENZ_PDF_OK;
}

// Does not compare the offset with the file's length: a seek past the end succeeds and the next
// read gives 0 bytes, whereas mapped_seek refuses it.
int file_input_seek(void* ctx, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return QUENZ_PDF_E_GENERAL;
    static_cast<file_input*>(ctx)->position = offset;
    return QUENZ_PDF_OK;
}

int file_input_tell(void* ctx, uint64_t* offset) {
    *offset = static_cast<file_input*>(ctx)->position;
    return QUENZ_PDF_OK;
}

// Asks the system on each call, so the answer follows a file that grows or shrinks while it is
// open.
int fd_length(int fd, uint64_t* length) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return QUENZ_PDF_E_GENERAL;
    *length = static_cast<uint64_t>(st.st_size);
    return QUENZ_PDF_OK;
}

int file_input_length(void* ctx, uint64_t* length) {
    return fd_length(static_cast<file_input*>(ctx)->fd, length);
}

// Also cleans up for new_file_input_stream when a step there failed, so the descriptor may still
// be -1. The record is gone afterwards.
int file_input_close(void* ctx) {
    auto* f = static_cast<file_input*>(ctx);
    if (f->fd >= 0) ::close(f->fd);
    lib_free(f->path);
    lib_free(f->window);
    free_record(f);
    return QUENZ_PDF_OK;
}

// A regular file opened for reading, or -1. Documents are read by
// position, which nothing but a regular file serves; and a FIFO put in a
// file's place would block the open until some writer came, so the open
// does not wait (O_NONBLOCK) and the descriptor waits again once the file
// is known to be regular.
int open_read_only(const char* path) {
    int fd;
    do {
        // O_NOCTTY keeps a path that names a terminal from making it the controlling terminal of
        // the process, since the file type is checked only after the open.
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fd;
    struct stat st;
    // One value carries three checks: it is -1 when fstat fails, when the file is not regular, or
    // when its flags cannot be read, so the test below closes the descriptor for each of them.
    const int flags = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- read-only mapping ----------------------------------------------------------
struct mapped_file {
    uint8_t* address;
    uint64_t position;
    // The length when the mapping was made; mapped_length answers this and does not ask the file
    // again.
    uint64_t size;
    // The mapping would outlive a closed descriptor; this one stays open so that
    // file_stream_descriptor can still name the file.
    int fd;
};

int mapped_read(void* ctx, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* m = static_cast<mapped_file*>(ctx);
    return read_block(m->address, m->size, &m->position, buffer, count, got);
}

int mapped_seek(void* ctx, uint64_t offset) {
    auto* m = static_cast<mapped_file*>(ctx);
    // An offset equal to the size is allowed: it is the end, where reads give 0 bytes.
    if (offset > m->size) return QUENZ_PDF_E_PAST_END;
    m->position = offset;
    return QUENZ_PDF_OK;
}

int mapped_tell(void* ctx, uint64_t* offset) {
    *offset = static_cast<mapped_file*>(ctx)->position;
    return QUENZ_PDF_OK;
}

int mapped_length(void* ctx, uint64_t* length) {
    *length = static_cast<mapped_file*>(ctx)->size;
    return QUENZ_PDF_OK;
}

int mapped_close(void* ctx) {
    auto* m = static_cast<mapped_file*>(ctx);
    ::munmap(m->address, static_cast<size_t>(m->size));
    ::close(m->fd);
    free_record(m);
    return QUENZ_PDF_OK;
}

// ---- file output ---------------------------------------------------------------
struct file_output {
    // Stays -1 until file_output_open runs; write, read, seek, tell and length fail until then.
    int fd = -1;
    char* path = nullptr;
};

// Creates the file or empties an existing one. Opening again closes the old descriptor first and
// starts over from an empty file.
int file_output_open(void* ctx) {
    auto* f = static_cast<file_output*>(ctx);
    if (f->fd >= 0) {
        ::close(f->fd);
        f->fd = -1;
    }
    int fd;
    do {
        // Opened for reading as well as writing because file_output_read reads back through the
        // same descriptor.
        fd = ::open(f->path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return QUENZ_PDF_E_CREATE_OUTPUT;
    f->fd = fd;
    return QUENZ_PDF_OK;
}

int file_output_write(void* ctx, const uint8_t* bytes, uint32_t count) {
    auto* f = static_cast<file_output*>(ctx);
    if (f->fd < 0) return QUENZ_PDF_E_GENERAL;
    uint32_t done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped: if 6 of 10
    // are taken, the next call offers the last 4. A result of 0 counts as failure, or the loop
    // might never end.
    while (done < count) {
        ssize_t n = ::write(f->fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return QUENZ_PDF_E_GENERAL;
        done += static_cast<uint32_t>(n);
    }
    return QUENZ_PDF_OK;
}

// Makes one read at the descriptor's offset, which writes share, so a caller must seek before
// switching between the two. The result may be short, and 0 bytes means the end of the file.
int file_output_read(void* ctx, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* f = static_cast<file_output*>(ctx);
    *got = 0;
    if (f->fd < 0) return QUENZ_PDF_E_GENERAL;
    for (;;) {
        ssize_t n = ::read(f->fd, buffer, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return QUENZ_PDF_E_GENERAL;
        *got = static_cast<uint32_t>(n);
        return QUENZ_PDF_OK;
    }
}

int file_output_seek(void* ctx, uint64_t offset) {
    auto* f = static_cast<file_output*>(ctx);
    if (f->fd < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return QUENZ_PDF_E_GENERAL;
    return ::lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? QUENZ_PDF_E_GENERAL : QUENZ_PDF_OK;
}

int file_output_tell(void* ctx, uint64_t* offset) {
    auto* f = static_cast<file_output*>(ctx);
    if (f->fd < 0) return QUENZ_PDF_E_GENERAL;
    // Moving by 0 from the current place changes nothing and returns the offset.
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0) return QUENZ_PDF_E_GENERAL;
    *offset = static_cast<uint64_t>(pos);
    return QUENZ_PDF_OK;
}

int file_output_length(void* ctx, uint64_t* length) {
    return fd_length(static_cast<file_output*>(ctx)->fd, length);
}

int file_output_close(void* ctx) {
    auto* f = static_cast<file_output*>(ctx);
    if (f->fd >= 0) ::close(f->fd);
    lib_free(f->path);
    free_record(f);
    return QUENZ_PDF_OK;
}

}  // namespace

namespace quenz::pdf {

// Both functions are defined in memory_streams.cpp, so these declarations must be kept in step
// with it.
void memory_input_set_file(input_stream* s, dev_t device, ino_t inode) noexcept;
bool memory_input_file(input_stream* s, dev_t* device, ino_t* inode) noexcept;

// Gives the device and inode that identify the file behind a stream, whatever path led to it.
// Streams with a descriptor are asked through fstat; a file read into memory has none left and
// answers from what memory_input_set_file stored.
bool input_file_identity(input_stream* s, dev_t* device, ino_t* inode) noexcept {
    if (!s) return false;
    const int fd = file_stream_descriptor(s);
    if (fd < 0) return memory_input_file(s, device, inode);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

int file_stream_descriptor(input_stream* s) noexcept {
    if (!s) return -1;
    // The close callback serves as the type tag: only a stream built here carries this function,
    // so only then is the cast of its context valid.
    if (s->close == &file_input_close) return static_cast<file_input*>(s->context)->fd;
    if (s->close == &mapped_close) return static_cast<mapped_file*>(s->context)->fd;
    return -1;
}

// For the file sink this is -1 before it is opened. Other sinks answer the descriptor given
// through output_stream_set_file_descriptor, or -1 if there was none.
int file_stream_descriptor(output_stream* s) noexcept {
    if (!s) return -1;
    if (s->close == &file_output_close) return static_cast<file_output*>(s->context)->fd;
    return s->fd;
}

// The file sink is looked up by path, not descriptor, so the target can be compared with an input
// before file_output_open truncates it. A path that does not exist yet gives false.
bool output_file_identity(output_stream* s, dev_t* device, ino_t* inode) noexcept {
    if (!s) return false;
    struct stat st;
    if (s->close != &file_output_close) {
        // A caller's stream is known only by the descriptor it named.
        if (s->fd < 0 || ::fstat(s->fd, &st) != 0) return false;
    } else if (::stat(static_cast<file_output*>(s->context)->path, &st) != 0) {
        return false;
    }
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

}  // namespace quenz::pdf

namespace quenz::pdf {

// The path must not be null. On success the stream owns the record, and its last release frees it
// through file_input_close.
QuenzPdfInputStream_st* new_file_input_stream(const char* path) {
    auto* f = make_record_nothrow<file_input>();
    if (!f) return nullptr;
    f->path = lib_strdup(path, std::strlen(path));
    f->window = static_cast<uint8_t*>(lib_malloc(limits::file_read_ahead));
    // The file is opened last, only once both allocations have succeeded.
    if (f->path && f->window) f->fd = open_read_only(path);
    QuenzPdfInputStream_st* s = nullptr;
    if (f->fd >= 0)
        s = new_input_stream(f, &file_input_read, &file_input_seek, &file_input_tell, &file_input_length,
                             &file_input_close);
    if (!s) file_input_close(f);
    return s;
}

QuenzPdfInputStream_st* new_file_mapping_input_stream(const char* path) {
    if (!path || !*path) return nullptr;
    int fd = open_read_only(path);
    if (fd < 0) return nullptr;
    uint64_t size = 0;
    // An empty file is refused because mmap does not accept a length of 0, and one larger than
    // SIZE_MAX could not be addressed.
    if (fd_length(fd, &size) < 0 || size == 0 || size > SIZE_MAX) {
        ::close(fd);
        return nullptr;
    }
    void* address = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    auto* m = make_record_nothrow<mapped_file>();
    if (m) *m = {static_cast<uint8_t*>(address), 0, size, fd};
    QuenzPdfInputStream_st* s =
        m ? new_input_stream(m, &mapped_read, &mapped_seek, &mapped_tell, &mapped_length, &mapped_close)
          : nullptr;
    // new_input_stream does not call the close callback when it fails, so the mapping and the
    // descriptor are released here.
    if (!s) {
        ::munmap(address, static_cast<size_t>(size));
        ::close(fd);
        free_record(m);
    }
    return s;
}

// Reads a file of up to mapAbove bytes into memory and maps a larger one. With mapAbove at 1000, a
// file of 1000 bytes is read and one of 1001 is mapped; 0 maps any file that is not empty. An
// empty file gives null either way.
QuenzPdfInputStream_st* new_file_mapping_or_memory_input_stream(const char* path, uint64_t mapAbove) {
    int fd = open_read_only(path);
    if (fd < 0) return nullptr;
    uint64_t size = 0;
    if (fd_length(fd, &size) < 0 || size == 0) {
        ::close(fd);
        return nullptr;
    }
    if (size > mapAbove) {
        ::close(fd);
        return new_file_mapping_input_stream(path);
    }
    auto* block = static_cast<uint8_t*>(lib_malloc(size));
    if (!block) {
        ::close(fd);
        return nullptr;
    }
    uint64_t done = 0;
    // Reads in pieces of at most limits::file_slurp_block. An error or an early end leaves done
    // below size, and the block is then freed instead of becoming a shortened stream.
    while (done < size) {
        uint64_t want = size - done;
        if (want > limits::file_slurp_block) want = limits::file_slurp_block;
        ssize_t n = ::read(fd, block + done, static_cast<size_t>(want));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
    }
    struct stat st;
    // Taken while the descriptor is still open. A failure does not fail the load; the stream just
    // carries no file identity.
    bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    // The stream owns the block only when this succeeds; otherwise it is still ours to free.
    QuenzPdfInputStream_st* s = done == size ? new_memory_input_stream_attach(block, 0, size) : nullptr;
    if (!s) lib_free(block);
    // Remembered so an update is never saved over the file it was read from.
    if (s && known) memory_input_set_file(s, st.st_dev, st.st_ino);
    return s;
}

// Leaves the file system untouched: the file is created or emptied only when open_output_stream
// reaches file_output_open. The path must not be null.
QuenzPdfOutputStream_st* new_file_output_stream(const char* path) {
    auto* f = make_record_nothrow<file_output>();
    if (!f) return nullptr;
    f->path = lib_strdup(path, std::strlen(path));
    QuenzPdfOutputStream_st* s = nullptr;
    if (f->path)
        s = new_output_stream(f, &file_output_open, &file_output_write, &file_output_close, nullptr,
                              &file_output_read, &file_output_seek, &file_output_length, &file_output_tell);
    if (!s) file_output_close(f);
    return s;
}

}  // namespace quenz::pdf
