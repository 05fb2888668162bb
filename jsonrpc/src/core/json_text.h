// JSON in and out: the reader of requests and of the client configuration,
// the writer of responses, and the repair of texts that are not UTF-8.
#ifndef QUENZ_JSONRPC_JSON_TEXT_H
#define QUENZ_JSONRPC_JSON_TEXT_H

#include <json/value.h>

#include <cstddef>
#include <string>

#include "qv/base/utf8_text.h"

namespace quenz::jsonrpc {

// A request (qv/base/json_reader.h): any root value; comments allowed (not
// kept); a second value after the first, a key given twice, single quotes
// or more than qv::base::kJsonNestingLimit levels of nesting refused. NUL
// bytes at the end are ignored (a host may count a C string's terminator).
// false with the reader's messages; never throws.
bool parse_request(const char* text, std::size_t length, Json::Value& root, std::string& errors);

// A configuration file, read the way the suite's configuration readers read
// it: one object, comments allowed and dropped, nothing after it.
bool parse_configuration(const std::string& text, Json::Value& root, std::string& errors);

// The response text: keys in order, one tab per level, non-ASCII text as
// UTF-8, no comments, a final newline. Every text and key is made valid
// UTF-8 first (make_valid_utf8), so the result is always valid JSON.
// The value is repaired in place.
std::string response_text(Json::Value& response);

// A member of an object, or nullptr (also for a value that is not an
// object). Never inserts.
const Json::Value* find_member(const Json::Value& object, const char* key) noexcept;
Json::Value* find_member(Json::Value& object, const char* key) noexcept;

// Typed members of a parameter object: true with the value when the member
// exists with that type (an integer within 32 bits for member_int), else
// false and the value untouched.
bool member_text(const Json::Value& object, const char* key, std::string& value);
bool member_int(const Json::Value& object, const char* key, int& value);
bool member_bool(const Json::Value& object, const char* key, bool& value);

// Whether bytes are well-formed UTF-8, and a text made so.
using qv::base::is_valid_utf8;
using qv::base::valid_utf8;
// The same for every text and key of a value, in place.
void make_valid_utf8(Json::Value& value);

}  // namespace quenz::jsonrpc

#endif
