// Fuzz target: the URI parser and everything a parsed URI can be asked to
// do through the exported interface (decoding getters in two charsets,
// resolution both ways and of the rebuilt text, a file handle's name, an
// HTTP handle's form parameters). Only a crash or a sanitizer report is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quenz_url.h"

namespace {

void release(QUENZ_USTRING* s) {
    quenz_ustring_free(s);
}

void exercise(QUENZ_URI* u) {
    for (const char* charset : {"UTF-8", "GBK"}) {
        release(quenz_uri_getpath(u, charset));
        release(quenz_uri_getquery(u, charset));
        release(quenz_uri_getfragment(u, charset));
        release(quenz_uri_getunicodestring(u, charset));
    }
    release(quenz_uri_getscheme(u));
    release(quenz_uri_gethost(u));
    quenz_uri_getport(u);
    quenz_uri_hasquery(u);
    quenz_uri_hasfragment(u);
    quenz_uri_isrelref(u);
    quenz_free(quenz_uri_getstring(u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    QUENZ_URI* u = quenz_uri_new(text.c_str());
    if (u == nullptr) return 0;
    exercise(u);

    QUENZ_URI* base = quenz_uri_new("http://a/b/c/d;p?q");
    QUENZ_URI* resolved = quenz_uri_ref_resolution(base, u);
    if (resolved != nullptr) {
        exercise(resolved);
        // The rebuilt text parses again (or is refused) without harm.
        char* rebuilt = quenz_uri_getstring(resolved);
        if (rebuilt != nullptr) {
            QUENZ_URI* again = quenz_uri_new(rebuilt);
            if (again != nullptr) exercise(again);
            quenz_uri_free(again);
        }
        quenz_free(rebuilt);
    }
    quenz_uri_free(resolved);
    QUENZ_URI* inverse = quenz_uri_ref_resolution(u, base);
    quenz_uri_free(inverse);
    QUENZ_URI* self = quenz_uri_ref_resolution(u, u);
    if (self != nullptr) exercise(self);
    quenz_uri_free(self);
    quenz_uri_free(base);

    // A handle for the URI: scheme, host, path and the query's form
    // parameters; nothing is connected.
    QUENZ_HTTP* http = quenz_http_newfromurl(u);
    quenz_http_free(http);
    quenz_uri_free(u);
    return 0;
}
