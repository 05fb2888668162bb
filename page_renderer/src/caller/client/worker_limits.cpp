/*
 * Settles what a worker call may spend, in CPU and wall-clock time. Load and draw budgets and the
 * address space come from the environment or the defaults. The methods then derive each call's
 * pair from a budget through call_limits_of(), so the backstop follows the budget everywhere.
 */
#include "worker_limits.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quenz_app_docrender {
namespace {

// The whole number a variable holds when it lies in [low, high]; else
// `otherwise`. Digits only: no sign, no space, no unit; short enough not
// to wrap.
std::uint64_t number_from(const char* variable, std::uint64_t low, std::uint64_t high,
                          std::uint64_t otherwise) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return otherwise;
    const std::string value(text);
    // These checks also keep std::stoull from throwing.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return otherwise;
    const std::uint64_t number = std::stoull(value);
    // Not clamped: a CPU value of 49 gives the default, not 50.
    return number < low || number > high ? otherwise : number;
}

std::chrono::milliseconds cpu_from(const char* variable, std::chrono::milliseconds otherwise) {
    return std::chrono::milliseconds(number_from(variable, static_cast<std::uint64_t>(kMinCpu.count()),
                                                 static_cast<std::uint64_t>(kMaxCpu.count()),
                                                 static_cast<std::uint64_t>(otherwise.count())));
}

}  // namespace

call_limits call_limits_of(std::chrono::milliseconds cpu) {
    // 3000 ms of CPU gives 17000 ms of wall clock.
    return {cpu, 4 * cpu + std::chrono::seconds(5)};
}

call_limits worker_limits::for_load() const {
    return call_limits_of(load_cpu);
}

call_limits worker_limits::for_page_load(std::int64_t pages_to_walk) const {
    const std::int64_t budget = load_cpu.count();
    // Multiplied first: 3000 / 30000 would be 0. For 60,000 pages this adds 6000 ms; from 270,000
    // on, the cap of 30000 holds.
    const std::int64_t walking = pages_to_walk <= 0 ? 0 : budget * pages_to_walk / kPagesPerLoadBudget;
    return call_limits_of(
        std::chrono::milliseconds(std::min(budget + walking, budget * kMaxPageLoadBudgets)));
}

call_limits worker_limits::for_draw() const {
    return call_limits_of(draw_cpu);
}

worker_limits worker_limits_from_environment() {
    // The default goes in as megabytes, like the range, and the result is shifted back to bytes.
    return {
        cpu_from(kLoadCpuVariable, kDefaultLoadCpu), cpu_from(kDrawCpuVariable, kDefaultDrawCpu),
        number_from(kAddressSpaceVariable, kMinAddressSpaceMb, kMaxAddressSpaceMb, kDefaultAddressSpace >> 20)
            << 20};
}

}  // namespace quenz_app_docrender
