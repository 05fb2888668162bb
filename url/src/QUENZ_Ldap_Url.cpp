/*
 * Turns an already parsed LDAP URI into search parameters. One charset is guessed from the whole
 * URL and used for each part that is decoded. The query is cut at "?" and attributes at "," while
 * still encoded, so %3F or %2C stays inside its part. Results go straight into the caller's
 * struct, which must start fresh: attributes are appended, and a false return can leave it partly
 * filled.
 */
#include "QUENZ_Ldap_Url.h"

#include <string_view>

#include "QUENZ_Uri.h"

namespace quenz::url {

namespace {

// Gives one part more than there are separators, so even empty text yields one empty part and
// parts[0] exists. The views point into text's bytes.
list<std::string_view> split(std::string_view text, char separator) {
    list<std::string_view> parts;
    for (;;) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

bool scope_of(std::string_view word, int* scope) {
    if (word.empty() || word == "base") {
        *scope = 0;
    } else if (word == "one") {
        *scope = 1;
    } else if (word == "sub") {
        *scope = 2;
    } else {
        return false;
    }
    return true;
}

// A part percent-decoded, read in charset, as UTF-8.
bool decode(std::string_view raw, const char* charset, text& out) {
    const ustring_ptr u = uri_decode_component(raw, charset);
    return u && to_charset(u.get(), "UTF-8", out);
}

}  // namespace

bool is_ldap_url(const QUENZ_URI* uri) {
    return uri->parts.has_scheme && iequals(view(uri->parts.scheme), "ldap");
}

bool ldap_url_search_of(const QUENZ_URI* uri, ldap_url_search* out) {
    const uri_components& c = uri->parts;
    text whole_decoded;
    if (!percent_decode(view(uri->whole), whole_decoded)) return false;
    const char* charset = uri_guess_charset(view(uri->whole), view(whole_decoded));

    text path;
    if (!decode(view(c.path), charset, path)) return false;
    // Drops the first byte unchecked; "/" alone gives an empty base.
    if (!path.empty()) out->base.assign(path, 1);
    if (!c.has_query) return true;

    const list<std::string_view> parts = split(view(c.query), '?');
    if (parts.size() > 4) return false;
    if (!parts[0].empty()) {
        out->has_attributes = true;
        for (const std::string_view raw : split(parts[0], ',')) {
            text name;
            if (!decode(raw, charset, name) || name.empty()) return false;
            out->attributes.push_back(std::move(name));
        }
    }
    // The scope is compared undecoded. For "cn,sn?sub", parts[1] is "sub", giving scope 2, and the
    // filter falls to the default.
    if (parts.size() > 1 && !scope_of(parts[1], &out->scope)) return false;
    out->has_filter = true;
    if (parts.size() > 2 && !parts[2].empty() && !decode(parts[2], charset, out->filter)) return false;
    if (out->filter.empty()) out->filter = "(objectClass=*)";
    if (parts.size() > 3) {
        for (const std::string_view extension : split(parts[3], ',')) {
            // No extension is supported: a critical one makes the URL
            // unusable, the others are left aside.
            if (!extension.empty() && extension[0] == '!') return false;
        }
    }
    return true;
}

}  // namespace quenz::url
