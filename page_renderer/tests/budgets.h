// The renderer's CPU budgets as the tests give them: what a call may take
// of its worker's CPU in a bare run, times the worker's slowdown
// (worker_slowdown(): what the sanitizer of the build costs, which slows
// the worker as much as the test; valgrind slows the test alone). An honest document then keeps
// within its budget in every build, and a hostile one, whose work takes
// minutes, still runs out of it.
//
// A test, or a host it starts, passes budgets in the renderer's
// variables: `budget(kLoadBudget, 300)` is the variable's line for the
// environment, "QUENZ_APP_DOCRENDER_LOAD_CPU_MS=300" in a bare run.
#ifndef QUENZ_APP_DOCRENDER_TESTS_BUDGETS_H
#define QUENZ_APP_DOCRENDER_TESTS_BUDGETS_H

#include <string>

namespace docrender_test {

// The renderer's budget variables, in milliseconds of CPU: a load or a
// page's load (a page gets up to ten times it), and a drawing.
constexpr char kLoadBudget[] = "QUENZ_APP_DOCRENDER_LOAD_CPU_MS";
constexpr char kDrawBudget[] = "QUENZ_APP_DOCRENDER_DRAW_CPU_MS";
// The budgets a real host has, where the variables are unset.
constexpr long kDefaultLoadMs = 3000;
constexpr long kDefaultDrawMs = 10000;

// How many times slower the worker runs than in a bare run: the build's
// sanitizer slows it as much as the test, valgrind does not (it runs the
// test alone; the worker it starts runs natively).
long worker_slowdown();

// `bare_ms` times the worker's slowdown, as the variables take it.
std::string scaled_ms(long bare_ms);

// "VARIABLE=MS" of `bare_ms` scaled, for a program's environment.
std::string budget(const char* variable, long bare_ms);

}  // namespace docrender_test

#endif
