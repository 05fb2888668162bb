// The reader of "AppSealLogConfig.json": one member per module key
// ("quenz_app_seal", "quenz_sign_seal_jsonrpc", "quenzappselectsealui",
// "QuenzAppSealClient") with "Enabled" (boolean), "Level" (integer 0-5) and
// "Path" (the log directory).
//
// The file lives in the directory named by QUENZ_SEALCLIENT_INSTALL_PREFIX
// (an empty value counts as unset), else in the installation's
// configuration directory. A missing or unreadable file, invalid JSON, a
// missing member or a value of the wrong type gives the defaults: logging
// off, level -1 (which the logger ignores) and the module's default log
// directory.
//
// One reader per deliverable, built on first use and never destroyed by a
// static destructor, so a library's load-time constructor may use it before
// any static initialiser of the library has run, and code running at exit
// may still use it. A library that can be unloaded releases it explicitly
// in its unload routine, after its logger has stopped
// (qv::log_startup::stop_library_log).
#ifndef LOG_CONFIGURATION_READER_H
#define LOG_CONFIGURATION_READER_H

#include <json/value.h>

#include <mutex>
#include <string>

class LogConfigurationReader {
public:
    static LogConfigurationReader* Instance();
    // Destroys the instance (a later Instance() builds a new one). Only for
    // an unload routine, once nothing of the library uses it any more.
    static void ReleaseInstance();

    // The module whose member the getters read (spelled so).
    void InitModualName(const std::string& module_key);
    std::string GetModualName() const;

    // "Enabled" when it is a JSON boolean, else false.
    bool IsLogEnabled() const;
    // "Level" when it is a JSON integer, else -1.
    int GetLogLevel() const;
    // "Path" when it is a non-empty JSON string, with a "/" added when it
    // has none at the end; else the module's default directory
    // ("/var/log/AppSealClient/" for the seal engine and the JSON-RPC
    // library, "/tmp/AppSealClient/" for the others).
    std::string GetLogPath() const;

    // The configuration directory (at most 511 characters).
    static std::string GetAppClientLogPath();
    // That directory, "/" when it does not end with one, "AppSealLogConfig.json".
    static std::string GetAppClientLogFilePath();

    // Reads and parses the file again.
    LogConfigurationReader* Reload();

    LogConfigurationReader(const LogConfigurationReader&) = delete;
    LogConfigurationReader& operator=(const LogConfigurationReader&) = delete;

private:
    LogConfigurationReader();
    ~LogConfigurationReader() = default;
    Json::Value ModuleMember(const char* name) const;

    // The settings window reloads while other threads log (their path hooks
    // read the directory): the root and key are read and replaced under it.
    mutable std::mutex mutex_;
    Json::Value root_;
    std::string module_key_;
};

#endif
