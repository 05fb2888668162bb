// Base of the objects over the cryptographic library's handles and the seal
// image store's seal records.
//
// Ownership. The objects form a tree: a device owns its key pairs and its
// seals, a key pair owns its certificates and its public key. A parent
// holds its children in shared ownership; a child holds its parent only as
// a weak link, so dropping the last outside reference to a device frees
// the whole tree and releases every handle once. Children made by a
// parent's load() get the parent's weak self-reference; objects built
// directly by callers, and the children of an object that is not itself in
// shared ownership, have an empty parent link.
//
// Handles. The handle is held in shared ownership whose deleter is the
// library's release function; a copy of an object shares it. A constructor
// that takes a handle also takes a duplicate flag: set, the object owns a
// duplicate made by the library's duplicating call and the caller keeps
// its own handle; clear, the object takes the handle over. A null handle is
// kept as null (nothing to release).
//
// Locking. Each object has its own non-recursive mutex (thread_safe_object;
// a copy gets a fresh one). device and keypair lock it in their public
// methods; certificate, publickey and stamp never change after load() and
// take no lock.
#ifndef QUENZ_CRYPTO_BASIC_OBJECT_H
#define QUENZ_CRYPTO_BASIC_OBJECT_H

#include <memory>
#include <type_traits>

#include "quenz/crypto/revision.h"
#include "qv/base/thread_safe_object.h"

namespace quenz::crypto {

template <class T>
class basic_object : public qv::base::thread_safe_object {
    static_assert(std::is_pointer_v<T>, "basic_object wraps a handle pointer");

public:
    using handle_type = T;
    using element_type = std::remove_pointer_t<T>;

    virtual ~basic_object() = default;
    // Reads what the object holds from the library; the base does nothing.
    virtual void load() {}

    // The raw handle, for callers that call the library directly (may be
    // null); valid while the object or a copy of it lives.
    T handle() const noexcept { return handle_.get(); }
    const std::shared_ptr<element_type>& shared_handle() const noexcept { return handle_; }

protected:
    basic_object() = default;
    explicit basic_object(std::shared_ptr<element_type> handle) : handle_(std::move(handle)) {}
    basic_object(const basic_object&) = default;
    basic_object& operator=(const basic_object&) = default;

    std::shared_ptr<element_type> handle_;
};

// Deleter calling a release function of a C library; its result is of no
// use to a destructor.
template <auto Release>
struct release_with {
    template <class P>
    void operator()(P* p) const noexcept {
        Release(p);
    }
};

// Shared ownership of a handle with its release function as deleter; empty
// for a null handle. When the ownership cannot be built (memory) the handle
// is released before std::bad_alloc propagates, so a handle given here is
// never lost, whatever happens to the object built over it afterwards.
template <auto Release, class P>
std::shared_ptr<P> adopt_handle(P* handle) {
    if (handle == nullptr) return nullptr;
    return std::shared_ptr<P>(handle, release_with<Release>());
}

}  // namespace quenz::crypto

#endif
