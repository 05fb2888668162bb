// The frame the QuenzMobileKeyPublic functions run in: the application
// libraries' frame of base/ (the calling thread's last code, the message
// table, the guard that turns every exception into a code) described with
// this function set's own codes, the registries that tell a live object or
// buffer from a stale pointer, and the buffers handed out.
#ifndef MOBILEKEY_PUBLIC_PUBLIC_FRAME_H
#define MOBILEKEY_PUBLIC_PUBLIC_FRAME_H

#include <stddef.h>

#include "Public/MobileKeyException.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "qv/base/app_frame.h"

namespace mobilekey_public {

struct library {
    static constexpr int ok = QUENZ_MOBILEKEY_PUBLIC_OK;
    static constexpr int fail = QUENZ_MOBILEKEY_PUBLIC_FAIL;
    static constexpr int bad_handle = QUENZ_MOBILEKEY_PUBLIC_ERR_HANDLE;
    static constexpr int bad_argument = QUENZ_MOBILEKEY_PUBLIC_ERR_ARGUMENT;
    static constexpr int out_of_memory = QUENZ_MOBILEKEY_PUBLIC_ERR_MEMORY;
    using exception = MobileKeyException;

    static const qv::base::app_message_table& messages() noexcept;
    static int code_of(const MobileKeyException& e) noexcept { return e.code(); }
    // An ERROR line for a failure that reached the guard (the code's
    // meaning, never message contents); ten a minute at most, then a
    // count of the others.
    static void report(const char* function, const char* what) noexcept;
};

using frame = qv::base::app_frame<library>;

// The live objects of each kind.
qv::base::app_handle_registry& encoders();
qv::base::app_handle_registry& decoders();
qv::base::app_handle_registry& key_infos();
qv::base::app_handle_registry& builders();

// A new buffer for the caller holding `size` bytes of `data` (and a zero
// byte after them when `terminate`), remembered with its size so that
// QuenzMobileKeyPublicFreeMemory can wipe it. Throws std::bad_alloc.
unsigned char* hand_out(const void* data, size_t size, bool terminate);
// Wipes and frees a buffer of hand_out; false for any other pointer.
bool take_back(void* buffer) noexcept;

}  // namespace mobilekey_public

#endif
