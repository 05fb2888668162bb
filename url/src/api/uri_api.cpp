// The exported URI functions: argument checks, then one call inside.
#include "QUENZ_Uri.h"
#include "edge.h"

using namespace quenz::url;

namespace {

// Gives the host a string of its own, so the URI object keeps the one it holds. A component the
// URI lacks stays null. A failed duplicate throws, and edge_ptr() turns that into null as well.
QUENZ_USTRING* copy_of(const ustring_ptr& s) {
    if (!s) return nullptr;
    QUENZ_USTRING* copy = quenz_ustring_dup(s.get());
    if (copy == nullptr) throw std::bad_alloc();
    return copy;
}

}  // namespace

extern "C" {

QUENZ_URI* quenz_uri_new(const char* text) {
    return edge_ptr(__func__, [&]() -> QUENZ_URI* {
        if (text == nullptr) return nullptr;
        return uri_new(text);
    });
}

QUENZ_URI* quenz_uri_newfromunicode(const QUENZ_USTRING* text, const char* charset) {
    return edge_ptr(__func__, [&]() -> QUENZ_URI* {
        if (text == nullptr) return nullptr;
        // Written with its namespace because the parameter named text hides the type of the same
        // name.
        quenz::url::text bytes;
        // A null or empty charset means UTF-8. Text that cannot be converted answers null, just as
        // null text does.
        if (!to_charset(text, charset == nullptr || *charset == '\0' ? "UTF-8" : charset, bytes))
            return nullptr;
        return uri_new(view(bytes));
    });
}

void quenz_uri_free(QUENZ_URI* uri) {
    // Unlike the other free functions here, null is not filtered out first, so uri_free() must
    // accept it.
    edge_void(__func__, [&] { uri_free(uri); });
}

QUENZ_URI* quenz_uri_ref_resolution(const QUENZ_URI* base, const QUENZ_URI* reference) {
    return edge_ptr(__func__, [&]() -> QUENZ_URI* {
        // A reference can only be resolved against a base that has a scheme, so a relative base
        // answers null. The reference may be relative or not.
        if (base == nullptr || reference == nullptr || !base->parts.has_scheme) return nullptr;
        return uri_from_components(uri_resolve(base->parts, reference->parts));
    });
}

char* quenz_uri_getstring(const QUENZ_URI* uri) {
    return edge_ptr(__func__, [&]() -> char* {
        if (uri == nullptr) return nullptr;
        // Hands out the URI text as stored, without decoding; quenz_uri_getunicodestring() is the
        // decoding counterpart.
        return hand_out(view(uri->whole));
    });
}

QUENZ_USTRING* quenz_uri_getunicodestring(const QUENZ_URI* uri, const char* charset) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        if (uri == nullptr) return nullptr;
        // release() passes ownership from the smart pointer to the host; without it the string
        // would be freed on return.
        return uri_decode_component(view(uri->whole), charset).release();
    });
}

QUENZ_USTRING* quenz_uri_getscheme(const QUENZ_URI* uri) {
    return edge_ptr(__func__,
                    [&]() -> QUENZ_USTRING* { return uri == nullptr ? nullptr : copy_of(uri->scheme); });
}

QUENZ_USTRING* quenz_uri_gethost(const QUENZ_URI* uri) {
    return edge_ptr(__func__,
                    [&]() -> QUENZ_USTRING* { return uri == nullptr ? nullptr : copy_of(uri->host); });
}

int quenz_uri_getport(const QUENZ_URI* uri) {
    // -1 answers a null URI; otherwise this is whatever port the parsed parts hold.
    return edge(__func__, [&] { return uri == nullptr ? -1 : uri->parts.port; });
}

QUENZ_USTRING* quenz_uri_getpath(const QUENZ_URI* uri, const char* charset) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        if (uri == nullptr) return nullptr;
        return uri_decode_component(view(uri->parts.path), charset).release();
    });
}

QUENZ_USTRING* quenz_uri_getquery(const QUENZ_URI* uri, const char* charset) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        // The flag, not the text's length, decides. A URI ending in "?" has a query that is empty
        // and goes on to decoding, while one without "?" answers null.
        if (uri == nullptr || !uri->parts.has_query) return nullptr;
        return uri_decode_component(view(uri->parts.query), charset).release();
    });
}

QUENZ_USTRING* quenz_uri_getfragment(const QUENZ_URI* uri, const char* charset) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        // As with the query, a missing fragment answers null and an empty one is still decoded.
        if (uri == nullptr || !uri->parts.has_fragment) return nullptr;
        return uri_decode_component(view(uri->parts.fragment), charset).release();
    });
}

int quenz_uri_hasquery(const QUENZ_URI* uri) {
    // The whole && expression is the condition, so a null URI answers kFail.
    return edge(__func__, [&] { return uri != nullptr && uri->parts.has_query ? kOk : kFail; });
}

int quenz_uri_hasfragment(const QUENZ_URI* uri) {
    return edge(__func__, [&] { return uri != nullptr && uri->parts.has_fragment ? kOk : kFail; });
}

int quenz_uri_isrelref(const QUENZ_URI* uri) {
    // A null URI is not counted as a relative reference: it fails, just like a URI with a scheme.
    return edge(__func__, [&] { return uri != nullptr && !uri->parts.has_scheme ? kOk : kFail; });
}

}  // extern "C"
