// Where the worker program (worker/worker_main.cpp) is: beside the file
// the renderer's code was loaded from, its shared library as installed. It
// is found from the loader's record of that code, never from PATH or the
// environment: whoever could put another program in its place could
// replace the library itself.
#ifndef QUENZ_APP_DOCRENDER_WORKER_PROGRAM_H
#define QUENZ_APP_DOCRENDER_WORKER_PROGRAM_H

#include <string>

namespace quenz_app_docrender {

constexpr const char* kWorkerProgramName = "quenz-docrender-worker";

// The program's absolute path; empty when the file of the renderer's code
// cannot be told.
std::string worker_program_path();

// For the white-box tests, which link the renderer's code into their own
// program elsewhere: the program to start instead, until called with an
// empty path. Never called by the library.
void set_worker_program_for_testing(const std::string& path);

}  // namespace quenz_app_docrender

#endif
