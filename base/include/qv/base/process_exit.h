// Whether the process is exiting, for a library's unload routine.
//
// A library's __attribute__((destructor)) runs in two situations that want
// opposite things. When the host unloads the library (dlclose), nothing of
// it is in use any more: it releases what it made, so that loading and
// unloading it again does not leak. When the process ends without unloading
// it (a return from main, exit() from any thread: what Python ctypes, Java,
// .NET and most C hosts do), the C++ runtime has already destroyed the
// static objects of every library, other host threads may still be inside
// the library, and the memory goes with the process anyway: the routine
// must then do nothing that logs, locks or frees.
//
// The tell: an exit handler that the library registers (bound to it with
// __cxa_atexit) runs at exit before any library's unload routine, while on
// dlclose it runs after the library's own unload routine (the C runtime
// finalises a library's exit handlers after its destructors).
//
//   __attribute__((constructor)) static void so_load() {
//       qv::base::watch_process_exit();
//       ...
//   }
//   __attribute__((destructor)) static void so_unload() {
//       if (qv::base::process_is_exiting()) return;
//       ... release ...
//   }
//
// The exported frame (qv/base/app_frame.h) watches on every call too: a
// library linked by the program itself is loaded before the C runtime
// registers its own exit step, so only a handler registered by a later
// call runs early enough at exit. Each library has its own copy of this
// state (the static part is compiled into each).
#ifndef QV_BASE_PROCESS_EXIT_H
#define QV_BASE_PROCESS_EXIT_H

namespace qv::base {

// Registers the exit handler: from the library's load-time constructor and
// from its calls, at most three times in all (registrations made while the
// program's own libraries are loaded come too early to count), so any
// number of calls costs one atomic read each.
void watch_process_exit() noexcept;

// true once the process has begun to exit (a registered handler has run).
bool process_is_exiting() noexcept;

}  // namespace qv::base

#endif
