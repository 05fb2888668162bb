// The text of one request as the host hands it to the library, in memory
// the host writes once: a std::string zero-fills what it grows by, and an
// 80 MB request in fresh 4 KiB pages cost several times the encoding of its
// document on virtual machines (qv/base/large_memory.h).
#ifndef QUENZ_JSONRPC_HOST_REQUEST_TEXT_H
#define QUENZ_JSONRPC_HOST_REQUEST_TEXT_H

#include <cstddef>
#include <string>

namespace quenz::jsonrpc_host {

class request_text {
public:
    request_text() = default;
    ~request_text();
    request_text(request_text&& other) noexcept;
    request_text& operator=(request_text&& other) noexcept;
    request_text(const request_text&) = delete;
    request_text& operator=(const request_text&) = delete;

    // Room for `capacity` bytes in all without a move; throws
    // std::bad_alloc when the memory cannot be had.
    void reserve(std::size_t capacity);
    // `n` more bytes at the end, left for the caller to write: their place.
    char* extend(std::size_t n);
    void append(const char* data, std::size_t n);
    void append(const std::string& text) { append(text.data(), text.size()); }
    // Drops the bytes from `size` on (after a read that came short).
    void truncate(std::size_t size) noexcept;

    const char* data() const noexcept { return base_ != nullptr ? base_ : ""; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    char* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes mapped, whole pages
};

}  // namespace quenz::jsonrpc_host

#endif
