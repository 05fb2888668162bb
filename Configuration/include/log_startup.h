// Start-up of a deliverable's log from "AppSealLogConfig.json".
//
// Library style (variant A: seal engine, JSON-RPC library): the file
// "<Path><module key>_<YYYYMMDD>_<pid>.log", named again at every roll so a
// roll after midnight moves to the new date; colour on; levels 5 to 2 show
// the function name and thread id, levels 0 and 1 also file and line.
//
// Client style (variant B: seal chooser dialog, desktop client): the file
// "<Path><prefix><pid>.log"; colour off; levels 5 to 2 show the thread id
// only.
//
// Both roll from 20 MiB on; the logger puts the roll counter "(n)" before
// ".log". No deliverable creates its log directory: when it is missing,
// nothing is logged.
//
// Everything here runs before the library's static initialisers when it is
// called from a load-time constructor: it touches only the reader (built on
// first use), the logger's constant state and function-local buffers, and
// writes no line.
#ifndef QUENZ_LOG_STARTUP_H
#define QUENZ_LOG_STARTUP_H

namespace qv::log_startup {

// Sets the reader's module key; when that module's logging is enabled,
// starts the logger in library style. true when the logger was started.
bool start_library_log(const char* module_key);
// The same in client style with the file name prefix ("QuenzAppSealClient-",
// "quenzappselectsealui-").
bool start_client_log(const char* module_key, const char* prefix);

// The unload-time counterpart for a library that can be unloaded: stops the
// logger (qvlog_deinit), then releases the configuration reader.
void stop_library_log();

// Variant A on the reader's current module: qvlog_init, the configured
// level, path hook, asynchronous mode off, rolling on, colour on, roll
// hook, format 9 for levels 5, 4, 3, 2.
void _log_init();
// Variant B: qvlog_init, asynchronous mode off, the configured level,
// format 8 for levels 5, 4, 3, 2, rolling on, roll hook, path hook.
void _OnLog(const char* prefix);

// The roll hook of both variants: true from 20 MiB (20971520 bytes) on.
bool roll_from_20_mib(unsigned long size);
// The path hooks of the two variants (texts valid until the next call).
const char* library_log_path_hook();
const char* client_log_path_hook();

}  // namespace qv::log_startup

#endif
