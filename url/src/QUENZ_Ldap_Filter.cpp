/*
 * Builds heap-held LDAP filters that each own their text; combining assembles a new string and
 * passes it through the same constructor, so the result shares nothing with its operands.
 */
#include "QUENZ_Ldap_Filter.h"

#include "url_memory.h"
#include "url_text.h"

namespace quenz::url {

namespace {

bool has_text(const QUENZ_LDAP_FILTER* filter) {
    return filter != nullptr && filter->text != nullptr && filter->text[0] != '\0';
}

// The first character alone decides: "cn=x" gains parentheses, "(cn=x)" goes in as it stands.
void append_operand(text& out, const char* operand) {
    if (operand[0] == '(') {
        out += operand;
    } else {
        out += '(';
        out += operand;
        out += ')';
    }
}

}  // namespace

QUENZ_LDAP_FILTER* ldap_filter_new(const char* utf8) {
    auto* filter = create<QUENZ_LDAP_FILTER>();
    try {
        filter->text = copy_text(utf8);
    } catch (...) {
        // No owner holds the raw pointer yet, so a throwing copy would leak it.
        destroy(filter);
        throw;
    }
    return filter;
}

QUENZ_LDAP_FILTER* ldap_filter_combine(char op, const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b) {
    // With '!' b is never read. '&' with "cn=a" and "(cn=b)" gives "(&(cn=a)(cn=b))".
    if (!has_text(a) || (op != '!' && !has_text(b))) return nullptr;
    text combined = "(";
    combined += op;
    append_operand(combined, a->text);
    if (op != '!') append_operand(combined, b->text);
    combined += ')';
    return ldap_filter_new(combined.c_str());
}

// The filter must not be null; its text goes first, while the pointer to it can still be read.
void ldap_filter_free(QUENZ_LDAP_FILTER* filter) noexcept {
    quenz_free(filter->text);
    destroy(filter);
}

}  // namespace quenz::url
