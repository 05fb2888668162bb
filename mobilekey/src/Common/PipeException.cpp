/*
 * Turns the error number into the what() text and keeps both values.
 */
#include "Common/PipeException.h"

#include "Common/SystemError.h"

namespace ipc {

pipe_exception::pipe_exception(int error, const std::string& name)
    : std::runtime_error(system::get_error_message(error)), pipe_name_(name), error_(error) {}

}  // namespace ipc
