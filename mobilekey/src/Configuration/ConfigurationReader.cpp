#include "Configuration/ConfigurationReader.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform_compatibility.h"
#include "qv/base/json_reader.h"
#include "qvlog.h"

namespace {

constexpr const char* kDefaultInstallDirectory = "/usr/bin";
constexpr const char* kConfigurationFileName = "QuenzMobileKey.json";

// The whole file when it is a regular file that can be read; false
// otherwise (a FIFO or device at the path must not block or feed the
// service).
bool _LoadConfigurationFile(const std::string& path, std::string& content) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0)
        QVLOG_WARN(
            "The settings file %s may be read by other users (mode %03o); it holds the broker password.",
            path.c_str(), static_cast<unsigned>(st.st_mode & 0777));
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return true;
}

// document[section][key] when the document and the section are objects
// that hold them; null otherwise.
const Json::Value* _Member(const Json::Value& document, const char* section, const char* key) {
    if (!document.isObject()) return nullptr;
    const Json::Value* s = document.find(section, section + strlen(section));
    if (s == nullptr || !s->isObject()) return nullptr;
    return s->find(key, key + strlen(key));
}

}  // namespace

ConfigurationReader* ConfigurationReader::Instance() {
    // Never destroyed: broker threads and the log's path hook may ask for
    // settings until the very end of the process.
    static ConfigurationReader* const instance = new ConfigurationReader();
    return instance;
}

ConfigurationReader::ConfigurationReader() : document_(std::make_shared<const Json::Value>()) {
    Reload();
}

std::shared_ptr<const Json::Value> ConfigurationReader::Document() const {
    return std::atomic_load(&document_);
}

void ConfigurationReader::Reload() {
    auto document = std::make_shared<Json::Value>();
    const std::string path = GetConfigurationFilePath();
    std::string content;
    if (_LoadConfigurationFile(path, content) && !content.empty()) {
        std::string errors;
        if (!qv::base::read_json(content, *document, errors)) {
            // Half a document could pair a new broker address with an old
            // password: all or nothing. The parser's text is not logged, as
            // it may quote the file.
            *document = Json::Value();
            QVLOG_WARN("The settings file %s is not valid JSON; every setting takes its default.",
                       path.c_str());
        }
    }
    std::atomic_store(&document_, std::shared_ptr<const Json::Value>(std::move(document)));
}

std::string ConfigurationReader::GetQuenzDevicesPath() {
    const char* prefix = getenv("QUENZ_MOBILEKEY_INSTALL_PREFIX");
    if (prefix == nullptr || *prefix == '\0') return kDefaultInstallDirectory;
    char buffer[512];
    const int length = quenz_mobilekey_sprintf_s(__FILE__, __LINE__, buffer, sizeof buffer, "%s", prefix);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return kDefaultInstallDirectory;
    return buffer;
}

std::string ConfigurationReader::GetConfigurationFilePath() {
    std::string directory = GetQuenzDevicesPath();
    if (directory.back() != '/') directory.push_back('/');
    return directory + kConfigurationFileName;
}

bool ConfigurationReader::_TryGetValueFromConfiguration(const Json::Value& document, const char* section,
                                                        const char* key, bool default_value) {
    const Json::Value* v = _Member(document, section, key);
    return v != nullptr && v->isBool() ? v->asBool() : default_value;
}

int ConfigurationReader::_TryGetValueFromConfiguration(const Json::Value& document, const char* section,
                                                       const char* key, int default_value) {
    const Json::Value* v = _Member(document, section, key);
    // isInt: an integral value within int, so 30.0 counts and 30.5 does not.
    return v != nullptr && v->isInt() ? v->asInt() : default_value;
}

std::string ConfigurationReader::_TryGetValueFromConfiguration(const Json::Value& document,
                                                               const char* section, const char* key,
                                                               const std::string& default_value) {
    const Json::Value* v = _Member(document, section, key);
    if (v == nullptr || !v->isString()) return default_value;
    std::string value = v->asString();
    return value.empty() ? default_value : value;
}

// ---- getters -----------------------------------------------------------------

// The default goes in as the getter's own type, which picks the overload:
// a bare string literal would take the boolean one (a pointer converts to
// bool before it converts to a string).
#define MK_SETTING(type, getter, section, key, default_value)                                 \
    type ConfigurationReader::getter() const {                                                \
        return _TryGetValueFromConfiguration(*Document(), section, key, type(default_value)); \
    }

MK_SETTING(bool, IsAutoShowQrCode, "Global", "AutoShow", false)
MK_SETTING(bool, IsAllowChangeAutoShow, "Global", "AllowChangeAutoShow", false)
MK_SETTING(bool, IsUseCache, "Global", "UseCache", true)
MK_SETTING(int, GetCacheTimeOut, "Global", "CacheTimeOut", -1)
MK_SETTING(bool, IsLoadingUIEnabled, "Global", "EnableLoadingUI", true)
MK_SETTING(int, GetGlobalPairingTimeOut, "Global", "PairingTimeOut", 600)
MK_SETTING(int, GetGlobalGetAllDevicesTimeOut, "Global", "GetAllDevicesTimeOut", 8)
MK_SETTING(int, GetGlobalReadCertTimeOut, "Global", "ReadCertTimeOut", 10)
MK_SETTING(int, GetGlobalSignTimeOut, "Global", "SignTimeOut", 60)
MK_SETTING(int, GetGlobalDecryptTimeOut, "Global", "DecryptTimeOut", 60)
MK_SETTING(int, GetGlobalGetPwdRetryNumberTimeOut, "Global", "GetPwdRetryNumberTimeOut", 4)
MK_SETTING(int, GetGlobalCreateDataTimeOut, "Global", "CreateDataTimeOut", 60)
MK_SETTING(int, GetGlobalReadDataTimeOut, "Global", "ReadDataTimeOut", 10)
MK_SETTING(int, GetGlobalWriteDataTimeOut, "Global", "WriteDataTimeOut", 60)
MK_SETTING(int, GetGlobalDeleteDataTimeOut, "Global", "DeleteDataTimeOut", 60)
MK_SETTING(int, GetGlobalGetDataLengthTimeOut, "Global", "GetDataLengthTimeOut", 4)
MK_SETTING(int, GetGlobalVerifyPwdTimeOut, "Global", "VerifyPwdTimeOut", 4)
MK_SETTING(int, GetGlobalChangePwdTimeOut, "Global", "ChangePwdTimeOut", 4)
MK_SETTING(int, GetGlobalUnlockUserPwdTimeOut, "Global", "UnlockUserPwdTimeOut", 4)

MK_SETTING(bool, IsLogEnabled, "Log", "Enabled", true)
MK_SETTING(int, GetLogLevel, "Log", "Level", -1)
MK_SETTING(std::string, GetLogPath, "Log", "Path", "/tmp/QuenzMobileKey/")

MK_SETTING(std::string, GetMqttServiceAddress, "MQTT", "ServiceAddress", "0.0.0.0:0")
MK_SETTING(std::string, GetMqttDisplayAddress, "MQTT", "DisplayAddress", "0.0.0.0:0")
MK_SETTING(std::string, GetMqttTopic, "MQTT", "Topic", "mk")
MK_SETTING(std::string, GetMqttUserName, "MQTT", "UserName", "")
MK_SETTING(std::string, GetMqttPassword, "MQTT", "Password", "")
MK_SETTING(bool, IsMqttUseSSL, "MQTT", "UseSSL", false)
