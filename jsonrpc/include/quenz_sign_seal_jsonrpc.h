/*
 * JSON-RPC library (libquenz_sign_seal_jsonrpc): seals PDF documents,
 * verifies them, lists their signature fields, renders their pages and lets
 * the user choose a seal, for a host that hands it one JSON request text at
 * a time.
 *
 * A host loads the library by name ("libquenz_sign_seal_jsonrpc.so"),
 * resolves the two functions below, calls QueryJsonRpc any number of times
 * and releases each response with FreeJsonRpcResultMemory, then unloads it.
 * Loading starts the seal engine and page renderer environments and the
 * library's log ("AppSealLogConfig.json", module "quenz_sign_seal_jsonrpc");
 * unloading releases them.
 *
 * REQUEST AND RESPONSE
 *   Request: {"requestId": N, "requestVersion": "...", "requestOrigin": "...",
 *             "requestQuery": {"function": "NAME", "param": {...}}}
 *   The request is read as UTF-8 JSON; comments are allowed, a second value
 *   after the first, a key given twice or malformed text answer status -9.
 *   NUL bytes at the end of the request (a C string's terminator counted in
 *   its length) are ignored.
 *   Response: {"requestId": N, "requestOrigin": "..." (only when given as
 *              text), "responseEntity": ... (only for status 0),
 *              "responseResult": {"status": S, "msg": "...",
 *              "quenzCryptoCode": C (only for status -1000)},
 *              "responseVersion": 1 or the request's text version}
 *   "requestId" echoes a request id that is a whole number within 64 bits,
 *   else 0. The response is written with its keys in order, one tab per
 *   level, Chinese text as UTF-8 (never \u escapes) and a final newline;
 *   every text in it is valid UTF-8 (invalid bytes of echoed or read texts
 *   become U+FFFD), so it always parses as JSON.
 *
 * METHODS ("function")
 *   "GetSealClientVersion", "GetSealConfigInfo", "SignatureCreatorSignSeal",
 *   "SignatureVerifierVerifyPDF", "GetSignatureFieldInfo", "GetPdfPageInfo",
 *   "SelectSealSigntureInfoWithDispaly".
 *   "GetPdfPageInfo" renders every page whole at one pixel per point into a
 *   32-bit BMP (opaque, white background) given in base64 without "=": an
 *   A4 page is some 2.7 MB of text, so a document of about 800 A4 pages
 *   passes INT_MAX and gets no response (-2 below).
 *   "SelectSealSigntureInfoWithDispaly" shows the seal chooser dialog and
 *   blocks the calling thread until the user closes it (other threads'
 *   calls of the methods that take turns wait meanwhile, see THREADS). A
 *   host without a Qt application needs none: the chooser makes one in the
 *   calling thread, which must then make every later selection. Without a
 *   usable display the method answers -2503.
 *   Pages: "SignPosition"."pageNum" counts from 1; the records of a
 *   verification give "pageNum" counting from 0. Positions and sizes are in
 *   points from the page's top-left corner.
 *
 * RESULT CODES of QueryJsonRpc (the method's own status is in the response)
 *    0 a response was produced (whatever its status)
 *   -1 NULL request, result or result_length, request_length below 1, or no
 *      response could be made
 *   -2 the response buffer could not be allocated, or the response is
 *      longer than INT_MAX bytes (NULL is stored through result)
 *
 * WHO FREES WHAT
 *   The response buffer belongs to the host and is released with
 *   FreeJsonRpcResultMemory (never free()); it holds result_length bytes
 *   and a NUL that the length does not count.
 *
 * FILES AND TRUST
 *   The library trusts its host with the files that a request names: it
 *   reads "srcFile" and writes "destFile" with the host's rights. A path
 *   holding a NUL character, or a "srcFile" that exists and is not a regular
 *   file (a FIFO, a device), is refused (-1001) before anything reads it.
 *   Without "destFile" the sealed document goes to a new file of mode 0600
 *   in $TMPDIR (default "/tmp/") that is removed when the request ends; only
 *   its content is returned.
 *
 * SECRETS
 *   The log gives documents, pictures and certificates by length and first
 *   characters only and never the PIN. The library wipes its copies of the
 *   request text and of the PIN when the request ends.
 *
 * THREADS
 *   A host may call from several threads; each call gets its own response.
 *   In parallel, with each other and with any call: "GetPdfPageInfo",
 *   "GetSealClientVersion" and "GetSealConfigInfo" (calls rendering
 *   different documents run at once as far as the page renderer lets them).
 *   Taking turns under one lock, each waiting for the one before to end:
 *   "SignatureCreatorSignSeal", "SignatureVerifierVerifyPDF",
 *   "GetSignatureFieldInfo" and "SelectSealSigntureInfoWithDispaly" (so a
 *   seal chooser dialog left open holds the other three back, never the
 *   first three). Reading the request and writing the response never wait.
 *   A call made from inside another on the same thread (a dialog's event
 *   loop) is answered on its own too, whatever the two methods.
 */
#ifndef QUENZ_SIGN_SEAL_JSONRPC_H
#define QUENZ_SIGN_SEAL_JSONRPC_H

#if defined(__GNUC__)
#define QUENZ_JSONRPC_API __attribute__((visibility("default")))
#else
#define QUENZ_JSONRPC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QUENZ_JSONRPC_OK 0
#define QUENZ_JSONRPC_ERR_ARGUMENT (-1)
#define QUENZ_JSONRPC_ERR_MEMORY (-2)

/* The status codes a host reports for its own failures, with their texts
 * (UTF-8): calling QueryJsonRpc failed, the library could not be loaded,
 * QueryJsonRpc (or FreeJsonRpcResultMemory) could not be resolved. */
#define QUENZ_JSONRPC_HOST_CALL_FAILED (-10000)
#define QUENZ_JSONRPC_HOST_LOAD_FAILED (-10001)
#define QUENZ_JSONRPC_HOST_SYMBOL_MISSING (-10002)
#define QUENZ_JSONRPC_HOST_CALL_FAILED_TEXT "调用应用接口失败"
#define QUENZ_JSONRPC_HOST_LOAD_FAILED_TEXT "加载应用Dll失败"
#define QUENZ_JSONRPC_HOST_SYMBOL_MISSING_TEXT "无法加载QueryJsonRpc接口"

/* The file name a host loads, and the types of the two functions. */
#define QUENZ_JSONRPC_LIBRARY_NAME "libquenz_sign_seal_jsonrpc.so"
typedef int (*QueryJsonRpc_t)(const char* request, int request_length, char** result, int* result_length);
typedef void (*FreeJsonRpcResultMemory_t)(char* result);

/* Handles one request of request_length bytes (UTF-8 JSON, no terminating
 * NUL needed). On 0, *result receives the response text and *result_length
 * its length in bytes. */
QUENZ_JSONRPC_API int QueryJsonRpc(const char* request, int request_length, char** result,
                                   int* result_length);

/* Releases a response of QueryJsonRpc; NULL is ignored. */
QUENZ_JSONRPC_API void FreeJsonRpcResultMemory(char* result);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_SIGN_SEAL_JSONRPC_H */
