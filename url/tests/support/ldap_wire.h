// LDAP messages (RFC 4511) as bytes, for a scripted peer that plays an
// LDAP server: the answers a test wants the client to meet, in hex for the
// scripted server's "send_hex" step.
#ifndef QUENZ_URL_TESTS_LDAP_WIRE_H
#define QUENZ_URL_TESTS_LDAP_WIRE_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace quenz::url::test::ldap_wire {

// The tag and definite length that begin a BER element (the length in
// the shortest form, up to four bytes).
inline std::string header(unsigned char tag, unsigned long long n) {
    std::string out(1, static_cast<char>(tag));
    if (n < 0x80) return out + static_cast<char>(n);
    std::string bytes;
    for (; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
    return out + static_cast<char>(0x80 | bytes.size()) + bytes;
}

// One BER element with a definite length.
inline std::string tlv(unsigned char tag, const std::string& content) {
    return header(tag, content.size()) + content;
}

// Small non-negative numbers only (message ids, result codes).
inline std::string integer(unsigned char tag, int value) {
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
        value >>= 8;
    } while (value > 0);
    if (static_cast<unsigned char>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
    return tlv(tag, bytes);
}

inline std::string octets(const std::string& s) {
    return tlv(0x04, s);
}

// LDAPMessage: the message id and one protocol operation.
inline std::string message(int id, const std::string& operation) {
    return tlv(0x30, integer(0x02, id) + operation);
}

// LDAPResult fields with an empty matched DN and diagnostic.
inline std::string result_fields(int code) {
    return integer(0x0a, code) + octets("") + octets("");
}

inline std::string bind_response(int id, int code) {
    return message(id, tlv(0x61, result_fields(code)));
}

inline std::string search_done(int id, int code) {
    return message(id, tlv(0x65, result_fields(code)));
}

// A SearchResultEntry: the DN and attributes with their values.
inline std::string search_entry(
    int id, const std::string& dn,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& attributes) {
    std::string list;
    for (const auto& [name, values] : attributes) {
        std::string set;
        for (const auto& v : values) set += octets(v);
        list += tlv(0x30, octets(name) + tlv(0x31, set));
    }
    return message(id, tlv(0x64, octets(dn) + tlv(0x30, list)));
}

// The bytes of a SearchResultEntry with one attribute up to the content of
// its value set, which is `set_length` bytes of values to follow: a peer
// sends the head and then the values as a stream, megabytes of them from a
// script of a few lines.
inline std::string search_entry_head(int id, const std::string& dn, const std::string& attribute,
                                     unsigned long long set_length) {
    std::string head = header(0x31, set_length);
    // Each element around the set: its tag and length, the fields before
    // the element it holds, then that element.
    const auto wrap = [&](unsigned char tag, const std::string& before) {
        head = header(tag, before.size() + head.size() + set_length) + before + head;
    };
    wrap(0x30, octets(attribute));  // the attribute
    wrap(0x30, "");                 // the attribute list
    wrap(0x64, octets(dn));         // the entry
    wrap(0x30, integer(0x02, id));  // the message
    return head;
}

inline std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (const unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

}  // namespace quenz::url::test::ldap_wire

#endif
