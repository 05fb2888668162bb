#include "json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstring>
#include <exception>
#include <memory>

namespace quenz::jsonrpc {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed sequence starting at text[i], or 0.
std::size_t sequence_length(const unsigned char* text, std::size_t length, std::size_t i) noexcept {
    const unsigned char c = text[i];
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;   // no overlong forms
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (length - i < n) return 0;
    if (text[i + 1] < low || text[i + 1] > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (text[i + k] < 0x80 || text[i + k] > 0xBF) return 0;
    return n;
}

}  // namespace

const Json::Value* find_member(const Json::Value& object, const char* key) noexcept {
    if (!object.isObject()) return nullptr;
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

bool is_valid_utf8(const char* text, std::size_t length) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = sequence_length(p, length, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(const char* text, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = sequence_length(p, length, i);
        if (n == 0) {
            out.append(kReplacement);
            ++i;
        } else {
            out.append(text + i, n);
            i += n;
        }
    }
    return out;
}

void make_valid_utf8(Json::Value& value) {
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        const std::size_t length = static_cast<std::size_t>(end - begin);
        if (!is_valid_utf8(begin, length)) value = Json::Value(valid_utf8(begin, length));
    } else if (value.isArray()) {
        for (Json::Value& item : value) make_valid_utf8(item);
    } else if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            if (is_valid_utf8(name.data(), name.size())) {
                make_valid_utf8(value[name]);
                continue;
            }
            Json::Value member;
            value.removeMember(name, &member);
            make_valid_utf8(member);
            value[valid_utf8(name)] = std::move(member);
        }
    }
}

bool parse_request(const char* text, std::size_t length, Json::Value& root, std::string& errors) {
    while (length > 0 && text[length - 1] == '\0') --length;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    builder["strictRoot"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    builder["allowSpecialFloats"] = false;
    builder["stackLimit"] = 1000;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    builder["skipBom"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The reader throws when the nesting passes its limit.
    try {
        return reader->parse(text, text + length, &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
        root = Json::Value();
        return false;
    }
}

bool parse_configuration(const std::string& text, Json::Value& root, std::string& errors) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
        root = Json::Value();
        return false;
    }
}

std::string response_text(Json::Value& response) {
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
