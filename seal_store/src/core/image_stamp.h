// A picture seal: its bytes are the picture file as stored on the device.
#ifndef QUENZ_APP_STAMP_IMAGE_STAMP_H
#define QUENZ_APP_STAMP_IMAGE_STAMP_H

#include "basic_stamp.h"

namespace quenz::app::stamp {

class image_stamp : public basic_stamp {
public:
    // Bytes are copied only when `bytes` is not NULL and `size` above 0.
    image_stamp(const std::string& name, const std::string& uuid, const void* bytes, std::size_t size);
    ~image_stamp() override;

    // The bytes, whatever encoding is asked for.
    std::string encode(format_t format) const override;
};

}  // namespace quenz::app::stamp

#endif
