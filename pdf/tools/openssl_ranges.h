// What the developer tool's CMS signer and the tests' CMS verification
// handler share: the signed byte ranges read into an OpenSSL BIO, and
// OpenSSL's error queue as text.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quenz_pdf.h"

namespace quenz::pdf::tool {

// Appends count bytes from offset of the stream to the BIO.
inline bool append_range(QuenzPdfInputStream_st* in, uint64_t offset, uint64_t count, BIO* to) {
    if (QuenzPdfInputStreamSeek(in, offset) < 0) return false;
    std::vector<uint8_t> block(1 << 16);
    while (count) {
        uint32_t want =
            count > block.size() ? static_cast<uint32_t>(block.size()) : static_cast<uint32_t>(count);
        if (QuenzPdfInputStreamReadN(in, block.data(), want) < 0) return false;
        if (BIO_write(to, block.data(), static_cast<int>(want)) != static_cast<int>(want)) return false;
        count -= want;
    }
    return true;
}

// The first queued OpenSSL error, or `none` when the queue is empty; the
// queue is cleared.
inline std::string openssl_error(const char* none) {
    unsigned long e = ERR_get_error();
    std::string text = none;
    if (e) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        text = buffer;
    }
    ERR_clear_error();
    return text;
}

}  // namespace quenz::pdf::tool
