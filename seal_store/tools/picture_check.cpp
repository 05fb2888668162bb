/*
 * Loads a picture with the PDF library and, when that fails, names what the bytes look like to
 * explain the refusal. The load alone decides; the signature and header checks run afterwards and
 * only choose the wording. For a BMP the header fields are tested in turn and the first mismatch
 * gives the text.
 */
#include "picture_check.h"

#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace stamp_cli {
namespace {

// The casts to unsigned char stop bytes from 0x80 up from sign-extending into the higher bits. The
// caller must make sure that at + 3 lies inside the string.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                         << 8);
}

// The length is passed in because a signature may contain a zero byte, as the TIFF ones do.
bool starts_with(const std::string& bytes, const char* head, size_t length) {
    return bytes.size() >= length && bytes.compare(0, length, head, length) == 0;
}

// The BMP a file header and information header describe.
std::string bmp_kind(const std::string& b) {
    // The 14-byte file header plus the 40-byte information header. The size test has to precede
    // the field reads, the furthest of which ends at offset 45.
    constexpr size_t kHeaders = 54;
    if (b.size() < kHeaders) return "truncated BMP";
    const uint32_t declared = le32(b, 2);
    const uint32_t info = le32(b, 14);
    const uint16_t bits = le16(b, 28);
    const uint32_t compression = le32(b, 30);
    if (declared > b.size()) return "truncated BMP";
    if (info != 40) return "BMP with a " + std::to_string(info) + "-byte information header";
    if (bits <= 8) return std::to_string(bits) + "-bit palette BMP";
    if (bits != 24) return std::to_string(bits) + "-bit BMP";
    if (compression != 0) return "compressed 24-bit BMP";
    if (static_cast<int32_t>(le32(b, 22)) < 0) return "top-down 24-bit BMP";
    if (static_cast<int32_t>(le32(b, 38)) < 1 || static_cast<int32_t>(le32(b, 42)) < 1)
        return "24-bit BMP without a resolution";
    // A larger declared size has already returned as truncated, so here the file has extra bytes
    // after its declared end.
    if (declared != b.size()) return "24-bit BMP whose size does not match its header";
    return "24-bit BMP the seal engine cannot read";
}

// Bytes of 0x80 and above pass, so UTF-8 counts as text.
bool is_text(const std::string& b) {
    for (unsigned char c : b)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    return true;
}

}  // namespace

std::string picture_kind(const std::string& b) {
    if (b.empty()) return "an empty file";
    if (starts_with(b, "BM", 2)) return bmp_kind(b);
    if (starts_with(b, "GIF87a", 6) || starts_with(b, "GIF89a", 6)) return "GIF the seal engine cannot read";
    if (starts_with(b, "\x89PNG\r\n\x1a\n", 8)) return "PNG";
    if (starts_with(b, "\xFF\xD8\xFF", 3)) return "JPEG";
    if (starts_with(b, "%PDF", 4)) return "PDF document";
    if (starts_with(b, "II*\0", 4) || starts_with(b, "MM\0*", 4)) return "TIFF";
    // The size test keeps compare from throwing when fewer than 8 bytes are there.
    if (starts_with(b, "RIFF", 4) && b.size() >= 12 && b.compare(8, 4, "WEBP") == 0) return "WebP";
    if (starts_with(b, "\x30\x82", 2)) return "DER structure (a seal structure is not a picture)";
    return is_text(b) ? "text" : "data of no picture format";
}

std::string picture_refusal(const std::string& bytes) {
    quenz::pdf::file_ptr file(QuenzPdfNewPdfFile());
    quenz::pdf::input_stream_ptr stream(
        QuenzPdfNewMemoryInputStream(bytes.data(), 0, static_cast<uint64_t>(bytes.size()), 0));
    QuenzPdfObject_st* image = nullptr;
    const int rc = file && stream ? QuenzPdfLoadImage(file.get(), stream.get(), &image) : -1;
    // Takes the object even when rc reports failure, and releases it before the stream and the
    // file, which were declared earlier.
    quenz::pdf::object_ptr image_owner(image);
    if (rc == 0 && image != nullptr) return std::string();
    return "not a picture the seal engine can place: " + picture_kind(bytes) +
           "; use an uncompressed 24-bit BMP with a resolution, or a GIF, whose transparent colour lets the "
           "page show through the seal";
}

}  // namespace stamp_cli
