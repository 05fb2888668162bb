// A small, strict walker over DER: reads one TLV at a time within given
// bounds, so that signed parts can be sliced out of the original bytes
// instead of being re-encoded.
#ifndef QUENZ_PLATFORM_DER_WALKER_H
#define QUENZ_PLATFORM_DER_WALKER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenz::platform::der {

// Tag classes as they appear in the identifier octet (bits 8 and 7).
inline constexpr int kUniversal = 0x00;
inline constexpr int kApplication = 0x40;
inline constexpr int kContext = 0x80;
inline constexpr int kPrivate = 0xC0;

// Universal tag numbers used by callers.
inline constexpr uint32_t kInteger = 2;
inline constexpr uint32_t kBitString = 3;
inline constexpr uint32_t kOctetString = 4;
inline constexpr uint32_t kObjectId = 6;
inline constexpr uint32_t kUtf8String = 12;
inline constexpr uint32_t kSequence = 16;
inline constexpr uint32_t kSet = 17;
inline constexpr uint32_t kPrintableString = 19;
inline constexpr uint32_t kIa5String = 22;
inline constexpr uint32_t kUtcTime = 23;
inline constexpr uint32_t kGeneralizedTime = 24;
inline constexpr uint32_t kBmpString = 30;

struct tlv {
    int cls = 0;  // kUniversal, kApplication, kContext or kPrivate
    bool constructed = false;
    uint32_t number = 0;             // tag number
    const uint8_t* start = nullptr;  // first identifier octet
    size_t header_length = 0;
    const uint8_t* content = nullptr;
    size_t content_length = 0;

    size_t total_length() const { return header_length + content_length; }
    const uint8_t* end() const { return content + content_length; }
    bool is(int c, uint32_t n) const { return cls == c && number == n; }
    bool is_universal(uint32_t n) const { return is(kUniversal, n); }
};

// Reads the TLV at p, which must lie wholly within `available` bytes.
// Refuses indefinite lengths, lengths that do not fit, non-minimal length
// octets and tag numbers above 2^28. Nesting is not looked into.
bool read(const uint8_t* p, size_t available, tlv* out);

// Reads exactly one TLV that fills `length` bytes.
bool read_exact(const uint8_t* p, size_t length, tlv* out);

// The TLVs inside a constructed TLV, in order; false when they do not fill
// its content exactly.
bool children(const tlv& parent, std::vector<tlv>* out);

// A TLV with a one-octet identifier around `content`, DER length form.
std::vector<uint8_t> wrap(uint8_t identifier, const std::vector<uint8_t>& content);

// A cursor over the content of a constructed TLV.
class reader {
public:
    explicit reader(const tlv& parent) : p_(parent.content), end_(parent.end()) {}
    reader(const uint8_t* p, size_t length) : p_(p), end_(p + length) {}
    bool at_end() const { return p_ == end_; }
    // Reads the next TLV and advances; false at the end or on bad bytes.
    bool next(tlv* out);
    // Reads the next TLV only when its tag matches.
    bool next_if(int cls, uint32_t number, tlv* out);

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace quenz::platform::der

#endif
