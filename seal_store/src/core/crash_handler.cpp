/*
 * Builds one finished line of text per signal while ordinary code runs, so that the function
 * called for a fatal signal only has to find its line and write it out. The lines are prepared
 * under a mutex and kept once that succeeds; then the writer is handed to the signal layer.
 */
#include "crash_handler.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fatal_signal_handler.h"
#include "trace.h"

namespace quenz::app::stamp {

namespace {

constexpr int kSignals[] = {SIGILL, SIGSEGV, SIGABRT};
constexpr int kSignalCount = 3;
constexpr unsigned kLineCapacity = 160;

// Constant-initialised storage, read by the handler.
struct fatal_lines {
    char text[kSignalCount][kLineCapacity];
    unsigned length[kSignalCount];
};
fatal_lines g_lines;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_prepared = false;

void write_fatal_line(int signal) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal) continue;
        const char* p = g_lines.text[i];
        size_t left = g_lines.length[i];
        // write may accept part of the line, so the rest is offered again; an error or a zero
        // result ends the attempt.
        while (left > 0) {
            const ssize_t n = write(STDOUT_FILENO, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        return;
    }
}

void prepare_lines() {
    for (int i = 0; i < kSignalCount; ++i) {
        const std::string line =
            format_line(trace_level::fatal, "segment_fault_signal_handler",
                        "Segment fault, signal: " + std::to_string(kSignals[i]) + ".", __FILE__, __LINE__);
        // A longer line is cut at 160 bytes, and its length is stored because no terminating zero
        // is added.
        const size_t n = line.size() < kLineCapacity ? line.size() : kLineCapacity;
        memcpy(g_lines.text[i], line.data(), n);
        g_lines.length[i] = static_cast<unsigned>(n);
    }
}

}  // namespace

void install_crash_handler() noexcept {
    pthread_mutex_lock(&g_lock);
    // After an exception the flag stays false, so a later install tries again.
    if (!g_prepared) {
        try {
            prepare_lines();
            g_prepared = true;
        } catch (...) {
            // No memory to make the lines: the handler still hands the
            // signal on, without a line.
        }
    }
    pthread_mutex_unlock(&g_lock);
    qvlog::install_fatal_signal_handlers(write_fatal_line);
}

void uninstall_crash_handler() noexcept {
    qvlog::uninstall_fatal_signal_handlers();
}

}  // namespace quenz::app::stamp
