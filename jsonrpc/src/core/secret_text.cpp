/*
 * Overwrites secret characters with zeros where they lie, in plain strings and inside a parsed
 * JSON tree. Both paths end in one overwrite routine, which reports to an optional test probe
 * before and after the bytes change.
 */
#include "secret_text.h"

#include <string.h>

#include <atomic>

#include "json_text.h"
#include "secret_text_probe.h"

namespace quenz::jsonrpc {

namespace {

// Set only by white-box tests.
std::atomic<const secret_probe*> g_probe{nullptr};

// The probe is loaded once, so both of its calls go to the same one even if it is replaced in
// between.
void overwrite(char* data, std::size_t size) noexcept {
    const secret_probe* probe = g_probe.load();
    if (probe != nullptr && probe->wipe != nullptr) probe->wipe(data, size, false);
    ::explicit_bzero(data, size);
    if (probe != nullptr && probe->wipe != nullptr) probe->wipe(data, size, true);
}

}  // namespace

void set_secret_probe(const secret_probe* probe) noexcept {
    g_probe.store(probe);
}

void wipe(std::string& text) noexcept {
    // The bytes go first: clear() only resets the length and would leave the characters in the
    // buffer.
    if (!text.empty()) overwrite(&text[0], text.size());
    text.clear();
}

void wipe_text_member(Json::Value& object, const char* key) noexcept {
    const Json::Value* member = find_member(object, key);
    if (member == nullptr || !member->isString()) return;
    const char* begin = nullptr;
    const char* end = nullptr;
    // The member keeps its type and length: a six-character PIN becomes six zero bytes.
    if (!member->getString(&begin, &end) || begin == nullptr || end == begin) return;
    // The value's own buffer: it was allocated for this value alone.
    overwrite(const_cast<char*>(begin), static_cast<std::size_t>(end - begin));
}

void wipe_request_pin(Json::Value& request) noexcept {
    Json::Value* query = find_member(request, "requestQuery");
    Json::Value* param = query != nullptr ? find_member(*query, "param") : nullptr;
    if (param != nullptr) wipe_text_member(*param, "pin");
    // The probe is told of the request even when it held no "pin".
    const secret_probe* probe = g_probe.load();
    if (probe != nullptr && probe->request_released != nullptr) probe->request_released(request);
}

}  // namespace quenz::jsonrpc
