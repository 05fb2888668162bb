#include "pixel_pool.h"

#include <utility>

namespace quenz_app_docrender {

std::unique_ptr<pixel_pool::kept_files> pixel_pool::kept_files::for_child(kept_files& inherited) {
    // Where a thread of the parent was changing them at the fork, they
    // stay as they are.
    if (inherited.mutex.try_lock()) {
        inherited.files.clear();
        inherited.mutex.unlock();
    }
    return std::make_unique<kept_files>();
}

std::unique_ptr<page_pixels> pixel_pool::take(std::uint64_t size, std::string* error) {
    {
        kept_files& kept = kept_.get();
        std::lock_guard<std::mutex> lock(kept.mutex);
        for (auto file = kept.files.begin(); file != kept.files.end();) {
            // A file whose number the host closed (another file may have
            // taken it) is let go of without a close.
            if (!(*file)->file_is_ours()) {
                file = kept.files.erase(file);
                continue;
            }
            if ((*file)->size() != size) {
                ++file;
                continue;
            }
            std::unique_ptr<page_pixels> pixels = std::move(*file);
            kept.files.erase(file);
            pixels->hand_out();
            return pixels;
        }
    }
    return page_pixels::make(size, error);
}

void pixel_pool::give_back(std::unique_ptr<page_pixels> pixels) {
    if (!pixels || pixels->fd() < 0 || pixels->size() > kMaxKeptBytes) return;
    kept_files& kept = kept_.get();
    // An image of the parent's that a forked child frees: its file is the
    // parent's image still. An image the parent frees that was held at a
    // fork: its file is the child's copy of the image still.
    if (pixels->process() != kept.process() || pixels->held_across_a_fork()) return;
    std::unique_ptr<page_pixels> released;
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::uint64_t bytes = pixels->size();
    for (const auto& file : kept.files) bytes += file->size();
    // The newest is kept: the next drawing is likeliest of its size. The
    // oldest makes room for it (and is released outside the lock).
    if (kept.files.size() >= kMaxKept || bytes > kMaxKeptBytes) {
        released = std::move(kept.files.front());
        kept.files.erase(kept.files.begin());
        bytes -= released->size();
        if (bytes > kMaxKeptBytes) return;
    }
    kept.files.push_back(std::move(pixels));
}

}  // namespace quenz_app_docrender
