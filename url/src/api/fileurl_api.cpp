// The exported file URL functions. File URLs are not built yet: every function
// answers its failure value (0 or NULL) and the free functions accept any
// pointer and do nothing.
#include "edge.h"

using namespace quenz::url;

extern "C" {

QUENZ_FILEURL* quenz_fileurl_new(const QUENZ_USTRING* path) {
    return nullptr;
}

QUENZ_FILEURL* quenz_fileurl_newfromurl(const QUENZ_URI* uri) {
    return nullptr;
}

int quenz_fileurl_open(QUENZ_FILEURL* file) {
    return kFail;
}

int quenz_fileurl_read(QUENZ_FILEURL* file, void* buffer, int size, int* got) {
    return kFail;
}

int quenz_fileurl_getlength(QUENZ_FILEURL* file, int64_t* length) {
    return kFail;
}

int quenz_fileurl_close(QUENZ_FILEURL* file) {
    return kFail;
}

void quenz_fileurl_free(QUENZ_FILEURL* file) {}

}  // extern "C"
