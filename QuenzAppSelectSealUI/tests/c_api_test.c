/* The public header as strict C, and the calls a C host makes that need no
 * Qt application: texts, codes, NULL handles and buffers. */
#include <stdio.h>
#include <string.h>

#include "QuenzAppSelectSealUI.h"

/* Counts mismatches instead of stopping at the first, so one run names each wrong answer; main
   turns a count above zero into exit status 1. */
static int failures = 0;

static void expect_int(const char* what, int got, int want) {
    if (got != want) {
        fprintf(stderr, "%s: %d, expected %d\n", what, got, want);
        ++failures;
    }
}

int main(void) {
    int number = 0;
    unsigned char* data = NULL;
    int length = 0;
    /* Compiles only if the public header gives C a usable QWidget type name, since no Qt header is
       included here. */
    QWidget* no_parent = NULL;
    (void)no_parent;

    /* Has to stay the first library call: it pins the code reported before anything has failed,
       and the NULL calls below change it. */
    expect_int("first last error", QuenzAppSelectSealUIGetLastError(), QUENZ_SELECT_SEAL_OK);
    if (strcmp(QuenzAppSelectSealUIGetErrorMessage(QUENZ_SELECT_SEAL_CANCELLED), "取消选章") != 0) {
        fprintf(stderr, "text of -8: %s\n", QuenzAppSelectSealUIGetErrorMessage(QUENZ_SELECT_SEAL_CANCELLED));
        ++failures;
    }
    expect_int("BindCert", QuenzAppSelectSealUIBindCert(NULL, NULL, 0), QUENZ_SELECT_SEAL_ERR_NOT_SUPPORTED);
    expect_int("BindDevice", QuenzAppSelectSealUIBindDevice(NULL, NULL, 0),
               QUENZ_SELECT_SEAL_ERR_NOT_SUPPORTED);
    expect_int("FreeMemory(NULL)", QuenzAppSelectSealUIFreeMemory(NULL), QUENZ_SELECT_SEAL_ERR_ARGUMENT);
    expect_int("ShowWindow(NULL)", QuenzAppSelectSealUIShowWindow(NULL), QUENZ_SELECT_SEAL_ERR_HANDLE);
    expect_int("GetType(NULL)", QuenzAppSelectSealUIGetType(NULL, &number), QUENZ_SELECT_SEAL_ERR_HANDLE);
    expect_int("GetWidth(NULL)", QuenzAppSelectSealUIGetWidth(NULL, &number), QUENZ_SELECT_SEAL_ERR_HANDLE);
    expect_int("GetHeight(NULL)", QuenzAppSelectSealUIGetHeight(NULL, &number), QUENZ_SELECT_SEAL_ERR_HANDLE);
    /* Both output pointers are valid, so the NULL handle is the only argument the getter can
       object to. */
    expect_int("GetStampEncode(NULL)", QuenzAppSelectSealUIGetStampEncode(NULL, &data, &length),
               QUENZ_SELECT_SEAL_ERR_HANDLE);
    expect_int("GetPictureEncode(NULL)", QuenzAppSelectSealUIGetPictureEncode(NULL, &data, &length),
               QUENZ_SELECT_SEAL_ERR_HANDLE);
    expect_int("GetCertificate(NULL)", QuenzAppSelectSealUIGetCertificate(NULL, &data, &length),
               QUENZ_SELECT_SEAL_ERR_HANDLE);
    /* Seven calls with a NULL handle came before, so the last error must have moved from the OK
       read at the start to the handle code. */
    expect_int("last error", QuenzAppSelectSealUIGetLastError(), QUENZ_SELECT_SEAL_ERR_HANDLE);
    expect_int("CloseWindowHandle(NULL)", QuenzAppSelectSealUICloseWindowHandle(NULL),
               QUENZ_SELECT_SEAL_ERR_HANDLE);
    if (failures == 0) printf("C interface: all calls answered as expected\n");
    return failures == 0 ? 0 : 1;
}
