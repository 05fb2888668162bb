// The verification methods: every signature of a document checked by the
// seal engine, and one record per signature field.
//
// A field's "verifyResult" is 1 for a signed field that verified, 0 for an
// empty field (the engine verifies it as 1 although nothing is signed), and
// -4 for a signed field whose algorithm the verification handler cannot
// check: such a field is reported as not checked, never as forged, and
// does not fail the document by itself.
#include <string>

#include "JSON_RPC_Protocol.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "document/memory_file.h"
#include "document/seal_records.h"
#include "json_text.h"
#include "log.h"
#include "qv/base/codec.h"

using namespace quenz::jsonrpc;

namespace {

constexpr int kDefaultVerifyLevel = 2;
constexpr int kListingLevel = 0;
constexpr int kEngineOk = QUENZ_APP_SEAL_OK;
constexpr int kEngineFail = QUENZ_APP_SEAL_FAIL;
constexpr int kEngineNoField = QUENZ_APP_SEAL_ERR_NO_FIELD;
constexpr int kEngineNotImplemented = QUENZ_APP_SEAL_ERR_NOT_IMPLEMENTED;
constexpr int kEngineCannotCheck = QUENZ_APP_SEAL_ERR_ALGORITHM;
// The date format asked of the engine (it answers with its own UTC text).
constexpr char kDateFormat[] = "yyyy年MM月dd日HH时mm分ss秒";

// Whether an engine call answered 1; else its ERROR line, with the
// engine's text of the code.
bool engine_ok(const char* call, int rc) {
    if (rc == kEngineOk) return true;
    JSONRPC_LOG_AS("verify_document", QVLOG_LEVEL_ERROR, "%s fail, error(%d) : %s", call, rc,
                   QuenzAppSealGetErrorMessage(rc));
    return false;
}

// A text or byte getter of the engine: the value with the length it gives,
// its buffer released.
template <class Byte, class Getter>
int engine_text(Getter getter, std::string& value) {
    Byte* output = nullptr;
    unsigned int size = 0;
    const int rc = getter(&output, &size);
    quenz_app_seal_ptr::buffer_ptr owner(output);
    if (rc == kEngineOk && output != nullptr) value.assign(reinterpret_cast<const char*>(output), size);
    return rc;
}

}  // namespace

QuenzPKIResult JsonRPCProtocol::SignatureVerifierVerifyPDF(Json::Value& param) {
    call_stack_tracer tracer("SignatureVerifierVerifyPDF");
    QUENZ_APP_SEAL_IO_st document{};
    seal_io_guard document_guard(&document);
    // Goes with the record, after the engine's handles: the engine holds
    // the memory file itself for as long as one of them reads it.
    std::unique_ptr<memory_file> memory;
    QuenzPKIResult result = parse_src_params(param, document, status::bad_base64, &memory);
    if (!result.ok()) return result;
    int level = kDefaultVerifyLevel;
    member_int(param, "level", level);
    Json::Value entity(Json::objectValue);
    result = verify_document(document, level, entity);
    if (!result.ok()) return result;
    return SuccessReturn(std::move(entity));
}

QuenzPKIResult JsonRPCProtocol::GetSignatureFieldInfo(Json::Value& param) {
    call_stack_tracer tracer("GetSignatureFieldInfo");
    QUENZ_APP_SEAL_IO_st document{};
    seal_io_guard document_guard(&document);
    // Goes with the record, after the engine's handles: the engine holds
    // the memory file itself for as long as one of them reads it.
    std::unique_ptr<memory_file> memory;
    QuenzPKIResult result = parse_src_params(param, document, status::bad_base64, &memory);
    if (!result.ok()) return result;
    Json::Value entity(Json::objectValue);
    result = get_fields(document, entity);
    if (!result.ok()) return result;
    return SuccessReturn(std::move(entity));
}

QuenzPKIResult JsonRPCProtocol::verify_document(QUENZ_APP_SEAL_IO_st& document, int level,
                                                Json::Value& entity) {
    call_stack_tracer tracer("verify_document");
    Json::Value list;
    bool any_signed = false;
    QuenzPKIResult result = read_fields(document, level, false, list, any_signed);
    if (!result.ok()) return result;
    if (!any_signed) {
        JSONRPC_WARN("no signature field holds a signature");
        return ThrowReturn(status::verify_no_signature);
    }
    entity["VerifyInfos"] = std::move(list);
    return SuccessReturn();
}

QuenzPKIResult JsonRPCProtocol::get_fields(QUENZ_APP_SEAL_IO_st& document, Json::Value& entity) {
    call_stack_tracer tracer("get_fields");
    Json::Value list;
    bool any_signed = false;
    QuenzPKIResult result = read_fields(document, kListingLevel, true, list, any_signed);
    if (!result.ok()) return result;
    entity["signFields"] = std::move(list);
    return SuccessReturn();
}

QuenzPKIResult JsonRPCProtocol::read_fields(QUENZ_APP_SEAL_IO_st& document, int level, bool listing,
                                            Json::Value& list, bool& any_signed) {
    quenz_app_seal_ptr::verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    if (!verify) {
        JSONRPC_ERROR("QuenzAppSealNewVerify fail, error : %d", QuenzAppSealGetLastError());
        return ThrowReturn(status::verify_fields);
    }
    int rc = QuenzAppSealVerifySetInputDocument(verify.get(), &document, nullptr);
    if (rc == kEngineNoField) {
        JSONRPC_WARN("Signature Field count is zero");
        if (!listing) return ThrowReturn(status::verify_no_signature);
    } else if (rc != kEngineOk) {
        engine_ok("QuenzAppSealVerifySetInputDocument", rc);
        return ThrowReturn(status::verify_document);
    }

    // The engine stops at the first field that fails and answers 0 for the
    // document, whether that field was forged or only could not be checked.
    // Then every field is verified on its own below: a field that cannot be
    // checked is recorded as such and the fields after it are still
    // checked; any other failure still fails the document.
    bool each_field = false;
    rc = QuenzAppSealVerifyAllSignatures(verify.get(), level);
    if (rc == kEngineNoField) {
        JSONRPC_WARN("Signature Field count is zero");
        if (!listing) return ThrowReturn(status::verify_no_signature);
    } else if (rc == kEngineFail || rc == kEngineCannotCheck) {
        JSONRPC_WARN("a signature did not verify (%s); verifying the fields one by one",
                     QuenzAppSealGetErrorMessage(rc));
        each_field = true;
    } else if (rc != kEngineOk) {
        engine_ok("QuenzAppSealVerifyAllSignatures", rc);
        return ThrowReturn(status::verify_document);
    }

    int count = 0;
    rc = QuenzAppSealVerifyGetFieldCount(verify.get(), &count);
    if (!engine_ok("QuenzAppSealVerifyGetFieldCount", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("count_of_fields : %d", count);

    Json::Value fields;  // null when there is no field
    for (unsigned int i = 0; i < static_cast<unsigned int>(count); ++i) {
        JSONRPC_VERBOSE("field[%u] : ", i);
        quenz_app_seal_ptr::field_ptr field(QuenzAppSealVerifyGetField(verify.get(), i));
        if (!field) {
            engine_ok("QuenzAppSealVerifyGetField", QuenzAppSealGetLastError());
            return ThrowReturn(status::verify_fields);
        }
        JSONRPC_VERBOSE("field_handle : %p", static_cast<void*>(field.get()));
        Json::Value record(Json::objectValue);
        QuenzPKIResult result = verify_field(field.get(), record, each_field ? level : -1);
        if (!result.ok()) return result;
        if (record["isSigned"].asInt() == 1) any_signed = true;
        fields[i] = std::move(record);
    }
    list = std::move(fields);
    return SuccessReturn();
}

QuenzPKIResult JsonRPCProtocol::verify_field(QUENZ_APP_SEAL_FIELD_st* field, Json::Value& record,
                                             int check_level) {
    call_stack_tracer tracer("verify_field");
    int verify_result = 0;
    int rc = QuenzAppSealFieldGetVerifyResultInfo(field, &verify_result);
    const bool engine_result = rc == kEngineOk;
    if (!engine_result && rc != kEngineNotImplemented) {
        engine_ok("QuenzAppSealFieldGetVerifyResultInfo", rc);
        return ThrowReturn(status::verify_fields);
    }

    std::string name;
    rc = engine_text<char>(
        [&](char** out, unsigned int* size) { return QuenzAppSealFieldGetFieldName(field, out, size); },
        name);
    if (!engine_ok("QuenzAppSealFieldGetFieldName", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("field_name : %s", valid_utf8(name).c_str());
    record["fieldName"] = name;

    int page = 0;
    rc = QuenzAppSealFieldGetPageNumber(field, &page);
    if (!engine_ok("QuenzAppSealFieldGetPageNumber", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("page : %d", page);
    record["pageNum"] = page;

    int x = 0, y = 0;
    rc = QuenzAppSealFieldGetPosition(field, &x, &y);
    if (!engine_ok("QuenzAppSealFieldGetPosition", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("x : %d, y : %d\t", x, y);
    record["xPos"] = x;
    record["yPos"] = y;

    int width = 0, height = 0;
    rc = QuenzAppSealFieldGetSize(field, &width, &height);
    if (!engine_ok("QuenzAppSealFieldGetSize", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("width : %d, height : %d", width, height);
    record["width"] = static_cast<Json::UInt>(width);
    record["height"] = static_cast<Json::UInt>(height);

    int is_signed = 0;
    rc = QuenzAppSealFieldIsSigned(field, &is_signed);
    if (!engine_ok("QuenzAppSealFieldIsSigned", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("is_signed : %d", is_signed);
    record["isSigned"] = is_signed;
    if (is_signed == 0) {
        record["verifyResult"] = 0;
        return SuccessReturn();
    }

    if (check_level >= 0) {
        rc = QuenzAppSealFieldVerifySignature(field, check_level);
        if (rc == kEngineCannotCheck) {
            JSONRPC_WARN("field %s : the signature could not be checked (%s)", valid_utf8(name).c_str(),
                         QuenzAppSealGetErrorMessage(rc));
            verify_result = kEngineCannotCheck;
        } else if (rc != kEngineOk) {
            engine_ok("QuenzAppSealFieldVerifySignature", rc);
            return ThrowReturn(status::verify_document);
        }
    }
    // The engine reports no result of its own (-11): a signed field that
    // got this far verified.
    if (verify_result != kEngineCannotCheck && !engine_result) verify_result = 1;
    record["verifyResult"] = verify_result;

    std::string signer;
    rc = engine_text<char>(
        [&](char** out, unsigned int* size) { return QuenzAppSealFieldGetSignerName(field, out, size); },
        signer);
    if (!engine_ok("QuenzAppSealFieldGetSignerName", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("signer_name : %s", valid_utf8(signer).c_str());
    record["signerName"] = signer;

    std::string certificate;
    rc = engine_text<unsigned char>(
        [&](unsigned char** out, unsigned int* size) {
            return QuenzAppSealFieldGetSignCertificate(field, out, size);
        },
        certificate);
    if (!engine_ok("QuenzAppSealFieldGetSignCertificate", rc)) return ThrowReturn(status::verify_fields);
    std::string encoded =
        qv::base::codec::base64::encode(certificate.data(), certificate.size(), true, false);
    JSONRPC_VERBOSE("signer certificate : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(encoded));
    record["certEncode"] = encoded;

    std::string date;
    rc = engine_text<char>(
        [&](char** out, unsigned int* size) {
            return QuenzAppSealFieldGetSignDate(field, kDateFormat, out, size);
        },
        date);
    if (!engine_ok("QuenzAppSealFieldGetSignDate", rc)) return ThrowReturn(status::verify_fields);
    JSONRPC_VERBOSE("signe_time : %s", valid_utf8(date).c_str());
    record["signDate"] = date;
    return SuccessReturn();
}
