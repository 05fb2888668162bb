// The sealed document is written to a new file beside its destination and
// moved over the destination only once the seal succeeded. A failed seal
// therefore leaves an existing destination byte for byte as it was, and
// the destination may be the input file itself: the input is never
// truncated underneath the reader.
//
// The new file is private while it is written: it is created 0600 with
// O_CREAT|O_EXCL|O_NOFOLLOW, written, read back and flushed through that
// one descriptor (the PDF library writes through new_stream(), never by the
// path), and gets the destination's mode (or the umask's) only just before
// the rename. The descriptor holds an exclusive lock on the file for its
// whole life, which tells a later seal of the same destination that the
// file is still in use.
//
// A destination that is a symbolic link is followed only when the caller
// owns the link (each link of a chain): in a shared directory another user
// could otherwise plant a link that makes the caller overwrite any file it
// may write. A link owned by someone else, a dangling link and a loop are
// refused before anything is created.
#ifndef QUENZ_APP_SEAL_SIGNERS_OUTPUT_FILE_H
#define QUENZ_APP_SEAL_SIGNERS_OUTPUT_FILE_H

#include <string>

#include "pdf_api.h"

namespace quenz::app::seal {

class output_file {
public:
    // Resolves the destination, removes the temporary files of ours that
    // killed seals of this destination left behind, and creates the
    // temporary file in the destination's directory. Raises
    // app_seal_exception (-3) when the destination is refused or the file
    // cannot be created; an ERROR line names the reason.
    explicit output_file(const std::string& destination);
    // Closes the descriptor and removes the temporary file unless it was
    // committed.
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    const std::string& temporary_path() const noexcept { return temporary_; }
    // The file that commit() replaces (the end of a followed link).
    const std::string& destination() const noexcept { return destination_; }

    // A sink over the descriptor for the PDF library: opening it truncates
    // the file, reads give back what was written. The library knows the
    // descriptor, so the kernel may copy the document's unchanged bytes
    // into it. It does not own the descriptor and must be released before
    // this object goes.
    output_stream_ptr new_stream();

    // The system's error number of the first write through the stream that
    // failed (a full disk: ENOSPC), 0 when none did.
    int write_error() const noexcept { return write_error_; }

    // Gives the file the destination's mode (or the default mode of a new
    // file), flushes it to disk, renames it over the destination and flushes
    // the directory. Call it after the PDF library released the stream.
    // Raises app_seal_exception (0) on failure; the destination is then
    // unchanged.
    void commit();

private:
    static int stream_open(void* context);
    static int stream_write(void* context, const uint8_t* bytes, uint32_t count);
    static int stream_close(void* context);
    static int stream_read(void* context, uint8_t* buffer, uint32_t count, uint32_t* got);
    static int stream_seek(void* context, uint64_t offset);
    static int stream_length(void* context, uint64_t* length);
    static int stream_tell(void* context, uint64_t* offset);
    int failed_write(int error) noexcept;

    std::string destination_;
    std::string directory_;
    std::string temporary_;
    int fd_ = -1;
    int write_error_ = 0;
    bool committed_ = false;
};

}  // namespace quenz::app::seal

#endif
