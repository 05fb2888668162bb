// QUENZ_LDAP: an LDAP version 3 client handle over OpenLDAP's libldap: a
// host and port, a connection made with a simple bind (or anonymously), the
// connection's options, and synchronous searches whose entries become a
// QUENZ_LDAP_RESULT. No TLS: a simple bind sends its password in the clear.
#ifndef QUENZ_URL_LDAP_OPENLDAP_H
#define QUENZ_URL_LDAP_OPENLDAP_H

#include <ldap.h>

#include <cstddef>

#include "quenz_url.h"

struct QUENZ_LDAP_st {
    char* host = nullptr;  // UTF-8, as the caller gave it
    int port = 389;
    // The LDAP URL the handle was made from (a copy), for its search.
    QUENZ_URI* url = nullptr;
    LDAP* connection = nullptr;
    // Seconds, 0 for none: the server-side time limit of searches and their
    // client-side time-out, and the bound of later connects and binds.
    // Kept across connections.
    int time_limit = 0;
};

namespace quenz::url {

constexpr int kLdapPort = 389;
// How long a connect and its bind may take when no time limit was set.
constexpr int kLdapDefaultConnectSeconds = 90;
// Entries a search keeps when the handle sets no maximum of its own: a
// server that sends entries without end must not take all memory.
constexpr int kLdapDefaultMaxEntries = 10000;
// The longest LDAP message read on any connection of a handle (16 MiB).
constexpr ber_len_t kLdapMaxIncoming = 16 * 1024 * 1024;
// The most heap a search's result may take, its values with what keeping
// each costs (64 MiB). Ten thousand entries of a certificate and a few
// names each fit, and so does any entry one message can carry whose values
// are 50 bytes or longer on average. While the last entry is read its
// message is held as well, so a search takes at most this and
// kLdapMaxIncoming: 80 MiB. A value of one byte costs the result about
// 120 bytes, so one message of 16 MiB could otherwise grow a result to
// 650 MiB.
constexpr std::size_t kLdapMaxResultBytes = 64 * 1024 * 1024;

// Behind the exported functions of the same name; the edge has checked for
// NULL pointers and ranges, and that the handle is connected where it must
// be.
QUENZ_LDAP* ldap_new();
// A handle for an LDAP URL, connected anonymously; NULL for another URI or
// when the connect fails.
QUENZ_LDAP* ldap_newfromurl(const QUENZ_URI* uri);
void ldap_free(QUENZ_LDAP* ldap) noexcept;
int ldap_sethost(QUENZ_LDAP* ldap, const QUENZ_USTRING* host);
QUENZ_USTRING* ldap_gethost(const QUENZ_LDAP* ldap);
// dn and password may be NULL.
int ldap_connect(QUENZ_LDAP* ldap, const QUENZ_USTRING* dn, const QUENZ_USTRING* password);
int ldap_disconnect(QUENZ_LDAP* ldap) noexcept;
int ldap_setmaxentrynum(QUENZ_LDAP* ldap, int count) noexcept;
int ldap_settimeout(QUENZ_LDAP* ldap, int seconds) noexcept;
int ldap_setderefoption(QUENZ_LDAP* ldap, int deref) noexcept;
// A search with UTF-8 texts: filter NULL for every entry, attributes NULL
// (or a NULL-terminated list) for every attribute. *result gets the
// entries or NULL. The handle's time limit bounds the whole search, the
// wait for each answer and the reading of each entry alike; at most the
// connection's size limit (kLdapDefaultMaxEntries without one) of entries
// are kept, and only as many as fit kLdapMaxResultBytes.
int ldap_search_utf8(QUENZ_LDAP* ldap, const char* base, int scope, const char* filter, char** attributes,
                     QUENZ_LDAP_RESULT** result);
// quenz_ldap_search with Unicode arguments (count names in attributes).
int ldap_search(QUENZ_LDAP* ldap, const QUENZ_USTRING* base, int scope, const QUENZ_LDAP_FILTER* filter,
                QUENZ_USTRING* const* attributes, int count, QUENZ_LDAP_RESULT** result);

// The search the handle's URL describes; the edge has checked that there
// is a URL and a connection.
int ldap_getresult(QUENZ_LDAP* ldap, QUENZ_LDAP_RESULT** result);

}  // namespace quenz::url

#endif
