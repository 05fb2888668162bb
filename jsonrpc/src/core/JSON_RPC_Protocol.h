// The dispatcher: one object per process, built on first use, that reads a
// request, calls the method it names and writes the response. Each call
// reads its own request and builds its own response in its own thread; the
// dispatcher holds nothing of a call. The page information and the two
// small methods run in parallel; the others (the seal chooser, sealing,
// verification, field listing) take turns under one recursive lock, which a
// call made from inside another on the same thread (a dialog's event loop)
// takes again (InitRegisterFunctions says why each row is what it is).
//
// The members are defined by concern: the frame and the two small methods
// here, the document parameters in document/, the seal and certificate
// parameters in seal/, the seal method in sign/, the verification methods
// in verify/, the page information method in page/, the seal selection in
// select/.
#ifndef QUENZ_JSONRPC_JSON_RPC_PROTOCOL_H
#define QUENZ_JSONRPC_JSON_RPC_PROTOCOL_H

#include <json/value.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CommonErrorCode.h"
#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_SEAL.h"
#include "QuenzPKIResult.h"
#include "detached_text.h"

namespace quenz::crypto {
class certificate;
}
namespace quenz::jsonrpc {
class cache_file;
class memory_file;
}  // namespace quenz::jsonrpc

class JsonRPCProtocol {
public:
    using method_t = QuenzPKIResult (JsonRPCProtocol::*)(Json::Value& param);

    // The seal's place: 1-based page, top-left corner and size in points
    // from the page's top-left corner; startPage and endPage are read and
    // logged only. All 0 until parsed.
    struct SignPositionParams {
        int pageNum = 0;
        int xPos = 0;
        int yPos = 0;
        int width = 0;
        int height = 0;
        int startPage = 0;
        int endPage = 0;
    };
    // Sealing into an existing signature field: not supported.
    struct SignFieldParams {};

    // Made on first use; kept until the library is unloaded.
    static JsonRPCProtocol& Get();
    // The unload-time release (no request is running then).
    static void Release() noexcept;

    // Handles one request text and answers the response as written. Throws
    // response_too_long when the response would pass response_limit(). The
    // text must stay valid until the response is written: the documents it
    // carries are read from it in place.
    quenz::jsonrpc::written_response InvokeFunction(const char* request, std::size_t length);
    quenz::jsonrpc::written_response InvokeFunction(const std::string& request) {
        return InvokeFunction(request.data(), request.size());
    }

    // The longest response a host is given, in bytes (its length is an
    // int): INT_MAX. A longer one is not made at all.
    std::size_t response_limit() const noexcept { return response_limit_.load(); }
    // For tests: a lower limit (0 restores INT_MAX).
    void set_response_limit(std::size_t limit) noexcept;
    // The response document as text (keys in order, tab indentation, UTF-8,
    // final newline); the document's texts are made valid UTF-8 in place.
    static std::string GetResult(Json::Value& response);

    // Result builders.
    static QuenzPKIResult SuccessReturn();
    static QuenzPKIResult SuccessReturn(Json::Value& entity);
    // Takes the entity over (a sealed document's text is not copied).
    static QuenzPKIResult SuccessReturn(Json::Value&& entity);
    static QuenzPKIResult ThrowReturn(int code);
    // Status -1000 with the crypto code, and the text of `code` with the
    // crypto code in parentheses.
    static QuenzPKIResult ThrowReturnWithCyptoCode(int code, int crypto);

    // ---- methods (a parameter object; null counts as empty) ----------------
    QuenzPKIResult GetSealClientVersion(Json::Value& param);
    QuenzPKIResult GetSealConfigInfo(Json::Value& param);
    QuenzPKIResult SignatureCreatorSignSeal(Json::Value& param);
    QuenzPKIResult SignatureVerifierVerifyPDF(Json::Value& param);
    QuenzPKIResult GetSignatureFieldInfo(Json::Value& param);
    QuenzPKIResult GetPdfPageInfo(Json::Value& param);
    QuenzPKIResult SelectSealSigntureInfoWithDispaly(Json::Value& param);

    // ---- parameters ---------------------------------------------------------
    // Each stores into the record a new buffer (zero-filled, one byte
    // longer than its content) that the caller frees with
    // _free_quenz_app_seal_io / _free_quenz_app_seal_stamp.

    // "srcBytes" (base64; `bad_base64` when it does not decode) or "srcFile"
    // (a path without NUL that, when it exists, is a regular file), else
    // -1001. With `memory`, the bytes go into a memory file it then holds,
    // named by a file record (document/memory_file.h), where one can be
    // made: for documents only read, never for one the engine seals.
    static QuenzPKIResult parse_src_params(Json::Value& param, QUENZ_APP_SEAL_IO_st& io,
                                           int bad_base64 = status::bad_base64,
                                           std::unique_ptr<quenz::jsonrpc::memory_file>* memory = nullptr);
    // "destBytes" (base64; `bad_base64` when it does not decode) or a
    // non-empty "destFile" (a path without NUL that, when it exists, is a
    // regular file: sealing replaces it); else, when `temp_allowed`, a new
    // temporary file held by `temporary` (removed with it; -1913 when none
    // can be made), else -1901.
    static QuenzPKIResult parse_dest_params(Json::Value& param, QUENZ_APP_SEAL_IO_st& io, bool temp_allowed,
                                            std::unique_ptr<quenz::jsonrpc::cache_file>& temporary,
                                            int bad_base64 = status::bad_base64);
    // "sealImageEncode" (a picture) or "ses_stamp" (a seal structure), both
    // base64 (-1010 when they do not decode), else -1001.
    static QuenzPKIResult parse_stamp_params(Json::Value& param, QUENZ_APP_SEAL_STAMP_st& stamp);
    // "cert": {"encode": text} or {"type": text, "condition": text} (a
    // selection by the cryptographic library), else "certEncode": text;
    // -1001 without any, -1005 for a text or selection that gives no
    // certificate, -1000 with the library's code when it refuses the
    // selection.
    static QuenzPKIResult parse_cert_params(Json::Value& param,
                                            std::shared_ptr<quenz::crypto::certificate>& cert);
    // "SignPosition": the integers it holds; -1001 when it is not an object.
    static QuenzPKIResult parse_sign_position_params(Json::Value& param, SignPositionParams& position);
    // Always -10.
    static QuenzPKIResult parse_sign_field_params(Json::Value& param, SignFieldParams& field);
    // entity."destFileEncode": base64 (no padding) of the document the
    // record names (a file that cannot be read gives an empty text), kept
    // in `texts` with its placeholder in the entity.
    static QuenzPKIResult output_dest_json(QUENZ_APP_SEAL_IO_st& io, Json::Value& entity,
                                           quenz::jsonrpc::detached_texts& texts);

    // ---- verification ---------------------------------------------------------
    // Verifies every signature at `level`; adds "VerifyInfos" (one record
    // per field) to `entity`. -2006 when no field holds a signature, -2004
    // when the document cannot be read or a signature fails, -2007 when a
    // field cannot be read.
    QuenzPKIResult verify_document(QUENZ_APP_SEAL_IO_st& document, int level, Json::Value& entity);
    // Lists the fields (verified at level 0): adds "signFields" (null when
    // there is none).
    QuenzPKIResult get_fields(QUENZ_APP_SEAL_IO_st& document, Json::Value& entity);
    // One field's record. `check_level` 0 to 4: the field is verified here at
    // that level (a field that cannot be checked gets "verifyResult" -4);
    // negative: it was verified with the document already.
    QuenzPKIResult verify_field(QUENZ_APP_SEAL_FIELD_st* field, Json::Value& record, int check_level);

    // ---- pages ----------------------------------------------------------------
    // Loads the document into the page renderer as `document_type` and adds
    // "pageInfos" (one record per page, null when there is none) and
    // "pageCount" to `entity`; each page's image goes into `images`, the
    // record holding its placeholder. -3006 when the document cannot be
    // read or loaded, -3007 without a page count, -3008 when the document
    // type is refused or a page cannot be measured or rendered.
    QuenzPKIResult get_document(QUENZ_APP_SEAL_IO_st& document, int document_type, Json::Value& entity,
                                quenz::jsonrpc::detached_texts& images);
    // Adds "width", "height", "rotation" and "image" (the whole page at one
    // pixel per point, opaque on white, as a BMP file in base64 without
    // "=") to one page record; -3008 when one of them is not available.
    QuenzPKIResult get_page(QUENZ_APP_DOCRENDER_PAGE_st* page, Json::Value& record,
                            quenz::jsonrpc::detached_texts& images);

    JsonRPCProtocol(const JsonRPCProtocol&) = delete;
    JsonRPCProtocol& operator=(const JsonRPCProtocol&) = delete;

private:
    JsonRPCProtocol();
    ~JsonRPCProtocol() = default;
    void InitRegisterFunctions();
    // Reads the request and calls its method; fills `response` and takes
    // over the texts its entity's placeholders stand for.
    void dispatch(std::string& request, Json::Value& response,
                  std::shared_ptr<quenz::jsonrpc::detached_texts>& detached);
    // The fields of a document as records, verified at `level`; `listing`
    // tolerates a document without fields.
    QuenzPKIResult read_fields(QUENZ_APP_SEAL_IO_st& document, int level, bool listing, Json::Value& list,
                               bool& any_signed);

    // A method and whether its calls take turns under `mutex_`.
    struct method_row {
        method_t method;
        bool serialised;
    };
    // Filled by the constructor, only read afterwards: threads share it.
    std::map<std::string, method_row> functions;
    std::recursive_mutex mutex_;
    // Read by calls in parallel; changed by tests only.
    std::atomic<std::size_t> response_limit_;
};

#endif
