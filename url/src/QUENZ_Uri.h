// QUENZ_URI: a parsed URI or relative reference. Components are kept as the
// bytes of the text, still percent-encoded; scheme and host are also held
// as Unicode strings read in the charset guessed for their bytes.
#ifndef QUENZ_URL_URI_H
#define QUENZ_URL_URI_H

#include <string_view>

#include "quenz_url.h"
#include "url_text.h"

namespace quenz::url {

// The components of a URI as bytes. Presence is kept apart from the value,
// since an empty query ("p?") is not an absent one, and an empty authority
// ("file:///etc/hosts") is not an absent one either.
struct uri_components {
    bool has_scheme = false;
    text scheme;
    bool has_authority = false;
    bool has_user = false;
    text user;
    bool has_password = false;
    text password;
    text host;                // without brackets; empty: no host
    bool ip_literal = false;  // the host was written in brackets
    int port = -1;
    text path;
    bool has_query = false;
    text query;
    bool has_fragment = false;
    text fragment;
};

// What a text is: an absolute URI, a relative reference, or neither.
enum class uri_kind { absolute = 0, relative = 1, invalid = -1 };

uri_kind uri_judgescheme(std::string_view text);

// Splits a text into its components; false for an invalid text.
bool uri_parse(std::string_view text, uri_components& out);

// The text made from components.
text uri_build_text(const uri_components& c);

// The reference resolved against an absolute base (strict resolution of
// RFC 3986, section 5.2).
uri_components uri_resolve(const uri_components& base, const uri_components& reference);

// The charset a byte text is probably written in: one of "ASCII",
// "UTF-8", "UTF-16", "GB2312", "GBK", "GB18030", "BIG5" (static texts).
// `decoded` are the bytes that will be read in the answer (the text itself
// unless it is percent-decoded first): a charset found by its name in the
// text is only answered when they read in it.
const char* uri_guess_charset(std::string_view bytes, std::string_view decoded);
inline const char* uri_guess_charset(std::string_view bytes) {
    return uri_guess_charset(bytes, bytes);
}

// Each "%XX" replaced by its byte, once; a "%" without two hexadecimal
// digits stays as it is. False when an escape gives a zero byte, which no
// caller of a text can tell from its end.
bool percent_decode(std::string_view bytes, text& out);

// A component percent-decoded and read in a charset (UTF-8 for NULL); NULL
// when it does not decode.
ustring_ptr uri_decode_component(std::string_view bytes, const char* charset);

}  // namespace quenz::url

struct QUENZ_URI_st {
    quenz::url::uri_components parts;
    // The whole text: as given for a parsed URI, rebuilt for a resolved one.
    quenz::url::text whole;
    // Scheme and host read in the charsets guessed for their bytes; NULL
    // when absent.
    quenz::url::ustring_ptr scheme;
    quenz::url::ustring_ptr host;
};

namespace quenz::url {

// A new URI from a text; NULL for an invalid text or a scheme or host that
// does not read in its charset.
QUENZ_URI* uri_new(std::string_view text);
// A new URI holding components, with its text rebuilt from them.
QUENZ_URI* uri_from_components(uri_components parts);
QUENZ_URI* uri_dup(const QUENZ_URI* uri);
void uri_free(QUENZ_URI* uri) noexcept;

}  // namespace quenz::url

#endif
