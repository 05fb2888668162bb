/*
 * Keeps the big texts of a response in mappings of their own and joins them with the tree's text
 * when the response is written. Each text passes through reserve(), which checks the limit and
 * maps memory, is filled under a guard, and gets its placeholder from commit(). The
 * written_response constructor then finds the placeholders and works out the final size, and
 * copy_to() fills the caller's buffer while unmapping the texts. So every text must be added
 * before the written_response is built, and copying uses the store up.
 */
#include "detached_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "qv/base/codec.h"
#include "qv/base/large_memory.h"
#include "qv/base/random_mark.h"

namespace quenz::jsonrpc {

namespace {

// Fixed, so that all placeholders of a store have the same length and the scan can step over one
// without looking for its end.
constexpr std::size_t kIndexDigits = 10;
// A detached text goes into the host's buffer in blocks of this size, each
// block's memory released once copied.
constexpr std::size_t kCopyBlock = std::size_t(8) << 20;
// The bytes encoded into the host's buffer at a time: a multiple of three,
// so that the blocks' texts follow each other without padding.
constexpr std::size_t kEncodeBlock = std::size_t(6) << 20;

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
    // No early exit: every character is looked up, and one refused character leaves the result
    // false.
    for (unsigned char c : text) all &= kAsIs.allowed[c];
    return all;
}

}  // namespace

detached_texts::detached_texts(std::size_t limit)
    : mark_("quenz-detached-" + qv::base::random_mark() + "-"), limit_(limit) {}

detached_texts::~detached_texts() {
    for (mapped_text& text : texts_) release(text);
}

// Clearing the base makes a second call harmless; the guard and the destructor both rely on that.
void detached_texts::release(mapped_text& text) noexcept {
    if (text.base != nullptr) ::munmap(text.base, text.mapped);
    text.base = nullptr;
    text.mapped = 0;
}

void detached_texts::release_front(mapped_text& text, std::size_t end, std::size_t& released) noexcept {
    // Only whole pages can go back, so the end is rounded down: with 4096-byte pages, end 10000
    // gives 8192, and if 4096 were released before, the second page is unmapped now. The rest
    // waits for a later call or the final unmapping in copy_to().
    const std::size_t whole = end / qv::base::page_size() * qv::base::page_size();
    if (text.base == nullptr || whole <= released) return;
    ::munmap(static_cast<char*>(text.base) + released, whole - released);
    released = whole;
}

detached_texts::mapped_text detached_texts::reserve(std::size_t size, std::size_t room) {
    // Compared by subtraction so that the sum cannot wrap: with a limit of 100 and 70 held, a text
    // of 40 fails because 70 is more than 60. The first test keeps the subtraction from going
    // below zero.
    if (size > limit_ || bytes_ > limit_ - size)
        throw response_too_long("the response would be longer than " + std::to_string(limit_) + " bytes");
    mapped_text mapped;
    mapped.size = size;
    // An empty text gets no mapping; its null base with size 0 is valid everywhere below.
    if (room == 0) return mapped;
    mapped.base = qv::base::map_large(room, mapped.mapped);
    return mapped;
}

std::string detached_texts::commit(mapped_text& mapped) {
    texts_.push_back(mapped);  // on failure the caller's guard unmaps it
    // The store owns the mapping from here on; emptying the caller's copy keeps its guard from
    // unmapping it.
    mapped = mapped_text();
    bytes_ += texts_.back().size;
    char index[kIndexDigits + 1];
    // The index is its position in the store, padded with zeros: the fourth text ends in
    // 0000000003.
    std::snprintf(index, sizeof index, "%0*zu", static_cast<int>(kIndexDigits), texts_.size() - 1);
    return mark_ + index;
}

std::string detached_texts::add(const std::string& text) {
    if (!written_as_is(text)) throw std::invalid_argument("a detached text holds a character JSON escapes");
    mapped_text mapped = reserve(text.size(), text.size());
    reserved_guard guard{mapped};
    if (!text.empty()) std::memcpy(mapped.base, text.data(), text.size());
    return commit(mapped);
}

std::string detached_texts::add_base64(const void* bytes, std::size_t size) {
    // The limit is checked against the encoded length, while the mapping holds only the raw bytes:
    // 4 bytes count as 6 characters.
    mapped_text mapped = reserve(qv::base::codec::base64::encoded_size(size, true), size);
    reserved_guard guard{mapped};
    mapped.encode = true;
    mapped.bytes = size;
    if (size > 0) std::memcpy(mapped.base, bytes, size);
    return commit(mapped);
}

bool detached_texts::add_base64_of_file(const std::string& path, std::string& placeholder) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; the type is then checked on the
    // descriptor, so it is that of the file actually read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct fd_closer {
        int fd;
        ~fd_closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    const auto size = static_cast<std::size_t>(st.st_size);
    mapped_text mapped = reserve(qv::base::codec::base64::encoded_size(size, true), size);
    // Unmaps the reservation when a read below fails, so a false return leaves the store as it
    // was.
    reserved_guard guard{mapped};
    mapped.encode = true;
    mapped.bytes = size;
    // The bytes as the file holds them now, read once: what the response
    // carries is what was verified, whatever happens to the file later.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(mapped.base) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or the file shrank meanwhile
        got += static_cast<std::size_t>(n);
    }
    placeholder = commit(mapped);
    return true;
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
            // A placeholder cut off by the end of the text reads as a NUL here and is refused as
            // broken.
            const char c = at + mark.size() + i < text_.size() ? text_[at + mark.size() + i] : '\0';
            if (c < '0' || c > '9') throw std::logic_error("a broken placeholder in the response");
            index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        if (index >= seen.size() || seen[index])
            throw std::logic_error("an unknown placeholder in the response");
        seen[index] = true;
        pieces_.push_back({at, index});
    }
    // No index can occur twice, so equal counts mean that every text has its place.
    if (pieces_.size() != texts_->count())
        throw std::logic_error("a detached text missing from the response");
    // With 500 characters of tree text, two placeholders of 60 and texts of 1000 and 2000
    // characters, the size is 500 - 120 + 3000 = 3380.
    size_ = size_ - pieces_.size() * placeholder_ + texts_->bytes();
}

void written_response::copy_to(char* out) {
    // Filled a block at a time below, each made present as it comes.
    qv::base::advise_huge_pages(out, size_);
    std::size_t from = 0;
    for (const piece& p : pieces_) {
        // The tree's own text between the previous placeholder and this one.
        std::memcpy(out, text_.data() + from, p.at - from);
        out += p.at - from;
        detached_texts::mapped_text& text = texts_->texts_.at(p.text);
        if (text.size > 0 && text.base == nullptr) throw std::logic_error("a detached text copied twice");
        // A block at a time: the host's buffer fills as the text's memory
        // goes back, so the two are never both whole.
        std::size_t released = 0;
        if (text.encode) {
            char* at_out = out;
            for (std::size_t at = 0; at < text.bytes; at += kEncodeBlock) {
                const std::size_t n = std::min(kEncodeBlock, text.bytes - at);
                // A full block of 6 MiB gives 8 MiB of characters; only the last block may have a
                // length that is not a multiple of three.
                const std::size_t characters = qv::base::codec::base64::encoded_size(n, true);
                qv::base::prepare_for_writing(at_out, characters);
                qv::base::codec::base64::encode_to(static_cast<const char*>(text.base) + at, n, at_out, true);
                at_out += characters;
                detached_texts::release_front(text, at + n, released);
            }
        } else {
            for (std::size_t at = 0; at < text.size; at += kCopyBlock) {
                const std::size_t n = std::min(kCopyBlock, text.size - at);
                qv::base::prepare_for_writing(out + at, n);
                std::memcpy(out + at, static_cast<const char*>(text.base) + at, n);
                detached_texts::release_front(text, at + n, released);
            }
        }
        out += text.size;
        // The rest of the mapping (the last partial page) and the record.
        if (text.base != nullptr && released < text.mapped)
            ::munmap(static_cast<char*>(text.base) + released, text.mapped - released);
        // Keeps the store's destructor from unmapping this range again, and lets a second copy be
        // noticed.
        text.base = nullptr;
        text.mapped = 0;
        from = p.at + placeholder_;
    }
    // What follows the last placeholder, or the whole text when there is none.
    std::memcpy(out, text_.data() + from, text_.size() - from);
}

// Goes through copy_to(), so it too works once only when there are detached texts.
std::string written_response::str() {
    std::string whole(size_, '\0');
    copy_to(whole.data());
    return whole;
}

}  // namespace quenz::jsonrpc
