// The service's own log start-up.
//
// One file per day in Log.Path, "QuenzMobileKey-YYYY-MM-DD.log", into which
// the logger puts its roll counter: QuenzMobileKey-2024-05-01(0).log, then
// (1) once a file holds more than 20971519 bytes, and (0) of the next date
// at the first line after midnight. Log.Path is read again for every new
// file, so a reloaded setting takes effect at the next one.
//
// The directory stays within a bound: whenever a file is about to be
// opened, the oldest files of ours ("QuenzMobileKey-YYYY-MM-DD(N).log",
// regular files of our user; nothing else there is touched) are removed so
// that, with the new one, at most kLogFilesPerDay of its date and
// kLogFilesInAll in all remain. Each file ends with the first line that
// takes it past 20971519 bytes, and outside texts in lines are cut, so
// the directory holds at most about kLogFilesInAll times 20 MiB.
//
// Unlike the suite's libraries the service makes its log directory, like
// "mkdir -p" (without a shell). Under /tmp, where anyone may have made the
// name first, every directory below /tmp is made 0700 and taken only when
// it is a directory (not a link) of our user; otherwise nothing is logged.
//
// Writing is synchronous: each line is out before the call returns, so the
// _exit after a served EXIT loses nothing.
#ifndef MOBILEKEY_SERVICE_LOG_H
#define MOBILEKEY_SERVICE_LOG_H

#include <stddef.h>
#include <time.h>

#include <string>

namespace mobilekey {

constexpr size_t kLogFilesPerDay = 5;
constexpr size_t kLogFilesInAll = 14;

// Starts the logger (the caller checks Log.Enabled): synchronous, Log.Level
// when it is 0 to 5 (else the logger's default, everything), thread id only
// on levels 2 to 5, rolling by day and size through the two hooks.
void _initialize_log();

// The roll hook: a new day began since the current file was named, or the
// file holds more than 20971519 bytes.
bool _roll_log_file(unsigned long size);
// The output-path hook: Log.Path (a "/" added), its directory made, and
// the name of today's file; "" (nothing logged) when the directory cannot
// be used. Valid until the next call.
const char* _get_log_file_path();

// The date and counter of one of our log file names; false for any other
// name.
bool _parse_log_file_name(const std::string& name, std::string& date, unsigned long& index);
// Removes the oldest of our files in directory so that a new file of date
// ("YYYY-MM-DD") keeps both bounds.
void _prune_log_files(const std::string& directory, const std::string& date);

// "mkdir -p" of directory with the rule for /tmp above; true when it can
// be used.
bool _make_log_directory(const std::string& directory);

// The assertion hook of the quenz_mobilekey_ bounded functions in the
// service: one ERROR line in the log (nothing while no log runs) in place
// of the default text on standard error, which has no line end.
void _log_assertion(const char* expression, const char* file, unsigned line);

// The clock of the two hooks (seconds since 1970, read as local time);
// nullptr puts time() back. For tests.
using log_clock_t = time_t (*)();
void set_log_clock(log_clock_t clock);

}  // namespace mobilekey

#endif
