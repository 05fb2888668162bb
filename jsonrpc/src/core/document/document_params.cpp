// The document parameters: the source, the destination and the sealed
// document written back into the response.
#include <string>

#include "CacheFileManager.h"
#include "JSON_RPC_Protocol.h"
#include "document/document_file.h"
#include "document/memory_file.h"
#include "document/seal_records.h"
#include "json_text.h"
#include "log.h"
#include "request_texts.h"

using namespace quenz::jsonrpc;

namespace {

bool path_accepted(const std::string& path) {
    std::string reason;
    if (acceptable_document_path(path, reason)) return true;
    JSONRPC_ERROR("path refused (%s) : %s", reason.c_str(), valid_utf8(path).c_str());
    return false;
}

// Bytes into a memory file held by `memory`, named by a file record: true
// when done, or when the text is not base64 (`refused`); false when no
// memory file can be made or it would be empty (the record is left alone).
bool take_into_memory_file(const text_view& bytes, QUENZ_APP_SEAL_IO_st& io,
                           std::unique_ptr<memory_file>& memory, bool& refused) {
    std::unique_ptr<memory_file> made;
    const memory_file::outcome outcome = memory_file::make(
        [&](const memory_file::writer& append) { return decode_parameter_pieces(bytes, append); }, made);
    refused = outcome == memory_file::outcome::refused;
    // An empty document stays the empty record it always was.
    if (outcome != memory_file::outcome::made || made->size() == 0) return refused;
    store_io(io, QUENZ_APP_SEAL_IO_FILE, made->path());
    memory = std::move(made);
    return true;
}

// A document given as "<kind>Bytes" (base64) or "<kind>File" (a path) into
// the record: true with `result` when one of them is there (an empty path
// counts as absent when `empty_path_is_none`). With `memory`, bytes go into
// a memory file it holds (document/memory_file.h) where one can be made.
bool take_document(const Json::Value& param, const char* bytes_key, const char* file_key,
                   bool empty_path_is_none, int bad_base64, QUENZ_APP_SEAL_IO_st& io, QuenzPKIResult& result,
                   std::unique_ptr<memory_file>* memory = nullptr) {
    text_view bytes;
    std::string unescaped;
    if (member_bytes_text(param, bytes_key, bytes, unescaped)) {
        bool refused = false;
        if (memory != nullptr && take_into_memory_file(bytes, io, *memory, refused)) {
            result = refused ? JsonRPCProtocol::ThrowReturn(bad_base64) : JsonRPCProtocol::SuccessReturn();
        } else if (!store_io_base64(io, QUENZ_APP_SEAL_IO_MEMORY, bytes)) {
            result = JsonRPCProtocol::ThrowReturn(bad_base64);
        } else {
            result = JsonRPCProtocol::SuccessReturn();
        }
        return true;
    }
    std::string text;
    if (!member_text(param, file_key, text) || (empty_path_is_none && text.empty())) return false;
    if (!path_accepted(text)) {
        result = JsonRPCProtocol::ThrowReturn(status::bad_parameter);
    } else {
        store_io(io, QUENZ_APP_SEAL_IO_FILE, text);
        JSONRPC_LOG_AS("take_document", QVLOG_LEVEL_DEBUG, "path : %s", valid_utf8(text).c_str());
        result = JsonRPCProtocol::SuccessReturn();
    }
    return true;
}

}  // namespace

QuenzPKIResult JsonRPCProtocol::parse_src_params(Json::Value& param, QUENZ_APP_SEAL_IO_st& io, int bad_base64,
                                                 std::unique_ptr<memory_file>* memory) {
    QuenzPKIResult result;
    if (take_document(param, "srcBytes", "srcFile", false, bad_base64, io, result, memory)) return result;
    JSONRPC_ERROR("neither srcBytes nor srcFile");
    return ThrowReturn(status::bad_parameter);
}

QuenzPKIResult JsonRPCProtocol::parse_dest_params(Json::Value& param, QUENZ_APP_SEAL_IO_st& io,
                                                  bool temp_allowed, std::unique_ptr<cache_file>& temporary,
                                                  int bad_base64) {
    QuenzPKIResult result;
    if (take_document(param, "destBytes", "destFile", true, bad_base64, io, result)) return result;
    if (!temp_allowed) {
        JSONRPC_ERROR("no destination");
        return ThrowReturn(status::sign_parameter);
    }
    std::unique_ptr<cache_file> made = CCacheFileManager::get().make_file("pdf");
    if (!made) return ThrowReturn(status::sign_temporary_path);
    store_io(io, QUENZ_APP_SEAL_IO_FILE, made->path());
    JSONRPC_DEBUG("tmp file path : %s", valid_utf8(made->path()).c_str());
    temporary = std::move(made);
    return SuccessReturn();
}

QuenzPKIResult JsonRPCProtocol::output_dest_json(QUENZ_APP_SEAL_IO_st& io, Json::Value& entity,
                                                 detached_texts& texts) {
    std::string placeholder;
    const std::size_t before = texts.bytes();
    if (io.type == QUENZ_APP_SEAL_IO_FILE) {
        const std::string path = io_path(io);
        JSONRPC_VERBOSE("dest file path : %s", valid_utf8(path).c_str());
        if (!texts.add_base64_of_file(path, placeholder)) {
            JSONRPC_WARN("cannot read %s", valid_utf8(path).c_str());
            placeholder = texts.add_base64(nullptr, 0);
        }
    } else if (io.type == QUENZ_APP_SEAL_IO_MEMORY) {
        placeholder = texts.add_base64(io.data, io.data != nullptr ? static_cast<std::size_t>(io.size) : 0);
    } else {
        JSONRPC_ERROR("unknown document record type : %d", static_cast<int>(io.type));
        return ThrowReturn(status::bad_parameter);
    }
    JSONRPC_VERBOSE("dest file encode : %zu characters", texts.bytes() - before);
    entity["destFileEncode"] = std::move(placeholder);
    return SuccessReturn();
}
