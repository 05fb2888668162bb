// The exported URI functions. URIs are not built yet: every function answers
// its failure value (0 or NULL) and the free functions accept any pointer and
// do nothing.
#include "edge.h"

using namespace quenz::url;

extern "C" {

QUENZ_URI* quenz_uri_new(const char* text) {
    return nullptr;
}

QUENZ_URI* quenz_uri_newfromunicode(const QUENZ_USTRING* text, const char* charset) {
    return nullptr;
}

void quenz_uri_free(QUENZ_URI* uri) {}

QUENZ_URI* quenz_uri_ref_resolution(const QUENZ_URI* base, const QUENZ_URI* reference) {
    return nullptr;
}

char* quenz_uri_getstring(const QUENZ_URI* uri) {
    return nullptr;
}

QUENZ_USTRING* quenz_uri_getunicodestring(const QUENZ_URI* uri, const char* charset) {
    return nullptr;
}

QUENZ_USTRING* quenz_uri_getscheme(const QUENZ_URI* uri) {
    return nullptr;
}

QUENZ_USTRING* quenz_uri_gethost(const QUENZ_URI* uri) {
    return nullptr;
}

int quenz_uri_getport(const QUENZ_URI* uri) {
    return kFail;
}

QUENZ_USTRING* quenz_uri_getpath(const QUENZ_URI* uri, const char* charset) {
    return nullptr;
}

QUENZ_USTRING* quenz_uri_getquery(const QUENZ_URI* uri, const char* charset) {
    return nullptr;
}

QUENZ_USTRING* quenz_uri_getfragment(const QUENZ_URI* uri, const char* charset) {
    return nullptr;
}

int quenz_uri_hasquery(const QUENZ_URI* uri) {
    return kFail;
}

int quenz_uri_hasfragment(const QUENZ_URI* uri) {
    return kFail;
}

int quenz_uri_isrelref(const QUENZ_URI* uri) {
    return kFail;
}

}  // extern "C"
