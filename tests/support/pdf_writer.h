// Small PDF files written at test time from readable object texts, with
// the cross-reference offsets computed: the one PDF writer of the tests.
#ifndef QUENZ_TEST_PDF_WRITER_H
#define QUENZ_TEST_PDF_WRITER_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quenz_test {

// Objects placed one after another, then a classic cross-reference table
// and the file's end; `raw` adds any other bytes (a hand-made stream
// table, a broken part) where a test needs them.
class pdf_writer {
public:
    explicit pdf_writer(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : text_(std::move(header)) {}

    // "N G obj" text "endobj"; returns the object's offset.
    uint64_t object(uint64_t number, const std::string& body, uint32_t generation = 0);
    void raw(const std::string& more) { text_ += more; }
    uint64_t size() const { return text_.size(); }
    uint64_t offset_of(uint64_t number) const { return offsets_.at(number).first; }

    // A classic table over 0..highest (missing numbers free) and the
    // trailer; returns the table's offset.
    uint64_t classic(const std::string& trailer_entries, bool with_size = true);

    // Ends the file: startxref pointing at `xref` (else the last table)
    // and %%EOF; returns the whole text.
    std::string finish(uint64_t xref);
    std::string finish() { return finish(last_xref_); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::map<uint64_t, std::pair<uint64_t, uint32_t>> offsets_;
    uint64_t last_xref_ = 0;
};

// A PDF whose object n (1-based) is objects[n-1]; object 1 is the catalog.
std::string build_pdf(const std::vector<std::string>& objects);

// A stream object with `dictionary` entries (without << >>) and `data`.
std::string stream_object(const std::string& dictionary, const std::string& data);

// `pdf` with its last signature dictionary's "/ByteRange [0 " and 32
// blanks "]" filled to frame its last "/Contents <...>" and reach the end
// of the file: ready for a signature value over its ranges.
std::string framed_placeholder(std::string pdf);

// `pdf` followed by an incremental update: the objects (number, body; all
// of `generation`), a classic table of only their numbers and of the raw
// 20-byte `entries` lines (a free entry, an offset elsewhere), and a
// trailer of `trailer_entries` with the Size the file needs and Prev.
using numbered_texts = std::vector<std::pair<uint64_t, std::string>>;
std::string incremental_update(const std::string& pdf, const numbered_texts& objects,
                               const std::string& trailer_entries, const numbered_texts& entries = {},
                               uint32_t generation = 0);

// The text of an object stream that holds `members` (number, body) in their
// order, a number given twice included; its dictionary opens with
// `first_entries`.
std::string object_stream(const numbered_texts& members, const std::string& first_entries = "");

// The data of that object stream: the header of number and offset pairs,
// whose length goes to *first, then the bodies.
std::string object_stream_data(const numbered_texts& members, size_t* first);

// `pdf` followed by an incremental update of the object stream `container`
// written as `stream_text`, listed with its members (number, index) by a
// cross-reference stream (number container + 1, each entry in a subsection
// of its own) whose dictionary opens with `xref_first` and holds
// `trailer_entries`, the Size the file needs and Prev.
std::string object_stream_update(const std::string& pdf, uint64_t container, const std::string& stream_text,
                                 const std::map<uint64_t, size_t>& listed, const std::string& trailer_entries,
                                 const std::string& xref_first = "");

// `pdf` followed by an incremental update that keeps `members` in the
// object stream `container` (its dictionary opened by `stream_first`),
// listed as object_stream_update lists them. A number the stream holds
// twice is listed at the copy `named` gives (an index into `members`),
// else at its last.
std::string compressed_update(const std::string& pdf, const numbered_texts& members, uint64_t container,
                              const std::string& trailer_entries,
                              const std::map<uint64_t, size_t>& named = {},
                              const std::string& xref_first = "", const std::string& stream_first = "");

}  // namespace quenz_test

#endif
