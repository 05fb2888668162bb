// Wiping the copies of a request that may hold a PIN: the request text, the
// "pin" member of the parsed request and the method's own copy. The bytes
// are overwritten in a way the compiler may not drop.
#ifndef QUENZ_JSONRPC_SECRET_TEXT_H
#define QUENZ_JSONRPC_SECRET_TEXT_H

#include <json/value.h>

#include <string>

namespace quenz::jsonrpc {

// Zeroes the characters, then empties the text.
void wipe(std::string& text) noexcept;

// Zeroes the bytes of a text member of an object in place (nothing for a
// member that is absent or not text).
void wipe_text_member(Json::Value& object, const char* key) noexcept;

// Zeroes the PIN of a parsed request in place: the text of
// "requestQuery"."param"."pin". For a request that could not be parsed
// too, whatever the reader had read of it.
void wipe_request_pin(Json::Value& request) noexcept;

// Wipes a text when it goes out of scope.
class wipe_on_exit {
public:
    explicit wipe_on_exit(std::string& text) noexcept : text_(text) {}
    ~wipe_on_exit() { wipe(text_); }
    wipe_on_exit(const wipe_on_exit&) = delete;
    wipe_on_exit& operator=(const wipe_on_exit&) = delete;

private:
    std::string& text_;
};

}  // namespace quenz::jsonrpc

#endif
