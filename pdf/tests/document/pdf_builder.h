// Hand-made PDF documents for the tests: objects placed one after another
// with their offsets computed, then a cross-reference table or stream.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "test_support.h"

namespace quenz::pdf::test {

class pdf_builder {
public:
    explicit pdf_builder(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : text_(std::move(header)) {}

    // "N G obj" text "endobj"; returns the object's offset.
    uint64_t object(uint64_t number, const std::string& body, uint32_t generation = 0) {
        uint64_t at = text_.size();
        offsets_[number] = {at, generation};
        text_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
        return at;
    }
    void raw(const std::string& more) { text_ += more; }
    uint64_t size() const { return text_.size(); }
    uint64_t offset_of(uint64_t number) const { return offsets_.at(number).first; }

    // A classic table over 0..highest (missing numbers free) and the
    // trailer; returns the table's offset.
    uint64_t classic(const std::string& trailer_entries, bool with_size = true) {
        uint64_t highest = offsets_.empty() ? 0 : offsets_.rbegin()->first;
        uint64_t at = text_.size();
        text_ += "xref\n0 " + std::to_string(highest + 1) + "\n";
        for (uint64_t n = 0; n <= highest; ++n) {
            auto it = offsets_.find(n);
            char line[32];
            if (it == offsets_.end())
                std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, n == 0 ? 65535 : 0);
            else
                std::snprintf(line, sizeof line, "%010llu %05u n\r\n", static_cast<unsigned long long>(it->second.first),
                              it->second.second);
            text_ += line;
        }
        text_ += "trailer\n<< " + (with_size ? "/Size " + std::to_string(highest + 1) + " " : std::string()) +
                 trailer_entries + " >>\n";
        last_xref_ = at;
        return at;
    }

    // Ends the file: startxref pointing at `xref` and %%EOF.
    std::string finish(uint64_t xref) {
        text_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return text_;
    }
    std::string finish() { return finish(last_xref_); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::map<uint64_t, std::pair<uint64_t, uint32_t>> offsets_;
    uint64_t last_xref_ = 0;
};

// A minimal document: catalog 1, page tree 2, one page 3.
inline pdf_builder minimal_document() {
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    return b;
}

// A parsed document over a copy of the text.
struct parsed_document {
    int rc;
    file_ptr file;
    input_stream_ptr input;
};

inline parsed_document parse_document(const std::string& text) {
    parsed_document d{0, file_ptr(QuenzPdfNewPdfFile()), memory_stream(text)};
    d.rc = QuenzPdfFileParse(d.file.get(), d.input.get());
    return d;
}

// Big-endian field of n bytes.
inline std::string be(uint64_t v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return s;
}

}  // namespace quenz::pdf::test
