/* A verification handler library for the registry tests: exports both
 * symbols the verify-signature registry looks up. */
#include <stdint.h>

/* Answers the support query from the first byte of the sub-filter name alone and gives every
   verification call the same result; the two functions share no state, so neither depends on the
   other having run. */
__attribute__((visibility("default"))) int VerifySignatureIsSupport(void* user, void* document, void* field,
                                                                    uint32_t level, const char* subFilter) {
    (void)user, (void)document, (void)field, (void)level;
    /* The null test must come before the read of the first byte. An empty name gives 0, as does
       "Adbe", since case counts; "adbe" gives 1. */
    return subFilter && subFilter[0] == 'a';
}

/* Writes through none of its output pointers, so the caller's variables keep their earlier values
   and there is nothing allocated here to free. */
__attribute__((visibility("default"))) int VerifySignature(void* user, void* document, void* field,
                                                           uint32_t level, const char* subFilter,
                                                           void* signedBytes, const uint64_t* byteRange,
                                                           uint32_t byteRangeCount, const uint8_t* signature,
                                                           uint32_t signatureLength, uint8_t** certificate,
                                                           uint32_t* certificateLength, int* signingTimeKind,
                                                           char** signingTime, char** errorText) {
    (void)user, (void)document, (void)field, (void)level, (void)subFilter, (void)signedBytes, (void)byteRange;
    (void)byteRangeCount, (void)signature, (void)signatureLength, (void)certificate, (void)certificateLength;
    (void)signingTimeKind, (void)signingTime, (void)errorText;
    return -1;
}
