#include "test_wait.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quenz::test {

namespace {

constexpr long kDefaultSeconds = 120;
constexpr long kMostSeconds = 24 * 3600;
constexpr long kMostSlowdown = 1000;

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

int slowdown() {
    const char* text = std::getenv("QUENZ_TEST_SLOWDOWN");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    const long factor = std::strtol(text, &end, 10);
    if (*end != '\0' || factor < 1 || factor > kMostSlowdown)
        throw std::invalid_argument(
            std::string("QUENZ_TEST_SLOWDOWN is a whole number from 1 to 1000, not \"") + text + "\"");
    return static_cast<int>(factor);
}

}  // namespace quenz::test
