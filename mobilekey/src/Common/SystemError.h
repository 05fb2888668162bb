// The calling thread's errno and the system's text for an error number.
//
// One set under two names: common::system for the request loop and the
// handlers, ipc::system for the pipe layer. (A namespace `system` cannot sit
// at global scope beside the C library's system().)
#ifndef MOBILEKEY_COMMON_SYSTEM_ERROR_H
#define MOBILEKEY_COMMON_SYSTEM_ERROR_H

#include <string>

namespace common::system {

// errno of the calling thread.
int get_last_error();
// strerror_r's text for error (at most 1023 bytes).
std::string get_error_message(int error);
// get_error_message(get_last_error()).
std::string get_last_error_message();

}  // namespace common::system

namespace ipc::system {

using common::system::get_error_message;
using common::system::get_last_error;
using common::system::get_last_error_message;

}  // namespace ipc::system

#endif
