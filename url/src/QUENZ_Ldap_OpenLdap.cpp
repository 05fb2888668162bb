#include "QUENZ_Ldap_OpenLdap.h"

#include <openssl/crypto.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "QUENZ_Ldap_Filter.h"
#include "QUENZ_Ldap_Result.h"
#include "QUENZ_Ldap_Url.h"
#include "QUENZ_Uri.h"
#include "edge.h"
#include "sigpipe_guard.h"
#include "url_memory.h"
#include "url_text.h"

namespace quenz::url {

namespace {

struct ldap_memfree_deleter {
    void operator()(char* p) const noexcept { ldap_memfree(p); }
};
using ldap_text_ptr = std::unique_ptr<char, ldap_memfree_deleter>;

struct message_deleter {
    void operator()(LDAPMessage* m) const noexcept { ldap_msgfree(m); }
};
using message_ptr = std::unique_ptr<LDAPMessage, message_deleter>;

struct values_deleter {
    void operator()(berval** v) const noexcept { ldap_value_free_len(v); }
};
using values_ptr = std::unique_ptr<berval*, values_deleter>;

struct result_deleter {
    void operator()(QUENZ_LDAP_RESULT* r) const noexcept { ldap_result_free(r); }
};
using result_ptr = std::unique_ptr<QUENZ_LDAP_RESULT, result_deleter>;

// The attribute walk of one entry: libldap hands it out with the first
// attribute and leaves it to the caller.
struct walk_guard {
    BerElement*& walk;
    ~walk_guard() {
        if (walk != nullptr) ber_free(walk, 0);
    }
};

// Ends a connection: the unbind request is written to a peer that may have
// gone, so it runs under the SIGPIPE guard. 1, or 0 when libldap reports an
// error (the connection is released all the same).
int unbind(LDAP* connection) noexcept {
    sigpipe_guard guard;
    return ldap_unbind_ext_s(connection, nullptr, nullptr) == LDAP_SUCCESS ? kOk : kFail;
}

struct connection_deleter {
    void operator()(LDAP* ld) const noexcept { unbind(ld); }
};
using connection_ptr = std::unique_ptr<LDAP, connection_deleter>;

// Our copy of a password is wiped before its memory goes back.
struct wipe_guard {
    const text_ptr& secret;
    ~wipe_guard() {
        if (secret) OPENSSL_cleanse(secret.get(), std::strlen(secret.get()));
    }
};

bool is_ascii(const char* bytes) {
    for (const char* p = bytes; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

// The host as it goes into the URL libldap connects by: the text itself
// when it is ASCII, else its IDN ASCII form; an IPv6 address (the only
// host with a ":") in brackets. Empty when no URL can carry it unchanged:
// a character that ends the host part or starts an escape ("/", "?", "#",
// "@", "%", "[", "]"), blanks and control bytes, or nothing at all (libldap
// would take its default host).
text url_host(const char* utf8) {
    text host;
    if (is_ascii(utf8)) {
        host = utf8;
    } else {
        const ustring_ptr u(quenz_ustring_newutf8(utf8, -1));
        if (!u || !ascii_host(u.get(), host)) return {};
    }
    if (host.empty()) return {};
    for (const char c : host) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || std::strchr("/?#@%[]", c) != nullptr) return {};
    }
    if (host.find(':') != text::npos) return "[" + host + "]";
    return host;
}

using steady = std::chrono::steady_clock;

// A simple bind within the deadline: libldap's own connect is bounded by the
// network time-out set on the connection, the wait for the answer by what
// is left. The LDAP result code, or a libldap code (LDAP_TIMEOUT when time
// ran out).
int bind_within(LDAP* connection, const char* dn, const char* password, steady::time_point deadline) {
    berval credentials{};
    credentials.bv_val = const_cast<char*>(password != nullptr ? password : "");
    credentials.bv_len = password != nullptr ? std::strlen(password) : 0;
    int id = 0;
    {
        sigpipe_guard guard;
        const int rc = ldap_sasl_bind(connection, dn, LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, &id);
        if (rc != LDAP_SUCCESS) return rc;
    }
    // libldap counts the time of a wait that signals interrupt in whole
    // milliseconds and may end it a little early: it is waited again for
    // what is left.
    LDAPMessage* answer = nullptr;
    int got = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - steady::now()).count();
        if (left <= 0) return LDAP_TIMEOUT;
        timeval wait{};
        wait.tv_sec = static_cast<time_t>(left / 1000000);
        wait.tv_usec = static_cast<suseconds_t>(left % 1000000);
        got = ldap_result(connection, id, LDAP_MSG_ALL, &wait, &answer);
        if (got != 0) break;
    }
    message_ptr owned(answer);
    if (got < 0 || answer == nullptr) return LDAP_SERVER_DOWN;
    int code = LDAP_OTHER;
    if (ldap_parse_result(connection, owned.release(), &code, nullptr, nullptr, nullptr, nullptr, 1) !=
        LDAP_SUCCESS) {
        return LDAP_DECODING_ERROR;
    }
    return code;
}

// The entries of a search answer as a result: each entry's DN and, in the
// order libldap gives them, every value of every attribute. NULL when the
// answer cannot be read; throws std::bad_alloc.
QUENZ_LDAP_RESULT* build_result(LDAP* connection, LDAPMessage* answer) {
    const int count = ldap_count_entries(connection, answer);
    if (count < 0) return nullptr;
    result_ptr result(ldap_result_new(count));
    for (LDAPMessage* e = ldap_first_entry(connection, answer); e != nullptr;
         e = ldap_next_entry(connection, e)) {
        if (result->count == count) return nullptr;
        const ldap_text_ptr dn(ldap_get_dn(connection, e));
        if (!dn) return nullptr;
        QUENZ_LDAP_RESULTITEM* entry = ldap_result_add_entry(result.get(), dn.get());

        // libldap ends the attribute walk with NULL both at the end and on
        // a decoding error; only the code it leaves tells them apart.
        int code = LDAP_SUCCESS;
        ldap_set_option(connection, LDAP_OPT_RESULT_CODE, &code);
        BerElement* walk = nullptr;
        const walk_guard guard{walk};
        for (ldap_text_ptr name(ldap_first_attribute(connection, e, &walk)); name;
             name.reset(ldap_next_attribute(connection, e, walk))) {
            const values_ptr values(ldap_get_values_len(connection, e, name.get()));
            if (!values) return nullptr;
            for (berval** v = values.get(); *v != nullptr; ++v) {
                if ((*v)->bv_len > static_cast<ber_len_t>(INT_MAX)) return nullptr;
                ldap_entry_add_value(entry, name.get(), (*v)->bv_val, static_cast<int>((*v)->bv_len));
            }
        }
        ldap_get_option(connection, LDAP_OPT_RESULT_CODE, &code);
        if (code != LDAP_SUCCESS) return nullptr;
    }
    if (result->count != count) return nullptr;
    return result.release();
}

}  // namespace

QUENZ_LDAP* ldap_new() {
    return create<QUENZ_LDAP>();
}

QUENZ_LDAP* ldap_newfromurl(const QUENZ_URI* uri) {
    // Credentials have no place in an LDAP URL: a bind made from them would
    // not be anonymous, one made without them not what the caller meant.
    if (!is_ldap_url(uri) || uri->parts.has_user) return nullptr;
    std::unique_ptr<QUENZ_LDAP, void (*)(QUENZ_LDAP*)> ldap(ldap_new(), [](QUENZ_LDAP* l) { ldap_free(l); });
    if (uri->host && ldap_sethost(ldap.get(), uri->host.get()) != kOk) return nullptr;
    if (uri->parts.port > 0) ldap->port = uri->parts.port;
    ldap->url = uri_dup(uri);
    if (ldap_connect(ldap.get(), nullptr, nullptr) != kOk) return nullptr;
    return ldap.release();
}

void ldap_free(QUENZ_LDAP* ldap) noexcept {
    if (ldap->connection != nullptr) unbind(ldap->connection);
    uri_free(ldap->url);
    quenz_free(ldap->host);
    destroy(ldap);
}

int ldap_sethost(QUENZ_LDAP* ldap, const QUENZ_USTRING* host) {
    text_ptr utf8;
    if (!to_utf8(host, &utf8)) return kFail;
    quenz_free(ldap->host);
    ldap->host = utf8.release();
    return kOk;
}

QUENZ_USTRING* ldap_gethost(const QUENZ_LDAP* ldap) {
    if (ldap->host == nullptr) return nullptr;
    return quenz_ustring_newutf8(ldap->host, -1);
}

int ldap_connect(QUENZ_LDAP* ldap, const QUENZ_USTRING* dn, const QUENZ_USTRING* password) {
    if (ldap->host == nullptr) return QUENZ_LDAP_ERR_PARAM;
    const text host = url_host(ldap->host);
    if (host.empty()) return QUENZ_LDAP_ERR_PARAM;
    text_ptr dn_text;
    text_ptr password_text;
    const wipe_guard wipe{password_text};
    if (!to_utf8(dn, &dn_text) || !to_utf8(password, &password_text)) return kFail;
    // A name without a password is an unauthenticated bind (RFC 4513): a
    // server that allows it answers success without checking anything.
    const bool has_name = dn_text && dn_text.get()[0] != '\0';
    const bool has_password = password_text && password_text.get()[0] != '\0';
    if (has_name && !has_password) return QUENZ_LDAP_ERR_PARAM;

    // The old connection goes first: a failed bind leaves none.
    if (ldap->connection != nullptr) {
        unbind(ldap->connection);
        ldap->connection = nullptr;
    }

    const text url = "ldap://" + host + ":" + std::to_string(ldap->port).c_str();
    LDAP* raw = nullptr;
    if (ldap_initialize(&raw, url.c_str()) != LDAP_SUCCESS || raw == nullptr) return kFail;
    connection_ptr connection(raw);

    const int version = LDAP_VERSION3;
    const int seconds = ldap->time_limit > 0 ? ldap->time_limit : kLdapDefaultConnectSeconds;
    timeval network{};
    network.tv_sec = seconds;
    if (ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &network) != LDAP_OPT_SUCCESS ||
        // A signal does not end a wait (libldap goes on with the time left).
        ldap_set_option(raw, LDAP_OPT_RESTART, LDAP_OPT_ON) != LDAP_OPT_SUCCESS ||
        (ldap->time_limit > 0 &&
         ldap_set_option(raw, LDAP_OPT_TIMELIMIT, &ldap->time_limit) != LDAP_OPT_SUCCESS)) {
        return kFail;
    }

    // A password without a name goes to the server as given (which refuses
    // it): it is no anonymous bind.
    const int code =
        bind_within(raw, has_name ? dn_text.get() : nullptr, has_password ? password_text.get() : nullptr,
                    steady::now() + std::chrono::seconds(seconds));
    switch (code) {
        case LDAP_SUCCESS:
            ldap->connection = connection.release();
            return kOk;
        case LDAP_INVALID_CREDENTIALS:
            return QUENZ_LDAP_ERR_INVALID_CREDENTIALS;
        case LDAP_BUSY:
        case LDAP_UNAVAILABLE:
            return QUENZ_LDAP_ERR_UNAVAILABLE;
        default:
            return kFail;
    }
}

int ldap_disconnect(QUENZ_LDAP* ldap) noexcept {
    LDAP* connection = ldap->connection;
    ldap->connection = nullptr;
    return unbind(connection);
}

int ldap_setmaxentrynum(QUENZ_LDAP* ldap, int count) noexcept {
    return ldap_set_option(ldap->connection, LDAP_OPT_SIZELIMIT, &count) == LDAP_OPT_SUCCESS ? kOk : kFail;
}

int ldap_settimeout(QUENZ_LDAP* ldap, int seconds) noexcept {
    if (seconds < 1) seconds = 0;
    if (ldap_set_option(ldap->connection, LDAP_OPT_TIMELIMIT, &seconds) != LDAP_OPT_SUCCESS) return kFail;
    ldap->time_limit = seconds;
    return kOk;
}

int ldap_setderefoption(QUENZ_LDAP* ldap, int deref) noexcept {
    if (ldap_set_option(ldap->connection, LDAP_OPT_REFERRALS, LDAP_OPT_ON) != LDAP_OPT_SUCCESS) return kFail;
    return ldap_set_option(ldap->connection, LDAP_OPT_DEREF, &deref) == LDAP_OPT_SUCCESS ? kOk : kFail;
}

int ldap_search_utf8(QUENZ_LDAP* ldap, const char* base, int scope, const char* filter, char** attributes,
                     QUENZ_LDAP_RESULT** result) {
    *result = nullptr;
    timeval limit{};
    limit.tv_sec = ldap->time_limit;
    LDAPMessage* answer = nullptr;
    int rc;
    {
        sigpipe_guard guard;
        // Size limit -1: the connection's (LDAP_OPT_SIZELIMIT); 0 would ask
        // for no limit at all.
        rc = ldap_search_ext_s(ldap->connection, base, scope, filter, attributes, 0, nullptr, nullptr,
                               ldap->time_limit > 0 ? &limit : nullptr, -1, &answer);
    }
    const message_ptr owned(answer);
    int code;
    switch (rc) {
        case LDAP_SUCCESS:
            code = kOk;
            break;
        case LDAP_SIZELIMIT_EXCEEDED:
            code = QUENZ_LDAP_ERR_SIZELIMIT;
            break;
        case LDAP_TIMELIMIT_EXCEEDED:
            code = QUENZ_LDAP_ERR_TIMELIMIT;
            break;
        case LDAP_NO_SUCH_OBJECT:
            return QUENZ_LDAP_ERR_NO_SUCH_OBJECT;
        case LDAP_FILTER_ERROR:
            return QUENZ_LDAP_ERR_FILTER;
        case LDAP_TIMEOUT:
            return QUENZ_LDAP_ERR_TIMEOUT;
        case LDAP_NO_MEMORY:
            return QUENZ_LDAP_ERR_NOMEM;
        default:
            return kFail;
    }
    if (answer == nullptr) return kFail;
    *result = build_result(ldap->connection, answer);
    return *result != nullptr ? code : kFail;
}

int ldap_search(QUENZ_LDAP* ldap, const QUENZ_USTRING* base, int scope, const QUENZ_LDAP_FILTER* filter,
                QUENZ_USTRING* const* attributes, int count, QUENZ_LDAP_RESULT** result) {
    *result = nullptr;
    text_ptr base_text;
    if (!to_utf8(base, &base_text)) return kFail;
    list<text_ptr> names;
    list<char*> pointers;
    if (attributes != nullptr) {
        names.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            text_ptr name;
            if (!to_utf8(attributes[i], &name)) return kFail;
            names.push_back(std::move(name));
            pointers.push_back(names.back().get());
        }
        pointers.push_back(nullptr);
    }
    const char* filter_text =
        filter != nullptr && filter->text != nullptr && filter->text[0] != '\0' ? filter->text : nullptr;
    return ldap_search_utf8(ldap, base_text.get(), scope, filter_text,
                            attributes != nullptr ? pointers.data() : nullptr, result);
}

int ldap_getresult(QUENZ_LDAP* ldap, QUENZ_LDAP_RESULT** result) {
    *result = nullptr;
    ldap_url_search search;
    if (!ldap_url_search_of(ldap->url, &search)) return kFail;
    list<char*> names;
    for (text& name : search.attributes) names.push_back(name.data());
    names.push_back(nullptr);
    return ldap_search_utf8(ldap, search.base.c_str(), search.scope,
                            search.has_filter ? search.filter.c_str() : nullptr,
                            search.has_attributes ? names.data() : nullptr, result);
}

}  // namespace quenz::url
