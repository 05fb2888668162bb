// The seal method: a document, a destination, a seal, a certificate with
// its PIN and a position go to the seal engine, which writes the sealed
// document; its bytes come back as base64, verified on request.
#include <memory>
#include <string>

#include "CacheFileManager.h"
#include "JSON_RPC_Protocol.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "document/seal_records.h"
#include "json_text.h"
#include "log.h"
#include "quenz/crypto/certificate.h"
#include "secret_text.h"

using namespace quenz::jsonrpc;

namespace {

// Algorithm codes the engine keeps for the certificate's key.
constexpr int kAlgorithmRsa = 4;
constexpr int kAlgorithmSm2 = 25;
constexpr int kAlgorithmNone = -1;
constexpr int kDefaultVerifyLevel = 2;

// The engine's refusal of a step, in that step's words, and the method's
// answer to it.
QuenzPKIResult refused(const char* call, int rc, int answer) {
    JSONRPC_LOG_AS("SignatureCreatorSignSeal", QVLOG_LEVEL_ERROR, "%s fail, %s", call,
                   QuenzAppSealGetErrorMessage(rc));
    return JsonRPCProtocol::ThrowReturn(answer);
}

}  // namespace

QuenzPKIResult JsonRPCProtocol::parse_sign_position_params(Json::Value& param, SignPositionParams& position) {
    const Json::Value* object = find_member(param, "SignPosition");
    if (object == nullptr || !object->isObject()) {
        JSONRPC_ERROR("no SignPosition object");
        return ThrowReturn(status::bad_parameter);
    }
    member_int(*object, "pageNum", position.pageNum);
    member_int(*object, "xPos", position.xPos);
    member_int(*object, "yPos", position.yPos);
    member_int(*object, "width", position.width);
    member_int(*object, "height", position.height);
    member_int(*object, "startPage", position.startPage);
    member_int(*object, "endPage", position.endPage);
    JSONRPC_DEBUG("pageNum\t: %d", position.pageNum);
    JSONRPC_DEBUG("xPos\t: %d", position.xPos);
    JSONRPC_DEBUG("yPos\t: %d", position.yPos);
    JSONRPC_DEBUG("width\t: %d", position.width);
    JSONRPC_DEBUG("height\t: %d", position.height);
    JSONRPC_DEBUG("startPage\t: %d", position.startPage);
    JSONRPC_DEBUG("endPage\t: %d", position.endPage);
    return SuccessReturn();
}

QuenzPKIResult JsonRPCProtocol::parse_sign_field_params(Json::Value& param, SignFieldParams& field) {
    return ThrowReturn(status::form_not_supported);
}

QuenzPKIResult JsonRPCProtocol::SignatureCreatorSignSeal(Json::Value& param) {
    call_stack_tracer tracer("SignatureCreatorSignSeal");

    // Released in reverse order: the sign handle before the temporary file
    // and the records it reads.
    QUENZ_APP_SEAL_IO_st src{}, dest{};
    QUENZ_APP_SEAL_STAMP_st stamp{};
    seal_io_guard src_guard(&src), dest_guard(&dest);
    seal_stamp_guard stamp_guard(&stamp);
    std::unique_ptr<cache_file> temporary;
    std::shared_ptr<quenz::crypto::certificate> cert;
    std::string pin;
    wipe_on_exit pin_wiper(pin);
    SignPositionParams position;
    SignFieldParams field;

    QuenzPKIResult result = parse_src_params(param, src, status::sign_src_base64);
    if (!result.ok()) return result;
    result = parse_dest_params(param, dest, true, temporary, status::sign_dest_base64);
    if (!result.ok()) return result;
    result = parse_stamp_params(param, stamp);
    if (!result.ok()) return result;
    result = parse_cert_params(param, cert);
    if (!result.ok()) return result;

    // The PIN is never logged; an absent or empty one is none at all, so
    // that it costs no retry on the key device.
    member_text(param, "pin", pin);
    bool revocation = false;
    if (member_bool(param, "revInfoIncludeFlag", revocation))
        JSONRPC_DEBUG("revInfoIncludeFlag : %d", revocation ? 1 : 0);
    int document_type = 0;
    if (member_int(param, "documentType", document_type)) {
        JSONRPC_ERROR("documentType not supported : %d", document_type);
        return ThrowReturn(status::sign_parameter);
    }
    // Without a position nothing would be sealed, and answering 0 would
    // hand back whatever the destination holds: refused before the engine
    // is called.
    if (!parse_sign_position_params(param, position).ok()) return ThrowReturn(status::sign_no_position);

    quenz_app_seal_ptr::sign_ptr sign(QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF));
    if (!sign) {
        JSONRPC_ERROR("QuenzAppSealNewSign fail, error : %d", QuenzAppSealGetLastError());
        return ThrowReturn(status::sign_refused);
    }
    QUENZ_APP_SEAL_SIGN_st* handle = sign.get();
    // The document takes no password: the PIN goes only with the certificate.
    int rc = QuenzAppSealSignSetInputDocument(handle, &src, nullptr);
    if (rc != 1) return refused("QuenzAppSealSignSetInputDocument", rc, status::sign_document);
    rc = QuenzAppSealSignSetOutputDocument(handle, &dest);
    if (rc != 1) return refused("QuenzAppSealSignSetOutputDocument", rc, status::sign_destination);
    const int algorithm = cert->is_rsa() ? kAlgorithmRsa : cert->is_sm2() ? kAlgorithmSm2 : kAlgorithmNone;
    rc = QuenzAppSealSignSetSignAlgorithm(handle, algorithm);
    if (rc != 1) return refused("QuenzAppSealSignSetSignAlgorithm", rc, status::sign_refused);
    const std::string encoded = cert->get_encode(quenz::crypto::certificate::base64);
    rc = QuenzAppSealSignSetSignCertificate(handle, reinterpret_cast<const unsigned char*>(encoded.data()),
                                            static_cast<unsigned int>(encoded.size()),
                                            pin.empty() ? nullptr : pin.c_str());
    if (rc != 1) return refused("QuenzAppSealSignSetSignCertificate", rc, status::sign_certificate);
    rc = QuenzAppSealSignSetStamp(handle, &stamp);
    if (rc != 1) return refused("QuenzAppSealSignSetStamp", rc, status::sign_refused);
    rc = QuenzAppSealSignAddSignPage(handle, position.pageNum);
    if (rc != 1) return refused("QuenzAppSealSignAddSignPage", rc, status::sign_refused);
    // A negative size would reach the engine as a huge unsigned one.
    if (position.width < 0 || position.height < 0) {
        JSONRPC_ERROR("QuenzAppSealSignSetFieldSize fail, negative size %d x %d", position.width,
                      position.height);
        return ThrowReturn(status::sign_refused);
    }
    rc = QuenzAppSealSignSetFieldSize(handle, static_cast<unsigned int>(position.width),
                                      static_cast<unsigned int>(position.height));
    if (rc != 1) return refused("QuenzAppSealSignSetFieldSize", rc, status::sign_refused);
    rc = QuenzAppSealSignSealPosition(handle, position.xPos, position.yPos, nullptr, 0);
    if (rc != 1) return refused("QuenzAppSealSignSealPosition", rc, status::sign_refused);
    sign.reset();
    wipe(pin);

    // Sealing into an existing field is not supported: its refusal is
    // passed over.
    parse_sign_field_params(param, field);

    // The source is read: its bytes go before the sealed document's text
    // is made.
    src_guard.reset();
    Json::Value entity(Json::objectValue);
    auto texts = std::make_shared<detached_texts>(response_limit());
    result = output_dest_json(dest, entity, *texts);
    if (!result.ok()) return result;

    {
        call_stack_tracer verify_tracer("syn verify");
        bool synVerify = false;
        member_bool(param, "synVerify", synVerify);
        JSONRPC_DEBUG("synVerify : %d", synVerify ? 1 : 0);
        int level = kDefaultVerifyLevel;
        member_int(param, "level", level);
        JSONRPC_DEBUG("verify_level : %d", level);
        // A failed verification keeps the seal's own answer: the entity
        // then has no "VerifyInfos".
        if (synVerify) verify_document(dest, level, entity);
    }
    result = SuccessReturn(std::move(entity));
    result.detached = std::move(texts);
    return result;
}
