// The store's process-wide environment: a log level (always 0; nothing
// changes it) and a log directory that a caller may set and read back. The
// store writes no log file, so the directory is kept and reported only.
#ifndef QUENZ_APP_STAMP_ENVIRONMENT_H
#define QUENZ_APP_STAMP_ENVIRONMENT_H

#include "qv/base/path.h"
#include "qv/base/thread_safe_object.h"

namespace quenz::app::stamp {

class environment : public qv::base::thread_safe_object {
public:
    // Built on first use, destroyed at process exit.
    static environment& instance();

    int get_log_level() const;
    void set_log_level(int level);
    // A copy: the stored path may change under another thread.
    qv::base::path get_log_directory() const;
    void set_log_directory(const qv::base::path& directory);

    environment(const environment&) = delete;
    environment& operator=(const environment&) = delete;

private:
    environment();

    int log_level_ = 0;
    qv::base::path log_directory_;
};

}  // namespace quenz::app::stamp

#endif
