#include "test_wait.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quenz::test {

namespace {

constexpr long kDefaultSeconds = 120;
constexpr long kMostSeconds = 24 * 3600;
constexpr long kMostSlowdown = 1000;

// The whole number from 1 to `most` in the environment variable `name`, or
// `unset` where it is unset or empty; anything else is refused, naming what
// it should be (`what`).
long setting(const char* name, long unset, long most, const char* what) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return unset;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > most)
        throw std::invalid_argument(std::string(name) + " is " + what + ", not \"" + text + "\"");
    return value;
}

}  // namespace

std::chrono::milliseconds wait_bound() {
    return std::chrono::seconds(
        setting("QUENZ_TEST_WAIT", kDefaultSeconds, kMostSeconds, "a whole number of seconds"));
}

int wait_bound_ms() {
    return static_cast<int>(wait_bound().count());
}

int slowdown() {
    return static_cast<int>(
        setting("QUENZ_TEST_SLOWDOWN", 1, kMostSlowdown, "a whole number from 1 to 1000"));
}

}  // namespace quenz::test
