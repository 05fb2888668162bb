// The memory files the renderer hands the worker to draw into, kept
// mapped for the next drawing into the same file. The renderer draws a
// document's pages of one size into the same few files again and again
// (its pixel pool); mapping a file afresh for every drawing and taking the
// mapping down after it cost more than a small drawing itself (taking a
// mapping down makes the kernel flush every core the worker ran on).
// Only a few mappings are kept, within a byte budget; a larger one lasts
// for its call only.
#ifndef QUENZ_APP_DOCRENDER_PIXEL_MAPPINGS_H
#define QUENZ_APP_DOCRENDER_PIXEL_MAPPINGS_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../protocol/worker_protocol.h"

namespace quenz_app_docrender {

class pixel_mappings {
public:
    pixel_mappings() = default;
    ~pixel_mappings();
    pixel_mappings(const pixel_mappings&) = delete;
    pixel_mappings& operator=(const pixel_mappings&) = delete;

    // The first `size` bytes of the file `fd`, mapped to be written: the
    // kept mapping of that file at that size, else a new one. Null when the
    // file is smaller than `size` or cannot be mapped.
    void* map(int fd, std::uint64_t size);
    // After a call: takes down the mapping that is not kept, and the oldest
    // kept ones beyond the bounds.
    void trim();
    // The bytes of address space the kept mappings hold.
    std::uint64_t kept_bytes() const;

    static constexpr std::size_t kMaxKept = worker_protocol::kKeptDrawings;
    static constexpr std::uint64_t kMaxKeptBytes = worker_protocol::kKeptDrawingBytes;

private:
    struct mapping {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        void* rows = nullptr;
    };
    static void unmap(const mapping& m);

    std::vector<mapping> kept_;  // oldest first
    mapping passing_;            // too large to keep: this call's only
};

}  // namespace quenz_app_docrender

#endif
