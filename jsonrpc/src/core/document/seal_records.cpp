#include "document/seal_records.h"

#include <cstring>

#include "log.h"
#include "qv/base/codec.h"

namespace {

const char* new_buffer(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    char* buffer = new char[bytes.size() + 1]();
    std::memcpy(buffer, bytes.data(), bytes.size());
    return buffer;
}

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

void store_stamp(QUENZ_APP_SEAL_STAMP_st& stamp, int32_t type, const std::string& bytes) {
    store(stamp, type, bytes);
}

bool decode_parameter_bytes(const std::string& text, std::string& bytes) {
    JSONRPC_VERBOSE("bytes : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(text));
    if (!qv::base::codec::base64::decode_strict(text, bytes)) {
        JSONRPC_ERROR("bytes are not base64 (%zu characters)", text.size());
        return false;
    }
    JSONRPC_DEBUG("bytes length : %zu", bytes.size());
    return true;
}

std::string io_path(const QUENZ_APP_SEAL_IO_st& io) {
    if (io.data == nullptr) return std::string();
    return std::string(static_cast<const char*>(io.data), static_cast<std::size_t>(io.size));
}

}  // namespace quenz::jsonrpc
