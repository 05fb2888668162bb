// The renderer's notion of "now" for its log file names. Tests move it to
// check that a new day opens a new file; the library itself never sets it.
#ifndef QUENZ_APP_DOCRENDER_CLOCK_H
#define QUENZ_APP_DOCRENDER_CLOCK_H

#include <ctime>

namespace quenz_app_docrender {

// Local broken-down time now.
std::tm local_now();

// Fixes "now" at `seconds` since 1970 (UTC); a negative value returns to
// the system clock.
void set_clock_for_testing(long long seconds);

}  // namespace quenz_app_docrender

#endif
