#include "secret_text.h"

#include <string.h>

namespace quenz::jsonrpc {

void wipe(std::string& text) noexcept {
    if (!text.empty()) ::explicit_bzero(&text[0], text.size());
    text.clear();
}

void wipe_text_member(Json::Value& object, const char* key) noexcept {
    if (!object.isObject()) return;
    const Json::Value* member = object.find(key, key + ::strlen(key));
    if (member == nullptr || !member->isString()) return;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!member->getString(&begin, &end) || begin == nullptr) return;
    // The value's own buffer: it was allocated for this value alone.
    ::explicit_bzero(const_cast<char*>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace quenz::jsonrpc
