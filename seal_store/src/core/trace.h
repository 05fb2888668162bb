// The store's trace lines. The store writes no log file: each line goes to
// standard output, whole, as
//   <level tag> [<function>] <message>[ (<file>:<line>)]
// with the eleven-character tags " [VERBOSE] ", " [DEBUG]   ", " [ERROR]   "
// and " [FATAL]   "; only ERROR and FATAL lines carry their source place.
//
// VERBOSE and DEBUG lines (entry, exit and input lines, seal bytes in hex)
// are written only when QUENZ_APP_STAMP_TRACE is set to a value other than
// "" and "0": the store runs inside hosts that answer on standard output.
//
// Messages are formatted from constant formats; data (serial numbers,
// names, index pieces) always goes in as an argument or as a counted text,
// never as a format.
#ifndef QUENZ_APP_STAMP_TRACE_H
#define QUENZ_APP_STAMP_TRACE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace quenz::app::stamp {

enum class trace_level { fatal, error, debug, verbose };

// Whether VERBOSE and DEBUG lines are written.
bool trace_enabled() noexcept;
bool is_written(trace_level level) noexcept;

// The whole line, newline included; `file` and `line` are used for ERROR
// and FATAL lines only (the file by its base name).
std::string format_line(trace_level level, const char* function, std::string_view message, const char* file,
                        unsigned line);

// Writes a line when its level is written. Never throws: a line that
// cannot be built is dropped.
void write_line(trace_level level, const char* function, std::string_view message, const char* file,
                unsigned line) noexcept;
void print_line(trace_level level, const char* function, const char* file, unsigned line, const char* format,
                ...) noexcept __attribute__((format(printf, 5, 6)));
// head, then `size` bytes of `data` as they are (nothing for NULL), then
// tail.
void write_counted(trace_level level, const char* function, const char* file, unsigned line,
                   std::string_view head, const void* data, std::size_t size, std::string_view tail) noexcept;

}  // namespace quenz::app::stamp

#define STAMP_LINE(level, function, ...) \
    ::quenz::app::stamp::print_line((level), (function), __FILE__, __LINE__, __VA_ARGS__)
#define STAMP_FATAL(function, ...) STAMP_LINE(::quenz::app::stamp::trace_level::fatal, function, __VA_ARGS__)
#define STAMP_ERROR(function, ...) STAMP_LINE(::quenz::app::stamp::trace_level::error, function, __VA_ARGS__)
#define STAMP_DEBUG(function, ...) STAMP_LINE(::quenz::app::stamp::trace_level::debug, function, __VA_ARGS__)
#define STAMP_VERBOSE(function, ...) \
    STAMP_LINE(::quenz::app::stamp::trace_level::verbose, function, __VA_ARGS__)
#define STAMP_COUNTED(level, function, head, data, size, tail)                                          \
    ::quenz::app::stamp::write_counted((level), (function), __FILE__, __LINE__, (head), (data), (size), \
                                       (tail))

#endif
