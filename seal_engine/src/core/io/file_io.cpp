/*
 * Reads a document from disk by its path, which both constructors cut at the first zero byte. Each
 * read passes the stored path to the file system helper again, so no file handle is kept between
 * calls.
 */
#include "io/file_io.h"

#include <algorithm>
#include <cstring>

#include "platform_compatibility.h"
#include "qv/base/file_system.h"

namespace quenz::app::seal {

file_io::file_io(const char* text, const unsigned long& length) : basic_io(type_file) {
    if (text == nullptr) return;
    // A path cannot hold a zero byte: what follows one would never reach the
    // file system, so the path ends there.
    const void* nul = std::memchr(text, '\0', length);
    // Five bytes "ab", zero, "cd" give used = 2; without a zero byte the full length counts.
    const unsigned long used =
        nul != nullptr ? static_cast<unsigned long>(static_cast<const char*>(nul) - text) : length;
    text_.assign(text, used);
}

// Without a zero byte, find gives npos and substr keeps the whole text.
file_io::file_io(const std::string& text) : basic_io(type_file), text_(text.substr(0, text.find('\0'))) {}

unsigned long file_io::read(const unsigned long& length, const unsigned long& offset,
                            chunk_callback_t callback, void* context) {
    if (callback == nullptr) return 0;
    return qv::base::file_system::load(text_, length, offset, callback, context);
}

unsigned long file_io::read(void* buffer, const unsigned long& buffer_size, const unsigned long& length,
                            const unsigned long& offset) {
    if (buffer == nullptr) return 0;
    const std::string bytes = qv::base::file_system::load(text_, length, offset);
    // The loaded bytes pass through a temporary string, so `length` sets how much memory is used
    // and buffer_size only what is copied: 25 loaded bytes and a buffer of 10 give 10.
    const unsigned long count = std::min<unsigned long>(buffer_size, bytes.size());
    if (count != 0) __memcpy_s(__FILE__, __LINE__, buffer, buffer_size, bytes.data(), count);
    return count;
}

unsigned long file_io::write(const void*, const unsigned long&, const unsigned long&) {
    return 0;
}

}  // namespace quenz::app::seal
