// What the message, QR code and user tests share: random shared keys
// written as the installation's keys file, pairings made through the flat
// functions with an id of the test's choosing, forced random draws, and
// the independent codec tools/mk_codec.py run as a program.
#ifndef MOBILEKEY_TEST_MESSAGE_FIXTURE_H
#define MOBILEKEY_TEST_MESSAGE_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Common/RandomHelper.h"
#include "Configuration/SharedKeys.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "install_dir.h"
#include "qv/base/codec.h"
#include "test_files.h"

extern char** environ;

namespace mobilekey_test {

inline std::string random_bytes(size_t n) {
    static std::random_device device;
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(device() & 0xFF));
    return bytes;
}

inline std::string to_hex(const std::string& bytes) {
    return qv::base::codec::hex::encode(bytes.data(), bytes.size());
}

inline std::string from_hex(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Whether `done` came true within `limit`, asked every 10 ms.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Random shared keys of this run, in hexadecimal.
struct shared_keys {
    std::string salt = to_hex(random_bytes(32));
    std::string iv = to_hex(random_bytes(16));
    std::string sm4_key = to_hex(random_bytes(16));
    std::string sm4_iv = to_hex(random_bytes(16));

    std::string json() const {
        return "{\"Salt\": \"" + salt + "\", \"IV\": \"" + iv + "\", \"SM4Key\": \"" + sm4_key +
               "\", \"SM4IV\": \"" + sm4_iv + "\"}\n";
    }
    // Writes the installation's keys file and loads it.
    std::string install(const install_dir& dir) const {
        const std::string path = dir / "QuenzMobileKey.keys";
        write_file(path, json());
        EXPECT_TRUE(SharedKeys::Load());
        return path;
    }
};

// The next random draws (32-bit values r; an id is 1 + r % 65535), then
// the random device again.
class forced_draws {
public:
    explicit forced_draws(std::vector<uint32_t> draws) {
        {
            std::lock_guard<std::mutex> lock(mutex());
            queue().assign(draws.begin(), draws.end());
        }
        // Not under our lock: the helper calls next() under its own.
        RandomHelper::SetSourceForTesting(&next);
    }
    ~forced_draws() { RandomHelper::SetSourceForTesting(nullptr); }
    forced_draws(const forced_draws&) = delete;
    forced_draws& operator=(const forced_draws&) = delete;

    // A draw that gives the id.
    static uint32_t for_id(int32_t id) { return static_cast<uint32_t>(id - 1); }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::deque<uint32_t>& queue() {
        static std::deque<uint32_t> q;
        return q;
    }
    static uint32_t next() {
        std::lock_guard<std::mutex> lock(mutex());
        if (queue().empty()) {
            static std::random_device device;
            return device();
        }
        const uint32_t r = queue().front();
        queue().pop_front();
        return r;
    }
};

// A QR code made through the flat functions, with its text and key info.
struct pairing {
    int32_t id = 0;
    std::string text;
    MobileKeyKeyInfo* key_info = nullptr;
    int result = 0;

    // With the id forced; address, topic, user name and password as given.
    explicit pairing(int32_t wanted_id, const std::string& password = "pw-of-the-broker",
                     const std::string& address = "192.168.1.20:1883") {
        forced_draws draw({forced_draws::for_id(wanted_id)});
        QrCodeInfoBuilder* builder = QuenzMobileKeyPublicNewQrCodeInfoBuilder();
        const std::string topic = "mk", user = "user";
        QuenzMobileKeyPublicSetQrcodeAttribute(builder, QUENZ_MOBILEKEY_QRCODE_ADDRESS, address.data(),
                                               static_cast<uint32_t>(address.size()));
        QuenzMobileKeyPublicSetQrcodeAttribute(builder, QUENZ_MOBILEKEY_QRCODE_TOPIC, topic.data(), 2);
        QuenzMobileKeyPublicSetQrcodeAttribute(builder, QUENZ_MOBILEKEY_QRCODE_USER_NAME, user.data(), 4);
        QuenzMobileKeyPublicSetQrcodeAttribute(builder, QUENZ_MOBILEKEY_QRCODE_PASSWORD, password.data(),
                                               static_cast<uint32_t>(password.size()));
        unsigned char* bytes = nullptr;
        uint32_t length = 0;
        result = QuenzMobileKeyPublicGenerateQrcodeData(builder, &id, &bytes, &length, &key_info);
        if (bytes != nullptr) text.assign(reinterpret_cast<const char*>(bytes), length);
        QuenzMobileKeyPublicFreeMemory(bytes);
        QuenzMobileKeyPublicFreeQrCodeInfoBuilder(builder);
    }
    ~pairing() { QuenzMobileKeyPublicFreeKeyInfo(key_info); }
    pairing(const pairing&) = delete;
    pairing& operator=(const pairing&) = delete;
};

// Runs a program with `input` on its standard input; its exit status (-1
// when it could not run) and its standard output.
inline int run_program(const std::vector<std::string>& args, const std::string& input, std::string& output,
                       const std::string& scratch_dir) {
    const std::string in_path = scratch_dir + "/program.in";
    const std::string out_path = scratch_dir + "/program.out";
    write_file(in_path, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    output = read_file(out_path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// tools/mk_codec.py with the keys and QR text given.
inline int run_codec(const std::vector<std::string>& command, const shared_keys& keys,
                     const std::string& qr_text, const std::string& input, std::string& output,
                     const std::string& scratch_dir) {
    const std::string keys_path = scratch_dir + "/codec.keys";
    const std::string qr_path = scratch_dir + "/codec.qr";
    write_file(keys_path, keys.json());
    write_file(qr_path, qr_text);
    std::vector<std::string> args = {"/usr/bin/python3", MK_CODEC_PY, "--keys", keys_path};
    args.insert(args.end(), command.begin(), command.end());
    args.push_back("--qr-text-file");
    args.push_back(qr_path);
    return run_program(args, input, output, scratch_dir);
}

}  // namespace mobilekey_test

#endif
