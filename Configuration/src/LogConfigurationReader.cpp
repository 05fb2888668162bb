#include "LogConfigurationReader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <json/reader.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "platform_compatibility.h"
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

// The whole file; false when it cannot be opened.
bool _LoadConfigurationFile(const std::string& path, std::string& content) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    fclose(f);
    return true;
}

}  // namespace

// Constant-initialised, so usable from a load-time constructor; the object
// itself lives on the heap and is destroyed only by ReleaseInstance.
namespace {
pthread_mutex_t g_instance_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<LogConfigurationReader*> g_instance{nullptr};
}  // namespace

LogConfigurationReader* LogConfigurationReader::Instance() {
    LogConfigurationReader* instance = g_instance.load(std::memory_order_acquire);
    if (instance != nullptr) return instance;
    pthread_mutex_lock(&g_instance_lock);
    instance = g_instance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        try {
            instance = new LogConfigurationReader();
        } catch (...) {
            pthread_mutex_unlock(&g_instance_lock);
            throw;
        }
        g_instance.store(instance, std::memory_order_release);
    }
    pthread_mutex_unlock(&g_instance_lock);
    return instance;
}

void LogConfigurationReader::ReleaseInstance() {
    pthread_mutex_lock(&g_instance_lock);
    delete g_instance.exchange(nullptr);
    pthread_mutex_unlock(&g_instance_lock);
}

LogConfigurationReader::LogConfigurationReader() { Reload(); }

void LogConfigurationReader::InitModualName(const std::string& module_key) {
    std::lock_guard<std::mutex> lock(mutex_);
    module_key_ = module_key;
}

std::string LogConfigurationReader::GetModualName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return module_key_;
}

Json::Value LogConfigurationReader::ModuleMember(const char* name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] on a value that is not an object throws in jsoncpp.
    if (!root_.isObject() || !root_.isMember(module_key_)) return Json::Value();
    const Json::Value& module = root_[module_key_];
    if (!module.isObject() || !module.isMember(name)) return Json::Value();
    return module[name];
}

bool LogConfigurationReader::IsLogEnabled() const {
    Json::Value v = ModuleMember("Enabled");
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
            if (path.back() != '/') path.push_back('/');
            return path;
        }
    }
    return default_log_directory(GetModualName());
}

std::string LogConfigurationReader::GetAppClientLogPath() { return _GetAppClientLogPath(); }

std::string LogConfigurationReader::GetAppClientLogFilePath() {
    std::string path = GetAppClientLogPath();
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path + kConfigFileName;
}

LogConfigurationReader* LogConfigurationReader::Reload() {
    const std::string path = GetAppClientLogFilePath();
    std::string content;
    if (!_LoadConfigurationFile(path, content)) {
        QVLOG_ERROR("Fail to open config file from %s", path.c_str());
        content.clear();
    } else {
        QVLOG_INFO("Loaded config data from %s, content: \n%s", path.c_str(), content.c_str());
    }
    Json::Value root;
    if (!content.empty()) {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(content.data(), content.data() + content.size(), &root, &errors)) {
            QVLOG_ERROR("Fail to parse JSON from config file, because: %s", errors.c_str());
            root = Json::Value();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    root_.swap(root);
    return this;
}
