// The document parameters: the source, the destination and the sealed
// document written back into the response.
#include <string>

#include "CacheFileManager.h"
#include "JSON_RPC_Protocol.h"
#include "document/document_file.h"
#include "document/seal_records.h"
#include "json_text.h"
#include "log.h"
#include "qv/base/codec.h"

using namespace quenz::jsonrpc;

namespace {

// A base64 parameter decoded strictly: a stray character would otherwise
// count as zero bits and corrupt the document without a word.
bool decode_bytes(const std::string& text, std::string& bytes) {
    JSONRPC_VERBOSE("bytes : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(text));
    if (!qv::base::codec::base64::decode_strict(text, bytes)) {
        JSONRPC_ERROR("bytes are not base64 (%zu characters)", text.size());
        return false;
    }
    JSONRPC_DEBUG("bytes length : %zu", bytes.size());
    return true;
}

bool path_accepted(const std::string& path) {
    std::string reason;
    if (acceptable_document_path(path, reason)) return true;
    JSONRPC_ERROR("path refused (%s) : %s", reason.c_str(), valid_utf8(path).c_str());
    return false;
}

}  // namespace

QuenzPKIResult JsonRPCProtocol::parse_src_params(Json::Value& param, QUENZ_APP_SEAL_IO_st& io,
                                                 int bad_base64) {
    const Json::Value* bytes = find_member(param, "srcBytes");
    if (bytes != nullptr && bytes->isString()) {
        std::string decoded;
        if (!decode_bytes(bytes->asString(), decoded)) return ThrowReturn(bad_base64);
        store_io(io, QUENZ_APP_SEAL_IO_MEMORY, decoded);
        return SuccessReturn();
    }
    const Json::Value* file = find_member(param, "srcFile");
    if (file != nullptr && file->isString()) {
        const std::string path = file->asString();
        if (!path_accepted(path)) return ThrowReturn(status::bad_parameter);
        store_io(io, QUENZ_APP_SEAL_IO_FILE, path);
        JSONRPC_DEBUG("path : %s", valid_utf8(path).c_str());
        return SuccessReturn();
    }
    JSONRPC_ERROR("neither srcBytes nor srcFile");
    return ThrowReturn(status::bad_parameter);
}

QuenzPKIResult JsonRPCProtocol::parse_dest_params(Json::Value& param, QUENZ_APP_SEAL_IO_st& io,
                                                  bool temp_allowed, std::unique_ptr<cache_file>& temporary,
                                                  int bad_base64) {
    const Json::Value* bytes = find_member(param, "destBytes");
    if (bytes != nullptr && bytes->isString()) {
        std::string decoded;
        if (!decode_bytes(bytes->asString(), decoded)) return ThrowReturn(bad_base64);
        store_io(io, QUENZ_APP_SEAL_IO_MEMORY, decoded);
        return SuccessReturn();
    }
    const Json::Value* file = find_member(param, "destFile");
    if (file != nullptr && file->isString() && !file->asString().empty()) {
        const std::string path = file->asString();
        if (!path_accepted(path)) return ThrowReturn(status::bad_parameter);
        store_io(io, QUENZ_APP_SEAL_IO_FILE, path);
        JSONRPC_DEBUG("path : %s", valid_utf8(path).c_str());
        return SuccessReturn();
    }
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

QuenzPKIResult JsonRPCProtocol::output_dest_json(QUENZ_APP_SEAL_IO_st& io, Json::Value& entity) {
    std::string bytes;
    if (io.type == QUENZ_APP_SEAL_IO_FILE) {
        const std::string path = io_path(io);
        JSONRPC_VERBOSE("dest file path : %s", valid_utf8(path).c_str());
        if (!read_regular_file(path, bytes)) JSONRPC_WARN("cannot read %s", valid_utf8(path).c_str());
    } else if (io.type == QUENZ_APP_SEAL_IO_MEMORY) {
        if (io.data != nullptr)
            bytes.assign(static_cast<const char*>(io.data), static_cast<std::size_t>(io.size));
    } else {
        JSONRPC_ERROR("unknown document record type : %d", static_cast<int>(io.type));
        return ThrowReturn(status::bad_parameter);
    }
    std::string text = qv::base::codec::base64::encode(bytes.data(), bytes.size(), true, false);
    JSONRPC_VERBOSE("dest file encode : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(text));
    entity["destFileEncode"] = std::move(text);
    return SuccessReturn();
}
