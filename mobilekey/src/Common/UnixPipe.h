// One endpoint on a FIFO: "/tmp/PIPE-" + name, which the endpoint reads;
// replies go into the FIFO of the endpoint named in a request.
//
// The names in /tmp are fixed, since requesters rely on them; their use is
// made safe instead. Our FIFO is created 0600 and an existing path is only
// taken when it is a FIFO of ours (a wider mode is narrowed): requests
// reach the phone's keys, so only our own user may write them. A reply goes
// only to a FIFO of ours, as it carries the phone's answers. Every failure
// is an ipc::pipe_exception.
//
// Only one thread uses an endpoint; it takes no lock.
#ifndef MOBILEKEY_COMMON_UNIX_PIPE_H
#define MOBILEKEY_COMMON_UNIX_PIPE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace ipc {

class unix_pipe {
public:
    // Frames declaring more data than this are drained from the FIFO and
    // dropped, never read into memory.
    static constexpr uint32_t kMaxDataSize = 16u * 1024u * 1024u;
    // A frame whose declared bytes stop arriving for this long ends at
    // what has arrived.
    static constexpr int kSilenceMilliseconds = 200;
    // A reply waits this long for room in the requester's FIFO (each time
    // the FIFO is full) before it is given up (ETIMEDOUT): short, since
    // every other requester waits meanwhile.
    static constexpr int kSendWaitMilliseconds = 1000;

    // Creates the FIFO (0600) when nothing is at the path, then opens it for
    // reading and writing, so reads wait for requesters and never see end
    // of file. Throws pipe_exception with the name.
    explicit unix_pipe(const std::string& name);
    // Closes the descriptor; the FIFO itself stays.
    ~unix_pipe();
    unix_pipe(const unix_pipe&) = delete;
    unix_pipe& operator=(const unix_pipe&) = delete;

    // Writes one whole frame into the FIFO of the endpoint `name`, which
    // must be a usable endpoint name (else EINVAL, nothing opened) and
    // have a reader (else ENXIO at once, never a wait). Throws
    // pipe_exception with the peer's FIFO path.
    void send(const std::string& name, const void* bytes, uint32_t length);
    void send(const std::string& name, const std::string& frame);

    // The bytes that wait unread in the FIFO of the endpoint `name`, under
    // the same rules as send (a usable name, a FIFO of ours with a reader).
    // Throws pipe_exception with the peer's FIFO path.
    size_t unread(const std::string& name);

    // The bytes of the next frame: the header, the sender and the data as
    // far as their lengths declare, so frames written back to back come
    // apart. Waits without limit for a frame to begin. A frame that stops
    // short (200 ms without a byte) ends at what has arrived, for the
    // lenient parser. One that declares a sender longer than any endpoint
    // name (it could not be answered) or more than kMaxDataSize bytes of
    // data is drained as far as declared, logged and skipped. Throws
    // pipe_exception with our FIFO path.
    std::string receive();

    const std::string& path() const { return path_; }

private:
    void write_frame(const std::string& path, const char* bytes, size_t length);
    // The FIFO path of a peer's endpoint name; EINVAL (nothing opened) for
    // a name that is not usable.
    static std::string peer_path(const std::string& name);
    // Opens the peer's FIFO for writing without blocking: only a FIFO of
    // ours with a reader. Throws pipe_exception with the path.
    static int open_peer(const std::string& path);
    // Reads until frame holds `total` bytes; false when the FIFO stays
    // silent for kSilenceMilliseconds first (first_wait_ms for the first
    // byte, -1 without limit).
    bool read_up_to(std::string& frame, size_t total, int first_wait_ms);
    // Reads and throws away `count` bytes; false when the FIFO falls
    // silent first.
    bool discard(size_t count);
    // Waits for bytes to read: false after timeout_ms (-1: no limit).
    bool wait_readable(int timeout_ms);

    std::string name_;
    std::string path_;
    int fd_ = -1;
};

}  // namespace ipc

#endif
