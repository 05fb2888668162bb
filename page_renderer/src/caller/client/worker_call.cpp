#include "worker_call.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "../../protocol/channel.h"

namespace quenz_app_docrender {
namespace {

using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// How often the worker's CPU time is read while it says nothing: what a
// call may run past its budget.
constexpr milliseconds kCpuCheck{10};

}  // namespace

call_result call_worker(worker_process& worker, const worker_protocol::request& request, const void* tail,
                        std::size_t tail_size, int fd, const call_limits& limits) {
    call_result result;
    const steady::time_point began = steady::now();
    std::vector<unsigned char> packet(sizeof request + tail_size);
    std::memcpy(packet.data(), &request, sizeof request);
    if (tail_size > 0) std::memcpy(packet.data() + sizeof request, tail, tail_size);
    const bool sent = channel::send_packet(worker.channel(), packet.data(), packet.size(), fd);
    // The password may be in it.
    std::memset(packet.data(), 0, packet.size());

    // The worker's CPU time, and what it had used when the call began.
    milliseconds cpu = worker.cpu_time();
    milliseconds counted_from = cpu;
    bool counting = request.what != worker_protocol::call::load;
    const char* ran_out = nullptr;
    bool gone = !sent;  // its end of the channel closed: it has ended
    bool answered = false;
    worker_protocol::reply note;  // a `died` packet, if one came
    bool noted = false;
    while (!gone && !answered) {
        pollfd watch{worker.channel(), POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(kCpuCheck.count()));
        if (ready < 0 && errno != EINTR) {
            gone = true;
            break;
        }
        if (ready > 0) {
            worker_protocol::reply reply;
            const channel::received got =
                channel::receive_packet(worker.channel(), &reply, sizeof reply, MSG_DONTWAIT);
            if (got.fd >= 0) close(got.fd);
            if (got.size == 0 || (got.size < 0 && errno != EAGAIN && errno != EINTR)) {
                gone = true;
                break;
            }
            if (got.size == static_cast<long>(sizeof reply) && reply.magic == worker_protocol::kMagic) {
                switch (reply.what) {
                    case worker_protocol::answer::stage:
                        result.stage = reply.stage;
                        if (reply.stage == worker_protocol::ready) {
                            counted_from = worker.cpu_time();
                            counting = true;
                        }
                        break;
                    case worker_protocol::answer::done:
                    case worker_protocol::answer::failed:
                        result.reply = reply;
                        answered = true;
                        break;
                    case worker_protocol::answer::died:
                        note = reply;
                        noted = true;
                        break;
                }
            }
        }
        if (answered) break;
        cpu = worker.cpu_time();
        if (counting && cpu - counted_from >= limits.cpu) {
            ran_out = "CPU time";
        } else if (steady::now() - began >= limits.wall) {
            ran_out = "wall-clock time";
        }
        if (ran_out != nullptr) break;
    }
    if (answered) {
        result.cpu = worker.cpu_time() - counted_from;
        result.outcome = result.reply.what == worker_protocol::answer::done ? call_outcome::answered
                                                                            : call_outcome::refused;
        return result;
    }
    // A note sent just before the worker ended still counts.
    for (;;) {
        worker_protocol::reply reply;
        const channel::received got =
            channel::receive_packet(worker.channel(), &reply, sizeof reply, MSG_DONTWAIT);
        if (got.fd >= 0) close(got.fd);
        if (got.size <= 0) break;
        if (got.size != static_cast<long>(sizeof reply) || reply.magic != worker_protocol::kMagic) continue;
        if (reply.what == worker_protocol::answer::died) {
            note = reply;
            noted = true;
        } else if (reply.what == worker_protocol::answer::stage) {
            result.stage = reply.stage;
        }
    }
    result.cpu = cpu - counted_from;
    const std::string ending = worker.end(gone);
    const auto took = std::chrono::duration_cast<milliseconds>(steady::now() - began).count();
    const std::string spent = " after " + std::to_string(took) + " ms, " +
                              std::to_string((cpu - counted_from).count()) + " ms of CPU";
    if (ran_out != nullptr) {
        result.outcome = call_outcome::out_of_time;
        result.detail = std::string("ran out of ") + ran_out + spent;
    } else if (noted && note.cause == worker_protocol::death::allocation_refused) {
        result.outcome = call_outcome::out_of_memory;
        result.detail = "an allocation was refused, " + ending + spent;
    } else {
        result.outcome = call_outcome::worker_ended;
        result.detail = ending + spent;
    }
    return result;
}

}  // namespace quenz_app_docrender
