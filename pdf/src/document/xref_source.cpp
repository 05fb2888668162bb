/*
 * Keeps the state of a document's cross-reference data and swaps its counted members. A section is
 * opened first, addressed by the index handed back, and ended later with its tail and trailer,
 * while subsections are added beside it. The destructor goes through clear, which empties the
 * source and gives up the trailer for the caller to free.
 */
#include "document/xref_source.h"

#include "document/input_view.h"

namespace quenz::pdf {

void xref_source::set_version(char major, char minor) noexcept {
    version_[0] = major;
    version_[1] = '.';
    version_[2] = minor;
    version_[3] = 0;
}

void xref_source::set_input(input_stream* stream) noexcept {
    // The new stream is counted before the old one is let go, so setting the same stream again
    // cannot free it in between.
    stream_dup(stream);
    stream_release(input_);
    input_ = stream;
}

input_stream* xref_source::input_view() noexcept {
    if (!input_) return nullptr;
    if (!input_view_) input_view_ = new_input_view(input_);
    return input_view_ ? stream_dup(input_view_) : nullptr;
}

uint32_t xref_source::open_section(uint64_t offset) {
    // The present size is the index the new section will get, so it becomes its own head: with 2
    // sections stored, the new one is 2 with head 2.
    return open_section(offset, static_cast<uint32_t>(sections_.size()));
}

uint32_t xref_source::open_section(uint64_t offset, uint32_t head) {
    const auto section = static_cast<uint32_t>(sections_.size());
    sections_.push_back({offset, 0, head, nullptr});
    return section;
}

void xref_source::end_section(uint32_t section, uint64_t tail, object* trailer) noexcept {
    xref_section& s = sections_[section];
    s.tail = tail;
    release(s.trailer);
    s.trailer = dup(trailer);
}

void xref_source::add_subsection(xref_subsection&& subsection) {
    subsections_.push_back(std::move(subsection));
    ++layout_;
}

void xref_source::replace_trailer(object* trailer) noexcept {
    dup(trailer);
    release(trailer_);
    trailer_ = trailer;
}

void xref_source::adopt_catalog(object* catalog) noexcept {
    release(catalog_);
    catalog_ = catalog;
}

void xref_source::adopt_info(object* info) noexcept {
    release(info_);
    info_ = info;
}

object* xref_source::clear() noexcept {
    // The view reads nothing from now on.
    detach_input_view(input_view_);
    input_view_ = nullptr;
    stream_release(input_);
    input_ = nullptr;
    subsections_.clear();
    // Grows instead of returning to 0, so that an index built over the old subsections is seen to
    // be stale.
    ++layout_;
    // Before the graph goes: a section's trailer may be the document's.
    for (xref_section& section : sections_) release(section.trailer);
    sections_.clear();
    release(catalog_);
    catalog_ = nullptr;
    release(info_);
    info_ = nullptr;
    xref_kinds_ = 0;
    startxref_ = 0;
    frame_ = 0;
    next_free_number_ = 1;
    version_[0] = 0;
    object* trailer = trailer_;
    trailer_ = nullptr;
    return trailer;
}

xref_source::~xref_source() {
    release(clear());
}

}  // namespace quenz::pdf
