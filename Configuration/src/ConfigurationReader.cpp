/*
 * Supplies the fallback width and height of a seal from a JSON file that is parsed once and kept
 * in memory. Building the shared instance runs Reload(), which later rereads use too, and the
 * getters look into the stored tree. One mutex guards that tree, so a reread and a getter may meet
 * on different threads.
 */
#include "ConfigurationReader.h"

#include <stdlib.h>

#include "configuration_file.h"
#include "platform_compatibility.h"
#include "qv/base/lazy_instance.h"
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

// section.key when it is a positive integral number that fits an int, else
// the default. A size of 0 or less would give an invisible or inverted seal:
// it counts as unset.
int _TryGetValueFromConfiguration(const Json::Value& root, const char* section, const char* key) {
    // A missing section or key arrives as null and fails isInt() just as a wrong type does. So
    // 150.0 gives 150, while 3000000000, too large for an int, gives 119.
    const Json::Value v = quenz::configuration::section_member(root, section, key);
    if (!v.isInt()) return kDefaultSealSize;
    const int value = v.asInt();
    return value > 0 ? value : kDefaultSealSize;
}

qv::base::lazy_instance<ConfigurationReader> g_instance;

}  // namespace

ConfigurationReader* ConfigurationReader::Instance() {
    return g_instance.get([] { return new ConfigurationReader(); });
}

void ConfigurationReader::ReleaseInstance() {
    g_instance.release([](ConfigurationReader* instance) { delete instance; });
}

ConfigurationReader::ConfigurationReader() {
    Reload();
}

int ConfigurationReader::GetDefaultSealWidth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _TryGetValueFromConfiguration(root_, "Seal", "Width");
}

int ConfigurationReader::GetDefaultSealHeight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _TryGetValueFromConfiguration(root_, "Seal", "Height");
}

std::string ConfigurationReader::GetAppClientPath() {
    return _GetAppClientPath();
}

std::string ConfigurationReader::GetAppClientFilePath() {
    return quenz::configuration::file_in(GetAppClientPath(), kConfigFileName);
}

ConfigurationReader* ConfigurationReader::Reload() {
    Json::Value root;
    std::string errors;
    if (!quenz::configuration::read_json_file(GetAppClientFilePath(), root, errors))
        QVLOG_ERROR("Fail to parse JSON from config file, because: %s", errors.c_str());
    // The file is read and parsed before the lock is taken, so getters never wait for the disk.
    // After a failed parse root is null, so the swap drops the earlier settings and both sizes
    // become 119.
    std::lock_guard<std::mutex> lock(mutex_);
    root_.swap(root);
    return this;
}
