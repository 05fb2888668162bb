/*
 * Each budget passes through one build-time factor before becoming text.
 */
#include "budgets.h"

namespace docrender_test {

long worker_slowdown() {
    return QUENZ_BUILD_SLOWDOWN;
}

std::string scaled_ms(long bare_ms) {
    return std::to_string(bare_ms * worker_slowdown());
}

std::string budget(const char* variable, long bare_ms) {
    // At slowdown 2, 300 ends as "=600".
    return std::string(variable) + "=" + scaled_ms(bare_ms);
}

}  // namespace docrender_test
