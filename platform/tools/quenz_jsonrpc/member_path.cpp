/*
 * Walks a dotted and bracketed path through a parsed JSON value, then compares or prints the
 * member it reaches. The walk copies nothing: find_path returns a pointer into the caller's tree,
 * which must outlive it. Comparison tries the expected text as JSON first and as plain text
 * second, so a text that does not parse is no error.
 */
#include "member_path.h"

#include <json/writer.h>

#include <cstdlib>

#include "qv/base/json_reader.h"

namespace quenz::jsonrpc_host {

namespace {

bool parse_json(const std::string& text, Json::Value& value) {
    qv::base::json_reading how = qv::base::json_reading::strict();
    how.object_root = false;
    std::string errors;
    return qv::base::read_json(text, value, errors, how);
}

bool same_value(const Json::Value& a, const Json::Value& b) {
    // Integers are compared before doubles because a double cannot hold every 64-bit value:
    // 9007199254740993 would equal 9007199254740992. Numbers inside arrays or objects go to ==
    // instead, where 1 and 1.0 differ in type.
    if (a.isNumeric() && b.isNumeric() && !a.isBool() && !b.isBool()) {
        if (a.isInt64() && b.isInt64()) return a.asInt64() == b.asInt64();
        if (a.isUInt64() && b.isUInt64()) return a.asUInt64() == b.asUInt64();
        return a.asDouble() == b.asDouble();
    }
    return a == b;
}

}  // namespace

const Json::Value* find_path(const Json::Value& root, const std::string& path) {
    const Json::Value* at = &root;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '[') {
            const std::size_t close = path.find(']', i);
            if (close == std::string::npos || close == i + 1) return nullptr;
            const std::string digits = path.substr(i + 1, close - i - 1);
            // strtoul would accept a sign or leading spaces; an overflowing index becomes
            // ULONG_MAX and fails the size check.
            if (digits.find_first_not_of("0123456789") != std::string::npos) return nullptr;
            const unsigned long index = std::strtoul(digits.c_str(), nullptr, 10);
            if (!at->isArray() || index >= at->size()) return nullptr;
            at = &(*at)[static_cast<Json::ArrayIndex>(index)];
            i = close + 1;
        } else {
            if (path[i] == '.') {
                if (i == 0 || ++i >= path.size()) return nullptr;
            }
            std::size_t end = path.find_first_of(".[", i);
            if (end == std::string::npos) end = path.size();
            // An empty key is refused, as in a..b or a.[0].
            if (end == i) return nullptr;
            const std::string key = path.substr(i, end - i);
            if (!at->isObject()) return nullptr;
            at = at->find(key.data(), key.data() + key.size());
            if (at == nullptr) return nullptr;
            i = end;
        }
    }
    return at;
}

bool matches(const Json::Value& member, const std::string& expected) {
    Json::Value value;
    if (parse_json(expected, value) && same_value(member, value)) return true;
    // For a text member holding 5, the expected 5 parses as a number and differs, but matches
    // here.
    return member.isString() && member.asString() == expected;
}

std::string printed(const Json::Value& member) {
    if (member.isString()) return member.asString();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, member);
}

}  // namespace quenz::jsonrpc_host
