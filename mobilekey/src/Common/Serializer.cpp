/*
 * Rewrites a dotted address and port as hexadecimal text.
 */
#include "Common/Serializer.h"

#include "platform_compatibility.h"

namespace Serializer {

std::string StringifyAddress(const std::string& text) {
    int a = 0, b = 0, c = 0, d = 0, port = 0;
    quenz_mobilekey_sscanf_s(__FILE__, __LINE__, text.c_str(), "%d.%d.%d.%d:%d", &a, &b, &c, &d, &port);
    // Five values of at most eight digits, the colon and the NUL need 42 bytes.
    char buffer[64];
    quenz_mobilekey_sprintf_s(__FILE__, __LINE__, buffer, sizeof buffer, "%02X%02X%02X%02X:%X",
                              static_cast<unsigned>(a), static_cast<unsigned>(b), static_cast<unsigned>(c),
                              static_cast<unsigned>(d), static_cast<unsigned>(port));
    return buffer;
}

}  // namespace Serializer
