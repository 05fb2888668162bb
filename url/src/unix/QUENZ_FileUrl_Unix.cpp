/*
 * Turns a path or a file URI into a handle on a local file and reads it through a POSIX
 * descriptor. A URI is decoded to a Unicode path first and then passes the same checks as a plain
 * path. Until it is opened the handle holds only the name, so the file is looked up again at open.
 * From then on the descriptor and the open flag change together, and reading needs both.
 */
#include "QUENZ_FileUrl_Unix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "QUENZ_Uri.h"
#include "edge.h"

namespace quenz::url {

namespace {

// Only this machine's own names: a file URI naming another host would be a
// network share, which a POSIX path cannot reach.
bool is_local_host(std::string_view host) {
    return host.empty() || iequals(host, "localhost") || host == "127.0.0.1";
}

}  // namespace

QUENZ_FILEURL* fileurl_new(const QUENZ_USTRING* path) {
    text name;
    if (!to_charset(path, quenz_ustring_getdefaultcharset(), name)) return nullptr;
    // A zero byte would cut the name short of what the caller named.
    if (name.empty() || name.find('\0') != text::npos) return nullptr;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    QUENZ_FILEURL* file = create<QUENZ_FILEURL>();
    file->name = std::move(name);
    return file;
}

QUENZ_FILEURL* fileurl_newfromurl(const QUENZ_URI* uri) {
    const uri_components& c = uri->parts;
    if (!c.has_scheme || !iequals(view(c.scheme), "file")) return nullptr;
    if (!is_local_host(view(c.host))) return nullptr;
    if (c.path.empty() || c.path.front() != '/') return nullptr;
    text decoded;
    if (!percent_decode(view(c.path), decoded)) return nullptr;
    // Percent-decoding yields bytes of no stated charset, so one is guessed from the raw and the
    // decoded path together.
    const ustring_ptr path = from_charset(view(decoded), uri_guess_charset(view(c.path), view(decoded)));
    if (!path) return nullptr;
    return fileurl_new(path.get());
}

int fileurl_open(QUENZ_FILEURL* file) {
    if (file->open) return kFail;
    int fd;
    do {
        fd = ::open(file->name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kFail;
    file->descriptor = fd;
    file->open = 1;
    return kOk;
}

int fileurl_read(QUENZ_FILEURL* file, void* buffer, int size, int* got) {
    if (!file->open || size < 0 || got == nullptr) return kFail;
    // Zero bytes succeed on an open handle even with a NULL buffer, which is why this comes before
    // the buffer check.
    if (size == 0) {
        *got = 0;
        return kOk;
    }
    if (buffer == nullptr) return kFail;
    ssize_t n;
    do {
        n = ::read(file->descriptor, buffer, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    // A failed read leaves *got as it was; success with *got 0 here means the end of the file.
    if (n < 0) return kFail;
    *got = static_cast<int>(n);
    return kOk;
}

int fileurl_getlength(QUENZ_FILEURL* file, int64_t* length) {
    struct stat st {};
    // An open handle measures the file it reads, even if the name has since been removed or given
    // to another file.
    const int rc = file->open ? ::fstat(file->descriptor, &st) : ::stat(file->name.c_str(), &st);
    if (rc != 0) return kFail;
    if (length != nullptr) *length = static_cast<int64_t>(st.st_size);
    return kOk;
}

int fileurl_close(QUENZ_FILEURL* file) {
    if (!file->open) return kFail;
    // Linux releases the descriptor even when close reports a failure, so it
    // is never closed twice.
    const int closed = ::close(file->descriptor) == 0 ? kOk : kFail;
    file->descriptor = -1;
    file->open = 0;
    return closed;
}

void fileurl_free(QUENZ_FILEURL* file) noexcept {
    if (file == nullptr) return;
    if (file->open) ::close(file->descriptor);
    destroy(file);
}

}  // namespace quenz::url
