/*
 * Guards the log level and directory with the object's own lock, taken in each getter and setter.
 * The getters return copies, so a caller can use them after the lock is released.
 */
#include "qv/base/log_settings.h"

#include <utility>

namespace qv::base {

int log_settings::get_log_level() const {
    scoped_lock lock(*this);
    return log_level_;
}

void log_settings::set_log_level(int level) {
    scoped_lock lock(*this);
    log_level_ = level;
}

path log_settings::get_log_directory() const {
    scoped_lock lock(*this);
    return log_directory_;
}

void log_settings::set_log_directory(const path& directory) {
    path copy = directory;  // copied before the lock is taken
    scoped_lock lock(*this);
    log_directory_ = std::move(copy);
}

}  // namespace qv::base
