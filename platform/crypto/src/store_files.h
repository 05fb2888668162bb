// File primitives of the software key device store: whole-file reads,
// atomic replacement, private directories and advisory locks.
#ifndef QUENZ_CRYPTO_STORE_FILES_H
#define QUENZ_CRYPTO_STORE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace quenz::pki {

// Reads a whole file. False with errno set when it cannot be read.
bool read_file(const std::string& path, std::string* out);

// Replaces `path` atomically: a temporary file in the same directory,
// written, flushed to disk and renamed over the old file, so a reader (or a
// crash) sees the old or the new content, never a mixture. Throws
// pki_error(-6) on failure.
void write_file_atomic(const std::string& path, const void* data, size_t length, unsigned mode);

// Creates a directory with mode 0700 (parents too); an existing one is
// left as it is. Throws pki_error(-6) on failure.
void make_private_dir(const std::string& path);

bool path_exists(const std::string& path);
// Size of a regular file; false when absent.
bool file_size(const std::string& path, int64_t* size);
// Names in a directory, "." and ".." left out; empty when it does not exist.
std::vector<std::string> list_dir(const std::string& path);
// Removes a file; an absent file is not an error. Throws pki_error(-6).
void remove_file(const std::string& path);
// Removes a directory tree. Throws pki_error(-6).
void remove_tree(const std::string& path);

// Names made only of decimal digits, as key and certificate numbers;
// -1 for anything else.
long number_of(const std::string& name);

// An advisory lock (flock) on a lock file, shared for reads and exclusive
// for writes, held for the object's life. Processes of one user exclude
// each other with it; threads of one process take the device's mutex first.
class file_lock {
public:
    enum class mode { shared, exclusive };
    // Throws pki_error(-6) when the lock file cannot be opened (the device
    // directory is gone) or locked.
    file_lock(const std::string& path, mode m);
    ~file_lock();
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace quenz::pki

#endif
