// Helpers shared by the logger's tests: a directory of their own, a settable path
// hook and line normalisation (time stamps and thread ids vary).
#ifndef QVLOG_TEST_SUPPORT_H
#define QVLOG_TEST_SUPPORT_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qvlog.h"
#include "temp_dir.h"

namespace qvlog_test {

inline std::string& hook_path() {
    static std::string path;
    return path;
}
inline const char* path_hook() {
    return hook_path().c_str();
}

using quenz::test::temp_dir;

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Replaces the time stamp by "T" so that lines compare as text.
inline std::string without_time(const std::string& line) {
    static const std::regex time_re("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}");
    return std::regex_replace(line, time_re, "T", std::regex_constants::format_first_only);
}

// A started logger with known settings writing to `file`, rolling off.
inline void restart_logger(const std::string& file) {
    qvlog_deinit();
    qvlog_init();
    qvlog_set_level(QVLOG_LEVEL_VERBOSE);
    qvlog_set_log_color_enabled(false);
    qvlog_set_log_roll_enabled(false);
    for (unsigned level = 0; level <= QVLOG_LEVEL_VERBOSE; ++level) qvlog_set_format(level, 15);
    hook_path() = file;
    qvlog_set_get_output_path_hook(path_hook);
}

}  // namespace qvlog_test

#endif
