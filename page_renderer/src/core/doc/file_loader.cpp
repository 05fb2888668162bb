/*
 * Keeps a private copy of a document's bytes and serves bounds-checked ranges of it to PDFium's
 * block reader.
 */
#include "file_loader.h"

#include <cstring>

namespace quenz_app_docrender {

bool file_loader::load(const unsigned char* bytes, unsigned long size) {
    if (bytes == nullptr || size == 0) return false;
    // The copy is complete before bytes_ is replaced, so a failed allocation leaves the earlier
    // bytes and size in place.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::memcpy(copy.get(), bytes, size);
    bytes_ = std::move(copy);
    size_ = size;
    return true;
}

bool file_loader::read(std::uint64_t position, unsigned char* out, std::uint64_t size) const {
    if (!bytes_ || out == nullptr) return false;
    // Written so that position + size cannot wrap around.
    if (position > size_ || size > size_ - position) return false;
    std::memcpy(out, bytes_.get() + position, static_cast<std::size_t>(size));
    return true;
}

}  // namespace quenz_app_docrender
