/*
 * Creates a memory file of fixed size, maps it read-only and limits how many such files stay open
 * for reuse. The descriptor and the mapping have separate lifetimes: the file can be let go while
 * the rows stay readable until destruction. kept_ records whether this object holds one of the
 * process-wide slots.
 */
#include "page_pixels.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "../process_identity.h"

namespace quenz_app_docrender {
namespace {

// Files kept open for another drawing, in the whole process.
constexpr int kMaxKeptFiles = 64;
std::atomic<int> g_kept_files{0};

}  // namespace

std::unique_ptr<page_pixels> page_pixels::make(std::uint64_t size, std::string* error) {
    descriptor file(memfd_create("quenz-docrender-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // The size is set before the seals, since F_SEAL_GROW would make ftruncate fail; F_SEAL_SEAL
    // then forbids changing the seals.
    if (file.get() < 0 || ftruncate(file.get(), static_cast<off_t>(size)) != 0 ||
        fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        *error = std::string("no memory file for the page's pixels: ") + std::strerror(errno);
        return nullptr;
    }
    void* rows = mmap(nullptr, size, PROT_READ, MAP_SHARED, file.get(), 0);
    if (rows == MAP_FAILED) {
        *error = std::string("the page's pixels cannot be mapped: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<page_pixels>(
        new page_pixels(std::move(file), static_cast<const unsigned char*>(rows), size));
}

page_pixels::page_pixels(descriptor file, const unsigned char* rows, std::uint64_t size)
    : file_(std::move(file)), process_(this_process()), rows_(rows), size_(size) {}

page_pixels::~page_pixels() {
    let_go_of_file();
    munmap(const_cast<unsigned char*>(rows_), size_);
}

bool page_pixels::keep_file() {
    if (kept_) return true;
    // The add itself claims the slot, so two threads cannot both take the last one: the 65th claim
    // reads 64, is undone below and closes the file.
    if (file_.get() >= 0 && g_kept_files.fetch_add(1) < kMaxKeptFiles) {
        kept_ = true;
        return true;
    }
    if (file_.get() >= 0) g_kept_files.fetch_sub(1);
    let_go_of_file();
    return false;
}

void page_pixels::let_go_of_file() {
    if (kept_) g_kept_files.fetch_sub(1);
    kept_ = false;
    file_.reset();
}

}  // namespace quenz_app_docrender
