// The revision the signed bytes end with, found through the startxref and
// Prev chain (never by searching the text for "%%EOF"), and what came
// after it.
#include <algorithm>
#include <cstring>

#include "core/narrow.h"
#include "document/startxref_tail.h"
#include "form/revision_facts.h"
#include "form/signature_checks.h"
#include "syntax/char_class.h"

namespace quenz::pdf::integrity {

int signature_checks::coverage() {
    if (!split_revisions()) return QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT;
    read_later_revisions();
    compare_later_revisions();
    return QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES;
}

bool signature_checks::split_revisions() {
    // Found once for the document's signatures.
    const revision_facts& facts = revision_facts::of(doc_);
    heads_ = facts.heads();
    later_section_.assign(doc_->source.sections().size(), 0);
    uint64_t length = 0;
    if (stream_length(doc_->source.input(), &length) < 0)
        refuse(k_unreadable, "the document's length cannot be read");
    uint64_t last_eof = final_eof(length);
    // Everything up to the last %%EOF is signed: nothing came after.
    if (range_.end() >= last_eof) return false;

    size_t later = 0;
    if (facts.heads_fall()) {
        // Only the newest revisions begin at or behind the signed bytes' end.
        later = static_cast<size_t>(std::partition_point(heads_.begin(), heads_.end(),
                                                         [&](uint32_t head) {
                                                             return doc_->source.sections()[head].offset >=
                                                                    range_.end();
                                                         }) -
                                    heads_.begin());
    } else {
        while (later < heads_.size() && offset_of_head(later) >= range_.end()) ++later;
        for (size_t i = later; i < heads_.size(); ++i)
            if (offset_of_head(i) >= range_.end())
                refuse(k_framing, "the signed bytes do not end where a revision ends");
    }
    if (later == heads_.size()) refuse(k_framing, "the signed bytes do not end where a revision ends");
    bool ends_here = false;
    for (size_t i = later; i < heads_.size() && !ends_here; ++i) {
        section_tail t = tail_of(heads_[i]);
        ends_here = t.found && t.startxref == offset_of_head(later) && t.ends_at(range_.end());
        if (ends_here) signed_eof_end_ = t.eof_end;
    }
    if (!ends_here) refuse(k_framing, "the signed bytes do not end where a revision ends");
    // The newest revision is signed, and yet the file goes on.
    if (later == 0)
        refuse(k_changed, "bytes that belong to no revision were added after the signed revision");
    bool closed = false;
    for (size_t i = 0; i < heads_.size() && !closed; ++i) {
        section_tail t = tail_of(heads_[i]);
        closed = t.found && t.startxref == offset_of_head(0) && t.eof_end == last_eof;
    }
    if (!closed) {
        // Either the newest revision ends before the last %%EOF, or its
        // end cannot be read where its section ends.
        const section_tail newest = tail_of(heads_[0]);
        if (newest.found && newest.eof_end < last_eof)
            refuse(k_changed, "bytes were added after the end of the document's last revision");
        refuse(k_changed,
               "the document's last revision does not end in startxref, its section's offset and %%%%EOF "
               "behind its section");
    }

    later_heads_ = later;
    // The sections of the revisions after the signed one.
    const uint64_t signed_revision = heads_.size() - later;
    const pdf_vector<uint64_t>& revisions = facts.revision_of_sections();
    if (facts.sections_fall()) {
        // Read newest first: they are the first sections.
        const auto after = std::partition_point(revisions.begin(), revisions.end(),
                                                [&](uint64_t r) { return r > signed_revision; });
        std::fill_n(later_section_.begin(), after - revisions.begin(), uint8_t{1});
    } else {
        for (size_t s = 0; s < revisions.size(); ++s) later_section_[s] = revisions[s] > signed_revision;
    }
    return true;
}

uint64_t signature_checks::final_eof(uint64_t length) {
    uint8_t window[64];
    uint32_t n = at_most(length, uint32_t{sizeof window});
    if (stream_seek(doc_->source.input(), length - n) < 0 ||
        stream_read_n(doc_->source.input(), window, n) < 0)
        refuse(k_unreadable, "the end of the document cannot be read");
    uint32_t at = n;
    while (at > 0 && (window[at - 1] == 0 || window[at - 1] == '\t' || window[at - 1] == '\n' ||
                      window[at - 1] == '\r' || window[at - 1] == ' '))
        --at;
    if (at < 5 || std::memcmp(window + at - 5, "%%EOF", 5) != 0)
        refuse(k_changed, "bytes were added behind the document's last %%%%EOF");
    return length - n + at;
}

section_tail signature_checks::tail_of(uint32_t section) {
    section_tail t;
    uint64_t at = doc_->source.sections()[section].tail;
    uint64_t length = 0;
    if (at == 0 || stream_length(doc_->source.input(), &length) < 0 || at >= length) return t;
    uint8_t w[k_tail_window];
    uint32_t n = at_most(length - at, k_tail_window);
    if (stream_seek(doc_->source.input(), at) < 0 || stream_read_n(doc_->source.input(), w, n) < 0) return t;
    // White space and comments, as between any two tokens: some writers
    // put a comment line of their own in front of "startxref". A "%%EOF"
    // there is no comment but the end of a revision, and ends the search.
    uint32_t p = 0;
    for (;;) {
        while (p < n && is_white(w[p])) ++p;
        if (p == n || w[p] != '%' || (n - p >= 5 && std::memcmp(w + p, "%%EOF", 5) == 0)) break;
        while (p < n && !is_eol(w[p])) ++p;
    }
    startxref_tail tokens;
    if (!read_startxref_tail(w, n, p, &tokens)) return t;
    p = static_cast<uint32_t>(tokens.eof_end);
    const uint64_t value = tokens.offset;
    t.found = true;
    // From the start of the input, as the sections' offsets are kept.
    t.startxref = value > UINT64_MAX - doc_->source.frame() ? UINT64_MAX : value + doc_->source.frame();
    t.eof_end = at + p;
    t.cr = p < n && w[p] == '\r';
    t.lf = p + (t.cr ? 1 : 0) < n && w[p + (t.cr ? 1 : 0)] == '\n';
    return t;
}

}  // namespace quenz::pdf::integrity
