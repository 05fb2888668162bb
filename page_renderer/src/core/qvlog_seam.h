// SEAM: stands in for the suite's logging library until it is merged into
// this branch. Declares the calls the renderer makes, with the behaviour of
// a logger that is never started (no line is written). Replace the include
// in log.h with the logging library's header and delete this file.
#ifndef QUENZ_APP_DOCRENDER_QVLOG_SEAM_H
#define QUENZ_APP_DOCRENDER_QVLOG_SEAM_H

#include <cstddef>

extern "C" {
inline int qvlog_init() { return 1; }
inline void qvlog_deinit() {}
inline void qvlog_set_level(unsigned) {}
inline void qvlog_set_format(unsigned, int) {}
inline void qvlog_set_async_mode_enabled(int) {}
inline void qvlog_set_log_roll_enabled(int) {}
inline void qvlog_set_log_color_enabled(int) {}
inline void qvlog_set_roll_hook(bool (*)(std::size_t)) {}
inline void qvlog_set_get_output_path_hook(const char* (*)()) {}
inline bool qvlog_is_level_writable(unsigned) { return false; }
inline void qvlog_write_log(int, const char*, const char*, unsigned, const char*, ...) {}
}

// Crash handler of the library log start-up.
inline void segment_fault_signal_handler(int) {}

#endif
