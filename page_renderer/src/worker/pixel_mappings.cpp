#include "pixel_mappings.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace quenz_app_docrender {

pixel_mappings::~pixel_mappings() {
    for (const mapping& m : kept_) unmap(m);
    unmap(passing_);
}

void pixel_mappings::unmap(const mapping& m) {
    if (m.rows != nullptr) munmap(m.rows, m.size);
}

void* pixel_mappings::map(int fd, std::uint64_t size) {
    struct stat file {};
    // The renderer sealed the file's size: it is what it says, or the
    // request is refused.
    if (fd < 0 || size == 0 || fstat(fd, &file) != 0 || static_cast<std::uint64_t>(file.st_size) < size)
        return nullptr;
    // A kept mapping holds its file open, so no other file can have its
    // inode meanwhile.
    for (auto m = kept_.begin(); m != kept_.end(); ++m) {
        if (m->device != file.st_dev || m->inode != file.st_ino || m->size != size) continue;
        const mapping found = *m;
        kept_.erase(m);
        kept_.push_back(found);
        return found.rows;
    }
    // Populated at once: a file drawn into before has its pages, and one
    // call maps them all instead of a fault for each.
    void* rows = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (rows == MAP_FAILED) return nullptr;
    const mapping made{file.st_dev, file.st_ino, size, rows};
    if (size <= kMaxKeptBytes) {
        kept_.push_back(made);
    } else {
        unmap(passing_);
        passing_ = made;
    }
    return rows;
}

void pixel_mappings::trim() {
    unmap(passing_);
    passing_ = mapping{};
    while (kept_.size() > kMaxKept || kept_bytes() > kMaxKeptBytes) {
        unmap(kept_.front());
        kept_.erase(kept_.begin());
    }
}

std::uint64_t pixel_mappings::kept_bytes() const {
    std::uint64_t bytes = 0;
    for (const mapping& m : kept_) bytes += m.size;
    return bytes;
}

}  // namespace quenz_app_docrender
