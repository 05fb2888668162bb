#include "device_edits.h"

#include <map>
#include <memory>
#include <utility>

namespace quenz::app::stamp {

std::unique_lock<std::mutex> lock_device_edits(const std::string& serial, int type) {
    // One mutex per device, kept for the life of the process (a handful of
    // devices); never destroyed, as a host may edit while the process ends.
    static auto* guard = new std::mutex;
    static auto* locks = new std::map<std::pair<std::string, int>, std::unique_ptr<std::mutex>>;
    std::mutex* device_lock = nullptr;
    {
        std::lock_guard<std::mutex> lock(*guard);
        auto& slot = (*locks)[{serial, type}];
        if (!slot) slot = std::make_unique<std::mutex>();
        device_lock = slot.get();
    }
    return std::unique_lock<std::mutex>(*device_lock);
}

}  // namespace quenz::app::stamp
