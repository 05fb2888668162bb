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

// A later revision written by hand, part by part, for forms no writer
// makes: bodies appended to `pdf` (each "N 0 obj ... endobj", their
// offsets kept in order), then its cross-reference section.
class hand_revision {
public:
    explicit hand_revision(const std::string& pdf) : previous_(pdf), text_(pdf) {}

    // Appends the bodies; their offsets follow the ones before.
    void bodies(const numbered_texts& objects);
    // Any other bytes (a stream of the section's own).
    void raw(const std::string& more) { text_ += more; }
    const std::vector<uint64_t>& offsets() const { return offsets_; }
    uint64_t size() const { return text_.size(); }
    // The file so far.
    const std::string& text() const { return text_; }

    // "xref", the caller's `subsections` as they stand (up to "trailer"),
    // the trailer of `trailer_entries` with /Size 100 and the Prev of the
    // file before, startxref and %%EOF.
    std::string table(const std::string& subsections, const std::string& trailer_entries) const;

    // A cross-reference stream `number` of W [1 4 2], a subsection for each
    // row (number, type, second field), itself listed last as type 1; its
    // dictionary opens with `first_entries`, then /Size 100, the
    // `trailer_entries` and the Prev of the file before. stream_object
    // appends it (a hybrid table's XRefStm) and returns its offset; stream
    // ends the revision with it.
    struct row {
        uint64_t number;
        uint64_t type;
        uint64_t value;
    };
    uint64_t stream_object(uint64_t number, const std::vector<row>& rows, const std::string& trailer_entries,
                           const std::string& first_entries = "");
    std::string stream(uint64_t number, const std::vector<row>& rows, const std::string& trailer_entries,
                       const std::string& first_entries = "");
    // A cross-reference stream like stream_object's whose dictionary gives
    // exactly `entries` beside /Type, /W, /Index and /Length (no /Size or
    // /Prev of its own); its offset.
    uint64_t stream_object_giving(uint64_t number, const std::vector<row>& rows, const std::string& entries);

private:
    // The stream object, its dictionary `before` /W and /Index, `after` them.
    uint64_t xref_stream(uint64_t number, const std::vector<row>& rows, const std::string& before,
                         const std::string& after);

    std::string previous_;
    std::string text_;
    std::vector<uint64_t> offsets_;
};

// A 20-byte cross-reference entry for `offset` with `type` and `end` (the
// standard's "n" and CR LF unless given).
std::string entry_line(uint64_t offset, char type = 'n', const std::string& end = "\r\n");

}  // namespace quenz_test

#endif
