#include "detached_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

namespace quenz::jsonrpc {

namespace {

constexpr std::size_t kIndexDigits = 10;
// Copies from this size on have their destination made present first.
constexpr std::size_t kPrefaultFrom = std::size_t(1) << 16;

// A random mark of 128 bits in hexadecimal.
std::string random_mark() {
    std::random_device device;
    std::string mark;
    char digits[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned int>(device()));
        mark += digits;
    }
    return mark;
}

// The characters a detached text may hold: those of base64, which JSON
// writes as they are.
struct as_is_table {
    bool allowed[256] = {};
    constexpr as_is_table() {
        for (char c = 'A'; c <= 'Z'; ++c) allowed[static_cast<unsigned char>(c)] = true;
        for (char c = 'a'; c <= 'z'; ++c) allowed[static_cast<unsigned char>(c)] = true;
        for (char c = '0'; c <= '9'; ++c) allowed[static_cast<unsigned char>(c)] = true;
        allowed[static_cast<unsigned char>('+')] = true;
        allowed[static_cast<unsigned char>('/')] = true;
    }
};
constexpr as_is_table kAsIs;

bool written_as_is(const std::string& text) noexcept {
    bool all = true;
    for (unsigned char c : text) all &= kAsIs.allowed[c];
    return all;
}

std::size_t page_size() noexcept {
    static const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// The whole pages of [at, at + size), written to next, are made present in
// one call rather than faulted in one by one, which costs much of a copy on
// virtual machines. Only the range about to be written, so that the memory
// of a response fills as its texts are released. A hint: where the kernel
// cannot, the copy faults the pages in as usual.
void prefault(char* at, std::size_t size) noexcept {
    if (size < kPrefaultFrom) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first = (start + page_size() - 1) / page_size() * page_size();
    const std::uintptr_t end = (start + size) / page_size() * page_size();
#ifdef MADV_POPULATE_WRITE
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)first;
    (void)end;
#endif
}

}  // namespace

detached_texts::detached_texts(std::size_t limit)
    : mark_("quenz-detached-" + random_mark() + "-"), limit_(limit) {}

detached_texts::~detached_texts() {
    for (mapped_text& text : texts_) release(text);
}

void detached_texts::release(mapped_text& text) noexcept {
    if (text.base != nullptr) ::munmap(text.base, text.mapped);
    text.base = nullptr;
    text.mapped = 0;
}

std::string detached_texts::add(const std::string& text) {
    if (text.size() > limit_ || bytes_ > limit_ - text.size())
        throw response_too_long("the response would be longer than " + std::to_string(limit_) + " bytes");
    if (!written_as_is(text)) throw std::invalid_argument("a detached text holds a character JSON escapes");

    mapped_text mapped;
    mapped.size = text.size();
    if (!text.empty()) {
        mapped.mapped = (text.size() + page_size() - 1) / page_size() * page_size();
        // Populated at once: one call instead of a fault per page, which
        // costs much of the copy on virtual machines.
        void* base = ::mmap(nullptr, mapped.mapped, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        mapped.base = base;
        std::memcpy(base, text.data(), text.size());
    }
    try {
        texts_.push_back(mapped);
    } catch (...) {
        release(mapped);
        throw;
    }
    bytes_ += text.size();

    char index[kIndexDigits + 1];
    std::snprintf(index, sizeof index, "%0*zu", static_cast<int>(kIndexDigits), texts_.size() - 1);
    return mark_ + index;
}

written_response::written_response(std::string text, std::shared_ptr<detached_texts> texts)
    : text_(std::move(text)), texts_(std::move(texts)) {
    size_ = text_.size();
    if (!texts_ || texts_->count() == 0) return;
    const std::string& mark = texts_->mark_;
    placeholder_ = mark.size() + kIndexDigits;
    std::vector<bool> seen(texts_->count(), false);
    for (std::size_t at = text_.find(mark); at != std::string::npos;
         at = text_.find(mark, at + placeholder_)) {
        std::size_t index = 0;
        for (std::size_t i = 0; i < kIndexDigits; ++i) {
            const char c = at + mark.size() + i < text_.size() ? text_[at + mark.size() + i] : '\0';
            if (c < '0' || c > '9') throw std::logic_error("a broken placeholder in the response");
            index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        if (index >= seen.size() || seen[index])
            throw std::logic_error("an unknown placeholder in the response");
        seen[index] = true;
        pieces_.push_back({at, index});
    }
    if (pieces_.size() != texts_->count())
        throw std::logic_error("a detached text missing from the response");
    size_ = size_ - pieces_.size() * placeholder_ + texts_->bytes();
}

void written_response::copy_to(char* out) {
    std::size_t from = 0;
    for (const piece& p : pieces_) {
        std::memcpy(out, text_.data() + from, p.at - from);
        out += p.at - from;
        detached_texts::mapped_text& text = texts_->texts_.at(p.text);
        if (text.size > 0 && text.base == nullptr) throw std::logic_error("a detached text copied twice");
        if (text.size > 0) {
            prefault(out, text.size);
            std::memcpy(out, text.base, text.size);
        }
        out += text.size;
        detached_texts::release(text);
        from = p.at + placeholder_;
    }
    std::memcpy(out, text_.data() + from, text_.size() - from);
}

std::string written_response::str() {
    std::string whole(size_, '\0');
    copy_to(whole.data());
    return whole;
}

}  // namespace quenz::jsonrpc
