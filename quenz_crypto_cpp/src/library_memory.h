// Owners of what the cryptographic library hands out: buffers released on
// every way out of a scope, throwing paths included, and handles given by
// a caller.
#ifndef QUENZ_CRYPTO_LIBRARY_MEMORY_H
#define QUENZ_CRYPTO_LIBRARY_MEMORY_H

#include <memory>
#include <string>

#include "quenz/crypto/basic_object.h"
#include "quenz_crypto.h"

namespace quenz::crypto {

// Give `out()` to the library as its output pointer.
template <class T>
class pki_buffer {
public:
    pki_buffer() = default;
    pki_buffer(const pki_buffer&) = delete;
    pki_buffer& operator=(const pki_buffer&) = delete;
    ~pki_buffer() { QuenzPKICryptoFreeMemory(p_); }

    T** out() { return &p_; }
    T* get() const { return p_; }
    // `length` bytes; empty when the library handed out nothing.
    std::string bytes(unsigned long length) const {
        return p_ != nullptr ? std::string(reinterpret_cast<const char*>(p_), length) : std::string();
    }

private:
    T* p_ = nullptr;
};

// Shared ownership of a handle a caller gives: a reference of its own (by
// Dup) when `dup`, else the caller's reference taken over.
template <auto Release, auto Dup, class P>
std::shared_ptr<P> adopt_or_dup(P* handle, bool dup) {
    return adopt_handle<Release>(dup && handle != nullptr ? Dup(handle) : handle);
}

}  // namespace quenz::crypto

#endif
