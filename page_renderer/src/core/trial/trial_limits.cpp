/*
 * Builds a trial's limits from one CPU budget, which an environment variable may supply when it
 * holds a plain number in range.
 */
#include "trial_limits.h"

#include <cstdlib>
#include <string>

namespace quenz_app_docrender {

trial_limits trial_limits_of(std::chrono::milliseconds cpu) {
    // A budget of 3000 ms gives a wall-clock limit of 4 * 3000 + 5000 = 17000 ms.
    return {cpu, 4 * cpu + std::chrono::seconds(5), kTrialAddressSpace};
}

trial_limits trial_limits_from_environment() {
    const char* text = std::getenv(kTrialCpuVariable);
    if (text == nullptr) return trial_limits_of(kDefaultTrialCpu);
    const std::string value(text);
    // Digits only: no sign, no space, no unit; short enough not to wrap.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return trial_limits_of(kDefaultTrialCpu);
    const std::chrono::milliseconds cpu(std::stol(value));
    // Not clamped: 49 gives 3000 ms, not 50.
    if (cpu < kMinTrialCpu || cpu > kMaxTrialCpu) return trial_limits_of(kDefaultTrialCpu);
    return trial_limits_of(cpu);
}

}  // namespace quenz_app_docrender
