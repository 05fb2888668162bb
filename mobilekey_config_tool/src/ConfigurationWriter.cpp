#include "ConfigurationWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <json/writer.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "qv/base/json_reader.h"
#include "qv/base/utf8_text.h"

namespace {

constexpr const char* kGlobal = "Global";
constexpr const char* kLog = "Log";
constexpr const char* kMqtt = "MQTT";

// The file holds the broker password.
constexpr mode_t kNewFileMode = 0600;

// Reads the whole regular file at `path` (its links already followed) into
// `content`. Opened without blocking, so that a FIFO put in its place is
// refused rather than waited on.
ConfigurationWriter::LoadStatus read_file(const std::string& path, std::string& content, std::string& error) {
    using LoadStatus = ConfigurationWriter::LoadStatus;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return LoadStatus::absent;
        error = path + ": " + strerror(errno);
        return LoadStatus::unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        ::close(fd);
        return LoadStatus::unreadable;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + strerror(errno);
            ::close(fd);
            return LoadStatus::unreadable;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return LoadStatus::loaded;
}

}  // namespace

ConfigurationWriter::ConfigurationWriter(std::string fileName) : m_file_name(std::move(fileName)) {
    const quenz::configuration::replace_result reached =
        quenz::configuration::resolve_target(m_file_name, m_target);
    if (!reached) {
        m_load_status = LoadStatus::unreadable;
        m_load_error = reached.message;
        return;
    }
    if (!m_lock.Acquire(m_target, kLockWait, m_load_error)) {
        m_load_status = LoadStatus::locked;
        return;
    }
    std::string content;
    m_load_status = read_file(m_target, content, m_load_error);
    // Blanks alone hold no setting (a file made by "echo > file").
    if (m_load_status != LoadStatus::loaded || content.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    // Any root: a top level that is no object fails the setters, not the
    // read. A key twice, or text after the value, would be lost on saving.
    qv::base::json_reading how;
    how.object_root = false;
    how.keep_comments = true;
    how.duplicate_keys = false;
    std::string errors;
    if (!qv::base::read_json(content, m_document, errors, how)) {
        // Rewriting what the parser got through would drop the rest of the
        // file. The parser's text is not shown: it may quote the password.
        m_document = Json::Value();
        m_load_status = LoadStatus::not_json;
        m_load_error = m_file_name + " is not valid JSON; it is left as it is";
    }
}

void ConfigurationWriter::_Set(const char* section, const char* key, Json::Value value) {
    if (m_document.isNull()) m_document = Json::Value(Json::objectValue);
    if (!m_document.isObject())
        throw not_an_object("the top level of " + m_file_name + " is not a JSON object");
    const Json::Value* found = m_document.find(section, section + strlen(section));
    if (found != nullptr && !found->isNull() && !found->isObject())
        throw not_an_object(std::string("\"") + section + "\" in " + m_file_name + " is not a JSON object");
    Json::Value& entry = m_document[section];
    if (entry.isNull()) entry = Json::Value(Json::objectValue);
    entry[key] = std::move(value);
}

void ConfigurationWriter::_SetText(const char* section, const char* key, const std::string& text) {
    if (!qv::base::is_valid_utf8(text)) throw not_text("the value is not UTF-8 text");
    _Set(section, key, text);
}

void ConfigurationWriter::SetMqttTopic(const std::string& topic) {
    _SetText(kMqtt, "Topic", topic);
}

void ConfigurationWriter::SetMqttUserName(const std::string& userName) {
    _SetText(kMqtt, "UserName", userName);
}

void ConfigurationWriter::SetMqttPassword(const std::string& password) {
    _SetText(kMqtt, "Password", password);
}

void ConfigurationWriter::SetMqttDisplayAddress(const std::string& address) {
    _SetText(kMqtt, "DisplayAddress", address);
}

void ConfigurationWriter::SetMqttServiceAddress(const std::string& address) {
    _SetText(kMqtt, "ServiceAddress", address);
}

void ConfigurationWriter::SetLogPath(const std::string& path) {
    _SetText(kLog, "Path", path);
}

void ConfigurationWriter::SetMqttUseSSL(bool useSsl) {
    _Set(kMqtt, "UseSSL", useSsl);
}

void ConfigurationWriter::SetUseCache(bool useCache) {
    _Set(kGlobal, "UseCache", useCache);
}

void ConfigurationWriter::SetAutoShowQrCode(bool autoShow) {
    _Set(kGlobal, "AutoShow", autoShow);
}

void ConfigurationWriter::SetAllowChangeAutoShowQrCode(bool allow) {
    _Set(kGlobal, "AllowChangeAutoShow", allow);
}

void ConfigurationWriter::SetLogEnabled(bool enabled) {
    _Set(kLog, "Enabled", enabled);
}

void ConfigurationWriter::SetLoadingUIEnabled(bool enabled) {
    _Set(kGlobal, "EnableLoadingUI", enabled);
}

void ConfigurationWriter::SetCacheTimeOut(int seconds) {
    _Set(kGlobal, "CacheTimeOut", Json::Value(static_cast<Json::Int>(seconds)));
}

void ConfigurationWriter::SetLogLevel(int level) {
    _Set(kLog, "Level", Json::Value(static_cast<Json::Int>(level)));
}

quenz::configuration::replace_result ConfigurationWriter::Save() const {
    return _SaveConfigurationFile(m_target, m_document);
}

quenz::configuration::replace_result ConfigurationWriter::_SaveConfigurationFile(
    const std::string& fileName, const Json::Value& document) {
    // The default settings, untouched: the service reads what they write.
    const Json::StreamWriterBuilder builder;
    return quenz::configuration::replace_file(fileName, Json::writeString(builder, document), kNewFileMode);
}
