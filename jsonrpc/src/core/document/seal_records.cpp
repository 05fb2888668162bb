/*
 * Fills the engine's document and seal records with heap buffers that the records own, and decodes
 * base64 parameters for them. Both record types go through the same templates, which rely only on
 * their type, data and size fields. A store builds the new buffer in full before it frees the old
 * one, so an allocation that throws leaves the record intact. Base64 text is decoded either into
 * one buffer or piece by piece into a sink, and both ways log through decode_logged.
 */
#include "document/seal_records.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "log.h"
#include "qv/base/codec.h"
#include "qv/base/large_memory.h"

namespace {

// For "abc" this allocates four zeroed bytes and copies three, so the last one stays as the
// terminator.
const char* new_buffer(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    char* buffer = new char[bytes.size() + 1]();
    std::memcpy(buffer, bytes.data(), bytes.size());
    return buffer;
}

// delete[] here matches new char[], so a record must start out zeroed or hold a buffer made in
// that way. Clearing data makes a second call harmless; type keeps its value.
template <class Record>
void free_record(Record* record) noexcept {
    if (record == nullptr) return;
    delete[] static_cast<const char*>(record->data);
    record->data = nullptr;
    record->size = 0;
}

template <class Record>
void store(Record& record, int32_t type, const std::string& bytes) {
    const char* buffer = new_buffer(bytes);
    free_record(&record);
    record.type = type;
    record.data = buffer;
    record.size = buffer != nullptr ? bytes.size() : 0;
}

template <class Record>
bool store_base64(Record& record, int32_t type, const quenz::jsonrpc::text_view& text) {
    using qv::base::codec::base64;
    // Not zero-filled: only the terminator after the bytes needs to be.
    const std::size_t bound = base64::decoded_size_bound(text.size);
    // The bound can exceed the real length, so the terminator goes in at written once that is
    // known; the extra byte leaves room for it even when written equals bound. On failure the
    // unique_ptr frees the buffer.
    std::unique_ptr<char[]> buffer(new char[bound + 1]);
    // A document's bytes: written at once, in as few pages as may be.
    qv::base::prepare_for_writing(buffer.get(), bound);
    std::size_t written = 0;
    if (!quenz::jsonrpc::decode_parameter_bytes(text, reinterpret_cast<unsigned char*>(buffer.get()),
                                                written))
        return false;
    buffer[written] = '\0';
    free_record(&record);
    record.type = type;
    // When nothing was decoded, the unique_ptr keeps the buffer and frees it on return, and the
    // record ends up as store leaves it for an empty string: NULL with size 0.
    record.data = written > 0 ? buffer.release() : nullptr;
    record.size = written;
    return true;
}

}  // namespace

void _free_quenz_app_seal_io(QUENZ_APP_SEAL_IO_st* io) noexcept {
    free_record(io);
}

void _free_quenz_app_seal_stamp(QUENZ_APP_SEAL_STAMP_st* stamp) noexcept {
    free_record(stamp);
}

namespace quenz::jsonrpc {

void store_io(QUENZ_APP_SEAL_IO_st& io, int32_t type, const std::string& bytes) {
    store(io, type, bytes);
}

bool store_io_base64(QUENZ_APP_SEAL_IO_st& io, int32_t type, const text_view& text) {
    return store_base64(io, type, text);
}

bool store_stamp_base64(QUENZ_APP_SEAL_STAMP_st& stamp, int32_t type, const text_view& text) {
    return store_base64(stamp, type, text);
}

namespace {

// A base64 parameter decoded by `decode`, which gives the bytes' count;
// logged by length and first characters only.
template <class Decode>
bool decode_logged(const text_view& text, Decode&& decode) {
    // The length is cut to at most 16 before the cast, so a huge text cannot overflow the int that
    // the format's precision takes.
    JSONRPC_LOG_AS("decode_parameter_bytes", QVLOG_LEVEL_VERBOSE, "bytes : %.*s... (%zu characters)",
                   static_cast<int>(std::min(text.size, kLoggedHead)), text.data, text.size);
    std::size_t written = 0;
    if (!decode(written)) {
        JSONRPC_LOG_AS("decode_parameter_bytes", QVLOG_LEVEL_ERROR, "bytes are not base64 (%zu characters)",
                       text.size);
        return false;
    }
    JSONRPC_LOG_AS("decode_parameter_bytes", QVLOG_LEVEL_DEBUG, "bytes length : %zu", written);
    return true;
}

}  // namespace

// written is set on failure too, to whatever count the decoder left, so callers may use it only
// after true.
bool decode_parameter_bytes(const text_view& text, unsigned char* out, std::size_t& written) {
    return decode_logged(text, [&](std::size_t& count) {
        const bool good = qv::base::codec::base64::decode_strict_to(text.data, text.size, out, count);
        written = count;
        return good;
    });
}

bool decode_parameter_pieces(const text_view& text,
                             const std::function<bool(const unsigned char*, std::size_t)>& sink) {
    // Pieces of a mebibyte of text: few writes, and one buffer the cache
    // keeps.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    // A false result does not take back pieces the sink has already received, so the receiver must
    // be ready to discard them.
    return decode_logged(text, [&](std::size_t& count) {
        return qv::base::codec::base64::decode_strict_pieces(text.data, text.size, kPiece,
                                                             [&](const unsigned char* bytes, std::size_t n) {
                                                                 count += n;
                                                                 return sink(bytes, n);
                                                             });
    });
}

std::string io_path(const QUENZ_APP_SEAL_IO_st& io) {
    // Built from size, so the terminator is not counted: a stored "/a" comes back as two
    // characters.
    if (io.data == nullptr) return std::string();
    return std::string(static_cast<const char*>(io.data), static_cast<std::size_t>(io.size));
}

}  // namespace quenz::jsonrpc
