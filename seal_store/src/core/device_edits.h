// Whole edits of one device's seals (read the index, change it, write the
// slot and the index) are serialised within the process, so two threads
// adding to one device both land in its index. Other processes are not kept
// apart: the device offers no lock over several data-object operations.
#ifndef QUENZ_APP_STAMP_DEVICE_EDITS_H
#define QUENZ_APP_STAMP_DEVICE_EDITS_H

#include <mutex>
#include <string>

namespace quenz::app::stamp {

// Holds the edit lock of the device with this serial number and type.
std::unique_lock<std::mutex> lock_device_edits(const std::string& serial, int type);

}  // namespace quenz::app::stamp

#endif
