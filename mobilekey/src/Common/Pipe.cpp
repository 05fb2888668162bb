/*
 * Forwards each call unchanged to the one unix_pipe made in the constructor, whose exceptions pass
 * straight through to the caller.
 */
#include "Common/Pipe.h"

namespace ipc {

pipe::pipe(const std::string& name) : impl_(new unix_pipe(name)) {}

// Deleting impl_ closes its descriptor.
pipe::~pipe() = default;

void pipe::send(const std::string& name, const void* bytes, uint32_t length) {
    impl_->send(name, bytes, length);
}

void pipe::send(const std::string& name, const std::string& frame) {
    impl_->send(name, frame);
}

size_t pipe::unread(const std::string& name) {
    return impl_->unread(name);
}

std::string pipe::receive() {
    return impl_->receive();
}

const std::string& pipe::path() const {
    return impl_->path();
}

}  // namespace ipc
