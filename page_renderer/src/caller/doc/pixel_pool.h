// The memory files a document's drawings are made in, kept for the next
// drawing of the same size once their image is freed. A fresh file's
// pages are new memory that the worker and this process each fault in
// page by page, and a new mapping in both; a file drawn into before has
// its pages, and the worker keeps its mapping of it (pixel_mappings.h).
// A few files are kept, within a byte budget, and only for drawings of the
// same document in the same process: a file one worker has held is never
// given to another document's worker. A forked child's images are copies
// of its parent's over the same files: the child never draws into one of
// them (process_local.h), nor does the parent into the file of an image
// it held at a fork (fork_count.h).
#ifndef QUENZ_APP_DOCRENDER_PIXEL_POOL_H
#define QUENZ_APP_DOCRENDER_PIXEL_POOL_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../protocol/worker_protocol.h"
#include "../process_local.h"
#include "page_pixels.h"

namespace quenz_app_docrender {

class pixel_pool {
public:
    // A file of `size` bytes: a kept one, else a new one (null, with
    // `error` saying why, when none can be made).
    std::unique_ptr<page_pixels> take(std::uint64_t size, std::string* error);
    // Pixels whose image is freed: kept when they are worth keeping and
    // there is room, else released.
    void give_back(std::unique_ptr<page_pixels> pixels);

    static constexpr std::size_t kMaxKept = worker_protocol::kKeptDrawings;
    static constexpr std::uint64_t kMaxKeptBytes = worker_protocol::kKeptDrawingBytes;

private:
    struct kept_files : of_process {
        // A forked child's: none; the copies of its parent's are let go
        // of.
        static std::unique_ptr<kept_files> for_child(kept_files& inherited);

        std::mutex mutex;
        std::vector<std::unique_ptr<page_pixels>> files;
    };
    process_local<kept_files> kept_;
};

}  // namespace quenz_app_docrender

#endif
