/* The exported header compiled as strict C, and a C host calling the
 * library: one request, its response, the buffer released. */
#include <stdio.h>
#include <string.h>

#include "quenz_sign_seal_jsonrpc.h"

int main(void) {
    static const char request[] =
        "{\"requestId\": 9, \"requestQuery\": {\"function\": \"GetSealClientVersion\"}}";
    QueryJsonRpc_t query = QueryJsonRpc;
    FreeJsonRpcResultMemory_t release = FreeJsonRpcResultMemory;
    char* result = NULL;
    int length = 0;
    if (query(request, (int)strlen(request), &result, &length) != QUENZ_JSONRPC_OK) return 1;
    if (result == NULL || length <= 0 || result[length] != '\0') return 2;
    if (strstr(result, "\"requestId\" : 9") == NULL || strstr(result, "\"status\" : 0") == NULL) return 3;
    release(result);
    if (query(request, 0, &result, &length) != QUENZ_JSONRPC_ERR_ARGUMENT) return 4;
    printf("%s %s\n", QUENZ_JSONRPC_LIBRARY_NAME, QUENZ_JSONRPC_HOST_LOAD_FAILED_TEXT);
    return 0;
}
