// A PIN or password held in memory that is wiped whenever the text is
// replaced or dropped. Never copied implicitly; no std::string ever holds
// it, so no stray copy is left behind in freed memory.
#ifndef QUENZ_APP_SEAL_SECRET_TEXT_H
#define QUENZ_APP_SEAL_SECRET_TEXT_H

#include <cstddef>

namespace quenz::app::seal {

class secret_text {
public:
    secret_text() noexcept = default;
    ~secret_text();
    secret_text(const secret_text&) = delete;
    secret_text& operator=(const secret_text&) = delete;

    // Replaces the text (the old one is wiped first). A NULL text clears it.
    // Throws std::bad_alloc, leaving the text empty.
    void assign(const char* text);
    void assign(const char* text, std::size_t length);
    // Wipes and clears.
    void clear() noexcept;

    bool empty() const noexcept { return length_ == 0; }
    std::size_t size() const noexcept { return length_; }
    // The text with its zero byte ("" when empty); valid until it changes.
    const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }

private:
    char* data_ = nullptr;
    std::size_t length_ = 0;
};

// Overwrites memory so that the compiler cannot drop the write.
void wipe_memory(void* data, std::size_t length) noexcept;

}  // namespace quenz::app::seal

#endif
