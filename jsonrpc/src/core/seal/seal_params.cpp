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

// A certificate from its encoding as the request gives it (DER, PEM or
// base64 text: the cryptographic library decodes it); -1005 when it gives
// none.
QuenzPKIResult certificate_from(const std::string& encoded, const char* what,
                                std::shared_ptr<quenz::crypto::certificate>& cert) {
    const unsigned long length = encoded.size();
    auto made = std::make_shared<quenz::crypto::certificate>(encoded.data(), length);
    // A failed decode shows as a wrapper without a handle, not as a null pointer. `cert` is
    // assigned only after this check, so a failure leaves the caller's pointer as it was.
    if (made->handle() == nullptr) {
        JSONRPC_LOG_AS("parse_cert_params", QVLOG_LEVEL_ERROR, "%s gives no certificate (%zu characters)",
                       what, encoded.size());
        return JsonRPCProtocol::ThrowReturn(status::bad_certificate);
    }
    JSONRPC_LOG_AS("parse_cert_params", QVLOG_LEVEL_VERBOSE, "%s : " LOGGED_TEXT_FORMAT, what,
                   LOGGED_TEXT(encoded));
    cert = std::move(made);
    return JsonRPCProtocol::SuccessReturn();
}

}  // namespace

// Fills the stamp from "sealImageEncode" as a picture or, failing that, from "ses_stamp" as a seal
// structure. When both are given the picture wins, and a member that is not a string counts as
// absent.
QuenzPKIResult JsonRPCProtocol::parse_stamp_params(Json::Value& param, QUENZ_APP_SEAL_STAMP_st& stamp) {
    text_view text;
    // Must live as long as `text`, which points into it when the host wrote the member with
    // escapes.
    std::string unescaped;
    int32_t type = QUENZ_APP_SEAL_STAMP_PICTURE;
    if (!member_bytes_text(param, "sealImageEncode", text, unescaped)) {
        type = QUENZ_APP_SEAL_STAMP_SES;
        if (!member_bytes_text(param, "ses_stamp", text, unescaped)) {
            JSONRPC_ERROR("neither sealImageEncode nor ses_stamp");
            return ThrowReturn(status::bad_parameter);
        }
    }
    if (!store_stamp_base64(stamp, type, text)) return ThrowReturn(status::bad_base64);
    return SuccessReturn();
}

// Tries three sources in order: "encode" inside the "cert" object, then its "type" and "condition"
// together through certificate selection, then "certEncode" beside it. The first one found
// decides: when it fails, its error is returned and the later ones are not tried.
QuenzPKIResult JsonRPCProtocol::parse_cert_params(Json::Value& param,
                                                  std::shared_ptr<quenz::crypto::certificate>& cert) {
    const Json::Value* object = find_member(param, "cert");
    if (object != nullptr && object->isObject()) {
        std::string text, type, condition;
        if (member_text(*object, "encode", text)) return certificate_from(text, "encode", cert);
        if (member_text(*object, "type", type) && member_text(*object, "condition", condition)) {
            QUENZ_CERT_st* handle = nullptr;
            // An empty condition is passed as null, but the member itself must be present: a
            // "cert" with only a "type" falls through to "certEncode".
            const int rc =
                QuenzPKISelectCert(type.c_str(), condition.empty() ? nullptr : condition.c_str(), &handle);
            if (rc != 1) {
                JSONRPC_ERROR("QuenzPKISelectCert fail, error : %d", rc);
                // No wrapper owns the handle yet, so one set by a failed selection is released by
                // hand.
                if (handle != nullptr) QuenzPKICertFreeCert(handle);
                return ThrowReturnWithCyptoCode(status::selection_failed, rc);
            }
            // A selection can answer 1 and still leave no handle; that gets the same status as an
            // undecodable certificate.
            if (handle == nullptr) {
                JSONRPC_ERROR("QuenzPKISelectCert gave no certificate");
                return ThrowReturn(status::bad_certificate);
            }
            // Taken over: released with the wrapper (or at once when the
            // wrapper cannot be made).
            auto owner = quenz::crypto::adopt_handle<QuenzPKICertFreeCert>(handle);
            // The empty weak_ptr means that no key pair is tied to a selected certificate.
            cert =
                std::make_shared<quenz::crypto::certificate>(std::weak_ptr<quenz::crypto::keypair>(), owner);
            JSONRPC_DEBUG("type : %s", valid_utf8(type).c_str());
            JSONRPC_DEBUG("condition : %s", valid_utf8(condition).c_str());
            return SuccessReturn();
        }
    }
    // Also reached when "cert" is missing or is not an object.
    std::string encoded;
    if (member_text(param, "certEncode", encoded)) return certificate_from(encoded, "cert encode", cert);
    JSONRPC_ERROR("neither cert nor certEncode");
    return ThrowReturn(status::bad_parameter);
}
