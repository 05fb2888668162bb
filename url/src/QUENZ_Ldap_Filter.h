// QUENZ_LDAP_FILTER: one LDAP search filter text (RFC 4515), held as
// UTF-8, and the filters made by combining others with and, or and not.
#ifndef QUENZ_URL_LDAP_FILTER_H
#define QUENZ_URL_LDAP_FILTER_H

#include "quenz_url.h"

struct QUENZ_LDAP_FILTER_st {
    char* text = nullptr;  // UTF-8
};

namespace quenz::url {

// A filter holding the text (copied); throws std::bad_alloc.
QUENZ_LDAP_FILTER* ldap_filter_new(const char* utf8);
// op is '&', '|' or '!' (b NULL for '!'): "(" op, each operand, ")". An
// operand that is a bare item ("cn=x", without its parentheses) is put in
// parentheses so the combined text stays one filter. NULL when an operand
// has no text.
QUENZ_LDAP_FILTER* ldap_filter_combine(char op, const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b);
void ldap_filter_free(QUENZ_LDAP_FILTER* filter) noexcept;

}  // namespace quenz::url

#endif
