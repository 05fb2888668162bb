// The bytes of a document that PDFium reads on demand, owned by the
// document for as long as PDFium may read them.
#ifndef QUENZ_APP_DOCRENDER_FILE_LOADER_H
#define QUENZ_APP_DOCRENDER_FILE_LOADER_H

#include <cstdint>
#include <memory>

namespace quenz_app_docrender {

class file_loader {
public:
    // Copies `size` bytes; false for null bytes or size 0. Throws
    // std::bad_alloc when the copy cannot be allocated.
    bool load(const unsigned char* bytes, unsigned long size);

    const unsigned char* data() const { return bytes_.get(); }
    std::uint64_t size() const { return size_; }

    // Copies `size` bytes from `position` into `out`; false when the range is
    // not inside the loaded bytes.
    bool read(std::uint64_t position, unsigned char* out, std::uint64_t size) const;

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::uint64_t size_ = 0;
};

}  // namespace quenz_app_docrender

#endif
