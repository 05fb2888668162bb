#include "environment.h"

#include "qv/base/lazy_instance.h"

namespace quenz::app::stamp {

namespace {
const char kDefaultLogDirectory[] = "/var/logs/QUENZ_APP_STAMP/";

// Never destroyed by a static destructor: another thread may still be in
// the store while the process exits.
qv::base::lazy_instance<environment> g_environment;

}  // namespace

environment::environment() : log_settings(kDefaultLogDirectory) {}

environment& environment::instance() {
    return *g_environment.get([] { return new environment(); });
}

void environment::release_instance() noexcept {
    g_environment.release([](environment* env) { delete env; });
}

}  // namespace quenz::app::stamp
