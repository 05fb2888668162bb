// The asynchronous mode: lines go into the current one of two buffers under
// the logger's lock; a full buffer is handed to a writer thread, which
// writes it out, also under the lock.
//
// Order is kept by one rule: the buffer that is not current is either empty
// or holds lines older than every line in the current one. Whoever writes
// (the writer thread, a hand-off that finds the writer behind, a line too
// long for a buffer, switching the mode off) writes that buffer first.
#ifndef QVLOG_ASYNC_H
#define QVLOG_ASYNC_H

#include <stddef.h>

#include "qvlog_buffer.h"
#include "qvlog_line.h"
#include "qvlog_state.h"

namespace qvlog::detail {

// Under the lock: writes out what the buffers hold, older buffer first, to
// the output (prepared first) when it is open, and empties them.
void write_out_async_buffers();

// Under the lock: the buffer that takes an entry needing `need` bytes (its
// length and the terminator), after handing a full buffer to the writer
// thread (which is started when it does not run yet). Null when the entry is
// to be written directly: the mode is off, `need` is 0 (not measured), or no
// buffer can ever hold it (then an internal error line is written, once
// until the buffer size is set again).
qvlog_buffer* reserve_async_room(size_t need);

// Switching the mode; the caller holds mode_lock and not the lock. Off
// writes out every buffered line and ends the writer thread.
void async_mode_on();
void async_mode_off();

// Writes one entry (a line or a hexadecimal dump) under the lock: into the
// current buffer when the mode is on and it fits, else directly to the
// output after whatever the buffers still hold. `emit` writes the entry to
// the sink it is given.
template <class Emit>
void write_entry(size_t need, Emit&& emit) {
    scoped_lock lock;
    process_state& s = state();
    if (!s.is_inited.load()) return;
    if (qvlog_buffer* buffer = reserve_async_room(need)) {
        emit(*buffer);
        return;
    }
    write_out_async_buffers();
    prepare_output();
    if (s.stream == nullptr) return;
    file_sink sink{s.stream};
    emit(sink);
    fflush(s.stream);
}

}  // namespace qvlog::detail

#endif
