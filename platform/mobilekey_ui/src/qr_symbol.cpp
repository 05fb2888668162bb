/*
 * Turns a text into a square grid of dark and light modules through libqrencode, then answers for
 * single modules or writes the whole grid as an image. The grid is stored without its white
 * margin; lookups and images count the margin in and shift coordinates to match.
 */
#include "qr_symbol.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace quenz::mobilekey_ui {

std::optional<qr_symbol> qr_symbol::encode(const std::string& text, std::string& why) {
    if (text.empty()) {
        why = "the QR text is empty";
        return std::nullopt;
    }
    if (text.size() > kQrMaxTextBytes) {
        why = "the QR text is longer than a QR code holds (" + std::to_string(kQrMaxTextBytes) + " bytes)";
        return std::nullopt;
    }
    // Version 0: the smallest that holds the text. 8-bit mode for all of it,
    // so the reader gets back exactly these bytes.
    errno = 0;
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                          0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        why = std::string("the QR text cannot be encoded: ") +
              (error != 0 ? std::strerror(error) : "unknown error");
        return std::nullopt;
    }
    const int modules = code->width;
    std::vector<bool> dark(static_cast<std::size_t>(modules) * static_cast<std::size_t>(modules));
    // libqrencode keeps one byte a module, row by row; only the lowest bit says dark, the others
    // tell what the module is for.
    for (std::size_t i = 0; i < dark.size(); ++i) dark[i] = (code->data[i] & 1) != 0;
    return qr_symbol(modules, std::move(dark));
}

bool qr_symbol::dark(int x, int y) const {
    // With a margin of 4, (4, 4) is the first stored module and (3, 4) is white.
    x -= kQrQuietZone;
    y -= kQrQuietZone;
    if (x < 0 || y < 0 || x >= modules_ || y >= modules_) return false;
    return dark_[static_cast<std::size_t>(y) * static_cast<std::size_t>(modules_) +
                 static_cast<std::size_t>(x)];
}

// `scale` must be at least 1. A code of 21 modules has a side of 29; at scale 4 that is 116
// pixels, or 15 bytes a row with 4 padding bits.
std::string qr_symbol::to_pbm(int scale) const {
    const int pixels = side() * scale;
    std::string pbm = "P4\n" + std::to_string(pixels) + " " + std::to_string(pixels) + "\n";
    // Rows of bits, 1 = black, the first pixel in the high bit, each row
    // padded to whole bytes.
    const std::size_t row_bytes = (static_cast<std::size_t>(pixels) + 7) / 8;
    std::string row(row_bytes, '\0');
    for (int y = 0; y < side(); ++y) {
        std::fill(row.begin(), row.end(), '\0');
        for (int px = 0; px < pixels; ++px)
            if (dark(px / scale, y))
                row[static_cast<std::size_t>(px) / 8] |= static_cast<char>(0x80 >> (px % 8));
        // One row of modules is built once and repeated `scale` times.
        for (int repeat = 0; repeat < scale; ++repeat) pbm += row;
    }
    return pbm;
}

}  // namespace quenz::mobilekey_ui
