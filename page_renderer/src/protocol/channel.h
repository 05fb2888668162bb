// Packets over the renderer's sequenced-packet socket, with a descriptor
// beside one where a call needs it (the pixels' memory file of a draw).
// Both sides use these; neither blocks on a peer that is gone (no SIGPIPE,
// an ended peer reads as the end of the channel).
#ifndef QUENZ_APP_DOCRENDER_CHANNEL_H
#define QUENZ_APP_DOCRENDER_CHANNEL_H

#include <cstddef>

namespace quenz_app_docrender {
namespace channel {

// Sends `size` bytes as one packet, with `fd` beside it unless it is -1.
// False when the packet could not be sent whole (the peer is gone).
bool send_packet(int socket, const void* data, std::size_t size, int fd = -1);

// What receive_packet got.
struct received {
    // Bytes of the packet; 0 when the peer closed its end; -1 on an error
    // (errno tells), also for a packet longer than the buffer.
    long size = -1;
    // A descriptor sent beside it (close-on-exec), else -1. Every other
    // descriptor that came with it is closed.
    int fd = -1;
};

// Receives one packet into `buffer` (`capacity` bytes); `flags` as for
// recvmsg (MSG_DONTWAIT). Retries an interrupted call.
received receive_packet(int socket, void* buffer, std::size_t capacity, int flags = 0);

}  // namespace channel
}  // namespace quenz_app_docrender

#endif
