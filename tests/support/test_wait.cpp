#include "test_wait.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quenz::test {

namespace {

constexpr long kDefaultSeconds = 120;
constexpr long kMostSeconds = 24 * 3600;

}  // namespace

std::chrono::milliseconds wait_bound() {
    const char* text = std::getenv("QUENZ_TEST_WAIT");
    if (text == nullptr || *text == '\0') return std::chrono::seconds(kDefaultSeconds);
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds <= 0 || seconds > kMostSeconds)
        throw std::invalid_argument(std::string("QUENZ_TEST_WAIT is a whole number of seconds, not \"") +
                                    text + "\"");
    return std::chrono::seconds(seconds);
}

int wait_bound_ms() {
    return static_cast<int>(wait_bound().count());
}

}  // namespace quenz::test
