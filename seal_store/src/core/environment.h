// The store's process-wide environment: a log level (always 0; nothing
// changes it) and a log directory that a caller may set and read back. The
// store writes no log file, so the directory is kept and reported only.
#ifndef QUENZ_APP_STAMP_ENVIRONMENT_H
#define QUENZ_APP_STAMP_ENVIRONMENT_H

#include "qv/base/log_settings.h"

namespace quenz::app::stamp {

class environment : public qv::base::log_settings {
public:
    // Built on first use; kept until the store is unloaded, when
    // release_instance() destroys it (never at process exit).
    static environment& instance();
    static void release_instance() noexcept;

    environment(const environment&) = delete;
    environment& operator=(const environment&) = delete;

private:
    environment();
    ~environment() = default;
};

}  // namespace quenz::app::stamp

#endif
