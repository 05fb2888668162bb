// Helpers of the LDAP client's tests: owners for its handles, a connected
// handle, a search with plain texts, and a result in the form ldapsearch
// prints it.
#ifndef QUENZ_URL_TESTS_LDAP_TEST_SUPPORT_H
#define QUENZ_URL_TESTS_LDAP_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "quenz_url.h"
#include "slapd_server.h"
#include "url_test_support.h"

namespace quenz::url::test {

using ldap_ptr = std::unique_ptr<QUENZ_LDAP, free_with<quenz_ldap_free>>;
using filter_ptr = std::unique_ptr<QUENZ_LDAP_FILTER, free_with<quenz_ldap_filter_free>>;
using result_ptr = std::unique_ptr<QUENZ_LDAP_RESULT, free_with<quenz_ldap_result_free>>;
using item_ptr = std::unique_ptr<QUENZ_LDAP_RESULTITEM, free_with<quenz_ldap_resultitem_free>>;
using attribute_ptr = std::unique_ptr<QUENZ_LDAP_ATTRIBUTE, free_with<quenz_ldap_attribute_free>>;

// The text of a Unicode string the library handed out (which is freed);
// "<null>" for none.
inline std::string text_of(QUENZ_USTRING* s) {
    if (s == nullptr) return "<null>";
    char* out = nullptr;
    int length = 0;
    std::string text = "<unconvertible>";
    if (quenz_ustring_toutf8(s, &out, &length) == 1) text.assign(out, static_cast<size_t>(length));
    quenz_free(out);
    quenz_ustring_free(s);
    return text;
}

// A handle for host:port, not connected.
inline ldap_ptr ldap_for(const std::string& host, int port) {
    ldap_ptr ldap(quenz_ldap_new());
    if (!ldap) return nullptr;
    if (quenz_ldap_sethost(ldap.get(), utf8(host).get()) != 1 || quenz_ldap_setport(ldap.get(), port) != 1)
        return nullptr;
    return ldap;
}

// quenz_ldap_connect with plain texts ("<null>" passes NULL).
inline int connect_as(QUENZ_LDAP* ldap, const std::string& dn, const std::string& password) {
    const ustring_ptr d = dn == "<null>" ? nullptr : utf8(dn);
    const ustring_ptr p = password == "<null>" ? nullptr : utf8(password);
    return quenz_ldap_connect(ldap, d.get(), p.get());
}

// A handle bound to the server anonymously; NULL when that fails.
inline ldap_ptr anonymous(const slapd_server& server) {
    ldap_ptr ldap = ldap_for("127.0.0.1", server.port());
    if (!ldap || connect_as(ldap.get(), "<null>", "<null>") != 1) return nullptr;
    return ldap;
}

inline filter_ptr filter_of(const std::string& text) {
    return filter_ptr(quenz_ldap_filter_new(utf8(text).get()));
}

struct search_outcome {
    int code = -1;
    result_ptr result;
};

// quenz_ldap_search with plain texts: an empty filter passes NULL, and so
// does an attribute list given as {"<null>"}.
inline search_outcome search(QUENZ_LDAP* ldap, const std::string& base, int scope,
                             const std::string& filter = "",
                             const std::vector<std::string>& attributes = {"<null>"}) {
    const filter_ptr f = filter.empty() ? nullptr : filter_of(filter);
    std::vector<ustring_ptr> owned;
    std::vector<QUENZ_USTRING*> names;
    const bool no_list = attributes.size() == 1 && attributes[0] == "<null>";
    if (!no_list) {
        for (const auto& a : attributes) {
            owned.push_back(utf8(a));
            names.push_back(owned.back().get());
        }
    }
    names.push_back(nullptr);  // never read: count excludes it
    search_outcome out;
    QUENZ_LDAP_RESULT* result = nullptr;
    out.code = quenz_ldap_search(ldap, utf8(base).get(), scope, f.get(), no_list ? nullptr : names.data(),
                                 static_cast<int>(names.size()) - 1, &result);
    out.result.reset(result);
    return out;
}

// The value of an attribute node as text; "<none>" when it has none.
inline std::string value_of(QUENZ_LDAP_ATTRIBUTE* attribute) {
    int length = 0;
    if (quenz_ldap_attribute_getvalue(attribute, nullptr, &length) != 1) return "<none>";
    std::string value(static_cast<size_t>(length), '\0');
    if (quenz_ldap_attribute_getvalue(attribute, value.data(), &length) != 1) return "<none>";
    value.resize(static_cast<size_t>(length));
    return value;
}

// A result as ldapsearch prints it: each entry's DN, then "name: value"
// for every attribute value node in order.
inline std::vector<ldapsearch_entry> entries_of(QUENZ_LDAP_RESULT* result) {
    std::vector<ldapsearch_entry> entries;
    const int count = quenz_ldap_result_count(result);
    for (int i = 0; i < count; ++i) {
        const item_ptr item(quenz_ldap_result_getitem(result, i));
        ldapsearch_entry entry{text_of(quenz_ldap_resultitem_getdn(item.get())), {}};
        const int values = quenz_ldap_resultitem_getattrcount(item.get());
        for (int j = 0; j < values; ++j) {
            const attribute_ptr a(quenz_ldap_resultitem_getattr(item.get(), j));
            entry.values.push_back(text_of(quenz_ldap_attribute_getname(a.get())) + ": " + value_of(a.get()));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

inline std::vector<std::string> dns_of(const std::vector<ldapsearch_entry>& entries) {
    std::vector<std::string> dns;
    for (const auto& e : entries) dns.push_back(e.dn);
    return dns;
}

}  // namespace quenz::url::test

#endif
