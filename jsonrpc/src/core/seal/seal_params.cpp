// The seal parameters: the seal (a picture or a seal structure) and the
// signing certificate.
#include <string>

#include "JSON_RPC_Protocol.h"
#include "document/seal_records.h"
#include "json_text.h"
#include "log.h"
#include "quenz/crypto/certificate.h"
#include "quenz_crypto.h"
#include "qv/base/codec.h"

using namespace quenz::jsonrpc;

namespace {

// A seal's base64 text decoded strictly into the record.
bool store_seal(const std::string& text, int32_t type, QUENZ_APP_SEAL_STAMP_st& stamp) {
    JSONRPC_VERBOSE("bytes : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(text));
    std::string bytes;
    if (!qv::base::codec::base64::decode_strict(text, bytes)) {
        JSONRPC_ERROR("seal bytes are not base64 (%zu characters)", text.size());
        return false;
    }
    JSONRPC_DEBUG("bytes length : %zu", bytes.size());
    store_stamp(stamp, type, bytes);
    return true;
}

// A certificate from its encoding as the request gives it (DER, PEM or
// base64 text: the cryptographic library decodes it).
std::shared_ptr<quenz::crypto::certificate> certificate_from(const std::string& encoded) {
    const unsigned long length = encoded.size();
    auto cert = std::make_shared<quenz::crypto::certificate>(encoded.data(), length);
    if (cert->handle() == nullptr) return nullptr;
    return cert;
}

bool text_member(const Json::Value& object, const char* key, std::string& text) {
    const Json::Value* member = find_member(object, key);
    if (member == nullptr || !member->isString()) return false;
    text = member->asString();
    return true;
}

}  // namespace

QuenzPKIResult JsonRPCProtocol::parse_stamp_params(Json::Value& param, QUENZ_APP_SEAL_STAMP_st& stamp) {
    const Json::Value* picture = find_member(param, "sealImageEncode");
    if (picture != nullptr && picture->isString()) {
        if (!store_seal(picture->asString(), QUENZ_APP_SEAL_STAMP_PICTURE, stamp))
            return ThrowReturn(status::bad_base64);
        return SuccessReturn();
    }
    const Json::Value* structure = find_member(param, "ses_stamp");
    if (structure != nullptr && structure->isString()) {
        if (!store_seal(structure->asString(), QUENZ_APP_SEAL_STAMP_SES, stamp))
            return ThrowReturn(status::bad_base64);
        return SuccessReturn();
    }
    JSONRPC_ERROR("neither sealImageEncode nor ses_stamp");
    return ThrowReturn(status::bad_parameter);
}

QuenzPKIResult JsonRPCProtocol::parse_cert_params(Json::Value& param,
                                                  std::shared_ptr<quenz::crypto::certificate>& cert) {
    const Json::Value* object = find_member(param, "cert");
    if (object != nullptr && object->isObject()) {
        std::string text;
        if (text_member(*object, "encode", text)) {
            cert = certificate_from(text);
            if (!cert) {
                JSONRPC_ERROR("cert.encode gives no certificate (%zu characters)", text.size());
                return ThrowReturn(status::bad_certificate);
            }
            JSONRPC_VERBOSE("encode : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(text));
            return SuccessReturn();
        }
        std::string type_text, condition_text;
        if (text_member(*object, "type", type_text) && text_member(*object, "condition", condition_text)) {
            QUENZ_CERT_st* handle = nullptr;
            const int rc = QuenzPKISelectCert(
                type_text.c_str(), condition_text.empty() ? nullptr : condition_text.c_str(), &handle);
            if (rc != 1) {
                JSONRPC_ERROR("QuenzPKISelectCert fail, error : %d", rc);
                if (handle != nullptr) QuenzPKICertFreeCert(handle);
                return ThrowReturnWithCyptoCode(status::selection_failed, rc);
            }
            if (handle == nullptr) {
                JSONRPC_ERROR("QuenzPKISelectCert gave no certificate");
                return ThrowReturn(status::bad_certificate);
            }
            // Taken over: released with the wrapper (or at once when the
            // wrapper cannot be made).
            auto owner = quenz::crypto::adopt_handle<QuenzPKICertFreeCert>(handle);
            cert =
                std::make_shared<quenz::crypto::certificate>(std::weak_ptr<quenz::crypto::keypair>(), owner);
            JSONRPC_DEBUG("type : %s", valid_utf8(type_text).c_str());
            JSONRPC_DEBUG("condition : %s", valid_utf8(condition_text).c_str());
            return SuccessReturn();
        }
    }
    std::string encoded;
    if (text_member(param, "certEncode", encoded)) {
        cert = certificate_from(encoded);
        if (!cert) {
            JSONRPC_ERROR("certEncode gives no certificate (%zu characters)", encoded.size());
            return ThrowReturn(status::bad_certificate);
        }
        JSONRPC_VERBOSE("cert encode: " LOGGED_TEXT_FORMAT, LOGGED_TEXT(encoded));
        return SuccessReturn();
    }
    JSONRPC_ERROR("neither cert nor certEncode");
    return ThrowReturn(status::bad_parameter);
}
