// The seal index of a device (data object 8127) and the numbers of the
// objects the store uses.
//
// Layout: the total length L (unsigned 32-bit, little-endian), the version
// byte 0x01, then L - 5 bytes of text: the entries "name&slot" joined by
// "||", the slot in decimal. An index without entries is 05 00 00 00 01.
// Bytes after the first L belong to no index (devices may pad objects).
//
// The parsed index maps slot numbers to names in slot order, so listings
// and rewritten indexes come out the same every time. Every number read is
// kept, also those outside the five slots: a rewrite keeps them.
#ifndef QUENZ_APP_STAMP_STAMP_INDEX_H
#define QUENZ_APP_STAMP_STAMP_INDEX_H

#include <cstddef>
#include <map>
#include <string>

namespace quenz::app::stamp {

constexpr int kIndexId = 8127;
constexpr int kFirstSlot = 8130;
constexpr int kLastSlot = 8134;

using stamp_index = std::map<unsigned int, std::string>;

// The index object for `index`. Throws std::length_error when it would be
// longer than a data object can be (2147483647 bytes).
std::string _encode_stamp_info_mapping(const stamp_index& index);

// Reads an index object of `size` bytes; nothing outside them is read. An
// object shorter than 5 bytes, or whose L is below 5, has no entries; an L
// beyond the object reads the bytes that are there. A piece without "&" is
// reported ("Bad stamp info: ..., skip it.") and skipped.
stamp_index _parse_stamp_info_mapping(const void* bytes, std::size_t size);

// Whether `slot` is one of the five seal slots.
constexpr bool is_seal_slot(long long slot) {
    return slot >= kFirstSlot && slot <= kLastSlot;
}

}  // namespace quenz::app::stamp

#endif
