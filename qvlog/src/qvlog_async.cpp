#include "qvlog_async.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>

#include "qvlog_event.h"

namespace qvlog::detail {
namespace {

void destroy_buffers() {
    process_state& s = state();
    for (qvlog_buffer*& buffer : s.async_buffers) {
        qvlog_buffer::destroy(buffer);
        buffer = nullptr;
    }
    s.async_buffer_index = 0;
}

// Both buffers or neither: a mode with one buffer could not hand over.
void create_buffers(size_t size) {
    process_state& s = state();
    destroy_buffers();
    s.async_buffers[0] = qvlog_buffer::create(size);
    s.async_buffers[1] = qvlog_buffer::create(size);
    if (s.async_buffers[0] == nullptr || s.async_buffers[1] == nullptr) destroy_buffers();
}

// Opens or rolls the output only when there is something to write: no log
// file appears before the first line.
void write_out(qvlog_buffer* buffer) {
    if (buffer == nullptr || buffer->empty()) return;
    prepare_output();
    buffer->flush(state().stream);
    buffer->clear();  // also when the output is not open: such lines are dropped, as in synchronous mode
}

qvlog_buffer* current_buffer() {
    return state().async_buffers[state().async_buffer_index];
}
qvlog_buffer* handed_off_buffer() {
    return state().async_buffers[1 - state().async_buffer_index];
}

// The update interval in milliseconds; all bits set (or anything beyond an
// int) waits without limit. 0 would make the writer spin, so it waits 1 ms.
int wait_timeout() {
    unsigned interval = state().async_update_interval.load();
    if (interval > static_cast<unsigned>(INT_MAX)) return -1;
    return interval == 0 ? 1 : static_cast<int>(interval);
}

void* writer_main(void* argument) {
    auto* event = static_cast<pthread_event_t*>(argument);
    process_state& s = state();
    for (;;) {
        void* payload = nullptr;
        int rc = qvlog_event_wait(event, &payload, wait_timeout());
        // A failed wait ends the writer too; what it would have written is
        // written by the next hand-off or when the mode goes off.
        if (s.writer_stop.load() || rc == 0) break;
        scoped_lock lock;
        if (rc == 1) {
            write_out(handed_off_buffer());
        } else {
            write_out_async_buffers();  // time-out: whatever has collected
        }
    }
    return nullptr;
}

// Under the lock. The writer takes no signals: they belong to the host's
// threads.
bool start_writer() {
    process_state& s = state();
    if (s.writer_running) return true;
    if (s.event == nullptr) return false;
    s.writer_stop.store(false);
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int rc = pthread_create(&s.writer_thread, nullptr, writer_main, s.event);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    s.writer_running = rc == 0;
    return s.writer_running;
}

// At exit a host that left the mode on still gets its buffered lines.
__attribute__((destructor)) void write_out_at_exit() {
    if (!state().is_async_enabled.load()) return;
    scoped_lock lock;
    write_out_async_buffers();
}

}  // namespace

void write_out_async_buffers() {
    if (state().async_buffers[0] == nullptr) return;
    write_out(handed_off_buffer());
    write_out(current_buffer());
}

qvlog_buffer* reserve_async_room(size_t need) {
    process_state& s = state();
    if (need == 0 || !s.is_async_enabled.load()) return nullptr;
    // No writer thread (the event or the thread could not be made): every
    // line is written directly, so nothing waits in a buffer for good.
    if (!start_writer()) return nullptr;
    qvlog_buffer* current = current_buffer();
    if (current == nullptr || need > current->capacity()) {
        // Written directly rather than waiting for a larger buffer, which
        // might never be set.
        if (!s.size_warning_given) {
            s.size_warning_given = true;
            write_internal_error_line(
                "No buffer is large enough to sprintf log content, g_async_buffer_size: %ld, "
                "need_size: %ld",
                static_cast<long>(s.async_buffer_size.load()), static_cast<long>(need));
        }
        return nullptr;
    }
    if (current->free_bytes() < need) {
        // The buffer that becomes current may still hold lines the writer
        // has not reached: they are older than the ones being handed over,
        // so they are written first, here.
        qvlog_buffer* next = handed_off_buffer();
        write_out(next);
        qvlog_event_notify(s.event, current);
        s.async_buffer_index = 1 - s.async_buffer_index;
        current = next;
    }
    return current;
}

void async_mode_on() {
    process_state& s = state();
    scoped_lock lock;
    if (s.event == nullptr) s.event = qvlog_event_create();
    unsigned size = s.async_buffer_size.load();
    if (size > 0 && s.async_buffers[0] == nullptr) create_buffers(size);
    s.size_warning_given = false;
    s.is_async_enabled.store(true);
}

void async_mode_off() {
    process_state& s = state();
    pthread_event_t* event = nullptr;
    bool joined = false;
    pthread_t thread{};
    {
        scoped_lock lock;
        // From here on every line is written directly (after the buffers).
        s.is_async_enabled.store(false);
        event = s.event;
        s.event = nullptr;
        joined = s.writer_running;
        thread = s.writer_thread;
        s.writer_running = false;
        s.writer_stop.store(true);
    }
    // The stop flag, not the payload, ends the writer: a payload can be
    // replaced before the writer wakes, the flag cannot.
    qvlog_event_notify(event, nullptr);
    if (joined) pthread_join(thread, nullptr);
    qvlog_event_destroy(event);
    scoped_lock lock;
    write_out_async_buffers();
    destroy_buffers();
}

}  // namespace qvlog::detail

using namespace qvlog::detail;

extern "C" {

void qvlog_set_async_mode_enabled(bool enabled) {
    process_state& s = state();
    if (!s.is_inited.load()) return;
    pthread_mutex_lock(&s.mode_lock);
    if (s.is_inited.load()) {
        if (enabled) {
            async_mode_on();
        } else if (s.is_async_enabled.load()) {
            async_mode_off();
        }
    }
    pthread_mutex_unlock(&s.mode_lock);
}

void qvlog_set_async_buffer_size(unsigned size) {
    process_state& s = state();
    if (!s.is_inited.load() || size == 0) return;
    scoped_lock lock;
    if (!s.is_async_enabled.load()) return;  // not kept for a later switch-on either
    s.async_buffer_size.store(size);
    // The buffered lines are written out before the buffers are replaced,
    // not dropped with them.
    write_out_async_buffers();
    create_buffers(size);
    s.size_warning_given = false;
}

void qvlog_set_async_update_interval(unsigned interval) {
    state().async_update_interval.store(interval);
}

}  // extern "C"
