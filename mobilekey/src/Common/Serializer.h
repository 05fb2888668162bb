// Little-endian integers in byte strings, the byte order of every record
// that crosses the service's pipes, whatever the machine's own order; and
// the compact form of a broker address that the QR code carries.
//
// Bytes are read as unsigned char, so the results are the same where plain
// char is signed (x86-64) and where it is unsigned (AArch64).
#ifndef MOBILEKEY_COMMON_SERIALIZER_H
#define MOBILEKEY_COMMON_SERIALIZER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <type_traits>

namespace Serializer {

// Appends the sizeof(T) bytes of value, lowest first.
template <class T>
void Write(std::string& out, T value) {
    static_assert(std::is_integral<T>::value, "integers only");
    using U = typename std::make_unsigned<T>::type;
    U bits = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>(static_cast<unsigned char>(bits & 0xFFu)));
        bits = static_cast<U>(bits >> 8);
    }
}

// The sizeof(T) bytes at p, lowest first; the caller has checked that they
// are there.
template <class T>
T Read(const unsigned char* p) {
    static_assert(std::is_integral<T>::value, "integers only");
    using U = typename std::make_unsigned<T>::type;
    U bits = 0;
    for (size_t i = sizeof(T); i > 0; --i) bits = static_cast<U>((bits << 8) | p[i - 1]);
    return static_cast<T>(bits);
}

// "a.b.c.d:port" as "%02X%02X%02X%02X:%X" (192.168.1.20:1883 gives
// C0A80114:75B). Text of another form is not refused: what cannot be read
// stays 0 (a host name gives 00000000:0), and numbers above 255 give more
// than two digits. Callers that need a usable address check it first.
std::string StringifyAddress(const std::string& text);

}  // namespace Serializer

#endif
