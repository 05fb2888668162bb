/*
 * Holds the common base of listed seals, the test for the store's own tag, and the mapping from a
 * seal's class to its record type.
 */
#include "basic_stamp.h"

#include <cstring>

namespace quenz::app::stamp {

namespace {
constexpr char kTag[] = "QuenzSeal";
// The array is 10 bytes with its NUL, so this is 9.
constexpr std::size_t kTagLength = sizeof kTag - 1;
}  // namespace

basic_stamp::basic_stamp(type_t type, format_t format, std::string uuid)
    : type_(type), format_(format), uuid_(std::move(uuid)) {}

basic_stamp::~basic_stamp() = default;

bool basic_stamp::detect_stamp_format(const void* bytes, std::size_t size) {
    return bytes != nullptr && size >= kTagLength && std::memcmp(bytes, kTag, kTagLength) == 0;
}

int record_type_of(basic_stamp::type_t type) {
    switch (type) {
        case basic_stamp::type_ses:
            return 0;
        case basic_stamp::type_image:
            return 1;
    }
    return -1;
}

}  // namespace quenz::app::stamp
