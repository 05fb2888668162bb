// The two exported functions. Each runs inside the exported frame's trap:
// nothing unwinds into the host.
#include "quenz_sign_seal_jsonrpc.h"

#include <cstring>
#include <string>

#include "JSON_RPC_Protocol.h"
#include "frame.h"
#include "quenz_crypto.h"

using namespace quenz::jsonrpc;

extern "C" {

// On success the host owns the buffer in *result and gives it back through
// FreeJsonRpcResultMemory. Once the arguments pass, *result stays null on every failure;
// *result_length is written only on success.
int QueryJsonRpc(const char* request, int request_length, char** result, int* result_length) {
    const char* const fn = "QueryJsonRpc";
    call_stack_tracer tracer(fn);
    return frame::trap(fn, [&] {
        // The length check also protects the cast below: -1 would turn into a huge size_t.
        if (result_length == nullptr || request_length < 1 || result == nullptr || request == nullptr)
            return QUENZ_JSONRPC_ERR_ARGUMENT;
        *result = nullptr;
        // A response longer than the limit throws response_too_long, which
        // the frame answers with QUENZ_JSONRPC_ERR_MEMORY.
        written_response response =
            JsonRPCProtocol::Get().InvokeFunction(request, static_cast<std::size_t>(request_length));
        const std::size_t size = response.size();
        if (size == 0) return QUENZ_JSONRPC_ERR_ARGUMENT;
        // One byte more than the response, for the terminator: a 10-byte response takes 11 bytes
        // and reports 10.
        char* buffer = static_cast<char*>(QuenzPKICryptoAllocMemory(static_cast<unsigned int>(size + 1)));
        if (buffer == nullptr) {
            JSONRPC_LOG_AS(fn, QVLOG_LEVEL_ERROR, "QuenzPKICryptoAllocMemory fail, %zu bytes", size + 1);
            return QUENZ_JSONRPC_ERR_MEMORY;
        }
        // Until *result is set nothing else knows the buffer, so a throwing copy must free it here
        // before the trap turns the exception into a code.
        try {
            response.copy_to(buffer);
        } catch (...) {
            QuenzPKICryptoFreeMemory(buffer);
            throw;
        }
        buffer[size] = '\0';
        *result = buffer;
        *result_length = static_cast<int>(size);
        return QUENZ_JSONRPC_OK;
    });
}

void FreeJsonRpcResultMemory(char* result) {
    const char* const fn = "FreeJsonRpcResultMemory";
    call_stack_tracer tracer(fn);
    frame::trap(fn, [&] {
        // A null result is accepted and does nothing.
        if (result != nullptr) QuenzPKICryptoFreeMemory(result);
        return QUENZ_JSONRPC_OK;
    });
}

}  // extern "C"
