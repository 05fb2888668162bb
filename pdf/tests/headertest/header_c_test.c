/* The exported headers compile as C with every warning an error, and the
 * library is usable from C: build a dictionary, write it, parse it back,
 * and register a handler. Returns 0 on success. */
#include <stdio.h>
#include <string.h>

#include "c_check.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

/* Stub for the support callback. It is registered and unregistered in main with no verification in
   between, so what counts is that its signature is accepted by a C compiler. The void casts are
   needed because an unused parameter would be a warning, and warnings are errors here. */
static int no_support(void* user, QuenzPdfFile_st* document, QuenzPdfSignatureField_st* field, uint32_t level,
                      const char* subFilter) {
    (void)user, (void)document, (void)field, (void)level, (void)subFilter;
    return 0;
}

/* Has the signature that the verify registration takes beside no_support. It writes none of its
   output parameters and returns a negative value, as a failing handler would. */
static int no_verify(void* user, QuenzPdfFile_st* document, QuenzPdfSignatureField_st* field, uint32_t level,
                     const char* subFilter, QuenzPdfInputStream_st* signedBytes, const uint64_t* byteRange,
                     uint32_t byteRangeCount, const uint8_t* signature, uint32_t signatureLength,
                     uint8_t** certificate, uint32_t* certificateLength, int* signingTimeKind,
                     char** signingTime, char** errorText) {
    (void)user, (void)document, (void)field, (void)level, (void)subFilter, (void)signedBytes, (void)byteRange;
    (void)byteRangeCount, (void)signature, (void)signatureLength, (void)certificate, (void)certificateLength;
    (void)signingTimeKind, (void)signingTime, (void)errorText;
    return -1;
}

static int no_sign(void* user, QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char* subFilter,
                   QuenzPdfInputStream_st* signedBytes, const uint64_t* byteRange, uint32_t count,
                   uint8_t* signature, uint32_t* signatureLength, uint32_t capacity) {
    (void)user, (void)file, (void)field, (void)subFilter, (void)signedBytes, (void)byteRange, (void)count;
    (void)signature, (void)signatureLength, (void)capacity;
    return -1;
}

/* Runs one document through the C interface: encode and parse back, handler registration, then
   calls that must fail with a particular code. The file never gets a catalog or pages, and several
   expected errors rest on that. */
int main(void) {
    QuenzPdfFile_st* file = QuenzPdfNewPdfFile();
    QuenzPdfObject_st* dict = QuenzPdfNewDictionary();
    /* The text is chosen to be awkward: parentheses delimit literal strings in PDF, and C3 A9 is
       the two-byte UTF-8 form of an accented e. Both must survive the round trip. */
    QuenzPdfObject_st* title = QuenzPdfNewUTF8LiteralString(file, NULL, "Seal (test) \xC3\xA9");
    uint8_t* text = NULL;
    uint64_t length = 0;
    QuenzPdfInputStream_st* in;
    QuenzPdfObject_st* back = NULL;
    char* utf8 = NULL;
    uint32_t utf8_length = 0;
    uint32_t id = 0;
    QuenzPdfObject_st* value = NULL;

    CHECK(file && dict && title);
    CHECK(QuenzPdfAddNameInDictionary(file, dict, "Type", "Sig") == QUENZ_PDF_OK);
    /* Adding title to the dictionary does not end the caller's hold on it; main still frees title
       on its own at the end. */
    CHECK(QuenzPdfDictionaryAdd(file, dict, "Name", title) == QUENZ_PDF_OK);
    CHECK(QuenzPdfObjectEncode(file, dict, &text, &length) == QUENZ_PDF_OK);

    in = QuenzPdfNewMemoryInputStream(text, 0, length, 1);
    CHECK(QuenzPdfReadObject(0, file, in, NULL, &back) == QUENZ_PDF_OK);
    CHECK(QuenzPdfDictionaryGetValue(file, back, "Name", &value) == QUENZ_PDF_OK);
    CHECK(QuenzPdfObjectGetStringText(file, value, &utf8, &utf8_length) == QUENZ_PDF_OK);
    /* strcmp also needs the terminating zero, so this checks that the returned text is a C string
       as well as its bytes. */
    CHECK(utf8 && strcmp(utf8, "Seal (test) \xC3\xA9") == 0);

    CHECK(QuenzPdfRegisterVerifySignatureHandler(0, NULL, no_support, no_verify, &id) == QUENZ_PDF_OK);
    CHECK(QuenzPdfUnregisterVerifySignatureHandler(id) == QUENZ_PDF_OK);
    /* Loading a library that does not exist must come back as an error code of its own. */
    CHECK(QuenzPdfRegisterVerifySignatureHandlerByDll(0, "libQuenzPdfNoSuchHandler.so", &id) ==
          QUENZ_PDF_E_LIBRARY_LOAD);

    {
        /* Forms, signing and verifying on a document without input. */
        QuenzPdfAcroForm_st* form = NULL;
        QuenzPdfSignatureField_st* field = NULL;
        /* Assigning through the callback type makes the compiler compare no_sign with the exported
           typedef. */
        QuenzPdfSignCallback sign = no_sign;
        uint64_t offset = 0;
        char* error = NULL;
        QuenzPdfObject_st* image = NULL;
        CHECK(QuenzPdfFileGetAcroForm(file, &form) == QUENZ_PDF_E_NO_CATALOG);
        /* field is still NULL, so the call must be refused as a bad argument. */
        CHECK(QuenzPdfSignatureFieldSign(file, field, NULL, sign, "adbe.pkcs7.detached", 65, &offset) ==
              QUENZ_PDF_E_ARGUMENT);
        CHECK(QuenzPdfSignatureFieldVerifySignature(file, field, 0, NULL, NULL, NULL, NULL, &error) ==
              QUENZ_PDF_E_ARGUMENT);
        /* The message is handed to the caller, who releases it with QuenzPdfFreeMemory. */
        CHECK(error && strcmp(error, "signatureField is NULL") == 0);
        QuenzPdfFreeMemory(error);
        {
            int coverage = QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT;
            CHECK(QuenzPdfSignatureFieldCheckIntegrity(file, field, &coverage, &error) ==
                  QUENZ_PDF_E_ARGUMENT);
            CHECK(error && strcmp(error, "signatureField is NULL") == 0);
            QuenzPdfFreeMemory(error);
        }
        /* The stream holds the text of a dictionary, which no image handler recognises, and image
           must stay NULL. */
        CHECK(QuenzPdfLoadImage(file, in, &image) == QUENZ_PDF_E_NO_IMAGE_HANDLER && image == NULL);
    }

    {
        /* The keyword search on a document without pages. */
        QuenzPdfSearchTextIterator_st* iterator = NULL;
        CHECK(QuenzPdfNewSearchTextIterator(file, 0, "seal", 0, &iterator) == QUENZ_PDF_E_NO_CATALOG);
        /* C3 announces a two-byte sequence but 28 is no continuation byte. The same file gave the
           missing catalog error above, so the keyword is checked before the catalog is looked for. */
        CHECK(QuenzPdfNewSearchTextIterator(file, 0, "\xC3\x28", 0, &iterator) == QUENZ_PDF_E_BAD_UTF8);
        CHECK(iterator == NULL);
        CHECK(QuenzPdfSearchNextText(file, iterator) == QUENZ_PDF_E_ARGUMENT);
        CHECK(QuenzPdfSearchTextGetResult(file, iterator, NULL, NULL, NULL, NULL, NULL) ==
              QUENZ_PDF_E_ARGUMENT);
        /* Freeing a NULL iterator counts as success. */
        CHECK(QuenzPdfFreeSearchTextIterator(iterator) == QUENZ_PDF_OK);
    }

    QuenzPdfFreeMemory(utf8);
    QuenzPdfFreeObject(value);
    QuenzPdfFreeObject(back);
    /* The stream is released before the buffer it was opened on, an order that holds whether or
       not the stream reads from that buffer directly. */
    QuenzPdfFreeInputStream(in);
    QuenzPdfFreeMemory(text);
    QuenzPdfFreeObject(title);
    QuenzPdfFreeObject(dict);
    QuenzPdfFreePdfFile(file);
    /* Collapsed to 0 or 1, since an exit status may keep just the low eight bits and a count of
       256 would look like success. */
    return failures ? 1 : 0;
}
