// What the readers of the suite's JSON configuration files share: the file
// beside the configuration directory, reading and parsing it, and the
// lookup of one member of one section with the missing cases folded into
// "absent".
#ifndef QUENZ_CONFIGURATION_FILE_H
#define QUENZ_CONFIGURATION_FILE_H

#include <json/value.h>

#include <string>

namespace quenz::configuration {

// `directory`, "/" when it does not end with one, then `file_name`.
std::string file_in(std::string directory, const char* file_name);

// Reads and parses the whole file into `root`. A file that cannot be
// opened, or is empty, gives a null root; so does one that is not one JSON
// object (qv::base::read_json: nothing after it, bounded nesting), and then
// the answer is false with the reader's text in `errors`, for the caller
// to report. The open failure and the content read are logged.
bool read_json_file(const std::string& path, Json::Value& root, std::string& errors);

// root[section][key]; a null value when either level is missing or is not
// an object (jsoncpp's operator[] throws on values that are not objects).
Json::Value section_member(const Json::Value& root, const std::string& section, const char* key);

}  // namespace quenz::configuration

#endif
