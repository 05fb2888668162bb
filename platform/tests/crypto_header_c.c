/* quenz_crypto.h must stay plain C: this file is compiled as C11 with
 * -pedantic -Werror and calls the library from C. */
#include <string.h>

#include "quenz_crypto.h"
#include "quenz_stub_control.h"

/* Calls the library from C and returns 1 if the device, serial number, digest, constants and error
   text are as expected, otherwise 0. The checks are chained with &&, so a failure skips the later
   library calls in the chain, while the cleanup at the end still runs. */
int quenz_crypto_header_used_from_c(void);

int quenz_crypto_header_used_from_c(void) {
    QUENZ_PKI_DEVICE_HANDLE_st* pseudo = QuenzPKICryptoGetPseudoDevice();
    char* serial = NULL;
    unsigned char* digest = NULL;
    unsigned int length = 0;
    /* Filled by position, so reordering the struct's members would break the iterations check
       below. */
    QUENZ_PKI_KDF_PARAM_st param = {QUENZ_PKI_HASH_SHA256, NULL, 0, 2000};
    int ok = pseudo != NULL;
    ok =
        ok && QuenzPKICryptoGetSerialNumber(pseudo, &serial) == QUENZ_PKI_OK && strcmp(serial, "PSEUDO") == 0;
    ok = ok && QuenzPKICryptoHash(QUENZ_PKI_HASH_SM3, "abc", 3, &digest, &length) == QUENZ_PKI_OK &&
         length == 32;
    ok = ok && strlen(QUENZ_PKI_DATA_DESCRIPTOR) == 4;
    ok = ok && param.iterations == 2000;
    ok = ok && strcmp(QuenzPKIGetErrorMsg(QUENZ_PKI_ERR_NOT_FOUND), "object not found") == 0;
    QuenzPKICryptoFreeMemory(serial);
    QuenzPKICryptoFreeMemory(digest);
    QuenzPKICryptoFreeDevice(pseudo);
    QuenzStubClearFaults();
    return ok;
}
