// What the incremental update of a document has so far: the output it is
// saved to, the objects queued for it in runs of consecutive numbers (those
// of earlier saves kept before the unsaved ones), where the parsed bytes and
// the output written so far end, and the fixed texts the writer puts in
// place of an array's written form.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "io/streams.h"
#include "object/object.h"

namespace quenz::pdf {

// The writer emits an entry's text in place of that array's written form.
struct fixed_text {
    object* array;  // counted
    char* text;
    uint32_t length;
};

// A run of queued update objects with consecutive numbers.
struct update_subtable {
    uint64_t first;
    pdf_vector<object*> objects;  // counted
};

class update_state {
public:
    update_state() = default;
    update_state(const update_state&) = delete;
    update_state& operator=(const update_state&) = delete;
    ~update_state() { clear(true); }

    // The output updates are saved to (counted), or nullptr.
    output_stream* output() const noexcept { return output_; }
    // Keeps a new reference to the stream, releasing the one before.
    void set_output(output_stream* stream) noexcept;

    // Queues the indirect object or reference numbered number, replacing
    // an unsaved one of that number.
    void queue(object* o, uint64_t number);
    // Every run queued, the saved ones first.
    const pdf_vector<update_subtable>& runs() const noexcept { return runs_; }
    // The first run not saved yet.
    size_t first_unsaved() const noexcept { return first_unsaved_; }
    // Whether queued objects wait for a save.
    bool pending() const noexcept { return has_table_ && first_unsaved_ < runs_.size(); }

    // The length of the parsed bytes.
    uint64_t document_length() const noexcept { return document_length_; }
    // Where the output written so far ends (the parsed length before the
    // first save).
    uint64_t written_end() const noexcept { return written_end_; }
    // Whether an update was saved to the output.
    bool saved() const noexcept { return saved_; }
    // The document parsed was length bytes long.
    void parsed(uint64_t length) noexcept { document_length_ = written_end_ = length; }
    // Every queued run is saved, and the output ends at written_end.
    void mark_saved(uint64_t written_end);

    // The fixed text of this array, or nullptr.
    const fixed_text* fixed_text_of(const object* array) const noexcept;
    // Keeps a new reference to the array and takes over text (library
    // memory), which is freed here when that fails.
    void add_fixed_text(object* array, char* text, uint32_t length);

    // Releases the queued objects and fixed texts (and the output when
    // free_output); as new from then on, apart from a kept output.
    void clear(bool free_output) noexcept;

private:
    output_stream* output_ = nullptr;
    pdf_vector<update_subtable> runs_;
    bool has_table_ = false;
    uint32_t first_unsaved_ = 0;
    uint64_t document_length_ = 0;
    uint64_t written_end_ = 0;
    bool saved_ = false;
    pdf_vector<fixed_text> fixed_texts_;
};

}  // namespace quenz::pdf
