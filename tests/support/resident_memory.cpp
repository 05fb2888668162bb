#include "resident_memory.h"

#include <fstream>
#include <string>

namespace quenz::test {

namespace {

// A "Name:   123 kB" line of /proc/self/status.
long status_kib(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':')
            return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

}  // namespace

long resident_peak_kib() {
    return status_kib("VmHWM");
}

long resident_kib() {
    return status_kib("VmRSS");
}

bool reset_resident_peak() {
    // "5" restarts the high-water mark (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace quenz::test
