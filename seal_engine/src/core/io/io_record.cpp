/*
 * Checks a caller's document record and turns it into a file or memory document. The two steps are
 * independent: the conversion does not repeat the check, so a caller that wants bad records
 * refused runs the check first.
 */
#include "io/io_record.h"

#include <algorithm>

#include "edge.h"
#include "input_trace.h"
#include "io/file_io.h"
#include "io/memory_io.h"
#include "log.h"

namespace quenz::app::seal {

int _is_valid_io_handle(const QUENZ_APP_SEAL_IO_st* record) noexcept {
    if (record->data == nullptr || record->size == 0) {
        SEAL_ERROR("Invalid destination.");
        return kErrArgument;
    }
    // A path of 511 bytes passes and one of 512 is refused; memory documents have no upper limit
    // here.
    if (record->type == basic_io::type_file && record->size >= kMaxPathLength) {
        SEAL_ERROR("Length of path must be less than %d.", static_cast<int>(kMaxPathLength));
        return kErrArgument;
    }
    return kOk;
}

std::shared_ptr<basic_io> _from_io_handle(const QUENZ_APP_SEAL_IO_st* record) {
    const unsigned long size = record->size;
    if (record->type == basic_io::type_file) {
        // The path is counted and may lack a zero byte, so the precision bounds the read.
        SEAL_DEBUG("handle->destination: %.*s",
                   static_cast<int>(std::min<unsigned long>(size, kMaxTracedText)),
                   record->data != nullptr ? static_cast<const char*>(record->data) : "");
        return std::make_shared<file_io>(static_cast<const char*>(record->data), size);
    }
    return std::make_shared<memory_io>(record->data, size);
}

}  // namespace quenz::app::seal
