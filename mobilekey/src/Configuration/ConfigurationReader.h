// The service's settings, from "QuenzMobileKey.json" in the installation
// directory: $QUENZ_MOBILEKEY_INSTALL_PREFIX, else "/usr/bin". An empty
// value counts as unset, and so does one longer than 511 bytes (reported
// through the quenz_mobilekey_ bounded functions' assertion hook): a cut
// path would name some other directory.
//
//   {"Global": {"AutoShow": false, "UseCache": true, "CacheTimeOut": -1, ...},
//    "Log":    {"Enabled": true, "Level": -1, "Path": "/tmp/QuenzMobileKey/"},
//    "MQTT":   {"ServiceAddress": "0.0.0.0:0", "Topic": "mk", "UserName": "", ...}}
//
// Each getter answers its key when the section and key exist and the value
// has the key's JSON type (a boolean; an integral number within a signed
// 32-bit integer; a non-empty string), else its default. A missing, empty
// or unreadable file gives every default; so does, with a WARN line, one
// that is not one JSON object (qv/base/json_reader.h: text after it or
// nesting beyond the reader's limit included).
//
// The file holds the broker password: a file that its group or others may
// read is loaded all the same, with a WARN line.
//
// One reader per process, built (and the file loaded) on first use, never
// destroyed. Getters may run in any thread while Reload runs in another:
// the document is replaced as a whole, so a getter sees the old file or the
// new one, never a mix within one value.
#ifndef MOBILEKEY_CONFIGURATION_READER_H
#define MOBILEKEY_CONFIGURATION_READER_H

#include <json/value.h>

#include <memory>
#include <string>

class ConfigurationReader {
public:
    static ConfigurationReader* Instance();

    // Loads the file again.
    void Reload();

    // The installation directory, as found (no "/" added).
    static std::string GetQuenzDevicesPath();
    // That directory, "/" when it does not end with one, "QuenzMobileKey.json".
    static std::string GetConfigurationFilePath();

    // Section "Global".
    bool IsAutoShowQrCode() const;       // "AutoShow", false
    bool IsAllowChangeAutoShow() const;  // "AllowChangeAutoShow", false
    bool IsUseCache() const;             // "UseCache", true
    int GetCacheTimeOut() const;         // "CacheTimeOut" in seconds, -1 (never stale)
    bool IsLoadingUIEnabled() const;     // "EnableLoadingUI", true
    // "PairingTimeOut" in seconds, 600: how long a QR code's user waits for
    // its phone's first connection.
    int GetGlobalPairingTimeOut() const;
    // Time-outs in seconds that the service offers but does not consult.
    int GetGlobalGetAllDevicesTimeOut() const;      // 8
    int GetGlobalReadCertTimeOut() const;           // 10
    int GetGlobalSignTimeOut() const;               // 60
    int GetGlobalDecryptTimeOut() const;            // 60
    int GetGlobalGetPwdRetryNumberTimeOut() const;  // 4
    int GetGlobalCreateDataTimeOut() const;         // 60
    int GetGlobalReadDataTimeOut() const;           // 10
    int GetGlobalWriteDataTimeOut() const;          // 60
    int GetGlobalDeleteDataTimeOut() const;         // 60
    int GetGlobalGetDataLengthTimeOut() const;      // 4
    int GetGlobalVerifyPwdTimeOut() const;          // 4
    int GetGlobalChangePwdTimeOut() const;          // 4
    int GetGlobalUnlockUserPwdTimeOut() const;      // 4

    // Section "Log".
    bool IsLogEnabled() const;       // "Enabled", true
    int GetLogLevel() const;         // "Level", -1 (the logger's own default)
    std::string GetLogPath() const;  // "Path", "/tmp/QuenzMobileKey/"

    // Section "MQTT".
    std::string GetMqttServiceAddress() const;  // "ServiceAddress", "0.0.0.0:0"
    std::string GetMqttDisplayAddress() const;  // "DisplayAddress", "0.0.0.0:0"
    std::string GetMqttTopic() const;           // "Topic", "mk"
    std::string GetMqttUserName() const;        // "UserName", ""
    std::string GetMqttPassword() const;        // "Password", ""
    bool IsMqttUseSSL() const;                  // "UseSSL", false

    ConfigurationReader(const ConfigurationReader&) = delete;
    ConfigurationReader& operator=(const ConfigurationReader&) = delete;

private:
    ConfigurationReader();
    ~ConfigurationReader() = default;

    // The current document (a null value for no file); read and replaced
    // only through std::atomic_load and std::atomic_store.
    std::shared_ptr<const Json::Value> Document() const;

    static bool _TryGetValueFromConfiguration(const Json::Value& document, const char* section,
                                              const char* key, bool default_value);
    static int _TryGetValueFromConfiguration(const Json::Value& document, const char* section,
                                             const char* key, int default_value);
    static std::string _TryGetValueFromConfiguration(const Json::Value& document, const char* section,
                                                     const char* key, const std::string& default_value);

    std::shared_ptr<const Json::Value> document_;
};

#endif
