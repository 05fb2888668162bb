#include "environment.h"

namespace quenz::app::stamp {

namespace {
const char kDefaultLogDirectory[] = "/var/logs/QUENZ_APP_STAMP/";
}

environment::environment() : log_directory_(kDefaultLogDirectory) {}

environment& environment::instance() {
    static environment env;
    return env;
}

int environment::get_log_level() const {
    scoped_lock lock(*this);
    return log_level_;
}

void environment::set_log_level(int level) {
    scoped_lock lock(*this);
    log_level_ = level;
}

qv::base::path environment::get_log_directory() const {
    scoped_lock lock(*this);
    return log_directory_;
}

void environment::set_log_directory(const qv::base::path& directory) {
    scoped_lock lock(*this);
    log_directory_ = directory;
}

}  // namespace quenz::app::stamp
