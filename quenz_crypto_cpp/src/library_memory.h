// Scope owners of the buffers that the cryptographic library hands out:
// released on every way out of a scope, throwing paths included.
#ifndef QUENZ_CRYPTO_LIBRARY_MEMORY_H
#define QUENZ_CRYPTO_LIBRARY_MEMORY_H

#include <string>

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

}  // namespace quenz::crypto

#endif
