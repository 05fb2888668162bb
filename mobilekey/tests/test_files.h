// Whole files read and written by the mobile key tests.
#ifndef MOBILEKEY_TEST_TEST_FILES_H
#define MOBILEKEY_TEST_TEST_FILES_H

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace mobilekey_test {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), mode);
}

}  // namespace mobilekey_test

#endif
