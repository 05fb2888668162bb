/* The exported header compiled as strict C, and the interface called from C. */
#include <stdio.h>
#include <string.h>

#include "QUENZ_APP_SEAL.h"
#include "c_check.h"

int main(void) {
    QUENZ_APP_SEAL_SIGN_st* sign;
    QUENZ_APP_SEAL_IO_st io;
    QUENZ_APP_SEAL_STAMP_st stamp;
    const char path[] = "/tmp/in.pdf";

    CHECK(strcmp(QuenzAppSealGetVersion(), "1.0.0.4") == 0);
    /* No earlier call has failed on this thread, so this reads the starting value. */
    CHECK(QuenzAppSealGetLastError() == QUENZ_APP_SEAL_OK);
    CHECK(QuenzAppSealEnvInitialize(NULL) == NULL);

    sign = QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF);
    CHECK(sign != NULL);
    io.type = QUENZ_APP_SEAL_IO_FILE;
    /* The size leaves out the terminating zero: "/tmp/in.pdf" counts 11 bytes. */
    io.size = sizeof path - 1;
    io.data = path;
    CHECK(QuenzAppSealSignSetInputDocument(sign, &io, NULL) == QUENZ_APP_SEAL_OK);
    stamp.type = QUENZ_APP_SEAL_STAMP_PICTURE;
    stamp.size = 3;
    stamp.data = "BMx";
    CHECK(QuenzAppSealSignSetStamp(sign, &stamp) == QUENZ_APP_SEAL_OK);
    /* Only the type changes, so the refusal below is due to it and not to the size or the data. */
    stamp.type = 5;
    CHECK(QuenzAppSealSignSetStamp(sign, &stamp) == QUENZ_APP_SEAL_ERR_ARGUMENT);
    CHECK(QuenzAppSealGetLastError() == QUENZ_APP_SEAL_ERR_ARGUMENT);
    /* GetErrorMessage keeps the last code, so the two calls can be nested. */
    CHECK(strcmp(QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError()), "入参无效") == 0);
    CHECK(QuenzAppSealFreeSign(sign) == QUENZ_APP_SEAL_OK);
    CHECK(QuenzAppSealEnvUninitialize(NULL) == QUENZ_APP_SEAL_ERR_NOT_IMPLEMENTED);

    if (failures == 0) printf("C interface: all checks passed\n");
    /* The exit status is how a test runner learns of a failed check. */
    return failures == 0 ? 0 : 1;
}
