// The memory a page is drawn into: a memory file, sealed at its size, that
// the worker maps to draw into and this process maps to read. The pixels
// are never copied from the worker to the renderer; a worker cannot
// shrink the file under the renderer's mapping. A file kept open may be
// drawn into again (pixel_pool.h); the process keeps a bounded number of
// them, so that images held by the thousand do not use up its
// descriptors.
#ifndef QUENZ_APP_DOCRENDER_PAGE_PIXELS_H
#define QUENZ_APP_DOCRENDER_PAGE_PIXELS_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../client/descriptor.h"

namespace quenz_app_docrender {

class page_pixels {
public:
    // A memory file of `size` bytes (at least 1) and its mapping; null,
    // with `error` saying why, when either cannot be made.
    static std::unique_ptr<page_pixels> make(std::uint64_t size, std::string* error);
    ~page_pixels();
    page_pixels(const page_pixels&) = delete;
    page_pixels& operator=(const page_pixels&) = delete;

    // The file, for the worker; -1 once let go of.
    int fd() const { return file_.get(); }
    // Keeps the file open after the drawing, for a later one, when the
    // process keeps few enough such files; else closes this process's
    // descriptor of it (the mapping stays). True when kept.
    bool keep_file();
    // Closes this process's descriptor of the file (the mapping stays).
    void let_go_of_file();

    const unsigned char* data() const { return rows_; }
    std::uint64_t size() const { return size_; }
    // The process that made the file: a forked child has a copy of its
    // parent's pixels, mapped over the same file.
    std::uint64_t process() const { return process_; }

private:
    page_pixels(descriptor file, const unsigned char* rows, std::uint64_t size);

    descriptor file_;
    const std::uint64_t process_;
    bool kept_ = false;
    const unsigned char* rows_;
    std::uint64_t size_;
};

}  // namespace quenz_app_docrender

#endif
