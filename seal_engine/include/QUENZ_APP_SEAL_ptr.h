/*
 * C++ owners for the seal engine's handles and buffers, so callers hold them
 * in std::unique_ptr / std::shared_ptr and never free by hand.
 *
 *   quenz_app_seal_ptr::sign_ptr sign(QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF));
 */
#ifndef QUENZ_APP_SEAL_PTR_H
#define QUENZ_APP_SEAL_PTR_H

#ifndef __cplusplus
#error "QUENZ_APP_SEAL_ptr.h is C++ only"
#endif

#include <memory>

#include "QUENZ_APP_SEAL.h"

namespace quenz_app_seal_ptr {

template <auto F>
struct free_with {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using sign_ptr = std::unique_ptr<QUENZ_APP_SEAL_SIGN_st, free_with<QuenzAppSealFreeSign>>;
using verify_ptr = std::unique_ptr<QUENZ_APP_SEAL_VERIFY_st, free_with<QuenzAppSealFreeVerify>>;
using field_ptr = std::unique_ptr<QUENZ_APP_SEAL_FIELD_st, free_with<QuenzAppSealFreeField>>;
using buffer_ptr = std::unique_ptr<void, free_with<QuenzAppSealFreeMemory>>;

}  // namespace quenz_app_seal_ptr

#endif
