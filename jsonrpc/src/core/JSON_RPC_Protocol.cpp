#include "JSON_RPC_Protocol.h"

#include <climits>
#include <exception>

#include "ConfigurationReader.h"
#include "document/document_file.h"
#include "json_text.h"
#include "log.h"
#include "qv/base/lazy_instance.h"
#include "request_texts.h"
#include "secret_text.h"

using namespace quenz::jsonrpc;

namespace {

void set_status(Json::Value& response, int code, const std::string& text) {
    Json::Value& result = response["responseResult"];
    result["status"] = code;
    result["msg"] = text;
}

// The request id echoed: a whole number that fits 64 bits, else 0.
Json::Value request_id(const Json::Value& id) {
    if (id.isInt64()) return Json::Value(static_cast<Json::Int64>(id.asInt64()));
    if (id.isUInt64()) return Json::Value(static_cast<Json::UInt64>(id.asUInt64()));
    return Json::Value(0);
}

// Wipes the PIN of a parsed request however its handling ends.
struct request_pin_wiper {
    Json::Value& root;
    ~request_pin_wiper() { wipe_request_pin(root); }
};

// Never destroyed by a static destructor: a host thread may still be inside
// a request while another one ends the process.
qv::base::lazy_instance<JsonRPCProtocol> g_protocol;

}  // namespace

JsonRPCProtocol& JsonRPCProtocol::Get() {
    return *g_protocol.get([] { return new JsonRPCProtocol(); });
}

void JsonRPCProtocol::Release() noexcept {
    g_protocol.release([](JsonRPCProtocol* protocol) { delete protocol; });
}

JsonRPCProtocol::JsonRPCProtocol() : response_limit_(INT_MAX) {
    InitRegisterFunctions();
}

void JsonRPCProtocol::set_response_limit(std::size_t limit) noexcept {
    response_limit_ = limit == 0 ? static_cast<std::size_t>(INT_MAX) : limit;
}

// Which methods may run in parallel. Whatever the method, a call keeps its
// own state: its request text and parsed tree, the current request's inline
// texts (request_texts.h: the calling thread's own), its response and the
// texts detached from it, its records and guards; the method table is only
// read, the response limit is atomic, the status texts are constant and the
// log may be written from any thread.
//
// Run in parallel, because nothing they reach is shared between calls:
// - "GetSealClientVersion" reads nothing;
// - "GetSealConfigInfo" reads the configuration file into the call's own
//   document; the path comes from the environment, which the library never
//   changes;
// - "GetPdfPageInfo" loads its own document into the page renderer, which
//   may be called from any thread and keeps each thread's last error apart
//   (its environment, set up when the library is loaded, is never touched
//   here); the document's bytes are the call's own, decoded from its
//   request or read from its file; it makes no temporary file.
// Take turns: sealing, verification and field listing run the seal engine,
// the PDF library with its handler registries and the key devices through
// the cryptographic library, whose look-ups across devices take no lock;
// the seal chooser runs a dialog that shows one seal selection at a time.
// None of these has been shown safe to run beside another of them, and a
// dialog's event loop may call again from inside the chooser: the lock is
// recursive.
void JsonRPCProtocol::InitRegisterFunctions() {
    functions["GetSealClientVersion"] = {&JsonRPCProtocol::GetSealClientVersion, false};
    functions["GetSealConfigInfo"] = {&JsonRPCProtocol::GetSealConfigInfo, false};
    functions["SignatureCreatorSignSeal"] = {&JsonRPCProtocol::SignatureCreatorSignSeal, true};
    functions["SignatureVerifierVerifyPDF"] = {&JsonRPCProtocol::SignatureVerifierVerifyPDF, true};
    functions["GetSignatureFieldInfo"] = {&JsonRPCProtocol::GetSignatureFieldInfo, true};
    functions["GetPdfPageInfo"] = {&JsonRPCProtocol::GetPdfPageInfo, false};
    functions["SelectSealSigntureInfoWithDispaly"] = {&JsonRPCProtocol::SelectSealSigntureInfoWithDispaly,
                                                      true};
}

written_response JsonRPCProtocol::InvokeFunction(const char* request, std::size_t length) {
    call_stack_tracer tracer("InvokeFunction");
    // A host may count a C string's terminator: NUL bytes at the end are
    // not part of the request.
    while (length > 0 && request[length - 1] == '\0') --length;
    // The copy the reader reads: the request without its documents. It may
    // hold a PIN: wiped when the call ends.
    request_texts inline_texts;
    std::string text = inline_texts.detach(request, length);
    wipe_on_exit text_wiper(text);
    request_texts::scope current(inline_texts);
    Json::Value response(Json::objectValue);
    std::shared_ptr<detached_texts> detached;
    dispatch(text, response, detached);
    written_response written(GetResult(response), std::move(detached));
    if (written.size() > response_limit())
        throw response_too_long("the response would be " + std::to_string(written.size()) + " bytes long");
    return written;
}

void JsonRPCProtocol::dispatch(std::string& request, Json::Value& response,
                               std::shared_ptr<detached_texts>& detached) {
    response["responseVersion"] = 1;
    response["requestId"] = 0;
    Json::Value root;
    request_pin_wiper wiper{root};
    try {
        std::string errors;
        if (!parse_request(request.data(), request.size(), root, errors)) {
            JSONRPC_ERROR("Fail to parse request, because: %s", errors.c_str());
            set_status(response, status::not_json, GetErrorCodeString(status::not_json));
            return;
        }
        const Json::Value* origin = find_member(root, "requestOrigin");
        if (origin != nullptr && origin->isString()) response["requestOrigin"] = *origin;
        const Json::Value* version = find_member(root, "requestVersion");
        if (version != nullptr && version->isString()) response["responseVersion"] = *version;
        const Json::Value* id = find_member(root, "requestId");
        if (id != nullptr) response["requestId"] = request_id(*id);
        const Json::Value& echoed = response["requestId"];
        if (echoed.isInt64()) {
            JSONRPC_VERBOSE("request id : %lld", static_cast<long long>(echoed.asInt64()));
        } else {
            JSONRPC_VERBOSE("request id : %llu", static_cast<unsigned long long>(echoed.asUInt64()));
        }

        Json::Value* query = find_member(root, "requestQuery");
        if (query == nullptr || !query->isObject()) {
            JSONRPC_ERROR("no requestQuery object");
            set_status(response, status::failure, GetErrorCodeString(status::failure));
            return;
        }
        const Json::Value* function = find_member(*query, "function");
        const std::string name =
            function == nullptr || function->isNull() ? std::string() : function->asString();
        const auto row = functions.find(name);
        if (row == functions.end()) {
            JSONRPC_ERROR("function not supported : %s", valid_utf8(name).c_str());
            set_status(response, status::not_supported, GetErrorCodeString(status::not_supported));
            return;
        }

        // An absent or null "param" is an empty object; any other kind is
        // refused before the method reads it.
        Json::Value empty(Json::objectValue);
        Json::Value* param = find_member(*query, "param");
        if (param == nullptr || param->isNull()) {
            param = &empty;
        } else if (!param->isObject()) {
            JSONRPC_ERROR("param of %s is not an object", name.c_str());
            set_status(response, status::failure, GetErrorCodeString(status::failure));
            return;
        }

        // Only the method takes turns (InitRegisterFunctions): reading the
        // request and writing the response are the call's own.
        std::unique_lock<std::recursive_mutex> turn(mutex_, std::defer_lock);
        if (row->second.serialised) turn.lock();
        QuenzPKIResult result = (this->*(row->second.method))(*param);
        if (turn.owns_lock()) turn.unlock();
        set_status(response, result.status, result.msg);
        if (result.status == status::crypto_failure)
            response["responseResult"]["quenzCryptoCode"] = result.crypto_code;
        if (result.status == status::success) {
            response["responseEntity"] = std::move(result.entity);
            detached = std::move(result.detached);
        }
    } catch (const response_too_long&) {
        throw;  // no response at all: the entry answers it
    } catch (const std::exception& e) {
        JSONRPC_ERROR("Exception happen, error info : %s", e.what());
        response.removeMember("responseEntity");
        set_status(response, status::failure, GetErrorCodeString(status::failure));
    } catch (...) {
        JSONRPC_ERROR("Exception happen");
        response.removeMember("responseEntity");
        set_status(response, status::failure, GetErrorCodeString(status::failure));
    }
}

std::string JsonRPCProtocol::GetResult(Json::Value& response) {
    return response_text(response);
}

QuenzPKIResult JsonRPCProtocol::SuccessReturn() {
    QuenzPKIResult result;
    result.status = status::success;
    result.msg = GetErrorCodeString(status::success);
    return result;
}

QuenzPKIResult JsonRPCProtocol::SuccessReturn(Json::Value& entity) {
    QuenzPKIResult result = SuccessReturn();
    result.entity = entity;
    return result;
}

QuenzPKIResult JsonRPCProtocol::SuccessReturn(Json::Value&& entity) {
    QuenzPKIResult result = SuccessReturn();
    result.entity = std::move(entity);
    return result;
}

QuenzPKIResult JsonRPCProtocol::ThrowReturn(int code) {
    QuenzPKIResult result;
    result.status = code;
    result.msg = ErrorCodeResult::GetSimpleErrorMessage(code);
    return result;
}

QuenzPKIResult JsonRPCProtocol::ThrowReturnWithCyptoCode(int code, int crypto) {
    QuenzPKIResult result;
    result.status = status::crypto_failure;
    result.crypto_code = crypto;
    result.msg = ErrorCodeResult::GetCryptoErrorMessage(code, crypto);
    return result;
}

QuenzPKIResult JsonRPCProtocol::GetSealClientVersion(Json::Value& param) {
    call_stack_tracer tracer("GetSealClientVersion");
    return SuccessReturn();
}

QuenzPKIResult JsonRPCProtocol::GetSealConfigInfo(Json::Value& param) {
    call_stack_tracer tracer("GetSealConfigInfo");
    try {
        const std::string path = ConfigurationReader::GetAppClientFilePath();
        JSONRPC_INFO("path : %s", path.c_str());
        std::string content;
        read_regular_file(path, content);
        if (content.empty()) {
            JSONRPC_ERROR("configure file empty");
            return ThrowReturn(status::config_unavailable);
        }
        Json::Value document;
        std::string errors;
        if (!parse_configuration(content, document, errors)) {
            JSONRPC_ERROR("Fail to parse JSON from config file, because: %s", errors.c_str());
            return ThrowReturn(status::config_unavailable);
        }
        return SuccessReturn(std::move(document));
    } catch (const std::exception& e) {
        JSONRPC_ERROR("Exception happen, error info : %s", e.what());
    } catch (...) {
        JSONRPC_ERROR("Exception happen");
    }
    return ThrowReturn(status::config_unavailable);
}
