// The exported LDAP client functions: argument checks, then one call inside.
#include "QUENZ_Ldap_Filter.h"
#include "QUENZ_Ldap_OpenLdap.h"
#include "QUENZ_Ldap_Result.h"
#include "edge.h"
#include "url_memory.h"
#include "url_text.h"

using namespace quenz::url;

namespace {

// Typed int so that a lambda returning it beside another int still deduces a single return type.
constexpr int kParam = QUENZ_LDAP_ERR_PARAM;
// LDAP's base, one-level and subtree scopes are 0, 1 and 2, so a scope of 3 is refused before the
// search.
constexpr int kHighestScope = 2;
constexpr int kHighestDeref = LDAP_DEREF_ALWAYS;

// Keeps a missing text missing: null comes back as null and never reaches the converter. Any other
// text is converted anew on each call.
QUENZ_USTRING* ustring_of(const char* utf8) {
    return utf8 != nullptr ? quenz_ustring_newutf8(utf8, -1) : nullptr;
}

}  // namespace

extern "C" {

QUENZ_LDAP* quenz_ldap_new(void) {
    return edge_ptr(__func__, [] { return ldap_new(); });
}

QUENZ_LDAP* quenz_ldap_newfromurl(const QUENZ_URI* uri) {
    return edge_ptr(__func__, [&]() -> QUENZ_LDAP* {
        if (uri == nullptr) return nullptr;
        return ldap_newfromurl(uri);
    });
}

void quenz_ldap_free(QUENZ_LDAP* ldap) {
    edge_void(__func__, [&] {
        if (ldap != nullptr) ldap_free(ldap);
    });
}

int quenz_ldap_sethost(QUENZ_LDAP* ldap, const QUENZ_USTRING* host) {
    // A std::bad_alloc thrown while the host is being set comes back as QUENZ_LDAP_ERR_NOMEM,
    // because this is edge_ldap() and not edge().
    return edge_ldap(__func__, [&] {
        if (ldap == nullptr || host == nullptr) return kParam;
        return ldap_sethost(ldap, host);
    });
}

QUENZ_USTRING* quenz_ldap_gethost(QUENZ_LDAP* ldap) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        if (ldap == nullptr) return nullptr;
        return ldap_gethost(ldap);
    });
}

int quenz_ldap_setport(QUENZ_LDAP* ldap, int port) {
    return edge_ldap(__func__, [&] {
        // No connection is asked for here, so the port can be set on a client that has not
        // connected yet.
        if (ldap == nullptr || port <= 0) return kParam;
        ldap->port = port;
        return kOk;
    });
}

int quenz_ldap_getport(QUENZ_LDAP* ldap) {
    // -1 marks a null client. quenz_ldap_setport() refuses everything below 1, so it cannot have
    // stored that value.
    return edge(__func__, [&] { return ldap != nullptr ? ldap->port : -1; });
}

int quenz_ldap_connect(QUENZ_LDAP* ldap, const QUENZ_USTRING* dn, const QUENZ_USTRING* password) {
    return edge_ldap(__func__, [&] {
        if (ldap == nullptr) return kParam;
        // Only the client is checked. dn and password go on as they come, null included, so
        // ldap_connect() has to decide what a missing one means.
        return ldap_connect(ldap, dn, password);
    });
}

int quenz_ldap_disconnect(QUENZ_LDAP* ldap) {
    return edge_ldap(__func__, [&] {
        // Disconnecting a client that has no connection is a parameter error, not a silent
        // success.
        if (ldap == nullptr || ldap->connection == nullptr) return kParam;
        return ldap_disconnect(ldap);
    });
}

int quenz_ldap_setmaxentrynum(QUENZ_LDAP* ldap, int count) {
    return edge_ldap(__func__, [&] {
        // A connection must exist first, as for the timeout and the dereference option. A count of
        // 0 passes and only negative counts are refused.
        if (ldap == nullptr || ldap->connection == nullptr || count < 0) return kParam;
        return ldap_setmaxentrynum(ldap, count);
    });
}

int quenz_ldap_settimeout(QUENZ_LDAP* ldap, int seconds) {
    return edge_ldap(__func__, [&] {
        if (ldap == nullptr || ldap->connection == nullptr) return kParam;
        // The range of seconds is not checked here, so 0 and negative values reach
        // ldap_settimeout().
        return ldap_settimeout(ldap, seconds);
    });
}

int quenz_ldap_setderefoption(QUENZ_LDAP* ldap, int deref) {
    return edge_ldap(__func__, [&] {
        // Both ends of OpenLDAP's range are accepted, from LDAP_DEREF_NEVER to LDAP_DEREF_ALWAYS;
        // one step beyond either end answers kParam.
        if (ldap == nullptr || ldap->connection == nullptr || deref < LDAP_DEREF_NEVER ||
            deref > kHighestDeref)
            return kParam;
        return ldap_setderefoption(ldap, deref);
    });
}

int quenz_ldap_search(QUENZ_LDAP* ldap, const QUENZ_USTRING* base, int scope, const QUENZ_LDAP_FILTER* filter,
                      QUENZ_USTRING** attributes, int count, QUENZ_LDAP_RESULT** result) {
    return edge_ldap(__func__, [&] {
        // Cleared before the checks, so a refused call leaves null in the caller's pointer and not
        // an old result that might be freed twice. The null test has to come first, as result
        // itself is only refused below.
        if (result != nullptr) *result = nullptr;
        if (ldap == nullptr || ldap->connection == nullptr || base == nullptr || result == nullptr ||
            scope < 0 || scope > kHighestScope) {
            return kParam;
        }
        // count matters only when there is an array: with null attributes even a negative count
        // passes through to ldap_search(). With an array, count 0 is valid and the loop checks
        // nothing, while one null element refuses the whole call.
        if (attributes != nullptr) {
            if (count < 0) return kParam;
            for (int i = 0; i < count; ++i)
                if (attributes[i] == nullptr) return kParam;
        }
        // filter is the one pointer besides attributes that may be null here; ldap_search()
        // receives it unchecked.
        return ldap_search(ldap, base, scope, filter, attributes, count, result);
    });
}

int quenz_ldap_getresult(QUENZ_LDAP* ldap, QUENZ_LDAP_RESULT** result) {
    return edge_ldap(__func__, [&] {
        if (result != nullptr) *result = nullptr;
        // Asks for url as well as a connection, which quenz_ldap_search() does not. The result
        // pointer has already been cleared, as in the search.
        if (ldap == nullptr || result == nullptr || ldap->url == nullptr || ldap->connection == nullptr)
            return kParam;
        return ldap_getresult(ldap, result);
    });
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_new(const QUENZ_USTRING* text) {
    return edge_ptr(__func__, [&]() -> QUENZ_LDAP_FILTER* {
        if (text == nullptr) return nullptr;
        // Owns the UTF-8 form until the lambda returns, so the pointer given to ldap_filter_new()
        // is good only during that call.
        text_ptr utf8;
        if (!to_utf8(text, &utf8)) return nullptr;
        return ldap_filter_new(utf8.get());
    });
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_and(const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b) {
    // '&', '|' and '!' are the prefix operators of LDAP's filter text. The operands are not
    // checked here, so ldap_filter_combine() has to deal with null ones.
    return edge_ptr(__func__, [&] { return ldap_filter_combine('&', a, b); });
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_or(const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b) {
    return edge_ptr(__func__, [&] { return ldap_filter_combine('|', a, b); });
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_not(const QUENZ_LDAP_FILTER* filter) {
    // Negation has one operand, so the second is null by design; ldap_filter_combine() must not
    // treat that null as an error when the operator is '!'.
    return edge_ptr(__func__, [&] { return ldap_filter_combine('!', filter, nullptr); });
}

void quenz_ldap_filter_free(QUENZ_LDAP_FILTER* filter) {
    edge_void(__func__, [&] {
        if (filter != nullptr) ldap_filter_free(filter);
    });
}

int quenz_ldap_result_count(const QUENZ_LDAP_RESULT* result) {
    // -1 stands for a null result, which keeps it apart from a search that found 0 entries.
    return edge(__func__, [&] { return result != nullptr ? result->count : -1; });
}

QUENZ_LDAP_RESULTITEM* quenz_ldap_result_getitem(QUENZ_LDAP_RESULT* result, int index) {
    return edge_ptr(__func__, [&]() -> QUENZ_LDAP_RESULTITEM* {
        if (result == nullptr) return nullptr;
        // index goes on unchecked, so the bounds are ldap_result_getitem()'s to keep; the same
        // holds for attributes and ldap_resultitem_getattr().
        return ldap_result_getitem(result, index);
    });
}

void quenz_ldap_result_free(QUENZ_LDAP_RESULT* result) {
    edge_void(__func__, [&] {
        if (result != nullptr) ldap_result_free(result);
    });
}

QUENZ_USTRING* quenz_ldap_resultitem_getdn(QUENZ_LDAP_RESULTITEM* item) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        if (item == nullptr) return nullptr;
        // Null can mean a null item, an item without a DN or a failed conversion; the host cannot
        // tell them apart.
        return ustring_of(item->dn);
    });
}

int quenz_ldap_resultitem_getattrcount(QUENZ_LDAP_RESULTITEM* item) {
    return edge(__func__, [&] { return item != nullptr ? item->count : -1; });
}

QUENZ_LDAP_ATTRIBUTE* quenz_ldap_resultitem_getattr(QUENZ_LDAP_RESULTITEM* item, int index) {
    return edge_ptr(__func__, [&]() -> QUENZ_LDAP_ATTRIBUTE* {
        if (item == nullptr) return nullptr;
        return ldap_resultitem_getattr(item, index);
    });
}

void quenz_ldap_resultitem_free(QUENZ_LDAP_RESULTITEM* item) {
    edge_void(__func__, [&] {
        if (item != nullptr) ldap_resultitem_free(item);
    });
}

QUENZ_USTRING* quenz_ldap_attribute_getname(QUENZ_LDAP_ATTRIBUTE* attribute) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        if (attribute == nullptr) return nullptr;
        return ustring_of(attribute->name);
    });
}

int quenz_ldap_attribute_getvalue(QUENZ_LDAP_ATTRIBUTE* attribute, void* buffer, int* length) {
    return edge_ldap(__func__, [&] {
        // length is required but buffer may be null, and ldap_attribute_getvalue() sees that null.
        if (attribute == nullptr || length == nullptr) return kParam;
        return ldap_attribute_getvalue(attribute, buffer, length);
    });
}

void quenz_ldap_attribute_free(QUENZ_LDAP_ATTRIBUTE* attribute) {
    edge_void(__func__, [&] {
        if (attribute != nullptr) ldap_attribute_free(attribute);
    });
}

}  // extern "C"
