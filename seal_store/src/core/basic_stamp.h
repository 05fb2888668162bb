// A seal as the store lists it: its class (picture or seal structure), an
// encoding choice, its name, bytes and uuid. The store has a class for
// pictures only (image_stamp).
#ifndef QUENZ_APP_STAMP_BASIC_STAMP_H
#define QUENZ_APP_STAMP_BASIC_STAMP_H

#include <cstddef>
#include <string>

namespace quenz::app::stamp {

class basic_stamp {
public:
    enum type_t { type_ses = 1, type_image = 2 };
    enum format_t { format_raw = 0, format_bytes = 1 };

    virtual ~basic_stamp();
    // The seal's bytes in an encoding.
    virtual std::string encode(format_t format) const = 0;

    type_t get_type() const { return type_; }
    std::string get_name() const { return name_; }
    std::string get_uuid() const { return uuid_; }

    // Whether the bytes are a seal in the store's own tagged format: at
    // least 9 bytes beginning with "QuenzSeal".
    static bool detect_stamp_format(const void* bytes, std::size_t size);

    basic_stamp(const basic_stamp&) = delete;
    basic_stamp& operator=(const basic_stamp&) = delete;

protected:
    basic_stamp(type_t type, format_t format, std::string uuid);

    type_t type_;
    format_t format_;
    std::string name_;
    std::string data_;
    std::string uuid_;
};

// The seal type of a record for a seal class: 1 -> 0, 2 -> 1, other -> -1.
int record_type_of(basic_stamp::type_t type);

}  // namespace quenz::app::stamp

#endif
