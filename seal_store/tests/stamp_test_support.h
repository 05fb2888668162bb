// Shared pieces of the store's tests: a fresh software-token store per test
// (made with the token tool), seal records, listings through the exported
// interface, and the trace lines a call writes to standard output.
#ifndef QUENZ_APP_STAMP_TESTS_SUPPORT_H
#define QUENZ_APP_STAMP_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QUENZ_APP_STAMP.h"
#include "test_support.h"

namespace stamp_test {

// A picture seal record over its own name and bytes.
struct picture {
    std::string name;
    std::string bytes;
    int type = QUENZ_APP_STAMP_TYPE_PICTURE;
    QUENZ_APP_STAMP_STAMP_st record();
};

// One listed seal, read through the exported getters.
struct listed {
    std::string uuid;
    std::string serial;
    int device_type = -1;
    std::string name;
    std::string bytes;
    bool has_bytes = false;  // the record's data pointer was set
    int type = -1;
};

// Every seal of the listing with these arguments (the set must be made).
std::vector<listed> list(int type = -1, const std::string& serial = "", int device_type = -1);

// The uuid the store gives slot `slot` of a device: SM3 over the serial
// number, the type and the slot (both 32-bit little-endian), computed by
// the OpenSSL command line.
std::string expected_uuid(const std::string& serial, int device_type, int slot);

// An index object over its text.
std::string index_object(const std::string& text);

// What standard output received while the object lived, split into lines.
class stdout_lines {
public:
    stdout_lines();
    ~stdout_lines();
    std::vector<std::string> take();
    // The lines that start with `prefix`.
    std::vector<std::string> starting(const std::string& prefix);

private:
    bool taken_ = false;
    std::vector<std::string> lines_;
};

// The trace switch for the object's life.
class tracing {
public:
    tracing() : env_("QUENZ_APP_STAMP_TRACE", "1") {}

private:
    quenz::test::scoped_env env_;
};

// A fresh store of the test's own, the library's store while the test runs,
// with the token tool on it.
class fresh_store : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool on this store; its output. A failure fails the test.
    std::string tool(const std::string& arguments);
    // A device (PIN 123456) with options of create-device.
    void device(const std::string& serial, const std::string& options = "");
    // Writes a data object; `pin` logs the tool in first (the library stays
    // logged out).
    void put(const std::string& serial, int id, const std::string& bytes, const std::string& pin = "");
    // The bytes of a data object; empty when absent.
    std::string get(const std::string& serial, int id);
    bool has(const std::string& serial, int id);
    std::string dir() const { return dir_.path(); }
    std::string store() const { return dir_.path() + "/store"; }
    std::string device_dir(const std::string& serial) const { return store() + "/devices/" + serial; }

private:
    quenz::test::temp_dir dir_;
    std::unique_ptr<quenz::test::scoped_env> env_;
};

// A picture of ImageMagick's (a small GIF).
std::string small_gif(const std::string& dir, const std::string& colour = "red");

}  // namespace stamp_test

#endif
