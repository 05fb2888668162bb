// The one error of the pipe layer: the system's text for the error number
// that caused it, and the endpoint name (a failed constructor) or FIFO path
// (a failed send or receive) it concerns.
#ifndef MOBILEKEY_COMMON_PIPE_EXCEPTION_H
#define MOBILEKEY_COMMON_PIPE_EXCEPTION_H

#include <stdexcept>
#include <string>

namespace ipc {

class pipe_exception : public std::runtime_error {
public:
    pipe_exception(int error, const std::string& name);

    const char* pipe_name() const noexcept { return pipe_name_.c_str(); }
    int error() const noexcept { return error_; }

private:
    std::string pipe_name_;
    int error_;
};

}  // namespace ipc

#endif
