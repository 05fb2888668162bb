// The search an LDAP URL describes (RFC 4516):
// ldap://host:port/base?attributes?scope?filter?extensions.
#ifndef QUENZ_URL_LDAP_URL_H
#define QUENZ_URL_LDAP_URL_H

#include "quenz_url.h"
#include "url_text.h"

namespace quenz::url {

struct ldap_url_search {
    text base;  // UTF-8
    int scope = 0;
    // UTF-8 names; every user attribute when there is no list.
    bool has_attributes = false;
    list<text> attributes;
    bool has_filter = false;
    text filter;  // UTF-8
};

// True for a URI of the scheme "ldap" (in any case).
bool is_ldap_url(const QUENZ_URI* uri);

// The search of an LDAP URL. Its parts are split before they are
// percent-decoded, in the charset guessed for the whole URL text: the base
// is the path without its leading "/"; without a query the search is of the
// base alone, with no filter and no attribute list; an empty or absent
// filter is "(objectClass=*)". false for a scope other than "base", "one"
// or "sub" (lower case) or empty, an empty attribute name in a list, more
// parts than the grammar's four, an extension marked critical ("!": none
// is supported), or a part that does not decode. Throws std::bad_alloc.
bool ldap_url_search_of(const QUENZ_URI* uri, ldap_url_search* out);

}  // namespace quenz::url

#endif
