// The logger writing into one file of the test's, with function names
// shown, for tests that look at the lines code writes.
#ifndef MOBILEKEY_TEST_LOG_CAPTURE_H
#define MOBILEKEY_TEST_LOG_CAPTURE_H

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qvlog.h"

namespace mobilekey_test {

class log_capture {
public:
    explicit log_capture(const std::string& path) {
        path_() = path;
        qvlog_init();
        qvlog_set_level(QVLOG_LEVEL_VERBOSE);
        for (unsigned level = 0; level <= QVLOG_LEVEL_VERBOSE; ++level)
            qvlog_set_format(level, QVLOG_FORMAT_FUNCTION | QVLOG_FORMAT_THREAD_ID);
        qvlog_set_log_roll_enabled(false);
        qvlog_set_get_output_path_hook([] { return path_().c_str(); });
    }
    ~log_capture() { qvlog_deinit(); }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::string text() const {
        std::ifstream in(path_());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lines holding `what`.
    size_t count(const std::string& what) const {
        std::istringstream in(text());
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find(what) != std::string::npos) ++n;
        return n;
    }
    // The logger appends, so it goes on at the new end.
    void clear() const { [[maybe_unused]] const int ignored = truncate(path_().c_str(), 0); }

private:
    static std::string& path_() {
        static std::string path;
        return path;
    }
};

}  // namespace mobilekey_test

#endif
