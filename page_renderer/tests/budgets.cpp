#include "budgets.h"

#include "test_wait.h"

namespace docrender_test {

std::string scaled_ms(long bare_ms) {
    return std::to_string(bare_ms * quenz::test::slowdown());
}

std::string budget(const char* variable, long bare_ms) {
    return std::string(variable) + "=" + scaled_ms(bare_ms);
}

}  // namespace docrender_test
