#include "environment.h"

namespace quenz::app::stamp {

namespace {
const char kDefaultLogDirectory[] = "/var/logs/QUENZ_APP_STAMP/";
}

environment::environment() : log_settings(kDefaultLogDirectory) {}

environment& environment::instance() {
    static environment env;
    return env;
}

}  // namespace quenz::app::stamp
