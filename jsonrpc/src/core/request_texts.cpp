#include "request_texts.h"

#include <cstring>

#include "json_text.h"

namespace quenz::jsonrpc {

namespace {

// The texts of the request the calling thread is handling. Requests of
// different threads run at once, each reading its own parameters in its own
// thread; a request inside another (from a dialog's event loop) runs on the
// same thread and gives the outer one's texts back when it ends: one
// pointer per thread serves. Trivially destructible, so unloading the
// library leaves no thread-exit destructor behind.
thread_local const request_texts* t_current = nullptr;

constexpr const char* kByteMembers[] = {"srcBytes", "destBytes", "sealImageEncode", "ses_stamp"};

bool is_byte_member(const qv::base::detached_json_texts::key_path& keys, std::size_t, bool) {
    if (keys.size() != 3 || keys[0] != "requestQuery" || keys[1] != "param") return false;
    for (const char* name : kByteMembers)
        if (keys[2] == name) return true;
    return false;
}

}  // namespace

std::string request_texts::detach(const char* text, std::size_t length) {
    return texts_.detach(text, length, is_byte_member);
}

request_texts::scope::scope(const request_texts& texts) noexcept : previous_(t_current) {
    t_current = &texts;
}

request_texts::scope::~scope() {
    t_current = previous_;
}

bool member_bytes_text(const Json::Value& object, const char* key, text_view& text, std::string& storage) {
    const Json::Value* member = find_member(object, key);
    if (member == nullptr || !member->isString()) return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    member->getString(&begin, &end);
    const std::size_t length = static_cast<std::size_t>(end - begin);
    const request_texts* current = t_current;
    const qv::base::detached_json_texts::span* span =
        current != nullptr ? current->texts_.find(begin, length) : nullptr;
    if (span != nullptr && span->escaped) {
        // Written with escapes ("\/", "\u002B", "\n"): its one copy.
        storage = qv::base::detached_json_texts::unescape(*span);
        text = {storage.data(), storage.size()};
    } else if (span != nullptr) {
        text = {span->data, span->size};
    } else {
        text = {begin, length};
    }
    return true;
}

}  // namespace quenz::jsonrpc
