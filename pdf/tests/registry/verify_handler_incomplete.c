/* A handler library that lacks VerifySignature: registering it must fail
 * and unload it again. */
#include <stdint.h>

__attribute__((visibility("default"))) int VerifySignatureIsSupport(void* user, void* document, void* field,
                                                                    uint32_t level, const char* subFilter) {
    (void)user, (void)document, (void)field, (void)level, (void)subFilter;
    return 1;
}
