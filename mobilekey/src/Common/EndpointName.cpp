#include "Common/EndpointName.h"

namespace ipc {

bool is_usable_endpoint_name(const char* name, size_t length) {
    if (name == nullptr || length == 0 || length > kMaxEndpointNameLength) return false;
    for (size_t i = 0; i < length; ++i) {
        // Compared as unsigned: where char is signed, UTF-8 bytes would
        // otherwise count as control bytes.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool is_usable_endpoint_name(const std::string& name) {
    return is_usable_endpoint_name(name.data(), name.size());
}

std::string endpoint_path(const std::string& name) {
    return kPipePathPrefix + name;
}

}  // namespace ipc
