#include "pixel_pool.h"

#include <utility>

namespace quenz_app_docrender {

std::unique_ptr<page_pixels> pixel_pool::take(std::uint64_t size, std::string* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
            if ((*kept)->size() != size) continue;
            std::unique_ptr<page_pixels> pixels = std::move(*kept);
            kept_.erase(kept);
            return pixels;
        }
    }
    return page_pixels::make(size, error);
}

void pixel_pool::give_back(std::unique_ptr<page_pixels> pixels) {
    if (!pixels || pixels->fd() < 0 || pixels->size() > kMaxKeptBytes) return;
    std::unique_ptr<page_pixels> released;
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t bytes = pixels->size();
    for (const auto& kept : kept_) bytes += kept->size();
    // The newest is kept: the next drawing is likeliest of its size. The
    // oldest makes room for it (and is released outside the lock).
    if (kept_.size() >= kMaxKept || bytes > kMaxKeptBytes) {
        released = std::move(kept_.front());
        kept_.erase(kept_.begin());
        bytes -= released->size();
        if (bytes > kMaxKeptBytes) return;
    }
    kept_.push_back(std::move(pixels));
}

}  // namespace quenz_app_docrender
