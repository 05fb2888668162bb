/*
 * seal_pdf: seals a PDF with a seal picture at a position on a page, over
 * the seal engine's exported C interface.
 *
 *   seal_pdf --in IN.pdf --out OUT.pdf --picture SEAL.bmp|SEAL.gif
 *            (--cert CERT.der | --device SERIAL)
 *            [--page 1] [--x 100] [--y 100] [--width 119] [--height 119]
 *            [--name FIELD] [--pin-stdin]
 *
 * --cert names the signer certificate (DER, PEM or base64); --device picks
 * the first signing certificate of that key device through the
 * cryptographic library. Position and size are in points from the top-left
 * corner of the page as it is displayed. With --pin-stdin the key device's
 * PIN is read from one line of standard input (never from the command
 * line, where other users could see it).
 *
 * Exit status 0 when the document was sealed; the engine's code and its
 * message go to standard error otherwise.
 */
#define _DEFAULT_SOURCE 1 /* explicit_bzero; sbrk, madvise (heap_steps.h) */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QUENZ_APP_SEAL.h"
#include "heap_steps.h"
#include "quenz_crypto.h"

typedef struct options {
    const char* in;
    const char* out;
    const char* picture;
    const char* cert;
    const char* device;
    const char* name;
    long page, x, y, width, height;
    int pin_stdin;
} options;

static void usage(void) {
    fputs(
        "usage: seal_pdf --in IN.pdf --out OUT.pdf --picture SEAL.bmp|SEAL.gif\n"
        "                (--cert CERT.der | --device SERIAL)\n"
        "                [--page 1] [--x 100] [--y 100] [--width 119] [--height 119]\n"
        "                [--name FIELD] [--pin-stdin]\n",
        stderr);
}

static int parse_long(const char* text, long* out) {
    char* end = NULL;
    long v;
    errno = 0;
    v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return 0;
    *out = v;
    return 1;
}

static int parse(int argc, char** argv, options* o) {
    int i;
    memset(o, 0, sizeof *o);
    o->page = 1;
    o->x = 100;
    o->y = 100;
    o->width = 119;
    o->height = 119;
    for (i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--pin-stdin") == 0) {
            o->pin_stdin = 1;
            continue;
        }
        if (v == NULL) return 0;
        ++i;
        if (strcmp(a, "--in") == 0)
            o->in = v;
        else if (strcmp(a, "--out") == 0)
            o->out = v;
        else if (strcmp(a, "--picture") == 0)
            o->picture = v;
        else if (strcmp(a, "--cert") == 0)
            o->cert = v;
        else if (strcmp(a, "--device") == 0)
            o->device = v;
        else if (strcmp(a, "--name") == 0)
            o->name = v;
        else if (strcmp(a, "--page") == 0) {
            if (!parse_long(v, &o->page)) return 0;
        } else if (strcmp(a, "--x") == 0) {
            if (!parse_long(v, &o->x)) return 0;
        } else if (strcmp(a, "--y") == 0) {
            if (!parse_long(v, &o->y)) return 0;
        } else if (strcmp(a, "--width") == 0) {
            if (!parse_long(v, &o->width) || o->width <= 0) return 0;
        } else if (strcmp(a, "--height") == 0) {
            if (!parse_long(v, &o->height) || o->height <= 0) return 0;
        } else
            return 0;
    }
    return o->in && o->out && o->picture && (o->cert != NULL) != (o->device != NULL);
}

/* The whole file in a new buffer; NULL when it cannot be read. */
static unsigned char* read_all(const char* path, unsigned long* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* data = NULL;
    long n;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)n);
        if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
            free(data);
            data = NULL;
        }
        *size = (unsigned long)n;
    }
    fclose(f);
    return data;
}

/* The DER of the device's first signing certificate, from the library. */
static unsigned char* device_certificate(const char* serial, unsigned long* size) {
    char condition[256];
    QUENZ_CERT_st* cert = NULL;
    unsigned char* der = NULL;
    unsigned int length = 0;
    unsigned char* copy = NULL;
    int rc;
    if (strchr(serial, '\'') != NULL || strlen(serial) > 200) return NULL;
    snprintf(condition, sizeof condition, "DeviceSN='%s'", serial);
    rc = QuenzPKISelectCert("Signature", condition, &cert);
    if (rc != QUENZ_PKI_OK) {
        fprintf(stderr, "seal_pdf: no signing certificate on %s: %s (%d)\n", serial, QuenzPKIGetErrorMsg(rc),
                rc);
        return NULL;
    }
    rc = QuenzPKICertGetCertEncode(cert, QUENZ_PKI_CERT_ENCODE_DER, &der, &length);
    QuenzPKICertFreeCert(cert);
    if (rc != QUENZ_PKI_OK) return NULL;
    copy = malloc(length);
    if (copy != NULL) memcpy(copy, der, length);
    QuenzPKICryptoFreeMemory(der);
    *size = length;
    return copy;
}

static int read_pin(char* pin, size_t size) {
    size_t n;
    if (fgets(pin, (int)size, stdin) == NULL) return 0;
    n = strlen(pin);
    while (n > 0 && (pin[n - 1] == '\n' || pin[n - 1] == '\r')) pin[--n] = '\0';
    return 1;
}

static int check(const char* step, int rc) {
    if (rc != QUENZ_APP_SEAL_OK)
        fprintf(stderr, "seal_pdf: %s: %d %s\n", step, rc, QuenzAppSealGetErrorMessage(rc));
    return rc == QUENZ_APP_SEAL_OK;
}

int main(int argc, char** argv) {
    options o;
    unsigned long cert_size = 0, picture_size = 0;
    unsigned char* cert = NULL;
    unsigned char* picture = NULL;
    char pin[256] = "";
    QUENZ_APP_SEAL_SIGN_st* sign = NULL;
    QUENZ_APP_SEAL_IO_st in, out;
    QUENZ_APP_SEAL_STAMP_st stamp;
    int ok = 0;

    heap_in_large_steps();
    if (!parse(argc, argv, &o)) {
        usage();
        return 2;
    }
    cert = o.cert ? read_all(o.cert, &cert_size) : device_certificate(o.device, &cert_size);
    if (cert == NULL) {
        fprintf(stderr, "seal_pdf: no signer certificate\n");
        return 1;
    }
    picture = read_all(o.picture, &picture_size);
    if (picture == NULL) {
        fprintf(stderr, "seal_pdf: cannot read %s\n", o.picture);
        free(cert);
        return 1;
    }
    if (o.pin_stdin && !read_pin(pin, sizeof pin)) {
        fprintf(stderr, "seal_pdf: no PIN on standard input\n");
        free(cert);
        free(picture);
        return 1;
    }

    in.type = QUENZ_APP_SEAL_IO_FILE;
    in.size = strlen(o.in);
    in.data = o.in;
    out.type = QUENZ_APP_SEAL_IO_FILE;
    out.size = strlen(o.out);
    out.data = o.out;
    stamp.type = QUENZ_APP_SEAL_STAMP_PICTURE;
    stamp.size = picture_size;
    stamp.data = picture;

    sign = QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF);
    if (sign == NULL) {
        check("new sign handle", QuenzAppSealGetLastError());
    } else if (check("input document", QuenzAppSealSignSetInputDocument(sign, &in, NULL)) &&
               check("output document", QuenzAppSealSignSetOutputDocument(sign, &out)) &&
               check("certificate", QuenzAppSealSignSetSignCertificate(sign, cert, (unsigned int)cert_size,
                                                                       o.pin_stdin ? pin : NULL)) &&
               check("page", QuenzAppSealSignAddSignPage(sign, (int)o.page)) &&
               check("field size",
                     QuenzAppSealSignSetFieldSize(sign, (unsigned)o.width, (unsigned)o.height)) &&
               check("seal", QuenzAppSealSignSetStamp(sign, &stamp)) &&
               check("sealing", QuenzAppSealSignSealPosition(sign, (int)o.x, (int)o.y, o.name,
                                                             o.name ? (unsigned)strlen(o.name) : 0u))) {
        ok = 1;
    }
    if (sign != NULL) QuenzAppSealFreeSign(sign);
    /* The engine keeps its own copy of the PIN and wipes it; so does this
     * program. */
    explicit_bzero(pin, sizeof pin);
    free(cert);
    free(picture);
    if (ok) printf("%s\n", o.out);
    return ok ? 0 : 1;
}
