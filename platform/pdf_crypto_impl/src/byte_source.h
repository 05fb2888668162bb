// The signed document as the verifier reads it: a length and reads at an
// offset. The handler entry adapts the PDF library's input stream to it;
// tests use bytes in memory.
#ifndef QUENZ_PDF_CRYPTO_BYTE_SOURCE_H
#define QUENZ_PDF_CRYPTO_BYTE_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>

namespace quenz::pdf_crypto {

class byte_source {
public:
    virtual ~byte_source() = default;
    // 0, or the source's own (negative) error code.
    virtual int length(uint64_t* out) = 0;
    // Reads exactly `count` bytes at `offset`: 0, or an error code.
    virtual int read(uint64_t offset, uint8_t* buffer, uint32_t count) = 0;
    // What names these bytes from one verification to the next: the same
    // pointer, while it is held, reads the same bytes. Null (the default)
    // when the source cannot promise that; digests are then not kept.
    virtual std::shared_ptr<const void> identity() { return nullptr; }
};

class memory_source : public byte_source {
public:
    explicit memory_source(std::string bytes) : bytes_(std::move(bytes)) {}
    int length(uint64_t* out) override {
        *out = bytes_.size();
        return 0;
    }
    int read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return -1;
        bytes_.copy(reinterpret_cast<char*>(buffer), count, offset);
        return 0;
    }

private:
    std::string bytes_;
};

}  // namespace quenz::pdf_crypto

#endif
