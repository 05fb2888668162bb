// The log of this test program, in the directory with_own_log_dir.sh made
// for it (SEAL_TEST_LOG_DIR).
#ifndef QUENZ_APP_SEAL_TESTS_OWN_LOG_H
#define QUENZ_APP_SEAL_TESTS_OWN_LOG_H

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace seal_test {

inline std::string log_dir() {
    const char* dir = std::getenv("SEAL_TEST_LOG_DIR");
    return dir != nullptr ? dir : "";
}

// Everything this process has logged so far: the files named
// "quenz_app_seal_<yyyymmdd>_<pid>(<n>).log", oldest first.
inline std::string own_log() {
    const std::regex own("quenz_app_seal_[0-9]{8}_" + std::to_string(::getpid()) + "\\([0-9]+\\)\\.log");
    std::vector<std::string> files;
    for (const std::string& file : quenz::test::files_below(log_dir()))
        if (std::regex_match(file.substr(file.rfind('/') + 1), own)) files.push_back(file);
    // Names differ only in the date and the counter: shorter ones first,
    // so "(9)" comes before "(10)".
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::string text;
    for (const std::string& file : files) text += quenz::test::read_file(file);
    return text;
}

}  // namespace seal_test

#endif
