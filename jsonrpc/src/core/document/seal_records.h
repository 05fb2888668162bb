// The seal engine's document and seal records as the methods fill them: the
// record points to a buffer of its own (zero-filled, one byte longer than
// the content, so a path is also NUL-terminated; NULL with size 0 for no
// content) that a guard frees when the method returns. Guards are declared
// before the engine handles that read the records, so the handles go first.
#ifndef QUENZ_JSONRPC_SEAL_RECORDS_H
#define QUENZ_JSONRPC_SEAL_RECORDS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "request_texts.h"

// Free the record's buffer (not the record) and set it to NULL.
void _free_quenz_app_seal_io(QUENZ_APP_SEAL_IO_st* io) noexcept;
void _free_quenz_app_seal_stamp(QUENZ_APP_SEAL_STAMP_st* stamp) noexcept;

namespace quenz::jsonrpc {

using seal_io_guard =
    std::unique_ptr<QUENZ_APP_SEAL_IO_st, quenz_app_seal_ptr::free_with<_free_quenz_app_seal_io>>;
using seal_stamp_guard =
    std::unique_ptr<QUENZ_APP_SEAL_STAMP_st, quenz_app_seal_ptr::free_with<_free_quenz_app_seal_stamp>>;

// Replaces the record's content with a copy of `bytes` of kind `type`.
void store_io(QUENZ_APP_SEAL_IO_st& io, int32_t type, const std::string& bytes);

// The path a file record names.
std::string io_path(const QUENZ_APP_SEAL_IO_st& io);

// Replaces the record's content with the bytes of a base64 parameter (a
// document or a seal) of kind `type`, decoded straight into the record's
// buffer. Decoded strictly: a stray character would otherwise count as
// zero bits and corrupt them without a word. false, the record as it was,
// for a text that is not base64. Logged by length and first characters
// only.
bool store_io_base64(QUENZ_APP_SEAL_IO_st& io, int32_t type, const text_view& text);
bool store_stamp_base64(QUENZ_APP_SEAL_STAMP_st& stamp, int32_t type, const text_view& text);

// The same decoding into `out`, which has room for
// qv::base::codec::base64::decoded_size_bound(text.size) bytes; `written`
// receives their count.
bool decode_parameter_bytes(const text_view& text, unsigned char* out, std::size_t& written);
// The same a piece at a time, each piece's bytes handed to `sink` (no
// buffer of the whole document); false for a text that is not base64 or
// as soon as `sink` answers false.
bool decode_parameter_pieces(const text_view& text,
                             const std::function<bool(const unsigned char*, std::size_t)>& sink);

}  // namespace quenz::jsonrpc

#endif
