// The text of a file read whole, for the tests' looks at /proc (a
// process's state, parent and start time) and at their own files.
//
// A process's files in /proc fail to read (ESRCH) once the process has
// ended and been reaped, between the open and the read as much as before
// the open. On a busy machine any process may end so while a test walks
// /proc: that is a process gone, not a fault of the test, and the read
// gives what it got before, empty for a process that was gone. (The
// standard streams' buffer throws there, from inside an iterator that no
// stream's state catches.)
#ifndef QUENZ_APP_DOCRENDER_TESTS_PROC_TEXT_H
#define QUENZ_APP_DOCRENDER_TESTS_PROC_TEXT_H

#include <string>

namespace docrender_proc {

// The text of the file at `path`: empty when it cannot be opened, what
// was read until a read failed.
std::string text_of(const std::string& path);

// The same of the open descriptor `fd`, read from where it stands; the
// descriptor stays open.
std::string text_of(int fd);

}  // namespace docrender_proc

#endif
