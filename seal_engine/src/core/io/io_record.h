// The two steps between a caller's document record and a document object.
#ifndef QUENZ_APP_SEAL_IO_IO_RECORD_H
#define QUENZ_APP_SEAL_IO_IO_RECORD_H

#include <memory>

#include "QUENZ_APP_SEAL.h"
#include "io/basic_io.h"

namespace quenz::app::seal {

// A path must be shorter than this many bytes.
constexpr unsigned long kMaxPathLength = 512;

// The sign setters' check of a (non-NULL) record: 1, or -2 after an ERROR
// line ("Invalid destination." for a record without data or with size 0,
// "Length of path must be less than 512." for a path of 512 bytes or more).
int _is_valid_io_handle(const QUENZ_APP_SEAL_IO_st* record) noexcept;

// The document object of a (non-NULL) record: a file_io for type 0, a
// memory_io for any other type.
std::shared_ptr<basic_io> _from_io_handle(const QUENZ_APP_SEAL_IO_st* record);

}  // namespace quenz::app::seal

#endif
