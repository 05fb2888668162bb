// How long a test waits for an event (a window shown, a thread's answer, a
// server ready) before it gives up: QUENZ_TEST_WAIT seconds from the
// environment, 120 when unset. The one bound of the suite's waits, which
// the test scripts read too (x11_steps.sh, test_wait.py): far above what
// any step takes on a loaded two-core machine, so that only a fault
// reaches it. Upper limits that check a feature (a time-out that must end
// a call) are the tests' own, not this.
#ifndef QUENZ_TEST_WAIT_H
#define QUENZ_TEST_WAIT_H

#include <chrono>

namespace quenz::test {

// Throws std::invalid_argument when QUENZ_TEST_WAIT is set but is no
// positive whole number.
std::chrono::milliseconds wait_bound();

// The same in milliseconds, as Qt's waits take it.
int wait_bound_ms();

// How many times longer than in a bare run each step may take where the
// test runs: QUENZ_TEST_SLOWDOWN from the environment, 1 when unset. The
// valgrind runs set it (quenz_valgrind_test). A test's own upper limit for
// a feature (a time-out ends a call in time) is multiplied by it, so that
// the tool's cost is not taken for a fault, while a call that never ends
// still fails. Throws std::invalid_argument when set but no whole number
// from 1 to 1000.
int slowdown();

}  // namespace quenz::test

#endif
