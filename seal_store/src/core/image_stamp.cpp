/*
 * Keeps a picture seal's bytes in the string that encode hands back, zero bytes included, as the
 * copy goes by size and not by terminator.
 */
#include "image_stamp.h"

namespace quenz::app::stamp {

image_stamp::image_stamp(const std::string& name, const std::string& uuid, const void* bytes,
                         std::size_t size)
    : basic_stamp(type_image, format_raw, uuid) {
    name_ = name;
    if (bytes != nullptr && size > 0) data_.assign(static_cast<const char*>(bytes), size);
}

image_stamp::~image_stamp() = default;

std::string image_stamp::encode(format_t) const {
    return data_;
}

}  // namespace quenz::app::stamp
