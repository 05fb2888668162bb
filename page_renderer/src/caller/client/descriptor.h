// A file descriptor closed when it goes out of scope.
#ifndef QUENZ_APP_DOCRENDER_DESCRIPTOR_H
#define QUENZ_APP_DOCRENDER_DESCRIPTOR_H

#include <unistd.h>

#include <utility>

namespace quenz_app_docrender {

class descriptor {
public:
    explicit descriptor(int fd = -1) : fd_(fd) {}
    ~descriptor() { reset(); }
    descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    descriptor& operator=(descriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace quenz_app_docrender

#endif
