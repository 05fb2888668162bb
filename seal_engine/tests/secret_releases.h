// What becomes of secret buffers: while one of these lives, every buffer
// of a PIN or password that the engine frees is recorded as "<size> wiped"
// when all its bytes (the zero byte included) were zero at that moment,
// else as "<size> NOT wiped".
#ifndef QUENZ_APP_SEAL_TESTS_SECRET_RELEASES_H
#define QUENZ_APP_SEAL_TESTS_SECRET_RELEASES_H

#include <algorithm>
#include <string>
#include <vector>

#include "secret_text_probe.h"

namespace seal_test {

class secret_releases {
public:
    secret_releases() {
        log().clear();
        quenz::app::seal::set_secret_release_probe(&record);
    }
    ~secret_releases() { quenz::app::seal::set_secret_release_probe(nullptr); }
    secret_releases(const secret_releases&) = delete;
    secret_releases& operator=(const secret_releases&) = delete;

    const std::vector<std::string>& seen() const { return log(); }

private:
    static std::vector<std::string>& log() {
        static std::vector<std::string> releases;
        return releases;
    }
    static void record(const char* buffer, std::size_t size) {
        const bool zero = std::all_of(buffer, buffer + size, [](char c) { return c == '\0'; });
        log().push_back(std::to_string(size) + (zero ? " wiped" : " NOT wiped"));
    }
};

}  // namespace seal_test

#endif
