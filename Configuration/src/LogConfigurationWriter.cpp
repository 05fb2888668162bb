#include "LogConfigurationWriter.h"

#include <json/writer.h>
#include <stdio.h>
#include <sys/stat.h>

#include "LogConfigurationReader.h"
#include "qv/base/json_reader.h"
#include "qvlog.h"
#include "replace_file.h"

namespace {

constexpr const char* kEnabled = "Enabled";
constexpr const char* kLevel = "Level";
constexpr const char* kPath = "Path";
constexpr const char* kBackupSuffix = ".bak";
// A configuration file that did not exist before.
constexpr mode_t kNewFileMode = 0644;

// The text of the regular file at `path`; empty for anything else (a
// directory opens but cannot be read, and a stream would throw on it).
std::string read_whole_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    FILE* file = ::fopen(path.c_str(), "rbe");
    if (file == nullptr) return std::string();
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = ::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = ::ferror(file) != 0;
    ::fclose(file);
    return failed ? std::string() : text;
}

// `text` as the whole file at `path`, replaced in one step; a failure is
// logged with the system's reason.
bool replace_file(const std::string& path, const std::string& text) {
    const quenz::configuration::replace_result result =
        quenz::configuration::replace_file(path, text, kNewFileMode);
    if (!result) QVLOG_ERROR("%s", result.message.c_str());
    return static_cast<bool>(result);
}

Json::Value& as_object(Json::Value& value) {
    if (!value.isObject()) value = Json::Value(Json::objectValue);
    return value;
}

}  // namespace

LogConfigurationWriter::LogConfigurationWriter(std::string moduleName)
    : m_root(new Json::Value()),
      m_file_path(LogConfigurationReader::GetAppClientLogFilePath()),
      m_module_name(std::move(moduleName)) {
    m_loaded_text = read_whole_file(m_file_path);
    if (m_loaded_text.empty()) return;
    // Comments are kept: the file is written back with them.
    qv::base::json_reading how;
    how.keep_comments = true;
    std::string errors;
    if (!qv::base::read_json(m_loaded_text, *m_root, errors, how)) {
        // What the parser read stays in the document; the text is kept
        // beside the file when the document is saved.
        QVLOG_ERROR("%s does not parse: %s", m_file_path.c_str(), errors.c_str());
        m_unparsable = true;
    }
}

LogConfigurationWriter::~LogConfigurationWriter() {
    delete m_root;
}

void LogConfigurationWriter::SetModuleName(const std::string& moduleName) {
    m_module_name = moduleName;
}

Json::Value& LogConfigurationWriter::ModuleEntry() {
    return as_object(as_object(*m_root)[m_module_name]);
}

void LogConfigurationWriter::SetLogEnabled(bool enabled) {
    ModuleEntry()[kEnabled] = enabled;
}

void LogConfigurationWriter::SetLogLevel(int level) {
    ModuleEntry()[kLevel] = level;
}

void LogConfigurationWriter::SetLogPath(const std::string& path) {
    ModuleEntry()[kPath] = path;
}

bool LogConfigurationWriter::Save() {
    if (m_unparsable) {
        if (!replace_file(m_file_path + kBackupSuffix, m_loaded_text)) return false;
        QVLOG_INFO("The unparsable %s is kept as %s%s", m_file_path.c_str(), m_file_path.c_str(),
                   kBackupSuffix);
        m_unparsable = false;
    }
    return _SaveConfigurationFile(m_file_path, *m_root);
}

bool _SaveConfigurationFile(const std::string& path, const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    builder["emitUTF8"] = true;
    return replace_file(path, Json::writeString(builder, root) + "\n");
}
