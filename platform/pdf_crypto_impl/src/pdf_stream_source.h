// The PDF library's input stream as the verifier's byte source: what the
// handler entry hands the verifier, and what the verify bench does in
// process. Only code built with the PDF library includes it.
#ifndef QUENZ_PDF_CRYPTO_PDF_STREAM_SOURCE_H
#define QUENZ_PDF_CRYPTO_PDF_STREAM_SOURCE_H

#include "byte_source.h"
#include "quenz_pdf.h"

namespace quenz::pdf_crypto {

class pdf_stream_source : public byte_source {
public:
    explicit pdf_stream_source(QuenzPdfInputStream_st* stream) : stream_(stream) {}
    int length(uint64_t* out) override { return QuenzPdfInputStreamGetLength(stream_, out); }
    int read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
        const int rc = QuenzPdfInputStreamSeek(stream_, offset);
        return rc != 0 ? rc : QuenzPdfInputStreamReadN(stream_, buffer, count);
    }
    // The PDF library hands every verification of one parsed document the
    // same stream, which reads nothing once the document is gone; a held
    // reference keeps its address from naming anything else.
    std::shared_ptr<const void> identity() override {
        QuenzPdfInputStream_st* held = QuenzPdfInputStreamDup(stream_);
        return std::shared_ptr<const void>(held, [](const void* s) {
            QuenzPdfFreeInputStream(static_cast<QuenzPdfInputStream_st*>(const_cast<void*>(s)));
        });
    }

private:
    QuenzPdfInputStream_st* stream_;
};

}  // namespace quenz::pdf_crypto

#endif
