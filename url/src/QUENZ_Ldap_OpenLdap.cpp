#include "QUENZ_Ldap_OpenLdap.h"

#include <openssl/crypto.h>

#include <chrono>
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

struct message_deleter {
    void operator()(LDAPMessage* m) const noexcept { ldap_msgfree(m); }
};
using message_ptr = std::unique_ptr<LDAPMessage, message_deleter>;

// The reading position in one entry (its bytes stay the message's).
struct ber_deleter {
    void operator()(BerElement* ber) const noexcept { ber_free(ber, 0); }
};
using ber_ptr = std::unique_ptr<BerElement, ber_deleter>;

struct result_deleter {
    void operator()(QUENZ_LDAP_RESULT* r) const noexcept { ldap_result_free(r); }
};
using result_ptr = std::unique_ptr<QUENZ_LDAP_RESULT, result_deleter>;

// Every connection libldap opens for a handle, the first and those that
// chase referrals, reads no message longer than kLdapMaxIncoming: without
// a bound libldap allocates the length a message declares, up to 4 GiB,
// and fills it with whatever the server sends. A longer message fails the
// call waiting for it. Non-zero refuses the connection.
int limit_incoming(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb*) {
    ber_len_t most = kLdapMaxIncoming;
    return ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &most) == 1 ? 0 : -1;
}

void connection_ends(LDAP*, Sockbuf*, ldap_conncb*) {}

// libldap keeps the pointer for the life of every handle.
const ldap_conncb kIncomingLimit{limit_incoming, connection_ends, nullptr};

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

// What is left until the deadline as a libldap wait; false once it has
// passed.
bool time_left(steady::time_point deadline, timeval& wait) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - steady::now()).count();
    if (left <= 0) return false;
    wait.tv_sec = static_cast<time_t>(left / 1000000);
    wait.tv_usec = static_cast<suseconds_t>(left % 1000000);
    return true;
}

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
        timeval wait{};
        if (!time_left(deadline, wait)) return LDAP_TIMEOUT;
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

// How the reading of one entry ended: full when the result's budget has no
// room for the whole entry.
enum class read_outcome { ok, late, full, malformed };

// The bytes of an entry not read yet.
ber_len_t unread(BerElement* ber) {
    ber_len_t left = 0;
    ber_get_option(ber, LBER_OPT_REMAINING_BYTES, &left);
    return left;
}

// Past the tag and length of an element `tag` whose content lies within
// what is left: `after` is then what is left once its content is read.
bool enter(BerElement* ber, ber_tag_t tag, ber_len_t& after) {
    ber_len_t length = 0;
    if (ber_skip_tag(ber, &length) != tag) return false;
    const ber_len_t left = unread(ber);
    if (length > left) return false;
    after = left - length;
    return true;
}

// One entry of a search answer appended to the result: its DN and every
// value of every attribute, in the order the server sent them, read in one
// pass over the entry's encoding, each value where it lies. (Asking
// libldap for an attribute's values by name scans the entry from its start
// each time: an entry of 20,000 attributes took half a minute; and its
// list of an attribute's values takes 16 bytes a value, five million of
// them in one message.) late when the deadline passes while it is read;
// full, with nothing of the entry kept, when it does not fit the result's
// budget; throws std::bad_alloc.
read_outcome read_entry(LDAP* connection, LDAPMessage* message, QUENZ_LDAP_RESULT* result, bool limited,
                        steady::time_point deadline) {
    BerElement* raw = nullptr;
    berval dn{};
    const int got_dn = ldap_get_dn_ber(connection, message, &raw, &dn);
    const ber_ptr ber(raw);
    if (got_dn != LDAP_SUCCESS || dn.bv_val == nullptr) return read_outcome::malformed;
    // libldap has bounded the entry to its attribute list:
    // SEQUENCE OF SEQUENCE { type OCTET STRING, vals SET OF OCTET STRING }.
    if (ldap_result_add_entry(result, std::string_view(dn.bv_val, dn.bv_len)) == nullptr)
        return read_outcome::full;
    while (unread(ber.get()) > 0) {
        ber_len_t attribute_end = 0;
        ber_len_t after = 0;  // the end of the value set, which ends the attribute
        berval name{};
        if (!enter(ber.get(), LBER_SEQUENCE, attribute_end) ||
            ber_get_stringbv(ber.get(), &name, LBER_BV_NOTERM) == LBER_DEFAULT ||
            !enter(ber.get(), LBER_SET, after) || after != attribute_end)
            return read_outcome::malformed;
        const std::string_view attribute(name.bv_val, name.bv_len);
        while (unread(ber.get()) > after) {
            berval value{};
            if (ber_get_stringbv(ber.get(), &value, LBER_BV_NOTERM) == LBER_DEFAULT ||
                unread(ber.get()) < after)
                return read_outcome::malformed;
            if (!ldap_result_add_value(result, attribute, std::string_view(value.bv_val, value.bv_len))) {
                ldap_result_drop_last(result);
                return read_outcome::full;
            }
            if (limited && steady::now() >= deadline) return read_outcome::late;
        }
    }
    return read_outcome::ok;
}

// A search's code from libldap's or the server's: whether its entries are
// kept is keeps_entries().
int search_code(int rc) {
    switch (rc) {
        case LDAP_SUCCESS:
            return kOk;
        case LDAP_SIZELIMIT_EXCEEDED:
            return QUENZ_LDAP_ERR_SIZELIMIT;
        case LDAP_TIMELIMIT_EXCEEDED:
            return QUENZ_LDAP_ERR_TIMELIMIT;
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
}

bool keeps_entries(int rc) {
    return rc == LDAP_SUCCESS || rc == LDAP_SIZELIMIT_EXCEEDED || rc == LDAP_TIMELIMIT_EXCEEDED;
}

// A search sent and not yet answered in full: one the caller stops reading
// (its bound reached, its time up, a failure, an exception) is abandoned,
// so that libldap drops what still comes for it.
class pending_search {
public:
    pending_search(LDAP* connection, int id) noexcept : connection_(connection), id_(id) {}
    ~pending_search() {
        if (open_) {
            sigpipe_guard guard;
            ldap_abandon_ext(connection_, id_, nullptr, nullptr);
        }
    }
    pending_search(const pending_search&) = delete;
    pending_search& operator=(const pending_search&) = delete;
    void answered() noexcept { open_ = false; }

private:
    LDAP* connection_;
    int id_;
    bool open_ = true;
};

// The most entries a search keeps: the connection's size limit, else the
// default.
int entry_bound(LDAP* connection) {
    int limit = 0;
    if (ldap_get_option(connection, LDAP_OPT_SIZELIMIT, &limit) != LDAP_OPT_SUCCESS || limit <= 0)
        return kLdapDefaultMaxEntries;
    return limit;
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
        ldap_set_option(raw, LDAP_OPT_CONNECT_CB, &kIncomingLimit) != LDAP_OPT_SUCCESS ||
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
    LDAP* const connection = ldap->connection;
    const bool limited = ldap->time_limit > 0;
    const steady::time_point deadline = steady::now() + std::chrono::seconds(ldap->time_limit);
    const int max_entries = entry_bound(connection);
    // The server is asked for no more entries than are kept; one that
    // sends more is cut off here all the same.
    timeval server_limit{};
    server_limit.tv_sec = ldap->time_limit;
    int id = 0;
    int rc;
    {
        sigpipe_guard guard;
        rc = ldap_search_ext(connection, base, scope, filter, attributes, 0, nullptr, nullptr,
                             limited ? &server_limit : nullptr, max_entries, &id);
    }
    if (rc != LDAP_SUCCESS) return search_code(rc);
    pending_search pending(connection, id);

    // The answer one message at a time, so that what is kept stays within
    // the bounds whatever the server sends.
    result_ptr entries(ldap_result_new(kLdapMaxResultBytes));
    for (;;) {
        timeval wait{};
        if (limited && !time_left(deadline, wait)) return QUENZ_LDAP_ERR_TIMEOUT;
        LDAPMessage* raw = nullptr;
        int type;
        {
            sigpipe_guard guard;
            type = ldap_result(connection, id, LDAP_MSG_ONE, limited ? &wait : nullptr, &raw);
        }
        const message_ptr message(raw);
        // libldap may end a wait a little early: the deadline decides.
        if (type == 0) continue;
        if (type < 0 || raw == nullptr) {
            // The connection failed: closed, a message longer than
            // kLdapMaxIncoming, one that does not decode.
            pending.answered();
            int code = LDAP_OTHER;
            ldap_get_option(connection, LDAP_OPT_RESULT_CODE, &code);
            return search_code(code == LDAP_SUCCESS ? LDAP_OTHER : code);
        }
        if (type == LDAP_RES_SEARCH_ENTRY) {
            // One more than may be kept, or one too large for the memory
            // the result may take: the search ends as a server's size limit
            // ends it, with the entries kept so far.
            if (entries->count >= max_entries) {
                *result = entries.release();
                return QUENZ_LDAP_ERR_SIZELIMIT;
            }
            switch (read_entry(connection, raw, entries.get(), limited, deadline)) {
                case read_outcome::ok:
                    break;
                case read_outcome::full:
                    *result = entries.release();
                    return QUENZ_LDAP_ERR_SIZELIMIT;
                case read_outcome::late:
                    return QUENZ_LDAP_ERR_TIMEOUT;
                case read_outcome::malformed:
                    return kFail;
            }
        } else if (type == LDAP_RES_SEARCH_RESULT) {
            pending.answered();
            int code = LDAP_OTHER;
            if (ldap_parse_result(connection, raw, &code, nullptr, nullptr, nullptr, nullptr, 0) !=
                LDAP_SUCCESS)
                return kFail;
            if (!keeps_entries(code)) return search_code(code);
            *result = entries.release();
            return search_code(code);
        }
        // Search references (libldap chases them when told to) and
        // intermediate responses carry no entry.
    }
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
