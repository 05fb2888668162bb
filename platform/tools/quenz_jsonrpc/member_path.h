// Members of a JSON response named by a path: keys joined by ".", array
// items by "[n]" ("responseEntity.VerifyInfos[0].isSigned"); the empty
// path is the whole value.
#ifndef QUENZ_JSONRPC_HOST_MEMBER_PATH_H
#define QUENZ_JSONRPC_HOST_MEMBER_PATH_H

#include <json/value.h>

#include <string>

namespace quenz::jsonrpc_host {

// The member, or nullptr when the path does not parse or leads nowhere.
const Json::Value* find_path(const Json::Value& root, const std::string& path);

// Whether a member equals what the command line gave: the text read as
// JSON (numbers compared by value), or, for a text member, the text itself.
bool matches(const Json::Value& member, const std::string& expected);

// A member as printed: a text as it is, any other value as JSON.
std::string printed(const Json::Value& member);

}  // namespace quenz::jsonrpc_host

#endif
