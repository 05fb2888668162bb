#include "environment.h"

#include <unistd.h>

#include <cstring>

#include "clock.h"
#include "fatal_signal_handler.h"
#include "log.h"
#include "platform_compatibility.h"
#include "qv/base/lazy_instance.h"

namespace quenz_app_docrender {

const char* const kDefaultLogDirectory = "/var/log/QUENZ_APP_DOCRENDER/";

int logger_level_of(int configured_level) {
    switch (configured_level) {
        case 0:
            return QVLOG_LEVEL_VERBOSE;
        case 1:
            return QVLOG_LEVEL_DEBUG;
        case 2:
            return QVLOG_LEVEL_ERROR;
        case 3:
            return QVLOG_LEVEL_FATAL;
        default:
            return -1;
    }
}

namespace {

// Never destroyed by a static destructor: a host thread may still render
// while another ends the process, and the log's path hook reads the
// directory for lines written then.
qv::base::lazy_instance<environment> g_environment;

// The path hook's answer, valid until its next call (the logger calls it
// under its own lock): a plain buffer that outlives every static object.
char g_log_path[4096];

}  // namespace

environment& environment::instance() {
    return *g_environment.get([] { return new environment(); });
}

void environment::release_instance() noexcept {
    g_environment.release([](environment* env) {
        env->stop_at_unload();
        delete env;
    });
}

fork_safe_lock& environment::start_lock() {
    static fork_safe_lock lock;
    return lock;
}

bool environment::is_started() const {
    std::lock_guard<fork_safe_lock> lock(start_lock());
    return start_count_ > 0;
}

void environment::configure(int level, const char* directory, int directory_length) {
    if (level >= 0 && level <= 3) set_log_level(level);
    if (directory != nullptr && directory_length > 0) {
        set_log_directory(qv::base::path(std::string(directory, static_cast<std::size_t>(directory_length))));
    }
}

const char* environment::_get_log_path_hook() {
    const std::tm now = local_now();
    char name[256];
    __sprintf_s(__FILE__, __LINE__, name, "QUENZ_APP_DOCRENDER_%04d%02d%02d_%lld.log", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, static_cast<long long>(getpid()));
    const std::string path = instance().get_log_directory().join(name).to_string();
    if (path.size() >= sizeof g_log_path) return "";  // no file can have such a name: nothing is logged
    std::memcpy(g_log_path, path.c_str(), path.size() + 1);
    return g_log_path;
}

bool environment::_is_log_roll_hook(unsigned long) {
    // Asked before every line, under the logger's lock. A new day of the
    // month means a new date in the path hook's name: roll to that file.
    static int day = 0;
    const int today = local_now().tm_mday;
    if (day == 0) {
        day = today;
        return false;
    }
    if (today != day) {
        day = today;
        return true;
    }
    return false;
}

void environment::start_log() {
    qvlog_init();
    qvlog_set_level(static_cast<unsigned>(logger_level_of(get_log_level())));
    qvlog_set_log_roll_enabled(true);
    qvlog_set_roll_hook(&environment::_is_log_roll_hook);
    qvlog_set_async_mode_enabled(false);
    qvlog_set_log_color_enabled(true);
    // Function name and thread id for the trace levels; the others keep the
    // logger's full default (function, file, line, thread id).
    qvlog_set_format(QVLOG_LEVEL_VERBOSE, QVLOG_FORMAT_FUNCTION | QVLOG_FORMAT_THREAD_ID);
    qvlog_set_format(QVLOG_LEVEL_DEBUG, QVLOG_FORMAT_FUNCTION | QVLOG_FORMAT_THREAD_ID);
    qvlog_set_get_output_path_hook(&environment::_get_log_path_hook);
}

environment::environment() : log_settings(kDefaultLogDirectory) {}

void environment::start(int level, const char* directory, int directory_length) {
    std::lock_guard<fork_safe_lock> lock(start_lock());
    // SIGILL, SIGSEGV and SIGABRT write the fatal line, then take the action
    // the host had (by default, the process ends by the signal).
    qvlog::install_fatal_signal_handlers();
    // A later start restarts the log with the settings given now.
    qvlog_deinit();
    configure(level, directory, directory_length);
    start_log();
    ++start_count_;
}

bool environment::release() {
    std::lock_guard<fork_safe_lock> lock(start_lock());
    if (start_count_ == 0) return false;
    if (--start_count_ == 0) stop();
    return true;
}

void environment::stop_at_unload() {
    std::lock_guard<fork_safe_lock> lock(start_lock());
    if (start_count_ == 0) return;
    start_count_ = 0;
    stop();
}

void environment::stop() {
    // The renderer may be unloaded after its last release (a host that
    // unloads the JSON-RPC library): no handler may point into it then,
    // and its log file is closed.
    qvlog::uninstall_fatal_signal_handlers();
    qvlog_deinit();
}

}  // namespace quenz_app_docrender
