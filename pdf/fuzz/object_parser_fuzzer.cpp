// Fuzz target: the object parser, and everything a parsed object can be
// asked to do (write it and parse the text again, decode a stream, read
// strings and numbers). Only a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace {

// Probes a parsed value according to its kind and descends into arrays and dictionaries by calling
// itself on the children. The entry point reads objects one after another from a single stream,
// hands each to this probe, then encodes it and parses the result from a second stream. Each child
// or parsed object is freed by the code that obtained it, after the probe returns.
void exercise_value(QuenzPdfFile_st* file, QuenzPdfObject_st* o) {
    uint32_t kind = QuenzPdfObjectGetType(o) & QUENZ_PDF_KIND_MASK;
    if (kind == QUENZ_PDF_STRING) {
        char* text = nullptr;
        uint32_t length = 0;
        if (QuenzPdfObjectGetStringText(file, o, &text, &length) == 0) QuenzPdfFreeMemory(text);
        uint8_t* bytes = nullptr;
        if (QuenzPdfObjectGetStringValue(file, o, &bytes, &length) == 0) QuenzPdfFreeMemory(bytes);
    } else if (kind == QUENZ_PDF_INTEGER || kind == QUENZ_PDF_REAL) {
        char* text = nullptr;
        if (QuenzPdfObjectGetRealString(o, &text) == 0) QuenzPdfFreeMemory(text);
        // Using the value as both operands needs no second object, so 3 is added to 3; the sum is
        // a separate object with its own free.
        QuenzPdfObject_st* sum = QuenzPdfRealAdd(o, o);
        QuenzPdfFreeObject(sum);
    } else if (kind == QUENZ_PDF_STREAM) {
        uint8_t* data = nullptr;
        uint64_t length = 0;
        if (QuenzPdfObjectStreamDecodeAll(file, o, &data, &length) == 0) QuenzPdfFreeMemory(data);
        // The same stream is decoded again piece by piece, for at most eight pieces; each piece is
        // freed before the next is requested.
        if (QuenzPdfObjectStreamDecodeInit(file, o) == 0) {
            for (int i = 0; i < 8; ++i) {
                uint8_t* piece = nullptr;
                uint32_t n = 0, finished = 0;
                if (QuenzPdfObjectStreamDecodeUpdate(file, o, &piece, &n, &finished) < 0) break;
                QuenzPdfFreeMemory(piece);
                if (finished) break;
            }
        }
    } else if (kind == QUENZ_PDF_ARRAY) {
        uint32_t count = 0;
        QuenzPdfObjectGetArraySize(o, &count);
        // The cap limits breadth at each level: an array of 100 arrays of 100 numbers leads to 16
        // times 16, or 256, numbers probed.
        for (uint32_t i = 0; i < count && i < 16; ++i) {
            QuenzPdfObject_st* e = nullptr;
            if (QuenzPdfObjectGetArrayElement(file, o, i, &e) == 0) {
                exercise_value(file, e);
                QuenzPdfFreeObject(e);
            }
        }
    } else if (kind == QUENZ_PDF_DICTIONARY) {
        uint32_t count = 0;
        QuenzPdfObjectGetDictionarySize(o, &count);
        for (uint32_t i = 0; i < count && i < 16; ++i) {
            const char* key = nullptr;
            QuenzPdfObject_st* v = nullptr;
            // The key is a const pointer and is not freed, unlike the value looked up with it.
            if (QuenzPdfObjectGetDictionaryKey(o, i, &key) == 0 &&
                QuenzPdfDictionaryGetValue(file, o, key, &v) == 0) {
                exercise_value(file, v);
                QuenzPdfFreeObject(v);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuenzPdfFile_st* file = QuenzPdfNewPdfFile();
    QuenzPdfInputStream_st* in =
        QuenzPdfNewMemoryInputStream(size ? data : reinterpret_cast<const uint8_t*>(""), 0, size, 0);
    for (int n = 0; n < 64; ++n) {
        QuenzPdfObject_st* o = nullptr;
        // The first argument alternates 0, 1, 0, 1, so one input meets both settings; a negative
        // return ends the loop.
        if (QuenzPdfReadObject(n & 1, file, in, nullptr, &o) < 0) break;
        exercise_value(file, o);
        // What we write must parse again.
        uint8_t* text = nullptr;
        uint64_t length = 0;
        if (QuenzPdfObjectEncode(file, o, &text, &length) == 0) {
            QuenzPdfInputStream_st* again = QuenzPdfNewMemoryInputStream(text, 0, length, 0);
            QuenzPdfObject_st* back = nullptr;
            if (QuenzPdfReadObject(0, file, again, nullptr, &back) == 0) QuenzPdfFreeObject(back);
            // The stream goes before the text it was built on, which holds even if it reads that
            // buffer in place.
            QuenzPdfFreeInputStream(again);
            QuenzPdfFreeMemory(text);
        }
        QuenzPdfFreeObject(o);
    }
    QuenzPdfFreeInputStream(in);
    QuenzPdfFreePdfFile(file);
    return 0;
}
