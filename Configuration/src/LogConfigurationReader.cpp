/*
 * Answers what the log start-up and path hooks ask: whether one module logs, at which level and
 * into which directory. InitModualName() picks the module, and has to run before the getters,
 * which look up that key in the parsed tree on each call. The tree and the key share one mutex;
 * Reload() replaces the tree and leaves the key alone.
 */
#include "LogConfigurationReader.h"

#include <stdlib.h>

#include "configuration_file.h"
#include "platform_compatibility.h"
#include "qv/base/lazy_instance.h"
#include "qvlog.h"

#ifndef QUENZ_CONFIG_DIR
#error "QUENZ_CONFIG_DIR (the installation's configuration directory) must be defined by the build"
#endif

namespace {

constexpr const char* kConfigFileName = "AppSealLogConfig.json";
constexpr const char* kClientLogDirectory = "/tmp/AppSealClient/";
constexpr const char* kLibraryLogDirectory = "/var/log/AppSealClient/";

struct module_default {
    const char* key;
    const char* log_directory;
};
constexpr module_default kModuleDefaults[] = {
    {"quenz_app_seal", kLibraryLogDirectory},
    {"quenz_sign_seal_jsonrpc", kLibraryLogDirectory},
    {"quenzappselectsealui", kClientLogDirectory},
    {"QuenzAppSealClient", kClientLogDirectory},
};

const char* default_log_directory(const std::string& key) {
    for (const auto& m : kModuleDefaults)
        if (key == m.key) return m.log_directory;
    // A key outside the table, including the empty one held before InitModualName() runs, ends up
    // here. The comparison is case-sensitive.
    return kClientLogDirectory;
}

std::string _GetAppClientLogPath() {
    const char* prefix = getenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
    QVLOG_INFO("QUENZ_SEALCLIENT_INSTALL_PREFIX: %s", prefix != nullptr ? prefix : "(null)");
    if (prefix == nullptr || *prefix == '\0') prefix = QUENZ_CONFIG_DIR;
    char buffer[512];
    __sprintf_s(__FILE__, __LINE__, buffer, "%s", prefix);
    return buffer;
}

qv::base::lazy_instance<LogConfigurationReader> g_instance;

}  // namespace

LogConfigurationReader* LogConfigurationReader::Instance() {
    return g_instance.get([] { return new LogConfigurationReader(); });
}

void LogConfigurationReader::ReleaseInstance() {
    g_instance.release([](LogConfigurationReader* instance) { delete instance; });
}

LogConfigurationReader::LogConfigurationReader() {
    Reload();
}

void LogConfigurationReader::InitModualName(const std::string& module_key) {
    std::lock_guard<std::mutex> lock(mutex_);
    module_key_ = module_key;
}

std::string LogConfigurationReader::GetModualName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return module_key_;
}

// Returns a copy made under the lock, so the getters can inspect it after the lock is gone.
Json::Value LogConfigurationReader::ModuleMember(const char* name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return quenz::configuration::section_member(root_, module_key_, name);
}

bool LogConfigurationReader::IsLogEnabled() const {
    Json::Value v = ModuleMember("Enabled");
    // A number or a string does not count: 1 and "true" both leave logging off.
    return v.isBool() ? v.asBool() : false;
}

int LogConfigurationReader::GetLogLevel() const {
    Json::Value v = ModuleMember("Level");
    return v.isInt() ? v.asInt() : -1;
}

std::string LogConfigurationReader::GetLogPath() const {
    Json::Value v = ModuleMember("Path");
    if (v.isString()) {
        std::string path = v.asString();
        if (!path.empty()) {
            // The path hooks append the file name directly, so "/data/logs" must become
            // "/data/logs/"; otherwise the name would run into the last directory.
            if (path.back() != '/') path.push_back('/');
            return path;
        }
    }
    // GetModualName() locks the mutex again. That works because ModuleMember() has already
    // released it; a std::mutex must not be locked twice by one thread.
    return default_log_directory(GetModualName());
}

std::string LogConfigurationReader::GetAppClientLogPath() {
    return _GetAppClientLogPath();
}

std::string LogConfigurationReader::GetAppClientLogFilePath() {
    return quenz::configuration::file_in(GetAppClientLogPath(), kConfigFileName);
}

LogConfigurationReader* LogConfigurationReader::Reload() {
    Json::Value root;
    std::string errors;
    if (!quenz::configuration::read_json_file(GetAppClientLogFilePath(), root, errors))
        QVLOG_ERROR("Fail to parse JSON from config file, because: %s", errors.c_str());
    // Keep the reading above this lock. It writes log lines, and a line can make the logger call a
    // path hook, which locks this same mutex through GetModualName() and GetLogPath().
    std::lock_guard<std::mutex> lock(mutex_);
    root_.swap(root);
    return this;
}
