// The one place where the exported handles and records meet the objects
// behind them. A seal set handle is its stamp_set. A record made by the
// store owns its arrays, and its `device` field points to a shared
// reference of the owning device. The store knows which sets and records
// it handed out: a released or foreign pointer gets -1 from the functions
// that release or follow it, never a crash.
#ifndef QUENZ_APP_STAMP_HANDLES_H
#define QUENZ_APP_STAMP_HANDLES_H

#include <memory>

#include "QUENZ_APP_STAMP.h"
#include "quenz/crypto/device.h"
#include "qv/base/app_frame.h"
#include "stamp_set.h"

struct QUENZ_APP_STAMP_STAMP_HANDLE_SET_st : quenz::app::stamp::stamp_set {};

namespace quenz::app::stamp {

using device_ref = std::shared_ptr<quenz::crypto::device>;

// Sets and records handed out and not yet released.
qv::base::app_handle_registry& live_sets();
qv::base::app_handle_registry& live_records();

// The set behind a handle that is live, else NULL.
QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* live_set(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle) noexcept;

// The owning device of a record the store made and has not released;
// empty for any other record.
device_ref owning_device(const QUENZ_APP_STAMP_STAMP_st* record);

// Releases a record's arrays, its device reference and the record (made by
// new); not its registration.
void destroy_record(QUENZ_APP_STAMP_STAMP_st* record) noexcept;

// A new shared reference for a record's `device` field; NULL when memory
// runs out.
void* new_device_field(const device_ref& device) noexcept;

}  // namespace quenz::app::stamp

#endif
