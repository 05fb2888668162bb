// The writer side of "AppSealLogConfig.json" (the file LogConfigurationReader
// reads): it changes the members "Enabled" (boolean), "Level" (integer) and
// "Path" (string) of module entries and keeps everything else the file holds.
//
// A writer loads the file once, when it is made; the setters change the
// document in memory, for the module given at construction or chosen later
// with SetModuleName, so several modules can be set in one document; Save()
// writes it once. A module entry that is not a JSON object is replaced by an
// object holding what the setters put in it. A file that is not one JSON
// object (text after it, nesting too deep: qv/base/json_reader.h) keeps, in
// the document, what the parser read of it, and its comments are kept too;
// Save() then first keeps the file's text as "AppSealLogConfig.json.bak".
//
// Saving never leaves a half-written file: the text goes to a new file in the
// configuration file's directory, is flushed to disk and renamed over the
// file (a link is followed to the file it names; an existing file keeps its
// permissions, a new one gets 0644). On failure the file is unchanged.
//
// No lock: one writer at a time, in one thread; the suite's programs read
// the file when they start.
#ifndef LOG_CONFIGURATION_WRITER_H
#define LOG_CONFIGURATION_WRITER_H

#include <json/value.h>

#include <string>

class LogConfigurationWriter {
public:
    // Loads LogConfigurationReader::GetAppClientLogFilePath(); a file that
    // is missing or cannot be read counts as empty.
    explicit LogConfigurationWriter(std::string moduleName);
    ~LogConfigurationWriter();
    LogConfigurationWriter(const LogConfigurationWriter&) = delete;
    LogConfigurationWriter& operator=(const LogConfigurationWriter&) = delete;

    // The module whose entry the setters change from now on.
    void SetModuleName(const std::string& moduleName);

    void SetLogEnabled(bool enabled);
    void SetLogLevel(int level);
    void SetLogPath(const std::string& path);

    // Writes the document; false (logged) when it could not, the file then
    // unchanged.
    bool Save();

    const std::string& FilePath() const { return m_file_path; }
    // The document as it stands.
    const Json::Value& Document() const { return *m_root; }

private:
    Json::Value& ModuleEntry();

    Json::Value* m_root;
    std::string m_file_path;
    std::string m_module_name;
    bool m_unparsable = false;  // the file held text that did not parse
    std::string m_loaded_text;
};

// Writes `root` as the whole file at `path` (tab indentation, UTF-8 text),
// through a new file renamed over it; false when that fails.
bool _SaveConfigurationFile(const std::string& path, const Json::Value& root);

#endif
