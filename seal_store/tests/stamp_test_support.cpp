/*
 * Drives the seal store from outside for the tests: it builds a token store on disk by running the
 * token tool, lists seals through the exported calls, and works out expected uuids and index
 * objects independently. The fixture points the environment at its own store directory before the
 * tool creates the store there, and the device and data helpers then act on that directory.
 * Listings copy what they read into plain strings, so results outlive the library's buffers.
 */
#include "stamp_test_support.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "QUENZ_APP_STAMP_ptr.h"
#include "quenz_stub_control.h"

namespace stamp_test {

using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;

// The record points into this object's strings, so the picture must outlive it and keep both
// strings unchanged. An empty string gives a null pointer with length zero.
QUENZ_APP_STAMP_STAMP_st picture::record() {
    QUENZ_APP_STAMP_STAMP_st r{};
    r.type = type;
    r.name = name.empty() ? nullptr : name.data();
    r.name_length = static_cast<uint32_t>(name.size());
    r.data = bytes.empty() ? nullptr : reinterpret_cast<unsigned char*>(bytes.data());
    r.data_size = bytes.size();
    return r;
}

std::vector<listed> list(int type, const std::string& serial, int device_type) {
    using namespace quenz_app_stamp_ptr;
    std::vector<listed> out;
    set_ptr set(QuenzAppStampGetAllStamps(type, serial.empty() ? nullptr : serial.data(),
                                          static_cast<unsigned int>(serial.size()), device_type));
    EXPECT_TRUE(set) << "last error " << QuenzAppStampGetLastError();
    if (!set) return out;
    unsigned int count = 0;
    EXPECT_EQ(QuenzAppStampGetStampCount(set.get(), &count), 1);
    for (unsigned int i = 0; i < count; ++i) {
        listed l;
        unsigned char* uuid = nullptr;
        unsigned int uuid_size = 0;
        QUENZ_APP_STAMP_STAMP_st* raw = nullptr;
        EXPECT_EQ(QuenzAppStampGetStamp(set.get(), i, &uuid, &uuid_size, &raw), 1) << "seal " << i;
        // Both owners take over before the record is tested, so the continue below releases the
        // uuid as well.
        buffer_ptr uuid_owner(uuid);
        record_ptr record(raw);
        if (!record) continue;
        l.uuid.assign(reinterpret_cast<char*>(uuid), uuid_size);
        char* text = nullptr;
        unsigned int length = 0;
        EXPECT_EQ(QuenzAppStampGetStampOwnDevice(record.get(), &text, &length, &l.device_type), 1);
        if (text != nullptr) l.serial.assign(text, length);
        QuenzAppStampFreeMemory(text);
        // Cleared because the freed pointer would otherwise be read and freed again if the next
        // getter failed without setting it.
        text = nullptr;
        EXPECT_EQ(QuenzAppStampGetStampName(record.get(), &text, &length), 1);
        if (text != nullptr) l.name.assign(text, length);
        QuenzAppStampFreeMemory(text);
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        EXPECT_EQ(QuenzAppStampGetStampData(record.get(), &bytes, &size), 1);
        l.has_bytes = raw->data != nullptr;
        if (bytes != nullptr) l.bytes.assign(reinterpret_cast<char*>(bytes), size);
        QuenzAppStampFreeMemory(bytes);
        EXPECT_EQ(QuenzAppStampGetStampType(record.get(), &l.type), 1);
        out.push_back(l);
    }
    return out;
}

std::string expected_uuid(const std::string& serial, int device_type, int slot) {
    // Octal escapes: the shell's printf may know no others.
    auto le = [](uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i) {
            char escape[8];
            // Three octal digits per byte, so a digit that follows cannot join the escape: 258
            // becomes \002\001\000\000, and a device type of -1 becomes \377 four times.
            snprintf(escape, sizeof escape, "\\%03o", (v >> (8 * i)) & 0xFFu);
            s += escape;
        }
        return s;
    };
    // The serial goes through %s so that percent signs and backslashes in it stay literal, while
    // the two numbers form the second format string. The 32-byte digest makes 64 hex digits, which
    // -c 64 keeps on one line.
    const auto r =
        run("{ printf '%s' " + quote(serial) + "; printf '" + le(static_cast<uint32_t>(device_type)) +
            le(static_cast<uint32_t>(slot)) + "'; } | openssl dgst -sm3 -binary | xxd -p -c 64");
    EXPECT_EQ(r.status, 0);
    const std::string hex = quenz::test::trim(r.out);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string index_object(const std::string& text) {
    // The total counts its own four bytes and the 01 byte too: "abc" gives 8, stored as 08 00 00
    // 00, then 01, then the text.
    const uint32_t total = static_cast<uint32_t>(text.size() + 5);
    std::string o;
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>((total >> (8 * i)) & 0xFF));
    o.push_back('\x01');
    return o + text;
}

stdout_lines::stdout_lines() {
    // Flushed first so that text still buffered from earlier output stays out of the capture.
    fflush(stdout);
    ::testing::internal::CaptureStdout();
}

stdout_lines::~stdout_lines() {
    if (!taken_) take();
}

// The first call ends the capture and later calls return the same lines, so output written after
// it is missing.
std::vector<std::string> stdout_lines::take() {
    if (!taken_) {
        fflush(stdout);
        std::istringstream in(::testing::internal::GetCapturedStdout());
        for (std::string line; std::getline(in, line);) lines_.push_back(line);
        taken_ = true;
    }
    return lines_;
}

std::vector<std::string> stdout_lines::starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : take())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

void fresh_store::SetUp() {
    // Cleared before and after a test so that a fault set by one does not carry into the next.
    QuenzStubClearFaults();
    env_ = std::make_unique<quenz::test::scoped_env>("QUENZ_SOFTTOKEN_DIR", store().c_str());
    tool("init");
}

void fresh_store::TearDown() {
    QuenzStubClearFaults();
    env_.reset();
}

std::string fresh_store::tool(const std::string& arguments) {
    const auto r =
        run(quote(quenz::test::token_tool()) + " --dir " + quote(store()) + " " + arguments + " 2>&1");
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.out;
    return r.out;
}

void fresh_store::device(const std::string& serial, const std::string& options) {
    tool("create-device --serial " + quote(serial) + " --pin 123456 " + options);
}

void fresh_store::put(const std::string& serial, int id, const std::string& bytes, const std::string& pin) {
    const std::string file = dir() + "/put.bin";
    quenz::test::write_file(file, bytes);
    tool("data put --device " + quote(serial) + " --id " + std::to_string(id) + " --file " + quote(file) +
         (pin.empty() ? "" : " --pin " + quote(pin)));
}

// An existing but empty object also gives an empty string; has() tells the two apart.
std::string fresh_store::get(const std::string& serial, int id) {
    const std::string file = device_dir(serial) + "/data/" + std::to_string(id) + ".bin";
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? read_file(file) : std::string();
}

bool fresh_store::has(const std::string& serial, int id) {
    struct stat st {};
    return ::stat((device_dir(serial) + "/data/" + std::to_string(id) + ".bin").c_str(), &st) == 0;
}

std::string small_gif(const std::string& dir, const std::string& colour) {
    const std::string file = dir + "/small-" + colour + ".gif";
    const auto r = run("convert -size 16x16 xc:" + colour + " gif:" + quote(file) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(file);
}

}  // namespace stamp_test
