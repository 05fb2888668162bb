/*
 * C++ owner for the JSON-RPC library's response buffer, so callers that link
 * the library hold it in std::unique_ptr and never free by hand.
 *
 *   char* text = nullptr;
 *   int length = 0;
 *   if (QueryJsonRpc(request, size, &text, &length) == QUENZ_JSONRPC_OK) {
 *       quenz_sign_seal_jsonrpc_ptr::result_ptr owner(text);
 *       ...
 *   }
 */
#ifndef QUENZ_SIGN_SEAL_JSONRPC_PTR_H
#define QUENZ_SIGN_SEAL_JSONRPC_PTR_H

#ifndef __cplusplus
#error "quenz_sign_seal_jsonrpc_ptr.h is C++ only"
#endif

#include <memory>

#include "quenz_sign_seal_jsonrpc.h"

namespace quenz_sign_seal_jsonrpc_ptr {

struct free_result {
    void operator()(char* result) const noexcept { FreeJsonRpcResultMemory(result); }
};

using result_ptr = std::unique_ptr<char, free_result>;

}  // namespace quenz_sign_seal_jsonrpc_ptr

#endif
