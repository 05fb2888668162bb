// QUENZ_FILEURL on POSIX: a local file named by a path or by a file URI,
// opened read-only.
#ifndef QUENZ_URL_FILEURL_UNIX_H
#define QUENZ_URL_FILEURL_UNIX_H

#include <cstdint>

#include "quenz_url.h"
#include "url_text.h"

struct QUENZ_FILEURL_st {
    // The file name in the system's default charset.
    quenz::url::text name;
    int descriptor = -1;
    int open = 0;
};

namespace quenz::url {

// A handle for an existing path that is not a directory; NULL otherwise.
QUENZ_FILEURL* fileurl_new(const QUENZ_USTRING* path);
// A handle for a file URI: no host, "localhost" or "127.0.0.1", and an
// absolute path, percent-decoded; NULL for any other URI.
QUENZ_FILEURL* fileurl_newfromurl(const QUENZ_URI* uri);
int fileurl_open(QUENZ_FILEURL* file);
int fileurl_read(QUENZ_FILEURL* file, void* buffer, int size, int* got);
int fileurl_getlength(QUENZ_FILEURL* file, int64_t* length);
int fileurl_close(QUENZ_FILEURL* file);
void fileurl_free(QUENZ_FILEURL* file) noexcept;

}  // namespace quenz::url

#endif
