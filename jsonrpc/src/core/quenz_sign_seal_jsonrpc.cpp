// The two exported functions. Each runs inside the exported frame's trap:
// nothing unwinds into the host.
#include "quenz_sign_seal_jsonrpc.h"

#include <climits>
#include <cstring>
#include <string>

#include "JSON_RPC_Protocol.h"
#include "frame.h"
#include "quenz_crypto.h"
#include "secret_text.h"

using namespace quenz::jsonrpc;

extern "C" {

int QueryJsonRpc(const char* request, int request_length, char** result, int* result_length) {
    const char* const fn = "QueryJsonRpc";
    call_stack_tracer tracer(fn);
    return frame::trap(fn, [&] {
        if (result_length == nullptr || request_length < 1 || result == nullptr || request == nullptr)
            return QUENZ_JSONRPC_ERR_ARGUMENT;
        // The copy may hold a PIN: wiped when the call ends.
        std::string copy(request, static_cast<std::size_t>(request_length));
        wipe_on_exit copy_wiper(copy);
        const std::string text = JsonRPCProtocol::Get().InvokeFunction(copy);
        if (text.empty()) return QUENZ_JSONRPC_ERR_ARGUMENT;
        if (text.size() > static_cast<std::size_t>(INT_MAX)) {
            JSONRPC_LOG_AS(fn, QVLOG_LEVEL_ERROR, "response too long : %zu bytes", text.size());
            *result = nullptr;
            return QUENZ_JSONRPC_ERR_MEMORY;
        }
        char* buffer =
            static_cast<char*>(QuenzPKICryptoAllocMemory(static_cast<unsigned int>(text.size() + 1)));
        *result = buffer;
        if (buffer == nullptr) {
            JSONRPC_LOG_AS(fn, QVLOG_LEVEL_ERROR, "QuenzPKICryptoAllocMemory fail, %zu bytes",
                           text.size() + 1);
            return QUENZ_JSONRPC_ERR_MEMORY;
        }
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        *result_length = static_cast<int>(text.size());
        return QUENZ_JSONRPC_OK;
    });
}

void FreeJsonRpcResultMemory(char* result) {
    const char* const fn = "FreeJsonRpcResultMemory";
    call_stack_tracer tracer(fn);
    frame::trap(fn, [&] {
        if (result != nullptr) QuenzPKICryptoFreeMemory(result);
        return QUENZ_JSONRPC_OK;
    });
}

}  // extern "C"
