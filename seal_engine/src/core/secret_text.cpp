/*
 * Keeps a secret in one heap buffer that is overwritten before it is freed. Destruction and both
 * assign forms go through clear, so the wipe has a single place.
 */
#include "secret_text.h"

#include <string.h>

#include <atomic>
#include <cstring>

#include "secret_text_probe.h"

namespace quenz::app::seal {

namespace {

// Set only by white-box tests.
std::atomic<secret_release_probe> g_release_probe{nullptr};

}  // namespace

void set_secret_release_probe(secret_release_probe probe) noexcept {
    g_release_probe.store(probe);
}

void wipe_memory(void* data, std::size_t length) noexcept {
    if (data != nullptr && length != 0) explicit_bzero(data, length);
}

secret_text::~secret_text() {
    clear();
}

void secret_text::clear() noexcept {
    if (data_ != nullptr) {
        // Wiped with its zero byte, then shown to the probe, then freed; the probe must see the
        // buffer after the wipe.
        wipe_memory(data_, length_ + 1);
        if (secret_release_probe probe = g_release_probe.load()) probe(data_, length_ + 1);
        delete[] data_;
    }
    data_ = nullptr;
    length_ = 0;
}

void secret_text::assign(const char* text) {
    assign(text, text != nullptr ? std::strlen(text) : 0);
}

void secret_text::assign(const char* text, std::size_t length) {
    // Clearing first leaves the object empty if new throws; `text` must not point into this
    // object's own buffer.
    clear();
    if (text == nullptr || length == 0) return;
    data_ = new char[length + 1];
    std::memcpy(data_, text, length);
    data_[length] = '\0';
    length_ = length;
}

}  // namespace quenz::app::seal
