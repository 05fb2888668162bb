// The endpoint that the service and its requesters use: a thin owner of one
// unix_pipe, which does the work (see UnixPipe.h for the rules).
#ifndef MOBILEKEY_COMMON_PIPE_H
#define MOBILEKEY_COMMON_PIPE_H

#include <stdint.h>

#include <memory>
#include <string>

#include "Common/PipeException.h"
#include "Common/UnixPipe.h"

namespace ipc {

class pipe {
public:
    // Creates and opens the endpoint's own FIFO; throws pipe_exception.
    explicit pipe(const std::string& name);
    ~pipe();
    pipe(const pipe&) = delete;
    pipe& operator=(const pipe&) = delete;

    void send(const std::string& name, const void* bytes, uint32_t length);
    void send(const std::string& name, const std::string& frame);
    size_t unread(const std::string& name);
    std::string receive();

    const std::string& path() const;

private:
    std::unique_ptr<unix_pipe> impl_;
};

}  // namespace ipc

#endif
