// The configuration tool's side of the mobile key service's settings file
// "QuenzMobileKey.json": sets members of its sections "Global", "Log" and
// "MQTT" and keeps everything else the file holds.
//
// The file is read once, when the writer is made; the setters change the
// document in memory (a missing section or key is created) and Save()
// writes it once, as jsoncpp's default stream writer lays it out (a tab per
// level, members in name order), replacing the file in one rename so that
// the service never reads it half written. A new file is made 0600: it
// holds the broker password.
//
// From the read to the writer's end the file's lock is held (FileLock), so
// a second run waits for this one and reads what it saved. A link at the
// path is followed only as the kernel's protected_symlinks rule allows
// (quenz::configuration::resolve_target); the file it names is read, locked
// and replaced.
//
// The text must be one JSON value and nothing after it, with no key twice
// in an object: a file whose meaning is in doubt is not rewritten.
// Comments are kept.
#ifndef MOBILEKEY_CONFIG_TOOL_CONFIGURATION_WRITER_H
#define MOBILEKEY_CONFIG_TOOL_CONFIGURATION_WRITER_H

#include <json/value.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "FileLock.h"
#include "replace_file.h"

class ConfigurationWriter {
public:
    enum class LoadStatus {
        loaded,      // the file's document, or nothing for an empty file
        absent,      // no file: Save() makes it
        unreadable,  // it cannot be reached (a link that may not be
                     // followed) or read, or is no regular file
        locked,      // another run held its lock past the wait, or the
                     // lock cannot be made
        not_json,    // it holds text that is not one JSON value
    };

    // A setter's section, or the document itself, is not a JSON object.
    class not_an_object : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // A text to set is not UTF-8 (jsoncpp would write U+FFFD for it).
    class not_text : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // How long a run waits for another run's lock.
    static constexpr std::chrono::milliseconds kLockWait{5000};

    // Locks and reads `fileName` (links followed as above).
    explicit ConfigurationWriter(std::string fileName);
    ConfigurationWriter(const ConfigurationWriter&) = delete;
    ConfigurationWriter& operator=(const ConfigurationWriter&) = delete;

    LoadStatus GetLoadStatus() const { return m_load_status; }
    // Why the file is unreadable, locked or not JSON, naming it; empty
    // otherwise.
    const std::string& GetLoadError() const { return m_load_error; }

    // Each throws not_an_object, and the text setters not_text, the
    // document then unchanged.
    void SetMqttTopic(const std::string& topic);
    void SetMqttUserName(const std::string& userName);
    void SetMqttPassword(const std::string& password);
    void SetMqttDisplayAddress(const std::string& address);
    void SetMqttServiceAddress(const std::string& address);
    void SetLogPath(const std::string& path);
    void SetMqttUseSSL(bool useSsl);
    void SetUseCache(bool useCache);
    void SetAutoShowQrCode(bool autoShow);
    void SetAllowChangeAutoShowQrCode(bool allow);
    void SetLogEnabled(bool enabled);
    void SetLoadingUIEnabled(bool enabled);
    void SetCacheTimeOut(int seconds);
    void SetLogLevel(int level);

    // Writes the document as the whole file (the one the path's links
    // lead to); on failure the file is as it was and the result says why.
    quenz::configuration::replace_result Save() const;

    const Json::Value& Document() const { return m_document; }
    const std::string& FileName() const { return m_file_name; }

private:
    void _Set(const char* section, const char* key, Json::Value value);
    void _SetText(const char* section, const char* key, const std::string& text);
    static quenz::configuration::replace_result _SaveConfigurationFile(const std::string& fileName,
                                                                       const Json::Value& document);

    Json::Value m_document;
    std::string m_file_name;
    std::string m_target;  // m_file_name with its links followed
    FileLock m_lock;
    LoadStatus m_load_status = LoadStatus::absent;
    std::string m_load_error;
};

#endif
