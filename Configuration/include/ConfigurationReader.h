// The reader of the seal client's own configuration, "AppSealClient.json":
//
//   {"Seal": {"Width": 119, "Height": 119}}
//
// The default size of a seal whose picture carries no size of its own, in
// points (1/72 inch). A missing, empty or invalid file, a root or "Seal"
// member that is not an object, or a value that is not a positive integral
// JSON number (150.0 counts, "150" and 150.5 do not) gives 119.
//
// The file lives beside "AppSealLogConfig.json": in the directory named by
// QUENZ_SEALCLIENT_INSTALL_PREFIX (an empty value counts as unset), else in
// the installation's configuration directory.
//
// One reader per deliverable, built on first use (safe against concurrent
// first calls) and never destroyed by a static destructor, so it may be
// used from load-time constructors and from code that runs at exit. A
// library that can be unloaded releases it in its unload routine.
#ifndef CONFIGURATION_READER_H
#define CONFIGURATION_READER_H

#include <json/value.h>

#include <mutex>
#include <string>

class ConfigurationReader {
public:
    static ConfigurationReader* Instance();
    // Destroys the instance (a later Instance() builds a new one). Only for
    // an unload routine, once nothing of the library uses it any more.
    static void ReleaseInstance();

    int GetDefaultSealWidth() const;
    int GetDefaultSealHeight() const;

    // The configuration directory (at most 511 characters).
    static std::string GetAppClientPath();
    // That directory, "/" when it does not end with one, "AppSealClient.json".
    static std::string GetAppClientFilePath();

    // Reads and parses the file again.
    ConfigurationReader* Reload();

    ConfigurationReader(const ConfigurationReader&) = delete;
    ConfigurationReader& operator=(const ConfigurationReader&) = delete;

private:
    ConfigurationReader();
    ~ConfigurationReader() = default;

    // Reload replaces the root while other threads may read it.
    mutable std::mutex mutex_;
    Json::Value root_;
};

#endif
