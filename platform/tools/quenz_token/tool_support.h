// Helpers the commands of quenz-token share.
#ifndef QUENZ_TOKEN_TOOL_SUPPORT_H
#define QUENZ_TOKEN_TOOL_SUPPORT_H

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "arguments.h"
#include "soft_device.h"

namespace quenz::token {

void print_json(const Json::Value& v);

// The device named by --device; throws command_error when there is none.
std::shared_ptr<pki::soft_device> device_of(const arguments& args);

// A time option (YYYYMMDDhhmmssZ) as UTC seconds, or the fallback.
int64_t time_option(const arguments& args, const std::string& name, int64_t fallback);

// Writes bytes to a file atomically ("-" or empty: standard output).
void write_output(const std::string& path, const std::string& bytes, unsigned mode);

// Reads a file ("-": standard input).
std::string read_input(const std::string& path);

}  // namespace quenz::token

#endif
