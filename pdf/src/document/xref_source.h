// The bytes a document was parsed from and what its cross-reference
// sections say about them: the header's version, where startxref points,
// the sections and their subsections in the order read, the trailer they
// decide, the catalog and information dictionary it names, and the next
// free object number.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "io/streams.h"
#include "object/object.h"

namespace quenz::pdf {

enum xref_type : uint32_t { xref_free = 0, xref_in_use = 1, xref_compressed = 2, xref_unknown = 0xFFFFFFFFu };

// One cross-reference entry: the offset of an object in use, the number of
// the object stream of a compressed one, the next free number of a free
// one; `second` is the generation, or the index inside the object stream.
struct xref_entry {
    uint64_t value;
    uint32_t second;
    uint32_t type;
};

struct xref_subsection {
    uint64_t first;
    pdf_vector<xref_entry> entries;
    uint32_t section = 0;  // index into the source's sections
};

// One cross-reference section (a classic table with its trailer, or a
// cross-reference stream) as parsing met it. A revision is opened by the
// section that startxref or a Prev entry points to; the stream an XRefStm
// entry points to belongs to the revision of its classic table.
struct xref_section {
    uint64_t offset;  // of "xref", or of the stream object
    uint64_t tail;    // just behind its trailer dictionary, or behind the stream object
    uint32_t head;    // the section that opens its revision (itself for an opening one)
    object* trailer;  // counted: the trailer dictionary, or the stream's dictionary
};

constexpr uint32_t xref_kind_classic = 1;
constexpr uint32_t xref_kind_stream = 2;

class xref_source {
public:
    xref_source() = default;
    xref_source(const xref_source&) = delete;
    xref_source& operator=(const xref_source&) = delete;

    // "1.7" as the header says; empty before a parse.
    const char* version() const noexcept { return version_; }
    void set_version(char major, char minor) noexcept;

    // The offset startxref points to: the parsed one, then the last saved
    // update's. Like every offset kept here, it counts from the start of
    // the input, whatever frame the file's own offsets are written in.
    uint64_t startxref() const noexcept { return startxref_; }
    void set_startxref(uint64_t offset) noexcept { startxref_ = offset; }

    // Where the file's own offsets count from: 0, or the position of the
    // "%PDF-" header when bytes come before it and the cross-reference
    // data counts from there. Offsets read from the file are moved by it
    // when they are stored; an update writes its offsets back in it.
    uint64_t frame() const noexcept { return frame_; }
    void set_frame(uint64_t base) noexcept { frame_ = base; }

    // The stream objects are read from (counted), or nullptr.
    input_stream* input() const noexcept { return input_; }
    void set_input(input_stream* stream) noexcept;

    // A new reference to the stream verification handlers are handed
    // (document/input_view.h), made at the first call; nullptr without an
    // input or memory.
    input_stream* input_view() noexcept;

    // In the order read: the newest section first.
    const pdf_vector<xref_section>& sections() const noexcept { return sections_; }
    const pdf_vector<xref_subsection>& subsections() const noexcept { return subsections_; }
    // A new section at offset that opens its revision, or that belongs to
    // the revision section head opens; its index.
    uint32_t open_section(uint64_t offset);
    uint32_t open_section(uint64_t offset, uint32_t head);
    // The section ends at tail with that trailer (a new reference is kept).
    void end_section(uint32_t section, uint64_t tail, object* trailer) noexcept;
    void add_subsection(xref_subsection&& subsection);
    // Grows whenever the subsections change: what an index over them was
    // built from is stale once this differs.
    uint64_t layout() const noexcept { return layout_; }

    // The classic tables and cross-reference streams met (xref_kind_*).
    uint32_t xref_kinds() const noexcept { return xref_kinds_; }
    void add_xref_kind(uint32_t kind) noexcept { xref_kinds_ |= kind; }

    // The trailer (the update's once one is saved). Its graph is freed with
    // the document's whatever the counts.
    object* trailer() const noexcept { return trailer_; }
    // Keeps a new reference to the trailer, releasing the one before.
    void replace_trailer(object* trailer) noexcept;

    // The catalog and the information dictionary, each counted; adopt_*
    // takes over the caller's reference.
    object* catalog() const noexcept { return catalog_; }
    void adopt_catalog(object* catalog) noexcept;
    object* info() const noexcept { return info_; }
    void adopt_info(object* info) noexcept;

    // The number the next new object receives.
    uint64_t next_free_number() const noexcept { return next_free_number_; }
    void set_next_free_number(uint64_t number) noexcept { next_free_number_ = number; }
    // The next free number, now taken.
    uint64_t take_free_number() noexcept { return next_free_number_++; }

    // Releases what the source counts and hands the owned trailer to the
    // caller, who frees the graph it reaches; the source is then as new.
    object* clear() noexcept;

    ~xref_source();

private:
    char version_[4] = {};
    uint64_t startxref_ = 0;
    uint64_t frame_ = 0;
    input_stream* input_ = nullptr;
    input_stream* input_view_ = nullptr;  // counted
    pdf_vector<xref_subsection> subsections_;
    pdf_vector<xref_section> sections_;
    uint64_t layout_ = 0;
    uint32_t xref_kinds_ = 0;
    object* trailer_ = nullptr;
    object* catalog_ = nullptr;
    object* info_ = nullptr;
    uint64_t next_free_number_ = 1;
};

}  // namespace quenz::pdf
