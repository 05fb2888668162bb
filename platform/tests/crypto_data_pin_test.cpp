// Data objects and PINs of software key devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"

namespace quenz::test {
namespace {

// The descriptor that the create helper gives to each new object.
const char* const kDescriptor = QUENZ_PKI_DATA_DESCRIPTOR;

// Asks for the length, makes a buffer of that size and reads into it. The buffer is filled with 5a
// first, so bytes that the library claims but never wrote do not pass for zeros, and the result is
// cut to the count actually read. A failure and an empty object both give an empty string, so a
// caller that must tell them apart needs rc.
std::string read_object(QUENZ_PKI_DEVICE_HANDLE_st* d, int id, int* rc = nullptr) {
    int length = 0;
    int r = QuenzPKICryptoGetDataLength(d, id, &length);
    if (r == QUENZ_PKI_OK) {
        std::string buf(static_cast<size_t>(length), '\x5a');
        int read = -1;
        r = QuenzPKICryptoReadData(d, id, reinterpret_cast<unsigned char*>(buf.data()), length, &read);
        if (r == QUENZ_PKI_OK) buf.resize(static_cast<size_t>(read));
        if (rc != nullptr) *rc = r;
        return r == QUENZ_PKI_OK ? buf : std::string();
    }
    if (rc != nullptr) *rc = r;
    return std::string();
}

// Passes the library's code on unchanged, so callers can expect success or one particular refusal.
int create(QUENZ_PKI_DEVICE_HANDLE_st* d, int id, int length) {
    return QuenzPKICryptoCreateData(d, id, kDescriptor, length);
}

// The length comes from the string, so zero bytes inside it are written too. This name hides the
// POSIX write in this namespace, which is why the pipe code further down says ::write.
int write(QUENZ_PKI_DEVICE_HANDLE_st* d, int id, const std::string& bytes) {
    return QuenzPKICryptoWriteData(d, id, bytes.data(), static_cast<int>(bytes.size()));
}

// Runs the token tool for its exit status alone and throws its output away. The tests rely on 0
// for success and 1 for a refused PIN.
int tool(const std::string& args) {
    return run(quote(token_tool()) + " " + args + " >/dev/null 2>&1").status;
}

// Only reads, so it works on the standard store directly instead of on a copy.
TEST(DataObjects, TheStandardDevicesSeals) {
    device_ptr d = device_by_serial("QZ-SM2-0001");
    ASSERT_TRUE(d);
    EXPECT_EQ(read_object(d.get(), 8127), read_file(std_store_root() + "/files/index_8127.bin"));
    EXPECT_EQ(read_object(d.get(), 8130), read_file(std_store_root() + "/files/seal_8130.gif"));
    int rc = 0;
    // The returned string is ignored because it would be empty for an empty object as well. Only
    // the code shows that the object is missing.
    read_object(d.get(), 8131, &rc);
    EXPECT_EQ(rc, QUENZ_PKI_ERR_NOT_FOUND);
}

TEST(DataObjects, RoundTripLengthsAndRefusals) {
    // The test writes, so it works on a copy of the store. The copy must be made before the device
    // is looked up, and being declared first it is also destroyed last, after the device handle.
    store_copy store;
    device_ptr d = device_by_serial("QZ-RSA-0002");
    ASSERT_TRUE(d);
    int length = -1;
    EXPECT_EQ(QuenzPKICryptoGetDataLength(d.get(), 8130, &length), QUENZ_PKI_ERR_NOT_FOUND);
    // The length started at -1, so the library sets it to 0 even when it reports that the object
    // is missing.
    EXPECT_EQ(length, 0);

    ASSERT_EQ(create(d.get(), 8130, 5), 1);
    EXPECT_EQ(read_object(d.get(), 8130), std::string(5, '\0'));  // created zero-filled
    EXPECT_EQ(create(d.get(), 8130, 5), QUENZ_PKI_ERR_EXISTS);
    // The object was created with five bytes and "hello" has five, which a write requires: the
    // length is fixed at creation.
    ASSERT_EQ(write(d.get(), 8130, "hello"), 1);
    EXPECT_EQ(read_object(d.get(), 8130), "hello");

    // A write of another length is refused and keeps the content.
    EXPECT_EQ(write(d.get(), 8130, "hello!"), QUENZ_PKI_ERR_LENGTH_MISMATCH);
    EXPECT_EQ(read_object(d.get(), 8130), "hello");

    // A short buffer takes the first bytes.
    unsigned char buf[3];
    int read = 0;
    ASSERT_EQ(QuenzPKICryptoReadData(d.get(), 8130, buf, 3, &read), 1);
    // Three of the five bytes fit, and the count reports what was copied, not the size of the
    // object. A caller that needs everything must ask for the length first, as read_object does.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(read)), "hel");

    EXPECT_EQ(QuenzPKICryptoDeleteData(d.get(), 8130), 1);
    // After the delete the number is free again, and deleting, writing and reading all report a
    // missing object. A write does not create one.
    EXPECT_EQ(QuenzPKICryptoDeleteData(d.get(), 8130), QUENZ_PKI_ERR_NOT_FOUND);
    EXPECT_EQ(write(d.get(), 8130, "hello"), QUENZ_PKI_ERR_NOT_FOUND);
    EXPECT_EQ(QuenzPKICryptoReadData(d.get(), 8130, buf, 3, &read), QUENZ_PKI_ERR_NOT_FOUND);

    // Bytes the tool cannot tell apart from the library's: one store.
    ASSERT_EQ(create(d.get(), 8131, 4), 1);
    // The explicit size is needed because the text starts with a zero byte and would otherwise be
    // empty.
    ASSERT_EQ(write(d.get(), 8131, std::string("\0\1\2\3", 4)), 1);
    EXPECT_EQ(hex(run(quote(token_tool()) + " data get --device QZ-RSA-0002 --id 8131").out), "00010203");

    // Object 8132 does not exist at this point, so these refusals come from the arguments and not
    // from an object that is already there.
    EXPECT_EQ(create(d.get(), -1, 4), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(create(d.get(), 8132, -1), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKICryptoCreateData(d.get(), 8132, nullptr, 4), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKICryptoGetDataLength(d.get(), 8131, nullptr), QUENZ_PKI_ERR_INVALID_ARGUMENT);

    // Object files are private to the user.
    struct stat st {};
    ASSERT_EQ(stat((store.device_dir("QZ-RSA-0002") + "/data/8131.bin").c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A missing object also reports a length of 0, so only the return code tells an empty object from
// none.
TEST(DataObjects, AZeroLengthObjectExists) {
    store_copy store;
    device_ptr d = device_by_serial("QZ-RSA-0002");
    ASSERT_TRUE(d);
    ASSERT_EQ(create(d.get(), 8130, 0), 1);
    int length = -1;
    EXPECT_EQ(QuenzPKICryptoGetDataLength(d.get(), 8130, &length), 1);
    EXPECT_EQ(length, 0);
    int read = -1;
    unsigned char b = 0;
    // A capacity of zero is a valid read here. The count started at -1, so the 0 below was written
    // by the call.
    EXPECT_EQ(QuenzPKICryptoReadData(d.get(), 8130, &b, 0, &read), 1);
    EXPECT_EQ(read, 0);
    // With a length of zero a null data pointer is accepted.
    EXPECT_EQ(QuenzPKICryptoWriteData(d.get(), 8130, nullptr, 0), 1);
    EXPECT_EQ(QuenzPKICryptoDeleteData(d.get(), 8130), 1);
}

// Two separate limits give the same error. A size of 17 exceeds the 16 bytes allowed for one
// object, while exactly 16 fits. The empty object still takes one of the two places, so a third
// object of a single byte is refused until a delete frees a place.
TEST(DataObjects, CapacityLimitsRefuseWithStorageFull) {
    store_copy store;
    ASSERT_EQ(tool("create-device --serial QZ-SMALL --pin 123456 --max-object-size 16 --max-objects 2"), 0);
    device_ptr d = device_by_serial("QZ-SMALL");
    ASSERT_TRUE(d);
    EXPECT_EQ(create(d.get(), 8130, 17), QUENZ_PKI_ERR_STORAGE_FULL);
    EXPECT_EQ(create(d.get(), 8130, 16), 1);
    EXPECT_EQ(create(d.get(), 8131, 0), 1);
    EXPECT_EQ(create(d.get(), 8132, 1), QUENZ_PKI_ERR_STORAGE_FULL);
    EXPECT_EQ(QuenzPKICryptoDeleteData(d.get(), 8131), 1);
    EXPECT_EQ(create(d.get(), 8132, 1), 1);
}

// The login belongs to the device handle: create and write take no PIN themselves, and the same
// create call goes from refused to accepted once VerifyPwd has succeeded on that handle.
TEST(DataObjects, ADeviceThatNeedsALoginForWriting) {
    store_copy store;
    ASSERT_EQ(tool("create-device --serial QZ-LOCKED --pin 123456 --write-requires-pin"), 0);
    device_ptr d = device_by_serial("QZ-LOCKED");
    ASSERT_TRUE(d);
    EXPECT_EQ(create(d.get(), 8130, 4), QUENZ_PKI_ERR_LOGIN_REQUIRED);
    int length = 0;
    EXPECT_EQ(QuenzPKICryptoGetDataLength(d.get(), 8130, &length),
              QUENZ_PKI_ERR_NOT_FOUND);  // reads need none
    int retries = 0;
    ASSERT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "123456", &retries), 1);
    EXPECT_EQ(create(d.get(), 8130, 4), 1);
    EXPECT_EQ(write(d.get(), 8130, "abcd"), 1);
}

// Asking for data on the pseudo device answers "not found", like a device without objects, while
// creating data and checking a PIN are unsupported. A caller can therefore look for a seal without
// treating this device specially.
TEST(DataObjects, ThePseudoDeviceKeepsNoData) {
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    int length = -1;
    EXPECT_EQ(QuenzPKICryptoGetDataLength(pseudo.get(), 8127, &length), QUENZ_PKI_ERR_NOT_FOUND);
    EXPECT_EQ(create(pseudo.get(), 8127, 4), QUENZ_PKI_ERR_UNSUPPORTED);
    int retries = 0;
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(pseudo.get(), 1, "123456", &retries), QUENZ_PKI_ERR_UNSUPPORTED);
}

TEST(DataObjects, ThreadsShareADevice) {
    store_copy store;
    // The workers only count failed rounds, and the main thread checks the total once they have
    // finished.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. The counter is shared by reference and outlives them, since they are joined
        // below.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 10; ++i) {
                // Every thread enumerates for itself and works on its own object.
                device_ptr d = device_by_serial("QZ-SM2-0001");
                // Numbers 9000 to 9003 keep the threads' objects apart, while the device, its
                // object 8127 and its PIN record are shared by all four.
                const int id = 9000 + t;
                const std::string bytes = "thread " + std::to_string(t) + " round " + std::to_string(i);
                int retries = 0;
                // The chain stops at the first failure, so nothing is called on a null device. The
                // object is created with the exact size of the text, because a write of another
                // length would be refused. Deleting it at the end lets the next round create the
                // same number again.
                bool ok = d && create(d.get(), id, static_cast<int>(bytes.size())) == 1 &&
                          write(d.get(), id, bytes) == 1 && read_object(d.get(), id) == bytes &&
                          read_object(d.get(), 8127).size() == 19 &&
                          QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "123456", &retries) == 1 &&
                          QuenzPKICryptoDeleteData(d.get(), id) == 1;
                if (!ok) ++failures;
            }
        });
    }
    // Destroying a thread that was not joined ends the program, and the counter is final only
    // after the last join.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

// A wrong PIN from a child process, as another program would try it.
int wrong_pin_in_child(int* retries_out) {
    int fds[2];
    if (pipe(fds) != 0) return -100;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The child looks the device up itself, so it shares no handle with the parent, only the
        // store on disk.
        device_ptr d = device_by_serial("QZ-SM2-0001");
        int retries = -1;
        int rc = d ? QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "000000", &retries) : -100;
        int msg[2] = {rc, retries};
        // Both numbers go out in one write, which is far below the size up to which POSIX keeps
        // pipe writes in one piece, so the parent's single read gets them together.
        ssize_t ignored = ::write(fds[1], msg, sizeof msg);
        (void)ignored;
        // Leaves without running destructors or flushing copied output buffers. The child holds
        // copies of the parent's objects, and a normal exit could clean up or print things that
        // belong to the parent.
        _exit(0);
    }
    // The parent must close its own writing end. Otherwise its read would wait forever if the
    // child ended without sending anything.
    close(fds[1]);
    int msg[2] = {-100, -100};
    ssize_t n = ::read(fds[0], msg, sizeof msg);
    close(fds[0]);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie. Its exit status is not used,
    // since the message already says enough.
    waitpid(pid, &status, 0);
    if (n != sizeof msg) return -100;
    *retries_out = msg[1];
    return msg[0];
}

// The device allows six tries. The wrong PINs come in turn from this process, a child, the tool,
// this process, a child and this process again, and the count falls 5, 4, 3, 2, 1, 0. The counter
// must therefore live in the store and not in a handle or process.
TEST(Pins, WrongPinsCountAcrossProcessesAndLockAtZero) {
    store_copy store;
    device_ptr d = device_by_serial("QZ-SM2-0001");
    ASSERT_TRUE(d);
    int retries = -1;
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "000000", &retries),
              QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(retries, 5);
    EXPECT_EQ(wrong_pin_in_child(&retries), QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(retries, 4);
    const run_result r = run(quote(token_tool()) + " --json pin verify --device QZ-SM2-0001 --pin 000000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"retries_left\" : 3"), std::string::npos) << r.out;
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "000000", &retries),
              QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(wrong_pin_in_child(&retries), QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(retries, 1);
    // The try that uses up the count already reports the lock, not just a wrong PIN.
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "000000", &retries),
              QUENZ_PKI_ERR_PIN_LOCKED);
    EXPECT_EQ(retries, 0);
    // Locked: even the right PIN is refused.
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "123456", &retries),
              QUENZ_PKI_ERR_PIN_LOCKED);
    EXPECT_EQ(retries, 0);

    // The SO PIN unlocks.
    EXPECT_EQ(tool("pin unlock --device QZ-SM2-0001 --so-pin 00000000"), 1);
    EXPECT_EQ(tool("pin unlock --device QZ-SM2-0001 --so-pin 12345678"), 0);
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "123456", &retries), 1);
    // The full count is back after the unlock and the successful check.
    EXPECT_EQ(retries, 6);
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_SO, "12345678", &retries), 1);
}

TEST(Pins, ArgumentsAndAChangedPin) {
    store_copy store;
    device_ptr d = device_by_serial("QZ-RSA-0002");
    ASSERT_TRUE(d);
    int retries = -1;
    // A null and an empty PIN are argument errors, not wrong PINs. An unknown user type and a
    // missing handle have their own codes.
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, nullptr, &retries),
              QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "", &retries),
              QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), 7, "123456", &retries), QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(nullptr, 1, "123456", &retries), QUENZ_PKI_ERR_INVALID_HANDLE);

    // The handle was opened before another process changes the PIN, yet the next check already
    // goes by the new one, so the PIN record is not cached in the handle.
    EXPECT_EQ(tool("pin change --device QZ-RSA-0002 --pin 123456 --new-pin 24681357"), 0);
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "123456", &retries),
              QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "24681357", &retries), 1);
    // The old PIN has just cost a try, leaving five. The right PIN sets the count back to six.
    EXPECT_EQ(retries, 6);
}

// A right PIN logs the device handle in for as long as the handle lives: a
// key use given the same PIN, through any handle of that device, is then
// let through without the PIN being derived again. Wrong PINs still count,
// and a record changed since the login (a try spent, the PIN changed by
// another program) brings back the full check.
TEST(Pins, ALoginLastsForItsDeviceHandle) {
    store_copy store;
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    ASSERT_TRUE(cert);
    // The code of a key use with `pin`, and how many PIN hashes it derived.
    auto key_use = [&](const char* pin, long long* derived) {
        // The counter only grows over the life of the process, so a key use is measured as the
        // difference before and after.
        const int64_t before = QuenzStubPinDerivations();
        // The key pair is released when the lambda returns, so no key use leaves one open for the
        // next.
        keypair_ptr kp(
            QuenzPKICertGetCertKeyPair(cert.get(), QUENZ_PKI_SEARCH_BY_CERT, QUENZ_PKI_USAGE_SIGN, pin));
        const int rc = kp ? QUENZ_PKI_OK : QuenzPKIGetLastError();
        *derived = QuenzStubPinDerivations() - before;
        return rc;
    };
    // Asks the store for the count instead of calling VerifyPwd, which would be a PIN check of its
    // own and change what is being measured.
    auto retries_left = [&] { return store.retries_left("QZ-SM2-0001"); };
    long long derived = -1;
    // Without a login every key use with a PIN checks it.
    EXPECT_EQ(key_use("123456", &derived), QUENZ_PKI_OK);
    EXPECT_EQ(derived, 1);

    device_ptr d = device_by_serial("QZ-SM2-0001");
    ASSERT_TRUE(d);
    int retries = -1;
    const int64_t before_login = QuenzStubPinDerivations();
    ASSERT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "123456", &retries), QUENZ_PKI_OK);
    // The login itself pays for one derivation, and the key uses that follow pay for none.
    EXPECT_EQ(QuenzStubPinDerivations() - before_login, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(key_use("123456", &derived), QUENZ_PKI_OK);
        EXPECT_EQ(derived, 0) << "key use " << i << " with the login's PIN";
    }
    // A wrong PIN is checked and counted as ever.
    EXPECT_EQ(key_use("000000", &derived), QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(derived, 1);
    EXPECT_EQ(retries_left(), 5);
    // A try was spent since the login: the right PIN is checked in full and
    // gives the tries back, after which the login lets it through again.
    EXPECT_EQ(key_use("123456", &derived), QUENZ_PKI_OK);
    EXPECT_EQ(derived, 1);
    EXPECT_EQ(retries_left(), 6);
    EXPECT_EQ(key_use("123456", &derived), QUENZ_PKI_OK);
    EXPECT_EQ(derived, 0);
    // Another program changes the PIN: the login's PIN is refused and counted.
    ASSERT_EQ(tool("pin change --device QZ-SM2-0001 --pin 123456 --new-pin 24681357"), 0);
    EXPECT_EQ(key_use("123456", &derived), QUENZ_PKI_ERR_PIN_INCORRECT);
    EXPECT_EQ(derived, 1);
    EXPECT_EQ(retries_left(), 5);
    // Logging in again on the same handle replaces the outdated login, so the new PIN then passes
    // without a derivation.
    ASSERT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "24681357", &retries), QUENZ_PKI_OK);
    EXPECT_EQ(key_use("24681357", &derived), QUENZ_PKI_OK);
    EXPECT_EQ(derived, 0);

    // The login ends with the handle.
    d.reset();
    EXPECT_EQ(key_use("24681357", &derived), QUENZ_PKI_OK);
    EXPECT_EQ(derived, 1);
}

TEST(Pins, APinIsInNoFileAndNoOutput) {
    store_copy store;
    // Both PINs differ from those of the other tests and from the wrong one tried below, so a hit
    // in the search can only come from this device.
    const std::string pin = "739146";
    const std::string so_pin = "58203917";
    const std::string t = quote(token_tool());
    std::string output;
    // Runs one tool command and collects its output, with error messages included so that they are
    // searched as well. A nonempty input is piped to the tool, which is how "--pin -" receives the
    // PIN without having it on its command line.
    auto step = [&](const std::string& args, const std::string& input = std::string()) {
        const std::string cmd = input.empty()
                                    ? t + " " + args + " 2>&1"
                                    : "printf '%s\\n' " + quote(input) + " | " + t + " " + args + " 2>&1";
        output += run(cmd).out;
    };
    step("create-device --serial QZ-SECRET --pin " + pin + " --so-pin " + so_pin);
    step("gen-key --device QZ-SECRET --alg sm2 --usage sign");
    step("pin verify --device QZ-SECRET --pin -", pin);
    // Wrong on purpose, so that the output of a failed check is part of the search too.
    step("pin verify --device QZ-SECRET --pin 111111");
    step("--json pin verify --device QZ-SECRET --pin " + pin);
    step("pin unlock --device QZ-SECRET --so-pin " + so_pin);
    step("list");
    step("--json list");
    EXPECT_EQ(output.find(pin), std::string::npos) << output;
    EXPECT_EQ(output.find(so_pin), std::string::npos) << output;

    device_ptr d = device_by_serial("QZ-SECRET");
    int retries = 0;
    // Proves that the device really was created with this PIN. Otherwise the search below could
    // succeed merely because nothing had been stored.
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, pin.c_str(), &retries), 1);
    for (const std::string& file : files_below(store.store())) {
        const std::string bytes = read_file(file);
        for (const std::string& secret : {pin, so_pin}) {
            EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
            // Also looks for the PIN written as hex digits: 739146 would appear as 373339313436.
            EXPECT_EQ(bytes.find(hex(secret)), std::string::npos) << file;
        }
    }
    struct stat st {};
    ASSERT_EQ(stat(store.device_dir("QZ-SECRET").c_str(), &st), 0);
    // A directory needs the execute bit to be entered, so its owner has 0700, while the key and
    // device files below have 0600.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // This file comes from the gen-key step above, whose key is the first on the device and so has
    // number 0.
    ASSERT_EQ(stat((store.device_dir("QZ-SECRET") + "/keys/0/key.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((store.device_dir("QZ-SECRET") + "/device.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quenz::test
