// Fuzz target: the HTTP response reader (status line, header lines with
// folding, body framing, chunk-size lines and trailers). The first byte
// chooses how the bytes arrive (segment length 1 to 16) and how much body
// each read asks for (1 to 16 bytes); the rest is the response as a server
// sends it. Interim responses are skipped as the client does. Only a crash
// or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "http_response_reader.h"

namespace {

class memory_source final : public quenz::url::byte_source {
public:
    memory_source(const uint8_t* data, size_t size, int segment)
        : data_(data), size_(size), segment_(segment) {}

    int read(char* buffer, int size, int* got) override {
        size_t n = size_ - offset_;
        if (n > static_cast<size_t>(segment_)) n = static_cast<size_t>(segment_);
        if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
        if (n > 0) std::memcpy(buffer, data_ + offset_, n);
        offset_ += n;
        *got = static_cast<int>(n);
        return 1;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    int segment_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int segment = (data[0] & 0x0F) + 1;
    const int piece = ((data[0] >> 4) & 0x0F) + 1;
    memory_source source(data + 1, size - 1, segment);

    quenz::url::http_response_reader reader;
    reader.reset();
    for (int interim = 0; interim < 4; ++interim) {
        if (reader.read_head(source) != 1) return 0;
        const int status = reader.status();
        if (status < 100 || status >= 200 || status == 101) break;
        reader.start_head();
    }
    if (reader.begin_body() != 1) return 0;
    char buffer[16];
    // Every read takes at least one byte or ends the body, so this ends.
    for (size_t i = 0; i <= size; ++i) {
        int got = 0;
        if (reader.read_body(source, buffer, piece, &got) != 1 || got == 0) break;
    }
    return 0;
}
