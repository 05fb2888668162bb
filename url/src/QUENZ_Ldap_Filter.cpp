#include "QUENZ_Ldap_Filter.h"

#include <string>

#include "url_memory.h"

namespace quenz::url {

namespace {

bool has_text(const QUENZ_LDAP_FILTER* filter) {
    return filter != nullptr && filter->text != nullptr && filter->text[0] != '\0';
}

void append_operand(std::string& out, const char* text) {
    if (text[0] == '(') {
        out += text;
    } else {
        out += '(';
        out += text;
        out += ')';
    }
}

}  // namespace

QUENZ_LDAP_FILTER* ldap_filter_new(const char* text) {
    auto* filter = create<QUENZ_LDAP_FILTER>();
    try {
        filter->text = copy_text(text);
    } catch (...) {
        destroy(filter);
        throw;
    }
    return filter;
}

QUENZ_LDAP_FILTER* ldap_filter_combine(char op, const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b) {
    if (!has_text(a) || (op != '!' && !has_text(b))) return nullptr;
    std::string text = "(";
    text += op;
    append_operand(text, a->text);
    if (op != '!') append_operand(text, b->text);
    text += ')';
    return ldap_filter_new(text.c_str());
}

void ldap_filter_free(QUENZ_LDAP_FILTER* filter) noexcept {
    quenz_free(filter->text);
    destroy(filter);
}

}  // namespace quenz::url
