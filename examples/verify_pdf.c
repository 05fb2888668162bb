/*
 * verify_pdf: verifies every signature field of a PDF over the seal
 * engine's exported C interface and prints, per field, its name, page,
 * position, signer, signing time and result.
 *
 *   verify_pdf [--level 0..4] FILE.pdf
 *
 * The level goes to the verification handler: 0 integrity, 1 certificate
 * validity at the signing time, 2 also key usage (the default), 3 also the
 * chain to a trusted CA, 4 also revocation.
 *
 * Exit status 0 when every signed field verifies, 1 when one does not or
 * the document cannot be read (the engine's code and message are printed),
 * 2 for bad arguments.
 */
#define _DEFAULT_SOURCE 1 /* sbrk, madvise (heap_steps.h) */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QUENZ_APP_SEAL.h"
#include "heap_steps.h"

static void usage(void) {
    fputs("usage: verify_pdf [--level 0..4] FILE.pdf\n", stderr);
}

/* A text the engine returned (NULL for an empty one), as printable text. */
static const char* shown(const char* text) {
    return text != NULL ? text : "(none)";
}

/* One field: its facts and its verification at `level`; 1 when it verifies. */
static int report_field(QUENZ_APP_SEAL_VERIFY_st* verify, unsigned int index, int level) {
    QUENZ_APP_SEAL_FIELD_st* field = QuenzAppSealVerifyGetField(verify, index);
    char* name = NULL;
    char* signer = NULL;
    char* date = NULL;
    unsigned int length = 0;
    int is_signed = 0, page = 0, x = 0, y = 0, width = 0, height = 0;
    int placed, rc;
    if (field == NULL) {
        rc = QuenzAppSealGetLastError();
        printf("field %u: cannot be read: %d %s\n", index + 1, rc, QuenzAppSealGetErrorMessage(rc));
        return 0;
    }
    QuenzAppSealFieldGetFieldName(field, &name, &length);
    QuenzAppSealFieldIsSigned(field, &is_signed);
    /* A field whose widget lies on no page has no place (-20). */
    placed = QuenzAppSealFieldGetPageNumber(field, &page) == QUENZ_APP_SEAL_OK &&
             QuenzAppSealFieldGetPosition(field, &x, &y) == QUENZ_APP_SEAL_OK &&
             QuenzAppSealFieldGetSize(field, &width, &height) == QUENZ_APP_SEAL_OK;
    rc = QuenzAppSealFieldVerifySignature(field, level);
    QuenzAppSealFieldGetSignerName(field, &signer, &length);
    QuenzAppSealFieldGetSignDate(field, "yyyy-MM-dd HH:mm:ss", &date, &length);

    printf("field %u: %s\n", index + 1, shown(name));
    if (placed)
        printf("  page %d, at (%d, %d), %d x %d points\n", page + 1, x, y, width, height);
    else
        printf("  on no page\n");
    if (!is_signed) {
        printf("  not signed\n");
    } else {
        printf("  signer:       %s\n", shown(signer));
        printf("  signing time: %s\n", date != NULL && date[0] != '\0' ? date : "(none)");
        /* -4: an algorithm the verification cannot check, not a forgery. */
        printf("  result:       %s (%d %s)\n",
               rc == QUENZ_APP_SEAL_OK              ? "valid"
               : rc == QUENZ_APP_SEAL_ERR_ALGORITHM ? "could not verify"
                                                    : "NOT VALID",
               rc, QuenzAppSealGetErrorMessage(rc));
    }
    if (name != NULL) QuenzAppSealFreeMemory(name);
    if (signer != NULL) QuenzAppSealFreeMemory(signer);
    if (date != NULL) QuenzAppSealFreeMemory(date);
    QuenzAppSealFreeField(field);
    return rc == QUENZ_APP_SEAL_OK;
}

int main(int argc, char** argv) {
    const char* path = NULL;
    int level = 2;
    int i, count = 0, all_valid = 1, rc;
    QUENZ_APP_SEAL_VERIFY_st* verify;
    QUENZ_APP_SEAL_IO_st in;

    heap_in_large_steps();
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            char* end = NULL;
            long v;
            errno = 0;
            v = strtol(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || v < 0 || v > 4) {
                usage();
                return 2;
            }
            level = (int)v;
        } else if (path == NULL && argv[i][0] != '-') {
            path = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (path == NULL) {
        usage();
        return 2;
    }

    verify = QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF);
    if (verify == NULL) {
        rc = QuenzAppSealGetLastError();
        fprintf(stderr, "verify_pdf: %d %s\n", rc, QuenzAppSealGetErrorMessage(rc));
        return 1;
    }
    in.type = QUENZ_APP_SEAL_IO_FILE;
    in.size = strlen(path);
    in.data = path;
    rc = QuenzAppSealVerifySetInputDocument(verify, &in, NULL);
    if (rc != QUENZ_APP_SEAL_OK) {
        fprintf(stderr, "verify_pdf: %s: %d %s\n", path, rc, QuenzAppSealGetErrorMessage(rc));
        QuenzAppSealFreeVerify(verify);
        return 1;
    }
    QuenzAppSealVerifyGetFieldCount(verify, &count);
    printf("%s: %d signature field%s\n", path, count, count == 1 ? "" : "s");
    for (i = 0; i < count; ++i)
        if (!report_field(verify, (unsigned int)i, level)) all_valid = 0;
    QuenzAppSealFreeVerify(verify);
    return count > 0 && all_valid ? 0 : 1;
}
