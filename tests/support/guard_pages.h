// A host that recovers from its own faults, as a garbage collector's write
// barrier or a virtual machine's stack guard does: pages no access may
// touch until a fault in one makes it writable, and the SIGSEGV handler
// that does so.
#ifndef QUENZ_TEST_GUARD_PAGES_H
#define QUENZ_TEST_GUARD_PAGES_H

#include <signal.h>

namespace quenz::test {

constexpr int kGuardPages = 2;

// Maps the guard pages and makes guard_page_handler SIGSEGV's action;
// false when either cannot be done.
bool install_guard_page_handler();

// Page `n` (from 0) of the guard pages.
volatile int* guard_page(int n);

// How many faults the handler has recovered from.
int guard_faults_recovered();

// Makes the page of a fault in the guard pages writable and returns, so
// the faulting store runs again; a fault elsewhere is not the host's: the
// default action comes back and the fault, repeated, ends the process.
void guard_page_handler(int signal, siginfo_t* info, void* context);

}  // namespace quenz::test

#endif
