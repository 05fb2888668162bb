/*
 * Parses JSON text into value trees, looks up typed members in them and writes a tree back out as
 * text. Requests and configurations share one reader and differ only in the settings passed to it.
 * The typed getters all rest on find_member and test the type before converting, so a default the
 * caller has set survives a miss.
 */
#include "json_text.h"

#include <json/writer.h>

#include <cstring>

#include "qv/base/json_reader.h"

namespace quenz::jsonrpc {

const Json::Value* find_member(const Json::Value& object, const char* key) noexcept {
    if (!object.isObject()) return nullptr;
    // Unlike operator[], find tells an absent key (nullptr) from a member whose value is null.
    return object.find(key, key + std::strlen(key));
}

Json::Value* find_member(Json::Value& object, const char* key) noexcept {
    return const_cast<Json::Value*>(find_member(static_cast<const Json::Value&>(object), key));
}

bool member_text(const Json::Value& object, const char* key, std::string& value) {
    const Json::Value* member = find_member(object, key);
    if (member == nullptr || !member->isString()) return false;
    value = member->asString();
    return true;
}

// 2147483648 does not fit an int and gives false, while 3.0 passes, since isInt accepts a real
// number with an integral value.
bool member_int(const Json::Value& object, const char* key, int& value) {
    const Json::Value* member = find_member(object, key);
    if (member == nullptr || !member->isInt()) return false;
    value = member->asInt();
    return true;
}

bool member_bool(const Json::Value& object, const char* key, bool& value) {
    const Json::Value* member = find_member(object, key);
    if (member == nullptr || !member->isBool()) return false;
    value = member->asBool();
    return true;
}

void make_valid_utf8(Json::Value& value) {
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        const std::size_t length = static_cast<std::size_t>(end - begin);
        // The length comes from the two pointers, so a NUL inside the text does not cut it short.
        if (!is_valid_utf8(begin, length)) value = Json::Value(valid_utf8(begin, length));
    } else if (value.isArray()) {
        for (Json::Value& item : value) make_valid_utf8(item);
    } else if (value.isObject()) {
        // getMemberNames returns a copy of the names, so the loop can remove and add members as it
        // goes.
        for (const std::string& name : value.getMemberNames()) {
            if (is_valid_utf8(name.data(), name.size())) {
                make_valid_utf8(value[name]);
                continue;
            }
            Json::Value member;
            value.removeMember(name, &member);
            make_valid_utf8(member);
            // A repaired name that matches an existing key replaces that key's value.
            value[valid_utf8(name)] = std::move(member);
        }
    }
}

// "{}" passed with length 3, its terminator counted, is read as two characters. An all-NUL text
// shrinks to length 0.
bool parse_request(const char* text, std::size_t length, Json::Value& root, std::string& errors) {
    while (length > 0 && text[length - 1] == '\0') --length;
    qv::base::json_reading how;
    how.object_root = false;
    how.duplicate_keys = false;
    return qv::base::read_json(text, length, root, errors, how);
}

bool parse_configuration(const std::string& text, Json::Value& root, std::string& errors) {
    return qv::base::read_json(text, root, errors);
}

std::string response_text(Json::Value& response) {
    // Has to come before writing: with emitUTF8 the writer copies non-ASCII bytes through instead
    // of escaping them.
    make_valid_utf8(response);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    std::string text = Json::writeString(builder, response);
    text.push_back('\n');
    return text;
}

}  // namespace quenz::jsonrpc
