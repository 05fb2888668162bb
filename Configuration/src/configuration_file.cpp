/*
 * Loads a JSON settings file into a tree and looks up single members in it without throwing on odd
 * shapes. Absent files, sections and keys all come out as null, so callers need one test for a
 * usable value.
 */
#include "configuration_file.h"

#include <stdio.h>

#include "qv/base/json_reader.h"
#include "qvlog.h"

namespace quenz::configuration {

namespace {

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

}  // namespace

std::string file_in(std::string directory, const char* file_name) {
    // An empty directory becomes "/", so the result is then a file in the root directory.
    if (directory.empty() || directory.back() != '/') directory.push_back('/');
    return directory + file_name;
}

bool read_json_file(const std::string& path, Json::Value& root, std::string& errors) {
    root = Json::Value();
    std::string content;
    // Neither case is a parse error, so the caller gets true and a null root.
    if (!_LoadConfigurationFile(path, content) || content.empty()) return true;
    if (!qv::base::read_json(content, root, errors)) {
        // Drops whatever the parser had stored before it failed, so callers never see half a
        // document.
        root = Json::Value();
        return false;
    }
    return true;
}

Json::Value section_member(const Json::Value& root, const std::string& section, const char* key) {
    // isObject() has to come first, as isMember() may not be asked of a string, number or array.
    if (!root.isObject() || !root.isMember(section)) return Json::Value();
    const Json::Value& s = root[section];
    if (!s.isObject() || !s.isMember(key)) return Json::Value();
    return s[key];
}

}  // namespace quenz::configuration
