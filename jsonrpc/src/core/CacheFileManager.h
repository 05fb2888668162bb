// The temporary output files of the seal method: a request without a
// destination of its own gets a new file in $TMPDIR ("/tmp/" when unset),
// named "quenz_sign_seal_jsonrpc_tempfile_" followed by 32 random hex digits
// and the extension, created empty with mode 0600 by this library (never a
// name someone else made, never through a link), and removed when the
// request ends.
#ifndef QUENZ_JSONRPC_CACHE_FILE_MANAGER_H
#define QUENZ_JSONRPC_CACHE_FILE_MANAGER_H

#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace quenz::jsonrpc {

// One temporary file; the destructor removes it.
class cache_file {
public:
    explicit cache_file(std::string path);
    ~cache_file();
    cache_file(const cache_file&) = delete;
    cache_file& operator=(const cache_file&) = delete;

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// Knows every temporary file of the requests in progress, so that the
// files of a request still running when the process exits are removed
// then. Made on first use and never destroyed by a static destructor: a
// request may still be running while the process exits.
class CCacheFileManager {
public:
    static CCacheFileManager& get();
    // The unload-time release (no request is running then).
    static void release() noexcept;
    // At exit: removes the files of the requests still in progress, without
    // waiting for a lock another thread holds and without freeing anything.
    static void remove_files_at_exit() noexcept;

    // A new empty file with the extension (without "."); nullptr when no
    // random name could be drawn or no file made (the reason is logged).
    std::unique_ptr<cache_file> make_file(const char* extension);

    // The directory of the files: $TMPDIR, else "/tmp/".
    static std::string directory();

    void append_file(cache_file* file);
    void remove_file(cache_file* file) noexcept;

    CCacheFileManager(const CCacheFileManager&) = delete;
    CCacheFileManager& operator=(const CCacheFileManager&) = delete;

private:
    CCacheFileManager() = default;
    ~CCacheFileManager() = default;

    std::mutex mutex_;
    std::list<cache_file*> files_;
};

}  // namespace quenz::jsonrpc

#endif
