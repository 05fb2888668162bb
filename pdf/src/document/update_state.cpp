/*
 * Holds what an incremental save needs: the output, the queued objects and the fixed texts, each
 * with a counted reference. Unsaved runs are kept sorted by number, so queue can extend, replace
 * or join them in one scan. mark_saved moves the boundary behind them, and later objects form new
 * runs.
 */
#include "document/update_state.h"

#include "core/narrow.h"
#include "io/output_stream.h"

namespace quenz::pdf {

void update_state::set_output(output_stream* stream) noexcept {
    output_stream_dup(stream);
    free_output_stream(output_);
    output_ = stream;
}

void update_state::queue(object* o, uint64_t n) {
    auto& t = runs_;
    if (!has_table_) {
        t.reserve(8);
        has_table_ = true;
    }
    // Saved runs are skipped: an object changed again after a save gets a new entry, and the one
    // already written stays.
    for (size_t i = first_unsaved_; i < t.size(); ++i) {
        update_subtable& run = t[i];
        uint64_t f = run.first, c = run.objects.size();
        if (n + 1 == f) {
            run.objects.insert(run.objects.begin(), dup(o));
            run.first = n;
            if (i > first_unsaved_ && t[i - 1].first + t[i - 1].objects.size() == n) {
                update_subtable& before = t[i - 1];
                before.objects.insert(before.objects.end(), run.objects.begin(), run.objects.end());
                t.erase(t.begin() + static_cast<ptrdiff_t>(i));
            }
            return;
        }
        // The runs are sorted, so n lies in the gap before this one.
        if (n < f) {
            update_subtable fresh;
            fresh.first = n;
            fresh.objects.reserve(32);
            fresh.objects.push_back(dup(o));
            t.insert(t.begin() + static_cast<ptrdiff_t>(i), std::move(fresh));
            return;
        }
        if (n < f + c) {
            object*& slot = run.objects[static_cast<size_t>(n - f)];
            // The new object is counted first, as it may be the very one being replaced.
            object* old = slot;
            slot = dup(o);
            release(old);
            return;
        }
        if (n == f + c) {
            run.objects.push_back(dup(o));
            // With runs 5-6 and 8, queuing 7 makes 5-7, which then takes in 8 to become 5-8. The
            // pointers move with their references, so nothing is counted or released.
            if (i + 1 < t.size() && t[i + 1].first == n + 1) {
                update_subtable& after = t[i + 1];
                run.objects.insert(run.objects.end(), after.objects.begin(), after.objects.end());
                t.erase(t.begin() + static_cast<ptrdiff_t>(i) + 1);
            }
            return;
        }
    }
    update_subtable fresh;
    fresh.first = n;
    fresh.objects.reserve(32);
    fresh.objects.push_back(dup(o));
    t.push_back(std::move(fresh));
}

void update_state::mark_saved(uint64_t written_end) {
    // After saving three runs this is 3, and pending() is false until a fourth is queued.
    first_unsaved_ = narrow<uint32_t>(runs_.size());
    saved_ = true;
    written_end_ = written_end;
}

const fixed_text* update_state::fixed_text_of(const object* array) const noexcept {
    // Arrays match by identity, not content; the first entry added wins.
    for (const fixed_text& entry : fixed_texts_) {
        if (entry.array == array) return &entry;
    }
    return nullptr;
}

void update_state::add_fixed_text(object* array, char* text, uint32_t length) {
    try {
        fixed_texts_.push_back({array, text, length});
    } catch (...) {
        lib_free(text);
        throw;
    }
    // Counted only once the entry is stored, so a failed call leaves the array's count as it was.
    dup(array);
}

void update_state::clear(bool free_output) noexcept {
    if (free_output) {
        free_output_stream(output_);
        output_ = nullptr;
    }
    for (update_subtable& t : runs_)
        for (object* o : t.objects) release(o);
    runs_.clear();
    has_table_ = false;
    // Both lengths drop to zero, so parsed() has to set them again before a save can place its
    // output.
    document_length_ = 0;
    saved_ = false;
    first_unsaved_ = 0;
    written_end_ = 0;
    for (fixed_text& entry : fixed_texts_) {
        release(entry.array);
        lib_free(entry.text);
    }
    fixed_texts_.clear();
}

}  // namespace quenz::pdf
