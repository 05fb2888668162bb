/*
 * C++ owners for the seal image store's sets, records and buffers, so callers
 * hold them in std::unique_ptr / std::shared_ptr and never free by hand.
 *
 *   quenz_app_stamp_ptr::set_ptr set(QuenzAppStampGetAllStamps(-1, NULL, 0, -1));
 */
#ifndef QUENZ_APP_STAMP_PTR_H
#define QUENZ_APP_STAMP_PTR_H

#ifndef __cplusplus
#error "QUENZ_APP_STAMP_ptr.h is C++ only"
#endif

#include <memory>

#include "QUENZ_APP_STAMP.h"

namespace quenz_app_stamp_ptr {

template <auto F>
struct free_with {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using set_ptr = std::unique_ptr<QUENZ_APP_STAMP_STAMP_HANDLE_SET_st, free_with<QuenzAppStampFreeStamps>>;
using record_ptr = std::unique_ptr<QUENZ_APP_STAMP_STAMP_st, free_with<QuenzAppStampFreeStamp>>;
using buffer_ptr = std::unique_ptr<void, free_with<QuenzAppStampFreeMemory>>;

}  // namespace quenz_app_stamp_ptr

#endif
