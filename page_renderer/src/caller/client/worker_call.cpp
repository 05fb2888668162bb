#include "worker_call.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "../../protocol/channel.h"
#include "worker_answers.h"

namespace quenz_app_docrender {
namespace {

using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// How often the worker's CPU time is read while it says nothing: what a
// call may run past its budget.
constexpr milliseconds kCpuCheck{10};

// Past the backstop, a worker that still gets CPU (a machine loaded far
// beyond its cores, sixty busy threads to a core) is not stalled: it runs
// on while it got at least a hundredth of a core over its last second, up
// to four backstops in all, so that it runs out of its budget (the page's
// doing) rather than of the wall clock. A worker that is stopped gets
// none, and ends at the first. The share is taken over the last second,
// not since the call began: a budget of B gives a backstop of 4 B + 5 s,
// so a worker that had used a share of the call's whole time large
// enough would have run out of its budget before.
constexpr int kRunningShare = 100;
constexpr milliseconds kStarvedWindow{1000};
constexpr int kMaxBackstops = 4;

}  // namespace

call_result call_worker(worker_process& worker, const worker_protocol::request& asked, const void* tail,
                        std::size_t tail_size, int fd, const call_limits& limits) {
    call_result result;
    const steady::time_point began = steady::now();
    worker_protocol::request request = asked;
    request.id = worker.next_request_id();
    std::vector<unsigned char> packet(sizeof request + tail_size);
    std::memcpy(packet.data(), &request, sizeof request);
    if (tail_size > 0) std::memcpy(packet.data() + sizeof request, tail, tail_size);
    const bool sent = channel::send_packet(worker.channel(), packet.data(), packet.size(), fd);
    // The password may be in it.
    std::memset(packet.data(), 0, packet.size());

    // The worker's CPU time, and what it had used when the call began. It
    // is read while the worker runs: once it has ended, it has none.
    std::optional<milliseconds> now = worker.cpu_time();
    milliseconds cpu = now.value_or(milliseconds::zero());
    milliseconds counted_from = cpu;
    bool counting = request.what != worker_protocol::call::load;
    // What ran out, if anything: the CPU budget (the call's doing) or the
    // wall-clock backstop first (the worker's lot).
    enum { nothing, cpu_budget, backstop } ran_out = nothing;
    // The worker's share of a core over its last whole window: when the
    // window under way began, and its CPU time then.
    steady::duration window_began = steady::duration::zero();
    milliseconds cpu_when_window_began = cpu;
    bool ran_last_window = true;
    bool gone = !sent;   // its end of the channel closed: it has ended
    bool ended = false;  // its pidfd says it has ended: what it sent is read first
    bool answered = false;
    worker_answers answers(request);
    std::string lie;              // why the worker's last packet cannot be true
    worker_protocol::reply note;  // a `died` packet, if one came
    bool noted = false;
    // Takes a packet the worker sent; false when it cannot be true.
    auto take = [&](const channel::received& got, const worker_protocol::reply& reply) {
        lie = answers.take(got, reply);
        if (!lie.empty()) return false;
        switch (reply.what) {
            case worker_protocol::answer::stage:
                result.stage = reply.stage;
                if (reply.stage == worker_protocol::ready) {
                    counted_from = worker.cpu_time().value_or(cpu);
                    counting = true;
                }
                break;
            case worker_protocol::answer::done:
            case worker_protocol::answer::failed:
                result.reply = reply;
                answered = true;
                break;
            case worker_protocol::answer::died:
                // What it says of an allocation is of this call only if it
                // died during it.
                if (reply.id == request.id) {
                    note = reply;
                    noted = true;
                }
                break;
        }
        return true;
    };
    while (!gone && !answered) {
        pollfd watch{worker.channel(), POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(kCpuCheck.count()));
        if ((ready < 0 && errno != EINTR) || (ready == 0 && ended)) {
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
            if (got.size > 0 && !take(got, reply)) break;
        }
        if (answered) break;
        now = worker.cpu_time();
        if (!now) {
            ended = true;
            continue;
        }
        cpu = *now;
        const steady::duration elapsed = steady::now() - began;
        if (elapsed - window_began >= kStarvedWindow) {
            ran_last_window = (cpu - cpu_when_window_began) * kRunningShare >= elapsed - window_began;
            window_began = elapsed;
            cpu_when_window_began = cpu;
        }
        if (counting && cpu - counted_from >= limits.cpu) {
            ran_out = cpu_budget;
        } else if (elapsed >= limits.wall && (!ran_last_window || elapsed >= kMaxBackstops * limits.wall)) {
            // Its CPU time, just read, is below the budget.
            ran_out = backstop;
        }
        if (ran_out != nothing) break;
    }
    // What the worker sent before it was judged still counts: an answer
    // that was on its way when the budget ran out (its last stage read,
    // its CPU time past the budget by a few milliseconds) is the call's
    // answer, its work done; a note sent just before it ended says how.
    while (!answered && lie.empty()) {
        worker_protocol::reply reply;
        const channel::received got =
            channel::receive_packet(worker.channel(), &reply, sizeof reply, MSG_DONTWAIT);
        if (got.fd >= 0) close(got.fd);
        if (got.size <= 0) break;
        take(got, reply);
    }
    if (answered) {
        result.cpu = worker.cpu_time().value_or(cpu) - counted_from;
        result.outcome = result.reply.what == worker_protocol::answer::done ? call_outcome::answered
                                                                            : call_outcome::refused;
        return result;
    }
    result.cpu = cpu - counted_from;
    const std::string ending = worker.end(gone);
    const auto took = std::chrono::duration_cast<milliseconds>(steady::now() - began).count();
    const std::string spent = " after " + std::to_string(took) + " ms, " +
                              std::to_string((cpu - counted_from).count()) + " ms of CPU";
    // The note is believed only where the worker's end, which this
    // process saw for itself, bears it out: a worker that dies of a fatal
    // signal ends by the signal its handler names.
    const bool note_holds = noted && worker.end_signal() == note.signal;
    if (ran_out == cpu_budget) {
        result.outcome = call_outcome::out_of_time;
        result.detail = "ran out of CPU time" + spent;
    } else if (counting && worker.end_signal() == SIGXCPU) {
        // Its own CPU limit, a little past the budget, ended it before this
        // process could (which the host's being stopped can hold up): the
        // kernel says it ran out of CPU, as the budget would have.
        result.outcome = call_outcome::out_of_time;
        result.detail = "ran out of CPU time, " + ending + spent;
    } else if (ran_out == backstop) {
        result.outcome = call_outcome::stalled;
        result.detail =
            "ran out of wall-clock time" + spent + ", below its budget: it was stopped or starved";
    } else if (!lie.empty()) {
        result.outcome = call_outcome::worker_ended;
        result.implausible = true;
        result.detail = "answered " + lie + ", " + ending + spent;
    } else if (noted && !note_holds) {
        result.outcome = call_outcome::worker_ended;
        result.implausible = true;
        result.detail = "noted its death by signal " + std::to_string(note.signal) + ", " + ending + spent;
    } else if (note_holds && note.cause == worker_protocol::death::allocation_refused) {
        result.outcome = call_outcome::out_of_memory;
        result.detail = "an allocation was refused, " + ending + spent;
    } else {
        result.outcome = call_outcome::worker_ended;
        result.detail = ending + spent;
    }
    return result;
}

}  // namespace quenz_app_docrender
