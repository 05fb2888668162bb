// Helpers of the form, appearance, signing and verification tests: saving
// into memory, reading values back, a stand-in signature (the MD5 of the
// signed ranges) with its verification handler, a sink that records every
// write, and what poppler reads of a document.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "document/pdf_builder.h"
#include "pdf_writer.h"
#include "temp_dir.h"
#include "test_support.h"

namespace quenz::pdf::test {

// A document parsed from text with a memory output set.
struct memory_document {
    parsed_document d;
    output_stream_ptr out;
    QuenzPdfFile_st* file() const { return d.file.get(); }
    // The output so far.
    std::string output() const {
        const uint8_t* data = nullptr;
        uint64_t length = 0;
        QuenzPdfMemoryOutputStreamPeek(out.get(), &data, &length);
        return to_string(data, length);
    }
    // Saves what is queued; the whole output, or "" with the code in *rc.
    std::string save(int* rc) {
        *rc = QuenzPdfFileSaveUpdate(file());
        return *rc < 0 ? "" : output();
    }
};

inline memory_document open_document(const std::string& text) {
    memory_document m{parse_document(text), output_stream_ptr(QuenzPdfNewMemoryOutputStream(0))};
    EXPECT_EQ(m.d.rc, 0);
    QuenzPdfFileSetOutputStream(m.file(), m.out.get());
    return m;
}

// Parses bytes written by a save (a new document over a copy).
inline parsed_document reparse(const std::string& text) {
    return parse_document(text);
}

// The bytes of a memory output stream.
inline std::string memory_output(QuenzPdfOutputStream_st* out) {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    if (QuenzPdfMemoryOutputStreamPeek(out, &data, &length) < 0) return "";
    return to_string(data, length);
}

inline page_ptr page_at(QuenzPdfFile_st* file, uint32_t index) {
    QuenzPdfPage_st* p = nullptr;
    EXPECT_EQ(QuenzPdfFileGetPage(file, index, &p), 0) << "page " << index;
    return page_ptr(p);
}

// The signature field at `index` of the document's AcroForm (a field keeps
// its form alive).
inline field_ptr signature_field_at(QuenzPdfFile_st* file, uint32_t index = 0) {
    QuenzPdfAcroForm_st* form = nullptr;
    EXPECT_EQ(QuenzPdfFileGetAcroForm(file, &form), 0);
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st* field = nullptr;
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureField(file, form, index, &field), 0);
    return field_ptr(field);
}

inline object_ptr value_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dict, const char* key) {
    QuenzPdfObject_st* v = nullptr;
    QuenzPdfDictionaryGetValue(file, dict, key, &v);
    return object_ptr(v);
}

inline object_ptr object_number(QuenzPdfFile_st* file, uint64_t number) {
    QuenzPdfObject_st* o = nullptr;
    EXPECT_EQ(QuenzPdfFileReadObject(file, number, 0, &o), 0) << "object " << number;
    return object_ptr(o);
}

inline std::string name_of(QuenzPdfObject_st* o) {
    const char* n = nullptr;
    return QuenzPdfObjectGetName(o, &n) == 0 ? n : "<not a name>";
}

inline int64_t integer_of(QuenzPdfObject_st* o) {
    int64_t v = 0;
    return QuenzPdfObjectGetInteger(o, &v) == 0 ? v : INT64_MIN;
}

inline std::string text_of(QuenzPdfFile_st* file, QuenzPdfObject_st* s) {
    char* text = nullptr;
    uint32_t length = 0;
    if (QuenzPdfObjectGetStringText(file, s, &text, &length) < 0) return "<not text>";
    std::string r(text, length);
    QuenzPdfFreeMemory(text);
    return r;
}

inline std::string field_name(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    char* text = nullptr;
    uint32_t length = 0;
    int rc = QuenzPdfSignatureFieldGetName(file, field, &text, &length);
    return taken(rc, text, length);
}

// The written form of the value, on one line (line feeds and tabs as blanks
// collapsed), for compact comparisons.
inline std::string flat(QuenzPdfObject_st* o, QuenzPdfFile_st* file = nullptr) {
    std::string w = written(o, file), r;
    for (char c : w) {
        if (c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && (r.empty() || r.back() == ' ')) continue;
        r += c;
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// The decoded data of a stream.
inline std::string stream_data(QuenzPdfFile_st* file, QuenzPdfObject_st* stream) {
    uint8_t* data = nullptr;
    uint64_t length = 0;
    int rc = QuenzPdfObjectStreamDecodeAll(file, stream, &data, &length);
    return taken(rc, data, length);
}

// A stand-in signature: the MD5 of the two signed ranges, read from the
// stream the library hands over. The callback records what it was given.
struct md5_signer {
    int calls = 0;
    uint64_t ranges[4] = {};
    uint32_t capacity = 0;
    uint32_t length_on_entry = 0;
    bool zeroed_on_entry = false;
    std::string sub_filter;
    // Overrides: a result to return, a length to report, bytes to write.
    int result = 0;
    int64_t report_length = -1;
    std::string fixed_bytes;

    static std::string digest_of_ranges(QuenzPdfInputStream_st* in, const uint64_t* r) {
        QuenzPdfMD5_st* md5 = QuenzPdfNewMD5();
        std::vector<uint8_t> block(1 << 16);
        for (int k = 0; k < 2; ++k) {
            uint64_t at = r[2 * k], left = r[2 * k + 1];
            QuenzPdfInputStreamSeek(in, at);
            while (left) {
                uint32_t n =
                    left > block.size() ? static_cast<uint32_t>(block.size()) : static_cast<uint32_t>(left);
                if (QuenzPdfInputStreamReadN(in, block.data(), n) < 0) {
                    QuenzPdfFreeMD5(md5);
                    return "";
                }
                QuenzPdfMD5Update(md5, block.data(), n);
                left -= n;
            }
        }
        uint8_t digest[16];
        QuenzPdfMD5Finish(md5, digest);
        QuenzPdfFreeMD5(md5);
        return std::string(reinterpret_cast<char*>(digest), 16);
    }

    static int callback(void* user, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, const char* subFilter,
                        QuenzPdfInputStream_st* signedBytes, const uint64_t* byteRange, uint32_t count,
                        uint8_t* signature, uint32_t* signatureLength, uint32_t cap) {
        auto* self = static_cast<md5_signer*>(user);
        ++self->calls;
        self->sub_filter = subFilter;
        self->capacity = cap;
        self->length_on_entry = *signatureLength;
        self->zeroed_on_entry = true;
        for (uint32_t i = 0; i < cap; ++i)
            if (signature[i]) self->zeroed_on_entry = false;
        if (count != 4) return -999;
        std::memcpy(self->ranges, byteRange, sizeof self->ranges);
        if (self->result) return self->result;
        std::string sig =
            self->fixed_bytes.empty() ? digest_of_ranges(signedBytes, byteRange) : self->fixed_bytes;
        std::memcpy(signature, sig.data(), std::min<size_t>(sig.size(), cap));
        *signatureLength = self->report_length >= 0 ? static_cast<uint32_t>(self->report_length)
                                                    : static_cast<uint32_t>(sig.size());
        return 0;
    }
};

// The MD5 stand-in's value over the two ranges of `range` (offset, length,
// offset, length) of `text`, written in upper-case hexadecimal after the
// "<" at range[1], over the zeros there.
inline void write_md5_value(std::string& text, const uint64_t (&range)[4]) {
    QuenzPdfMD5_st* md5 = QuenzPdfNewMD5();
    QuenzPdfMD5Update(md5, text.data() + range[0], static_cast<uint32_t>(range[1]));
    QuenzPdfMD5Update(md5, text.data() + range[2], static_cast<uint32_t>(range[3]));
    uint8_t digest[16];
    QuenzPdfMD5Finish(md5, digest);
    QuenzPdfFreeMD5(md5);
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        text[range[1] + 1 + 2 * i] = hex[digest[i] >> 4];
        text[range[1] + 2 + 2 * i] = hex[digest[i] & 15];
    }
}

// A signature dictionary of the MD5 stand-in for an update written as
// text: ByteRange and Contents left for md5_signed_last to fill.
inline std::string md5_signature_placeholder() {
    return "<< /Type /Sig /Filter /Quenz.Test /SubFilter /quenz.test.md5 /ByteRange [0 " +
           std::string(32, ' ') + "] /Contents <" + std::string(64, '0') + "> >>";
}

// `pdf`, whose last signature dictionary is md5_signature_placeholder(),
// signed there over the whole file: a later signature the verifier finds
// valid, made without the library's signing.
inline std::string md5_signed_last(const std::string& pdf) {
    std::string out = quenz_test::framed_placeholder(pdf);
    const uint64_t gap_start = out.rfind("/Contents <") + 10;
    const uint64_t gap_end = out.find('>', gap_start) + 1;
    write_md5_value(out, {0, gap_start, gap_end, out.size() - gap_end});
    return out;
}

// The matching verification handler for SubFilter "quenz.test.md5": valid
// when the first 16 signature bytes are the MD5 of the ranges and the rest
// is zero padding. Hands out the certificate "CERT" and the time "T".
struct md5_verifier {
    uint32_t id = 0;
    int calls = 0;
    std::vector<uint64_t> ranges;
    std::string signature;
    bool front;

    static constexpr int k_mismatch = -777;

    static int support(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char* subFilter) {
        return std::strcmp(subFilter, "quenz.test.md5") == 0;
    }
    static int verify(void* user, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
                      QuenzPdfInputStream_st* signedBytes, const uint64_t* byteRange, uint32_t count,
                      const uint8_t* sig, uint32_t length, uint8_t** certificate, uint32_t* certificateLength,
                      int* timeKind, char** time, char** errorText) {
        md5_verifier* self = instance;
        ++self->calls;
        self->ranges.assign(byteRange, byteRange + count);
        self->signature.assign(reinterpret_cast<const char*>(sig), length);
        std::string expected = md5_signer::digest_of_ranges(signedBytes, byteRange);
        bool padding_zero = true;
        for (uint32_t i = 16; i < length; ++i)
            if (sig[i]) padding_zero = false;
        if (length < 16 || std::memcmp(sig, expected.data(), 16) != 0 || !padding_zero) {
            *errorText = QuenzPdfDupString("digest mismatch", -1);
            return k_mismatch;
        }
        *certificate = reinterpret_cast<uint8_t*>(QuenzPdfDupString("CERT", 4));
        *certificateLength = 4;
        *timeKind = 7;
        *time = QuenzPdfDupString("T", -1);
        return 0;
    }
    static inline md5_verifier* instance = nullptr;

    explicit md5_verifier(bool in_front = true) : front(in_front) {
        instance = this;
        EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandler(front ? 1 : 0, nullptr, &support, &verify, &id), 0);
    }
    ~md5_verifier() {
        QuenzPdfUnregisterVerifySignatureHandler(id);
        instance = nullptr;
    }
};

// The outcome of QuenzPdfSignatureFieldVerifySignature.
struct verified {
    int rc;
    std::string text;
    std::string certificate;
    int time_kind;
    std::string time;
};

inline verified verify_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    uint8_t* certificate = nullptr;
    uint32_t certificate_length = 0;
    int time_kind = -1;
    char* time = nullptr;
    char* error = nullptr;
    verified v;
    v.rc = QuenzPdfSignatureFieldVerifySignature(file, field, 0, &certificate, &certificate_length,
                                                 &time_kind, &time, &error);
    v.text = error ? error : "";
    v.certificate = certificate ? to_string(certificate, certificate_length) : "";
    v.time_kind = time_kind;
    v.time = time ? time : "";
    QuenzPdfFreeMemory(certificate);
    QuenzPdfFreeMemory(time);
    QuenzPdfFreeMemory(error);
    return v;
}

// A memory sink that also logs every write and read with its offset. A
// sparse one may be positioned past its end (a file may), which lets a
// signature's save write the update before the copy of the document.
struct recording_output {
    std::string data;
    uint64_t position = 0;
    std::vector<std::pair<uint64_t, std::string>> writes;
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    bool sparse = false;
    // A write below this offset, once `writes_before_failure` writes went
    // through, fails with k_write_failure.
    uint64_t fail_below = 0;
    size_t writes_before_failure = 0;
    static constexpr int k_write_failure = -4242;

    static int open(void* c) {
        auto* r = static_cast<recording_output*>(c);
        r->data.clear();
        r->position = 0;
        return 0;
    }
    static int write(void* c, const uint8_t* data_in, uint32_t count) {
        auto* r = static_cast<recording_output*>(c);
        if (r->position < r->fail_below && r->writes.size() >= r->writes_before_failure)
            return k_write_failure;
        r->writes.emplace_back(r->position, to_string(data_in, count));
        if (r->data.size() < r->position + count) r->data.resize(r->position + count);
        std::memcpy(&r->data[r->position], data_in, count);
        r->position += count;
        return 0;
    }
    static int close(void*) { return 0; }
    static int read(void* c, uint8_t* buffer, uint32_t count, uint32_t* got) {
        auto* r = static_cast<recording_output*>(c);
        uint64_t left = r->position < r->data.size() ? r->data.size() - r->position : 0;
        uint32_t n = count < left ? count : static_cast<uint32_t>(left);
        r->reads.emplace_back(r->position, n);
        std::memcpy(buffer, r->data.data() + r->position, n);
        r->position += n;
        *got = n;
        return 0;
    }
    static int seek(void* c, uint64_t offset) {
        auto* r = static_cast<recording_output*>(c);
        if (offset > r->data.size() && !r->sparse) return QUENZ_PDF_E_PAST_END;
        r->position = offset;
        return 0;
    }
    static int length(void* c, uint64_t* n) {
        *n = static_cast<recording_output*>(c)->data.size();
        return 0;
    }
    static int tell(void* c, uint64_t* n) {
        *n = static_cast<recording_output*>(c)->position;
        return 0;
    }
    output_stream_ptr stream() {
        return output_stream_ptr(
            QuenzPdfNewOutputStream(this, &open, &write, &close, nullptr, &read, &seek, &length, &tell));
    }
};

// Catalog 1 (with `catalog_extra`), Pages 2, pages 3 and up (one per entry
// of `pages`, each the extra text of its dictionary), then `more` objects
// numbered from 3 + pages.size().
inline std::string form_document(const std::string& catalog_extra,
                                 const std::vector<std::string>& pages = {""},
                                 const std::vector<std::string>& more = {}) {
    pdf_builder b;
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (size_t i = 0; i < pages.size(); ++i)
        b.object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pages[i] + " >>");
    for (size_t i = 0; i < more.size(); ++i) b.object(3 + pages.size() + i, more[i]);
    return b.finish(b.classic("/Root 1 0 R"));
}

// What a shell command writes to its standard output.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// The words poppler's pdftotext reads in the document `text` (its pages'
// content and the appearances of their annotations in view), one space
// apart: what a reader that keeps the first value of a key given twice in
// a long dictionary shows.
inline std::string poppler_words(const std::string& text) {
    const quenz::test::temp_dir dir("quenz_pdf_poppler");
    const std::string path = dir / "in.pdf";
    std::ofstream(path, std::ios::binary) << text;
    const std::string out = output_of("pdftotext -q '" + path + "' -");
    std::string words;
    for (size_t at = 0; (at = out.find_first_not_of(" \t\r\n\f", at)) != std::string::npos;) {
        const size_t end = std::min(out.find_first_of(" \t\r\n\f", at), out.size());
        words += (words.empty() ? "" : " ") + out.substr(at, end - at);
        at = end;
    }
    return words;
}

// Signs the index-th field of the form with the MD5 stand-in; the whole
// document written.
inline std::string sign_field(const std::string& text, uint32_t index, uint32_t capacity = 256) {
    memory_document m = open_document(text);
    field_ptr held = signature_field_at(m.file(), index);
    QuenzPdfSignatureField_st* field = held.get();
    md5_signer signer;
    uint64_t offset = 0;
    EXPECT_EQ(QuenzPdfSignatureFieldSign(m.file(), field, &signer, &md5_signer::callback, "quenz.test.md5",
                                         capacity, &offset),
              0);
    return m.output();
}

struct checked {
    int rc;
    int coverage;
    std::string reason;
};

// The integrity check and the whole verification of the named field.
inline checked check(const std::string& text, const std::string& name, verified* full = nullptr) {
    parsed_document d = parse_document(text);
    EXPECT_EQ(d.rc, 0);
    if (d.rc != 0) return {d.rc, 0, "does not parse"};
    QuenzPdfAcroForm_st* form = nullptr;
    EXPECT_EQ(QuenzPdfFileGetAcroForm(d.file.get(), &form), 0);
    acroform_ptr form_held(form);
    int count = QuenzPdfAcroFormGetSignatureFieldCount(d.file.get(), form);
    for (int i = 0; i < count; ++i) {
        QuenzPdfSignatureField_st* field = nullptr;
        EXPECT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form, static_cast<uint32_t>(i), &field), 0);
        field_ptr held(field);
        if (field_name(d.file.get(), field) != name) continue;
        checked c{0, 0, ""};
        char* reason = nullptr;
        c.rc = QuenzPdfSignatureFieldCheckIntegrity(d.file.get(), field, &c.coverage, &reason);
        c.reason = reason ? reason : "";
        QuenzPdfFreeMemory(reason);
        if (full) *full = verify_field(d.file.get(), field);
        return c;
    }
    ADD_FAILURE() << "no field " << name;
    return {-1, 0, "no field"};
}

// An input over a copy of text that logs each read.
struct logged_input {
    std::string text;
    uint64_t position = 0;
    std::vector<std::pair<uint64_t, uint32_t>> reads;

    static int read(void* c, uint8_t* buffer, uint32_t count, uint32_t* got) {
        auto* self = static_cast<logged_input*>(c);
        const uint64_t left = self->position < self->text.size() ? self->text.size() - self->position : 0;
        *got = count < left ? count : static_cast<uint32_t>(left);
        std::memcpy(buffer, self->text.data() + self->position, *got);
        self->reads.emplace_back(self->position, *got);
        self->position += *got;
        return 0;
    }
    static int seek(void* c, uint64_t offset) {
        static_cast<logged_input*>(c)->position = offset;
        return 0;
    }
    static int tell(void* c, uint64_t* offset) {
        *offset = static_cast<logged_input*>(c)->position;
        return 0;
    }
    static int length(void* c, uint64_t* n) {
        *n = static_cast<logged_input*>(c)->text.size();
        return 0;
    }
    static int close(void*) { return 0; }

    // A stream reading through it, the caller's until it is freed.
    input_stream_ptr stream() {
        return input_stream_ptr(QuenzPdfNewInputStream(this, &read, &seek, &tell, &length, &close));
    }

    // How many reads began at `offset`: the reads of an object that
    // begins there.
    unsigned reads_at(uint64_t offset) const {
        return static_cast<unsigned>(
            std::count_if(reads.begin(), reads.end(), [&](const auto& r) { return r.first == offset; }));
    }

    // How many bytes of [from, to) the reads fetched, counting each time.
    uint64_t read_within(uint64_t from, uint64_t to) const {
        uint64_t total = 0;
        for (const auto& [at, n] : reads) {
            const uint64_t begin = std::max(at, from), end = std::min(at + n, to);
            if (begin < end) total += end - begin;
        }
        return total;
    }
};

}  // namespace quenz::pdf::test
