// Fuzz target: a whole document from bytes. Parse it, look every listed
// object up, walk the pages with their Rotate and signature annotations,
// read the form's signature fields and verify each (a handler that reads
// the ranges it is given), save an update of the catalog to memory, then
// add a field and sign it. Only a crash, a hang or a sanitizer report is a
// finding.
#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace {

// Drives one input through reading and then through an update that ends in a new signature. A
// once-registered pair of callbacks answers verification: supports_all accepts whatever it is
// asked about, and read_ranges touches the byte ranges. Nothing past the parse runs unless it
// succeeds, and the update also needs a catalog and an output stream. read_field is the shared
// probe, used on the fields of the pages, on those of the form and on the freshly signed one. The
// form found while reading is carried over to the signing step, which tries to make one if there
// is none.
int supports_all(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*) {
    return 1;
}

// Reads a little of each range, as a real handler reads all of it.
int read_ranges(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
                QuenzPdfInputStream_st* in, const uint64_t* range, uint32_t count, const uint8_t*, uint32_t,
                uint8_t**, uint32_t*, int*, char**, char**) {
    uint8_t block[64];
    // The array holds offset and length pairs, so count is twice the number of ranges; testing i +
    // 1 keeps an odd last entry from being read as a pair. With {0, 840, 960, 240} and count 4,
    // the loop seeks to 0 and then to 960.
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        if (QuenzPdfInputStreamSeek(in, range[i]) != 0) return -1;
        // The minimum is taken in 64 bits before the cast, so a huge length cannot wrap to a small
        // one: 840 becomes 64, while 10 stays 10.
        uint64_t n = range[i + 1] < sizeof block ? range[i + 1] : sizeof block;
        if (QuenzPdfInputStreamReadN(in, block, static_cast<uint32_t>(n)) != 0) return -1;
    }
    return 0;
}

int sign_with_zeros(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, const char*, QuenzPdfInputStream_st*,
                    const uint64_t*, uint32_t, uint8_t* signature, uint32_t* length, uint32_t) {
    // Sets just the first byte and reports 16; the other fifteen keep whatever the caller's buffer
    // held.
    signature[0] = 0x30;
    *length = 16;
    return 0;
}

// Failures are ignored here, so a field broken in one respect still gets its other getters called.
// The name and rectangle strings are owned by the caller after a zero return, while the filter
// names come back as const pointers and are not freed.
void read_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    char* name = nullptr;
    uint32_t length = 0;
    if (QuenzPdfSignatureFieldGetName(file, field, &name, &length) == 0) QuenzPdfFreeMemory(name);
    char* r[4] = {};
    if (QuenzPdfSignatureFieldGetRect(file, field, &r[0], &r[1], &r[2], &r[3]) == 0)
        for (char* t : r) QuenzPdfFreeMemory(t);
    uint32_t kind = 0, page = 0;
    QuenzPdfSignatureFieldGetType(file, field, &kind);
    QuenzPdfSignatureFieldGetPageNo(file, field, &page);
    const char* filter = nullptr;
    QuenzPdfSignatureFieldGetVFilter(file, field, &filter);
    QuenzPdfSignatureFieldGetVSubFilter(file, field, &filter);
    uint8_t* certificate = nullptr;
    uint32_t certificate_length = 0;
    int time_kind = 0;
    char* time = nullptr;
    char* error = nullptr;
    QuenzPdfSignatureFieldVerifySignature(file, field, 0, &certificate, &certificate_length, &time_kind,
                                          &time, &error);
    // Freed whatever verification returned; all three start as null because read_ranges leaves its
    // output parameters unset.
    QuenzPdfFreeMemory(certificate);
    QuenzPdfFreeMemory(time);
    QuenzPdfFreeMemory(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static local is initialized once per process, so later inputs reuse the registration
    // instead of adding a handler each time.
    static uint32_t handler = [] {
        uint32_t id = 0;
        QuenzPdfRegisterVerifySignatureHandler(0, nullptr, &supports_all, &read_ranges, &id);
        return id;
    }();
    (void)handler;
    QuenzPdfFile_st* file = QuenzPdfNewPdfFile();
    QuenzPdfInputStream_st* in = QuenzPdfNewMemoryInputStream(data, 0, size, 1);
    if (file && in && QuenzPdfFileParse(file, in) == 0) {
        uint64_t next = 0;
        QuenzPdfFileGetNextObjectNumber(file, &next);
        // Object 0 heads the free list in a PDF, so numbering starts at 1. If next is 10, objects
        // 1 to 9 are read; if it stays 0, none are.
        for (uint64_t n = 1; n < next && n < 4096; ++n) {
            QuenzPdfObject_st* o = nullptr;
            if (QuenzPdfFileReadObject(file, n, 0, &o) != 0) continue;
            if ((QuenzPdfObjectGetType(o) & QUENZ_PDF_KIND_MASK) == QUENZ_PDF_STREAM) {
                uint8_t* bytes = nullptr;
                uint64_t length = 0;
                if (QuenzPdfObjectStreamDecodeAll(file, o, &bytes, &length) == 0) QuenzPdfFreeMemory(bytes);
            }
            QuenzPdfFreeObject(o);
        }
        int pages = QuenzPdfFileGetPageCount(file);
        // Both counts are signed, so a negative result skips its loop before an index is cast to
        // unsigned.
        for (int i = 0; i < pages && i < 64; ++i) {
            QuenzPdfPage_st* page = nullptr;
            if (QuenzPdfFileGetPage(file, static_cast<uint32_t>(i), &page) != 0) continue;
            QuenzPdfObject_st* dict = QuenzPdfPageGetObject(page);
            int64_t rotate = 0;
            QuenzPdfPageGetRotate(file, dict, &rotate);
            int fields = QuenzPdfPageGetSignatureFieldCount(file, page);
            for (int f = 0; f < fields && f < 16; ++f) {
                QuenzPdfSignatureField_st* field = nullptr;
                if (QuenzPdfPageGetSignatureField(file, page, static_cast<uint32_t>(f), &field) != 0)
                    continue;
                read_field(file, field);
                QuenzPdfFreeSignatureField(field);
            }
            QuenzPdfFreeObject(dict);
            QuenzPdfFreePage(page);
        }
        QuenzPdfAcroForm_st* form = nullptr;
        if (QuenzPdfFileGetAcroForm(file, &form) == 0) {
            int fields = QuenzPdfAcroFormGetSignatureFieldCount(file, form);
            for (int f = 0; f < fields && f < 16; ++f) {
                QuenzPdfSignatureField_st* field = nullptr;
                if (QuenzPdfAcroFormGetSignatureField(file, form, static_cast<uint32_t>(f), &field) != 0)
                    continue;
                read_field(file, field);
                QuenzPdfFreeSignatureField(field);
            }
        }
        QuenzPdfObject_st* catalog = QuenzPdfFileGetRootObject(file);
        QuenzPdfOutputStream_st* out = QuenzPdfNewMemoryOutputStream(0);
        // The catalog is queued unchanged, which gives the save an object to write.
        if (catalog && out && QuenzPdfFileAddUpdateObject(file, catalog) == 0) {
            QuenzPdfFileSetOutputStream(file, out);
            QuenzPdfFileSetDocumentInformation(file, "Title", "fuzz");
            QuenzPdfFileSaveUpdate(file);
            // A new field on the first page, signed.
            QuenzPdfPage_st* page = nullptr;
            // Creation may fail and leave form null; the field kind below is then the annotation
            // one, so signing is tried either way.
            if (!form) QuenzPdfFileNewAcroForm(file, &form);
            QuenzPdfSignatureField_st* field = nullptr;
            if (QuenzPdfFileGetPage(file, 0, &page) == 0 &&
                QuenzPdfNewSignatureField(file, page, form,
                                          form ? QUENZ_PDF_FIELD_WIDGET : QUENZ_PDF_FIELD_SIGANNOT, "fuzz",
                                          "0", "0", "10.5", "10", &field) == 0) {
                uint64_t offset = 0;
                // Reading the field back after signing sends the new signature through the
                // verification path too.
                if (QuenzPdfSignatureFieldSign(file, field, nullptr, &sign_with_zeros, "adbe.pkcs7.detached",
                                               128, &offset) == 0)
                    read_field(file, field);
            }
            QuenzPdfFreeSignatureField(field);
            QuenzPdfFreePage(page);
        }
        QuenzPdfFreeAcroForm(form);
        QuenzPdfFreeOutputStream(out);
        QuenzPdfFreeObject(catalog);
    }
    QuenzPdfFreeInputStream(in);
    QuenzPdfFreePdfFile(file);
    return 0;
}
