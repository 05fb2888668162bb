// The exported file URL functions: argument checks, then one call inside.
#include "edge.h"
#include "unix/QUENZ_FileUrl_Unix.h"

using namespace quenz::url;

extern "C" {

QUENZ_FILEURL* quenz_fileurl_new(const QUENZ_USTRING* path) {
    // __func__ is taken outside the lambda, where it still names the exported function; inside it
    // would name the lambda's call operator. The return type is spelled out because nullptr and
    // the pointer would otherwise deduce different types.
    return edge_ptr(__func__, [&]() -> QUENZ_FILEURL* {
        if (path == nullptr) return nullptr;
        return fileurl_new(path);
    });
}

QUENZ_FILEURL* quenz_fileurl_newfromurl(const QUENZ_URI* uri) {
    return edge_ptr(__func__, [&]() -> QUENZ_FILEURL* {
        if (uri == nullptr) return nullptr;
        return fileurl_newfromurl(uri);
    });
}

int quenz_fileurl_open(QUENZ_FILEURL* file) {
    return edge(__func__, [&] {
        if (file == nullptr) return kFail;
        return fileurl_open(file);
    });
}

int quenz_fileurl_read(QUENZ_FILEURL* file, void* buffer, int size, int* got) {
    return edge(__func__, [&] {
        if (file == nullptr) return kFail;
        // Only the handle is checked here; buffer, size and got reach fileurl_read as the caller
        // gave them.
        return fileurl_read(file, buffer, size, got);
    });
}

int quenz_fileurl_getlength(QUENZ_FILEURL* file, int64_t* length) {
    return edge(__func__, [&] {
        if (file == nullptr) return kFail;
        return fileurl_getlength(file, length);
    });
}

int quenz_fileurl_close(QUENZ_FILEURL* file) {
    return edge(__func__, [&] {
        if (file == nullptr) return kFail;
        return fileurl_close(file);
    });
}

void quenz_fileurl_free(QUENZ_FILEURL* file) {
    // No check at this level: a null file is passed on to fileurl_free as well.
    edge_void(__func__, [&] { fileurl_free(file); });
}

}  // extern "C"
