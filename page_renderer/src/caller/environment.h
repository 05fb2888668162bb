// The renderer's process-wide environment: its log settings and the
// start-up of its log. PDFium lives only in the documents' workers.
#ifndef QUENZ_APP_DOCRENDER_ENVIRONMENT_H
#define QUENZ_APP_DOCRENDER_ENVIRONMENT_H

#include <mutex>
#include <string>

#include "fork_safe_lock.h"
#include "qv/base/log_settings.h"

namespace quenz_app_docrender {

// Default directory of the renderer's log files.
extern const char* const kDefaultLogDirectory;

// The log level (get_log_level, set_log_level) is the level as
// configured: 0 verbose, 1 debug, 2 error, 3 fatal. The log directory may
// change under another thread's EnvInit.
class environment : public qv::base::log_settings {
public:
    // Made on first use; kept until the renderer is unloaded, when
    // release_instance() stops it, should the host not have, and destroys
    // it (never at process exit).
    static environment& instance();
    static void release_instance() noexcept;

    // Applies a configuration record (values not given keep theirs).
    void configure(int level, const char* directory, int directory_length);

    // Counted start and release of the renderer. start() installs the crash
    // handlers, applies the configuration (as configure()) and (re)starts
    // the log. release() answers false when there is nothing to release;
    // the last release stops the log and puts the signal actions back.
    void start(int level, const char* directory, int directory_length);
    bool release();
    bool is_started() const;

    // The logger's hooks: the log file of today, and whether a new day began.
    static const char* _get_log_path_hook();
    static bool _is_log_roll_hook(unsigned long size);

private:
    environment();
    ~environment() = default;
    void start_log();
    // What the last release does (under start_lock()); stop_at_unload()
    // does it whatever the count, for a host that unloads the library
    // without releasing it.
    void stop();
    void stop_at_unload();

    // Guarded by start_lock(): a moment's lock, which a fork leaves free
    // (LoadDoc asks whether the renderer is started).
    static fork_safe_lock& start_lock();
    int start_count_ = 0;
};

// Logger level (0 FATAL .. 5 VERBOSE) for a configured level 0..3.
int logger_level_of(int configured_level);

}  // namespace quenz_app_docrender

#endif
