// The memory files a document's drawings are made in, kept for the next
// drawing of the same size once their image is freed. A fresh file's
// pages are new memory that the worker and this process each fault in
// page by page, and a new mapping in both; a file drawn into before has
// its pages, and the worker keeps its mapping of it (pixel_mappings.h).
// A few files are kept, within a byte budget, and only for drawings of the
// same document: a file one worker has held is never given to another
// document's worker.
#ifndef QUENZ_APP_DOCRENDER_PIXEL_POOL_H
#define QUENZ_APP_DOCRENDER_PIXEL_POOL_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../protocol/worker_protocol.h"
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
    std::mutex mutex_;
    std::vector<std::unique_ptr<page_pixels>> kept_;
};

}  // namespace quenz_app_docrender

#endif
