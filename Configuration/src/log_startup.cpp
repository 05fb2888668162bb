/*
 * Turns a module's log settings into a running logger, in one of two styles. A start function
 * stores the module key in the shared reader, stops there if that module's logging is off, and
 * otherwise sets up the logger and registers a path hook. The logger calls that hook when it needs
 * a file name, and the hook asks the reader again, so a changed directory is picked up then.
 * Stopping goes in reverse: logger first, reader second.
 */
#include "log_startup.h"

#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "LogConfigurationReader.h"
#include "platform_compatibility.h"
#include "qvlog.h"

namespace qv::log_startup {
namespace {

constexpr size_t kPathCapacity = 4096;

// The hooks' results live in plain buffers rather than strings: a line
// written late in process exit must not meet a destroyed static object.
// The logger calls the hooks under its lock, which serialises them.
char g_library_path[kPathCapacity];
char g_client_path[kPathCapacity];
// Holds the caller's pointer, not a copy: the text must stay valid for as long as the logger may
// call the client hook. A string literal does.
const char* g_client_prefix = "";

const char* store(char (&buffer)[kPathCapacity], const std::string& directory, const char* name) {
    size_t d = directory.size(), n = strlen(name);
    // The terminator needs a byte too, so 4095 characters still fit and 4096 do not.
    if (d + n >= kPathCapacity) {
        buffer[0] = '\0';  // no file can have such a name: nothing is logged
        return buffer;
    }
    memcpy(buffer, directory.data(), d);
    // n + 1 copies the terminating zero along with the name.
    memcpy(buffer + d, name, n + 1);
    return buffer;
}

void set_formats(int flags) {
    for (unsigned level : {QVLOG_LEVEL_VERBOSE, QVLOG_LEVEL_DEBUG, QVLOG_LEVEL_INFO, QVLOG_LEVEL_WARN})
        qvlog_set_format(level, flags);
}

}  // namespace

bool roll_from_20_mib(unsigned long size) {
    // 20 * 1024 * 1024 is 20971520, the first size that passes this test.
    return size > 20971519ul;
}

const char* library_log_path_hook() {
    LogConfigurationReader* reader = LogConfigurationReader::Instance();
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char name[256];
    // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 print as 20240305.
    __sprintf_s(__FILE__, __LINE__, name, "%s_%04d%02d%02d_%lld.log", reader->GetModualName().c_str(),
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, static_cast<long long>(getpid()));
    return store(g_library_path, reader->GetLogPath(), name);
}

const char* client_log_path_hook() {
    LogConfigurationReader* reader = LogConfigurationReader::Instance();
    char name[256];
    __sprintf_s(__FILE__, __LINE__, name, "%s%ld.log", g_client_prefix,
                static_cast<long>(static_cast<unsigned>(getpid())));
    return store(g_client_path, reader->GetLogPath(), name);
}

void _log_init() {
    LogConfigurationReader* reader = LogConfigurationReader::Instance();
    qvlog_init();
    // An unset level of -1 becomes the largest unsigned value here, which lies outside the levels
    // 0 to 5.
    qvlog_set_level(static_cast<unsigned>(reader->GetLogLevel()));
    qvlog_set_get_output_path_hook(library_log_path_hook);
    qvlog_set_async_mode_enabled(false);
    qvlog_set_log_roll_enabled(true);
    qvlog_set_log_color_enabled(true);
    qvlog_set_roll_hook(roll_from_20_mib);
    set_formats(QVLOG_FORMAT_FUNCTION | QVLOG_FORMAT_THREAD_ID);
}

void _OnLog(const char* prefix) {
    LogConfigurationReader* reader = LogConfigurationReader::Instance();
    // Set before the hook is registered below, so the hook's first call already finds the prefix.
    g_client_prefix = prefix != nullptr ? prefix : "";
    qvlog_init();
    qvlog_set_async_mode_enabled(false);
    qvlog_set_level(static_cast<unsigned>(reader->GetLogLevel()));
    set_formats(QVLOG_FORMAT_THREAD_ID);
    qvlog_set_log_roll_enabled(true);
    qvlog_set_roll_hook(roll_from_20_mib);
    qvlog_set_get_output_path_hook(client_log_path_hook);
}

bool start_library_log(const char* module_key) {
    LogConfigurationReader* reader = LogConfigurationReader::Instance();
    // The key must be set before IsLogEnabled(), which reads that module's entry. Null becomes ""
    // because a std::string cannot be built from a null pointer.
    reader->InitModualName(module_key != nullptr ? module_key : "");
    if (!reader->IsLogEnabled()) return false;
    _log_init();
    return true;
}

bool start_client_log(const char* module_key, const char* prefix) {
    LogConfigurationReader* reader = LogConfigurationReader::Instance();
    reader->InitModualName(module_key != nullptr ? module_key : "");
    if (!reader->IsLogEnabled()) return false;
    _OnLog(prefix);
    return true;
}

void stop_library_log() {
    // After qvlog_deinit no path hook runs any more, so the reader can go.
    qvlog_deinit();
    LogConfigurationReader::ReleaseInstance();
}

}  // namespace qv::log_startup
