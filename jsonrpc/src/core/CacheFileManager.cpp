/*
 * Creates uniquely named temporary files and removes them again. make_file draws random bytes,
 * turns them into a name, creates the file exclusively and hands back an owning cache_file that is
 * also listed with the manager. Destroying that object unlists it and deletes the file. The list
 * holds plain pointers, guarded by one mutex, so that the release and exit paths can delete
 * whatever is still listed.
 */
#include "CacheFileManager.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "log.h"
#include "platform_compatibility.h"
#include "quenz_crypto.h"
#include "qv/base/codec.h"
#include "qv/base/lazy_instance.h"
#include "qv/base/path.h"

namespace quenz::jsonrpc {

namespace {

constexpr unsigned kRandomBytes = 16;
// A name already taken means a clash of 128 random bits or someone
// planting names: a few more draws, then give up.
constexpr int kAttempts = 4;

qv::base::lazy_instance<CCacheFileManager> g_manager;

bool read_urandom(unsigned char* buffer, std::size_t length) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, buffer + got, length - got);
        // A read interrupted by a signal is retried; end of file or another error leaves got
        // short, which the final comparison reports as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got == length;
}

// Random bytes from the cryptographic library, else from the kernel.
bool random_bytes(unsigned char (&buffer)[kRandomBytes]) {
    std::memset(buffer, 0, sizeof buffer);
    const int rc = QuenzPKICryptoGenerateRandom(nullptr, kRandomBytes, buffer);
    // Only a return of 1 counts as success; any other value falls through to the kernel source.
    if (rc == 1) return true;
    JSONRPC_WARN("QuenzPKICryptoGenerateRandom fail, error : %d; reading /dev/urandom", rc);
    if (read_urandom(buffer, sizeof buffer)) return true;
    JSONRPC_ERROR("no random bytes for a temporary file name");
    return false;
}

}  // namespace

cache_file::cache_file(std::string path) : path_(std::move(path)) {}

cache_file::~cache_file() {
    // Unlisting takes the lock while path_ is still alive, so a sweep holding that lock cannot
    // read a destroyed path.
    CCacheFileManager::get().remove_file(this);
    ::remove(path_.c_str());
}

CCacheFileManager& CCacheFileManager::get() {
    return *g_manager.get([] { return new CCacheFileManager(); });
}

void CCacheFileManager::release() noexcept {
    g_manager.release([](CCacheFileManager* manager) {
        for (cache_file* file : manager->files_) ::remove(file->path().c_str());
        delete manager;
    });
}

void CCacheFileManager::remove_files_at_exit() noexcept {
    CCacheFileManager* manager = g_manager.peek();
    if (manager == nullptr) return;
    // A file that removes itself meanwhile waits for the lock, so every
    // listed path stays valid while it is held.
    std::unique_lock<std::mutex> lock(manager->mutex_, std::try_to_lock);
    // Waiting here could hang the exit if the lock's holder never runs again, so a busy lock
    // leaves the files in place.
    if (!lock.owns_lock()) return;
    for (cache_file* file : manager->files_) ::remove(file->path().c_str());
}

std::string CCacheFileManager::directory() {
    const char* tmpdir = ::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : std::string("/tmp/");
}

std::unique_ptr<cache_file> CCacheFileManager::make_file(const char* extension) {
    const qv::base::path dir(directory());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        unsigned char bytes[kRandomBytes];
        if (!random_bytes(bytes)) return nullptr;
        const std::string hex = qv::base::codec::hex::encode(bytes, kRandomBytes, true);
        char name[256];
        // With "pdf" the name takes 33 + 32 + 1 + 3 = 69 characters plus the NUL, well within the
        // 256.
        __sprintf_s(__FILE__, __LINE__, name, "quenz_sign_seal_jsonrpc_tempfile_%s.%s", hex.c_str(),
                    extension);
        const std::string path = dir.join(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            // Only a taken name is worth another draw; other errors, such as a missing directory,
            // end the attempt at once.
            if (error == EEXIST) continue;
            JSONRPC_ERROR("cannot create %s: %s", path.c_str(), std::strerror(error));
            return nullptr;
        }
        ::close(fd);
        std::unique_ptr<cache_file> file;
        try {
            file = std::make_unique<cache_file>(path);
            append_file(file.get());
        } catch (...) {
            // Once file is set, its destructor deletes the file during unwinding, even if
            // append_file threw before listing it; remove_file ignores an unlisted pointer.
            if (!file) ::remove(path.c_str());
            throw;
        }
        return file;
    }
    JSONRPC_ERROR("no free temporary file name in %s", std::string(dir).c_str());
    return nullptr;
}

void CCacheFileManager::append_file(cache_file* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back(file);
}

void CCacheFileManager::remove_file(cache_file* file) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.remove(file);
}

}  // namespace quenz::jsonrpc
