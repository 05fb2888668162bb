#include "ConfigurationReader.h"

#include <stdio.h>
#include <stdlib.h>

#include <json/reader.h>

#include <pthread.h>

#include <atomic>
#include <memory>

#include "platform_compatibility.h"
#include "qvlog.h"

#ifndef QUENZ_CONFIG_DIR
#error "QUENZ_CONFIG_DIR (the installation's configuration directory) must be defined by the build"
#endif

namespace {

constexpr const char* kConfigFileName = "AppSealClient.json";
constexpr int kDefaultSealSize = 119;

std::string _GetAppClientPath() {
    const char* prefix = getenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
    QVLOG_INFO("QUENZ_SEALCLIENT_INSTALL_PREFIX: %s", prefix != nullptr ? prefix : "(null)");
    if (prefix == nullptr || *prefix == '\0') prefix = QUENZ_CONFIG_DIR;
    char buffer[512];
    quenz_mobilekey_sprintf_s(__FILE__, __LINE__, buffer, sizeof buffer, "%s", prefix);
    return buffer;
}

// The whole file; false when it cannot be opened.
bool _LoadConfigurationFile(const std::string& path, std::string& content) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        QVLOG_ERROR("Fail to open config file from %s", path.c_str());
        return false;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    fclose(f);
    QVLOG_INFO("Loaded config data from %s, content: \n%s", path.c_str(), content.c_str());
    return true;
}

// section.key when it is a positive integral number that fits an int, else
// the default. A size of 0 or less would give an invisible or inverted seal:
// it counts as unset.
int _TryGetValueFromConfiguration(const Json::Value& root, const char* section, const char* key) {
    // operator[] on a value that is not an object throws in jsoncpp.
    if (!root.isObject() || !root.isMember(section)) return kDefaultSealSize;
    const Json::Value& s = root[section];
    if (!s.isObject() || !s.isMember(key)) return kDefaultSealSize;
    const Json::Value& v = s[key];
    if (!v.isInt()) return kDefaultSealSize;
    const int value = v.asInt();
    return value > 0 ? value : kDefaultSealSize;
}

// Constant-initialised, so usable from a load-time constructor; the object
// itself lives on the heap and is destroyed only by ReleaseInstance.
pthread_mutex_t g_instance_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<ConfigurationReader*> g_instance{nullptr};

}  // namespace

ConfigurationReader* ConfigurationReader::Instance() {
    ConfigurationReader* instance = g_instance.load(std::memory_order_acquire);
    if (instance != nullptr) return instance;
    pthread_mutex_lock(&g_instance_lock);
    instance = g_instance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        try {
            instance = new ConfigurationReader();
        } catch (...) {
            pthread_mutex_unlock(&g_instance_lock);
            throw;
        }
        g_instance.store(instance, std::memory_order_release);
    }
    pthread_mutex_unlock(&g_instance_lock);
    return instance;
}

void ConfigurationReader::ReleaseInstance() {
    pthread_mutex_lock(&g_instance_lock);
    delete g_instance.exchange(nullptr);
    pthread_mutex_unlock(&g_instance_lock);
}

ConfigurationReader::ConfigurationReader() { Reload(); }

int ConfigurationReader::GetDefaultSealWidth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _TryGetValueFromConfiguration(root_, "Seal", "Width");
}

int ConfigurationReader::GetDefaultSealHeight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _TryGetValueFromConfiguration(root_, "Seal", "Height");
}

std::string ConfigurationReader::GetAppClientPath() { return _GetAppClientPath(); }

std::string ConfigurationReader::GetAppClientFilePath() {
    std::string path = GetAppClientPath();
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path + kConfigFileName;
}

ConfigurationReader* ConfigurationReader::Reload() {
    const std::string path = GetAppClientFilePath();
    std::string content;
    if (!_LoadConfigurationFile(path, content)) content.clear();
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
