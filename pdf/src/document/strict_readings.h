// What the integrity check's strict reading found of the revisions that
// follow a signed one, by where each revision's bytes begin. Every
// signature's check reads the revisions after it, and the signatures of one
// document share most of them: each revision is read once for all.
#pragma once

#include <cstdint>
#include <map>

#include "core/allocator.h"

namespace quenz::pdf {

struct strict_reading {
    uint64_t end = 0;      // just behind the revision's "%%EOF"
    uint64_t section = 0;  // where its cross-reference section begins
    pdf_string fault;      // why it cannot be read alike by every reader; empty when it can
    // It and every revision after it were read alike by every reader, each
    // in its place on the file's chain of sections: a check that reaches
    // it has nothing left to read.
    bool rest_sound = false;
};

class strict_readings {
public:
    // The reading of the revision beginning at `start`, made while the
    // document's sections had layout `layout`, or nullptr.
    const strict_reading* find(uint64_t start, uint64_t layout) const {
        if (layout != layout_) return nullptr;
        auto it = readings_.find(start);
        return it == readings_.end() ? nullptr : &it->second;
    }

    const strict_reading& keep(uint64_t start, uint64_t layout, strict_reading&& reading) {
        if (layout != layout_) {
            readings_.clear();
            layout_ = layout;
        }
        return readings_[start] = std::move(reading);
    }

    // Marks the reading of the revision beginning at `start` rest_sound.
    void mark_rest_sound(uint64_t start) noexcept {
        auto it = readings_.find(start);
        if (it != readings_.end()) it->second.rest_sound = true;
    }

    void clear() noexcept { readings_.clear(); }

private:
    uint64_t layout_ = 0;
    std::map<uint64_t, strict_reading, std::less<>, hook_allocator<std::pair<const uint64_t, strict_reading>>>
        readings_;
};

}  // namespace quenz::pdf
