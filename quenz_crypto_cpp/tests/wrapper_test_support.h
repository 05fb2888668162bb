// Shared pieces of the wrapper tests: a fresh copy of the standard
// software-token store per test (with the library's faults cleared and the
// census and seal-store double reset), the token tool on that copy, and a
// capture of the log lines a test provokes.
#ifndef QUENZ_CRYPTO_TESTS_WRAPPER_TEST_SUPPORT_H
#define QUENZ_CRYPTO_TESTS_WRAPPER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "handle_census.h"
#include "quenz/crypto/device.h"
#include "quenz_stub_control.h"
#include "qvlog.h"
#include "test_support.h"
#ifdef WRAPPER_TESTS_WITH_SEAL_STORE_DOUBLE
#include "seal_store_double.h"
#endif

namespace wrapper_test {

// The logger writing every level, with the function name, to a file of the
// test's own; lines() reads what was written so far.
class log_capture {
public:
    log_capture() : path_(dir_.path() + "/wrappers.log") {
        file() = path_;
        qvlog_deinit();
        qvlog_init();
        qvlog_set_level(QVLOG_LEVEL_VERBOSE);
        qvlog_set_log_color_enabled(false);
        for (unsigned level = 0; level <= QVLOG_LEVEL_VERBOSE; ++level)
            qvlog_set_format(level, QVLOG_FORMAT_FUNCTION);
        qvlog_set_get_output_path_hook([] { return file().c_str(); });
    }
    ~log_capture() {
        qvlog_deinit();
        qvlog_set_level(QVLOG_LEVEL_FATAL);
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    // Lines without their time stamp: "[LEVEL]   [function] message".
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(quenz::test::read_file(path_));
        for (std::string line; std::getline(in, line);) {
            const size_t tag = line.find('[');
            out.push_back(tag == std::string::npos ? line : line.substr(tag));
        }
        return out;
    }
    // Lines that contain `text`.
    std::vector<std::string> matching(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    std::string all() const { return quenz::test::read_file(path_); }

private:
    static std::string& file() {
        static std::string f;
        return f;
    }
    quenz::test::temp_dir dir_;
    std::string path_;
};

// The device of this serial, in shared ownership, not loaded; null when
// the store has none.
inline std::shared_ptr<quenz::crypto::device> unloaded_device(const std::string& serial) {
    std::shared_ptr<quenz::crypto::device> found;
    QUENZ_PKI_DEVICE_SET_st* set = QuenzPKICryptoGetAllDevices(-1, 0);
    const int n = QuenzPKICryptoGetDeviceCount(set);
    for (int i = 0; i < n && !found; ++i) {
        auto d = std::make_shared<quenz::crypto::device>(QuenzPKICryptoGetDevice(set, i), false);
        char* text = nullptr;
        if (QuenzPKICryptoGetSerialNumber(d->handle(), &text) == QUENZ_PKI_OK && serial == text) found = d;
        QuenzPKICryptoFreeMemory(text);
    }
    QuenzPKICryptoFreeDeviceSet(set);
    return found;
}

// The stand-in's environment controls are cleared once per program, so a
// setting of the calling shell cannot change what the tests see; without a
// display a key used without its PIN is refused, never asked for.
class clean_environment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* name :
             {"QUENZ_TRUST_DIR", "QUENZ_STUB_FAULTS", "QUENZ_STUB_NOW", "QUENZ_SOFTTOKEN_SELECT",
              "QUENZ_SEALCLIENT_INSTALL_PREFIX", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(name);
    }
};
inline ::testing::Environment* const clean_environment_registration =
    ::testing::AddGlobalTestEnvironment(new clean_environment);

// Each test gets its own copy of the standard store.
class fresh_store : public ::testing::Test {
protected:
    void SetUp() override {
        // Quiet unless a test captures the log.
        qvlog_set_level(QVLOG_LEVEL_FATAL);
        QuenzStubClearFaults();
        QuenzStubSetNow(-1, 0);
        handle_census::reset();
#ifdef WRAPPER_TESTS_WITH_SEAL_STORE_DOUBLE
        seal_store_double::reset();
#endif
    }
    void TearDown() override {
        QuenzStubClearFaults();
        QuenzStubSetNow(-1, 0);
    }

    // Runs the token tool on this test's store; its output.
    std::string tool(const std::string& arguments) {
        auto r = quenz::test::run(quenz::test::quote(quenz::test::token_tool()) + " --dir " +
                                  quenz::test::quote(store_.store()) + " " + arguments + " 2>&1");
        EXPECT_EQ(r.status, 0) << arguments << "\n" << r.out;
        return r.out;
    }
    std::string ca(const char* name) const {
        return quenz::test::std_store_root() + "/ca/" + name;
    }
    std::string device_dir(const std::string& serial) const {
        return store_.device_dir(serial);
    }

    quenz::test::store_copy store_;
};

}  // namespace wrapper_test

#endif
