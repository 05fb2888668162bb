// Names of pipe endpoints. Every endpoint owns the FIFO "/tmp/PIPE-" +
// name; the service's name is its GUID, a requester's comes in the sender
// field of its request and says where the reply goes.
#ifndef MOBILEKEY_COMMON_ENDPOINT_NAME_H
#define MOBILEKEY_COMMON_ENDPOINT_NAME_H

#include <stddef.h>

#include <string>

namespace ipc {

// The service's endpoint; it also names the service's pid file.
constexpr const char kServiceGuid[] = "2575E8CB-5EE7-48B7-BB3E-185FF0185B26";
constexpr const char kPipePathPrefix[] = "/tmp/PIPE-";
// With the prefix's "PIPE-" the FIFO's file name stays within NAME_MAX.
constexpr size_t kMaxEndpointNameLength = 250;

// A name that can only ever mean one FIFO directly in /tmp: 1 to 250 bytes,
// no "/", no NUL, no control byte (below 0x20, or 0x7F). Bytes from 0x80 up
// (UTF-8) are fine.
bool is_usable_endpoint_name(const char* name, size_t length);
bool is_usable_endpoint_name(const std::string& name);

// kPipePathPrefix + name.
std::string endpoint_path(const std::string& name);

}  // namespace ipc

#endif
