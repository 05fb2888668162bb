/*
 * Sends and receives single packets over a socket, with a descriptor carried as an SCM_RIGHTS
 * control message. Both directions retry an interrupted call. The receiver turns a cut packet into
 * an error and closes the descriptors it does not hand to its caller, who owns the one it gets.
 */
#include "channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenz_app_docrender {
namespace channel {

bool send_packet(int socket, const void* data, std::size_t size, int fd) {
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // Without a descriptor msg_control stays null, so the packet goes out with no control message.
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        return sent == static_cast<ssize_t>(size);
    }
}

received receive_packet(int socket, void* buffer, std::size_t capacity, int flags) {
    received got;
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for a few descriptors: a peer that sends more than one gets
    // them all closed here, not leaked into this process.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t size;
    do {
        size = recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
    } while (size < 0 && errno == EINTR);
    // After a failed recvmsg the control buffer holds nothing valid, so the walk is skipped.
    for (cmsghdr* header = size >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The payload length gives the count: with 4-byte ints, 8 bytes behind the header are two
        // descriptors, the first kept and the second closed.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (got.fd < 0) {
                got.fd = fd;
            } else {
                close(fd);
            }
        }
    }
    if (size >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        if (got.fd >= 0) close(got.fd);
        got.fd = -1;
        // Set after close, which may itself change errno.
        errno = EMSGSIZE;
        size = -1;
    }
    got.size = size;
    return got;
}

}  // namespace channel
}  // namespace quenz_app_docrender
