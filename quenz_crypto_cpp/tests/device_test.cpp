// Key devices of the full build: listing and loading (key pairs,
// certificates, serial number, type, seals through the seal image store),
// the ownership tree, data objects and PINs, over the real stand-in and a
// fresh store copy per test.
#include "quenz/crypto/device.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quenz/crypto/exception.h"
#include "wrapper_test_support.h"

namespace {

using quenz::crypto::certificate;
using quenz::crypto::device;
using quenz::test::read_file;

// The closing bracket belongs to the text, so a prefix match on code -6 cannot be met by a longer
// code such as -60.
std::string text_of(int code) {
    return std::string(QuenzPKIGetErrorMsg(code)) + "(" + std::to_string(code) + ")";
}

// The exception's text for `code`, whatever the raising place.
::testing::AssertionResult throws_code(const std::function<void()>& f, int code) {
    // Exceptions of unrelated types are not caught here; they leave the helper and fail the test
    // on their own.
    try {
        f();
    } catch (const quenz::crypto::exception& e) {
        const std::string what = e.what();
        if (what.rfind(text_of(code) + ". (at ", 0) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw " << what;
    }
    return ::testing::AssertionFailure() << "did not throw";
}

// An id that the standard store does not use: the tests rely on it being absent at their start.
// The thread test also takes the three ids after it, up to 9004.
constexpr int kFreeId = 9001;

class DeviceTest : public wrapper_test::fresh_store {
protected:
    // The device has its handle but load() has not run, so the data object and PIN tests show that
    // those calls need no loading.
    std::shared_ptr<device> unloaded(const std::string& serial) {
        return wrapper_test::unloaded_device(serial);
    }
};

TEST_F(DeviceTest, ListsEveryDeviceLoaded) {
    wrapper_test::log_capture log;
    const auto devices = device::get_all_devices(-1, 0);
    struct row {
        const char* serial;
        int type;
        // One entry for each key pair, holding its number of certificates: {1, 1} is two key pairs
        // with one certificate each.
        std::vector<size_t> certificates_per_keypair;
        size_t seals;
    };
    const row rows[] = {
        {"QZ-SM2-0001", 1, {1, 1}, 1},
        {"QZ-RSA-0002", 1, {1, 1}, 0},
        {"QZ-HW-0003", 2, {1}, 0},
        {"QZ-OLD-0004", 1, {1, 1}, 0},
    };
    // This has to stop the test on a mismatch, because the loop uses the same index for rows and
    // devices. The order of the listing is therefore part of what is expected.
    ASSERT_EQ(devices.size(), std::size(rows));
    for (size_t i = 0; i < devices.size(); ++i) {
        const row& r = rows[i];
        const device& d = *devices[i];
        EXPECT_EQ(d.get_serial_number(), r.serial);
        EXPECT_EQ(d.get_type(), r.type) << r.serial;
        ASSERT_EQ(d.get_keypairs().size(), r.certificates_per_keypair.size()) << r.serial;
        for (size_t k = 0; k < r.certificates_per_keypair.size(); ++k) {
            const auto& kp = d.get_keypairs()[k];
            // Children refer to their parents weakly, so lock() finds the device because the
            // devices vector still owns it. The same holds one level down for certificates and
            // public keys under their key pair.
            EXPECT_EQ(kp->get_parent().lock(), devices[i]) << r.serial;
            EXPECT_EQ(kp->get_certificates().size(), r.certificates_per_keypair[k]) << r.serial;
            for (const auto& c : kp->get_certificates()) EXPECT_EQ(c->get_parent().lock(), kp) << r.serial;
            ASSERT_NE(kp->get_publickey(), nullptr) << r.serial;
            EXPECT_EQ(kp->get_publickey()->get_parent().lock(), kp) << r.serial;
        }
        EXPECT_EQ(d.get_stamps().size(), r.seals) << r.serial;
    }

    // The standard store's seal, read through the seal image store.
    const auto& seal = devices[0]->get_stamps().at(0);
    EXPECT_EQ(seal->get_parent().lock(), devices[0]);
    EXPECT_EQ(seal->get_uuid().size(), 32u);
    EXPECT_EQ(seal->get_name(), "测试章");
    EXPECT_EQ(seal->get_type(), 1);
    EXPECT_EQ(seal->get_picture_ext(), "gif");
    // The seal is of the picture type, so its bytes are the stored data object unchanged. The
    // extension above is derived from their first two characters, "GI".
    EXPECT_EQ(seal->get_picture(), read_file(device_dir("QZ-SM2-0001") + "/data/8130.bin"));
    // 4.2 cm / 2.54 * 72 is about 119.06 points, kept as the whole number 119.
    EXPECT_EQ(seal->get_width(), 119) << "4.2cm in the picture's size block";
    EXPECT_EQ(seal->get_height(), 119);

    const auto lines = log.lines();
    EXPECT_EQ(log.matching("[ERROR]").size(), 0u) << log.all();
    EXPECT_EQ(log.matching("[get_all_devices] device count : 4").size(), 1u) << log.all();
    // One uuid line for the whole listing, as the store holds a single seal.
    EXPECT_EQ(log.matching("[load] uuid : ").size(), 1u) << log.all();
    // Each device: its key pair count, then its seal count.
    std::vector<std::string> counts;
    // Loading a seal logs under the same [load] tag, so the lines are picked by their message. The
    // 7 is the length of "[load] " with its space, which leaves just the message.
    for (const auto& l : lines)
        if (l.find("[load] keypair count : ") != std::string::npos ||
            l.find("[load] stamp count : ") != std::string::npos)
            counts.push_back(l.substr(l.find("[load] ") + 7));
    const std::vector<std::string> expected = {"keypair count : 2", "stamp count : 1",   "keypair count : 2",
                                               "stamp count : 0",   "keypair count : 1", "stamp count : 0",
                                               "keypair count : 2", "stamp count : 0"};
    // Comparing the whole list fixes the order as well as the numbers: a device logs its key pairs
    // before its seals, and is done before the next device starts.
    EXPECT_EQ(counts, expected);
}

TEST_F(DeviceTest, EnumerationReleasesItsDeviceSets) {
    // The seal image store keeps the device of each seal it has listed (for
    // edits by uuid): one listing before counting.
    device::get_all_devices(-1, 0);
    // The first listing leaves device handles behind in the seal image store. Counting from here
    // keeps them out of the live handle check at the end.
    handle_census::reset();
    // The results are dropped at once, so the devices of a round are released before the next
    // round begins.
    for (int i = 0; i < 3; ++i) device::get_all_devices(-1, 0);
    // Each enumeration releases its set: the wrappers' own, and the store's
    // (one per device loaded, which passes through the census too).
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoGetAllDevices"), 3 * (1 + 4));
    // Three rounds of one set from the wrappers and four from the store make 15 sets taken and 15
    // released. The 4 is the number of devices in the standard store and has to change with it.
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoFreeDeviceSet"), 3 * (1 + 4));
    EXPECT_EQ(handle_census::live_device_sets(), 0);
    EXPECT_EQ(handle_census::live_handles(), 0);
}

TEST_F(DeviceTest, DuplicateFlag) {
    auto original = unloaded("QZ-RSA-0002");
    ASSERT_TRUE(original);
    {
        // With the flag set the object works on a duplicate of its own, and loading goes through
        // that duplicate.
        auto dup = std::make_shared<device>(original->handle(), true);
        dup->load();
        EXPECT_EQ(dup->get_serial_number(), "QZ-RSA-0002");
    }
    EXPECT_EQ(QuenzPKICryptoGetType(original->handle()), 1) << "the caller's handle stays valid";
    // The original must go before the census is read, or its own handle would still count as live.
    original.reset();
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}

TEST_F(DeviceTest, NoDevicePresent) {
    quenz::test::temp_dir empty;
    const auto r = quenz::test::run(quenz::test::quote(quenz::test::token_tool()) + " --dir " +
                                    quenz::test::quote(empty.path() + "/store") + " init 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    // The variable has to point at the new store before the listing runs, otherwise the four
    // devices of the standard store would be found.
    quenz::test::scoped_env env("QUENZ_SOFTTOKEN_DIR", (empty.path() + "/store").c_str());
    wrapper_test::log_capture log;
    EXPECT_TRUE(device::get_all_devices(-1, 0).empty());
    EXPECT_EQ(log.matching("[get_all_devices] device count : 0").size(), 1u) << log.all();
    // The set of an empty listing is still a set and must be released like a full one.
    EXPECT_EQ(handle_census::live_device_sets(), 0);
}

TEST_F(DeviceTest, PseudoDevice) {
    // The default constructor gives a device with a handle of its own but no contents; its getters
    // answer with empty values and do not throw.
    const auto d = std::make_shared<device>();
    EXPECT_NE(d->handle(), nullptr);
    EXPECT_TRUE(d->get_keypairs().empty()) << "nothing is loaded";
    EXPECT_EQ(d->get_serial_number(), "");
    EXPECT_EQ(d->get_type(), -1) << "before load";
    const std::string der = read_file(device_dir("QZ-SM2-0001") + "/keys/0/certs/0.der");
    EXPECT_FALSE(d->has_certificate(certificate(der.data(), der.size())));
}

TEST_F(DeviceTest, FindsItsCertificates) {
    const auto devices = device::get_all_devices(-1, 0);
    ASSERT_EQ(devices.size(), 4u);
    // This is the certificate of the second key pair, so the search must go past the first one to
    // find it.
    const std::string sm2 = read_file(device_dir("QZ-SM2-0001") + "/keys/1/certs/0.der");
    // Built from the file with its own handle, so has_certificate can find it by comparing
    // certificates but not by comparing handles.
    const certificate encrypt(sm2.data(), sm2.size());
    EXPECT_TRUE(devices[0]->has_certificate(encrypt));
    EXPECT_FALSE(devices[1]->has_certificate(encrypt));
    const std::string junk = "junk";
    EXPECT_FALSE(devices[0]->has_certificate(certificate(junk.data(), junk.size())))
        << "a certificate without handle is on no device";
}

TEST_F(DeviceTest, AbsentDataObjects) {
    auto d = unloaded("QZ-SM2-0001");
    // For an absent object the library reports not-found; the wrapper turns that into length 0,
    // false and an empty string instead of an exception.
    EXPECT_EQ(d->get_data_length(kFreeId), 0);
    EXPECT_FALSE(d->has_data(kFreeId));
    EXPECT_EQ(d->get_data(kFreeId), "");
    EXPECT_NO_THROW(d->delete_data(kFreeId));
    // Deleting an absent object is not an error and does not even reach the library's delete call.
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoDeleteData"), 0);
    const std::string stored = read_file(device_dir("QZ-SM2-0001") + "/data/8130.bin");
    EXPECT_EQ(d->get_data_length(8130), static_cast<int>(stored.size()));
    EXPECT_EQ(d->get_data(8130), stored);
}

TEST_F(DeviceTest, WritingDataObjects) {
    auto d = unloaded("QZ-SM2-0001");
    const std::string descriptor = "\x04\x01\x03\x07";

    EXPECT_EQ(d->set_data(kFreeId, "abc", 3), 3);
    EXPECT_EQ(d->get_data(kFreeId), "abc");
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoCreateData"), 1);
    // The object is created with this four-byte descriptor; its hex form is looked for in the
    // stored record below.
    EXPECT_EQ(handle_census::last_create_descriptor(), descriptor);
    EXPECT_NE(read_file(device_dir("QZ-SM2-0001") + "/data/" + std::to_string(kFreeId) + ".json")
                  .find("\"descriptor\":\"04010307\""),
              std::string::npos)
        << "the device keeps the access descriptor";

    // The census is cleared before each further write, so the counts that follow belong to that
    // write alone.
    handle_census::reset();
    EXPECT_EQ(d->set_data(kFreeId, "xyz", 3), 3);
    EXPECT_EQ(d->get_data(kFreeId), "xyz");
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoDeleteData"), 0) << "same length: overwritten in place";
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoCreateData"), 0);
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoWriteData"), 1);

    handle_census::reset();
    // The length must be given: built from the literal alone, the string would end after "a".
    const std::string bytes("a\0b\0c", 5);
    EXPECT_EQ(d->set_data(kFreeId, bytes.data(), 5), 5);
    EXPECT_EQ(d->get_data(kFreeId), bytes) << "zero bytes kept";
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoDeleteData"), 1)
        << "another length: deleted and re-created";
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoCreateData"), 1);
    EXPECT_EQ(handle_census::last_create_descriptor(), descriptor);
    // The object is made with the length of the new contents, 5, since the old one had room for 3.
    EXPECT_EQ(handle_census::last_create_length(), 5);

    d->delete_data(kFreeId);
    EXPECT_FALSE(d->has_data(kFreeId));
}

TEST_F(DeviceTest, FailedWritesRestoreTheOldContents) {
    struct fault {
        const char* name;
        // Counted from the moment the fault is set: the create and write that stored "abc" before
        // it do not count, and 1 is the next call.
        int nth;
        int code;
    };
    struct row {
        const char* why;
        std::vector<fault> faults;
        int length;         // of the new contents ("abc" is stored)
        int thrown;         // the exception's code
        const char* after;  // contents afterwards
    };
    // A write of another length runs delete, create, write; if a step fails, the restore creates
    // and writes the old bytes. So the second create is the restore's. When the first create fails
    // no new bytes are written, and the first write is already the restore's. If the restore fails
    // too, its code is the one thrown and the old contents are lost.
    const row rows[] = {
        {"failed write, other length",
         {{"QuenzPKICryptoWriteData", 1, QUENZ_PKI_ERR_DEVICE}},
         5,
         QUENZ_PKI_ERR_DEVICE,
         "abc"},
        {"failed write, same length",
         {{"QuenzPKICryptoWriteData", 1, QUENZ_PKI_ERR_DEVICE}},
         3,
         QUENZ_PKI_ERR_DEVICE,
         "abc"},
        {"failed create",
         {{"QuenzPKICryptoCreateData", 1, QUENZ_PKI_ERR_STORAGE_FULL}},
         5,
         QUENZ_PKI_ERR_STORAGE_FULL,
         "abc"},
        {"the restore's create fails: its code",
         {{"QuenzPKICryptoWriteData", 1, QUENZ_PKI_ERR_DEVICE},
          {"QuenzPKICryptoCreateData", 2, QUENZ_PKI_ERR_STORAGE_FULL}},
         5,
         QUENZ_PKI_ERR_STORAGE_FULL,
         ""},
        {"the restore's write fails: its code",
         {{"QuenzPKICryptoCreateData", 1, QUENZ_PKI_ERR_STORAGE_FULL},
          {"QuenzPKICryptoWriteData", 1, QUENZ_PKI_ERR_LENGTH_MISMATCH}},
         5,
         QUENZ_PKI_ERR_LENGTH_MISMATCH,
         ""},
    };
    for (const row& r : rows) {
        // The framework prepares the store once for the whole test, so each row asks for a fresh
        // one here; otherwise the leftovers of one row would reach the next.
        SetUp();
        auto d = unloaded("QZ-SM2-0001");
        ASSERT_EQ(d->set_data(kFreeId, "abc", 3), 3);
        for (const fault& f : r.faults) QuenzStubSetFault(f.name, f.nth, f.code);
        const std::string fresh(static_cast<size_t>(r.length), 'n');
        EXPECT_TRUE(throws_code([&] { d->set_data(kFreeId, fresh.data(), r.length); }, r.thrown)) << r.why;
        // The faults must be gone before reading back, so that the checks below see the stored
        // contents and not another injected failure.
        QuenzStubClearFaults();
        EXPECT_EQ(d->get_data(kFreeId), r.after) << r.why;
        // This holds for the rows with a failed restore too: whatever they left under the id must
        // not stop the next write.
        EXPECT_EQ(d->set_data(kFreeId, "def", 3), 3) << r.why << ": the id stays writable";
        EXPECT_EQ(d->get_data(kFreeId), "def") << r.why;
    }
}

TEST_F(DeviceTest, FailedWriteOfANewObjectLeavesItAbsent) {
    auto d = unloaded("QZ-SM2-0001");
    QuenzStubSetFault("QuenzPKICryptoWriteData", 1, QUENZ_PKI_ERR_DEVICE);
    EXPECT_TRUE(throws_code([&] { d->set_data(kFreeId, "abc", 3); }, QUENZ_PKI_ERR_DEVICE));
    QuenzStubClearFaults();
    int length = -1;
    // The library is asked directly because has_data reads a zero-length object as absent, so it
    // would not reveal a leftover.
    EXPECT_EQ(QuenzPKICryptoGetDataLength(d->handle(), kFreeId, &length), QUENZ_PKI_ERR_NOT_FOUND)
        << "no half-made object is left";
    EXPECT_EQ(d->set_data(kFreeId, "abc", 3), 3);
    EXPECT_EQ(d->get_data(kFreeId), "abc");
}

TEST_F(DeviceTest, AZeroLengthObjectDoesNotBlockLaterWrites) {
    auto d = unloaded("QZ-SM2-0001");
    // As another program (or an older restore) may leave it.
    ASSERT_EQ(QuenzPKICryptoCreateData(d->handle(), kFreeId, QUENZ_PKI_DATA_DESCRIPTOR, 0), QUENZ_PKI_OK);
    // The object exists for the library, but its length of 0 is what the wrapper also answers for
    // an absent one. set_data must therefore cope with an id that has_data denies.
    EXPECT_FALSE(d->has_data(kFreeId)) << "reads as absent";
    EXPECT_EQ(d->set_data(kFreeId, "abc", 3), 3);
    EXPECT_EQ(d->get_data(kFreeId), "abc");
}

TEST_F(DeviceTest, DataObjectErrorsThrow) {
    auto d = unloaded("QZ-SM2-0001");
    ASSERT_EQ(d->set_data(kFreeId, "abc", 3), 3);
    QuenzStubSetFault("QuenzPKICryptoReadData", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_TRUE(throws_code([&] { d->get_data(kFreeId); }, QUENZ_PKI_ERR_DEVICE));
    // The length differs from the stored 3, so the old object would have to be deleted. Its
    // contents are read first as the backup, and when that read fails the write stops before
    // anything is deleted.
    EXPECT_TRUE(throws_code([&] { d->set_data(kFreeId, "xy", 2); }, QUENZ_PKI_ERR_DEVICE))
        << "no backup, no change";
    QuenzStubClearFaults();
    EXPECT_EQ(d->get_data(kFreeId), "abc");
    // A device error must not pass for an absent object: it throws here, where not-found would
    // give false and 0.
    QuenzStubSetFault("QuenzPKICryptoGetDataLength", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_TRUE(throws_code([&] { d->has_data(kFreeId); }, QUENZ_PKI_ERR_DEVICE));
    EXPECT_TRUE(throws_code([&] { d->get_data_length(kFreeId); }, QUENZ_PKI_ERR_DEVICE));
    QuenzStubClearFaults();
    QuenzStubSetFault("QuenzPKICryptoDeleteData", 0, QUENZ_PKI_ERR_DEVICE);
    // "abc" is still stored, so unlike the delete of an absent id this one reaches the library and
    // its failure is thrown.
    EXPECT_TRUE(throws_code([&] { d->delete_data(kFreeId); }, QUENZ_PKI_ERR_DEVICE));
}

TEST_F(DeviceTest, Pins) {
    auto d = unloaded("QZ-SM2-0001");
    int retries = -1;
    // With this fault set, a call to the library would end in an exception, so the plain false
    // below shows that the empty PIN was turned away before it.
    QuenzStubSetFault("QuenzPKICryptoVerifyPwd", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_FALSE(d->verify_pin("", QUENZ_PKI_USER_NORMAL, &retries));
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoVerifyPwd"), 0) << "an empty PIN makes no call";
    EXPECT_EQ(retries, -1);
    QuenzStubClearFaults();

    // A wrong PIN is an exception and not a false result; the attempts left are filled in even
    // though the call throws.
    EXPECT_TRUE(throws_code([&] { d->verify_pin("654321", QUENZ_PKI_USER_NORMAL, &retries); },
                            QUENZ_PKI_ERR_PIN_INCORRECT));
    EXPECT_EQ(retries, 5) << "the library fills the attempts left";
    EXPECT_TRUE(throws_code([&] { d->verify_pin("000000", QUENZ_PKI_USER_NORMAL, nullptr); },
                            QUENZ_PKI_ERR_PIN_INCORRECT))
        << "without a retries output";
    // The two wrong PINs above have not used up the attempts, so the right one is still accepted.
    EXPECT_TRUE(d->verify_pin("123456", QUENZ_PKI_USER_NORMAL, &retries));
    EXPECT_TRUE(d->verify_pin("123456", QUENZ_PKI_USER_NORMAL, nullptr));
}

TEST_F(DeviceTest, ThreadsShareADevice) {
    auto d = unloaded("QZ-SM2-0001");
    // Loading is finished before the threads start; they then read the key pairs and serial number
    // while writing data through the same device.
    d->load();
    std::vector<std::thread> threads;
    // One slot per thread: a thread changes its own element alone and the vector is not resized,
    // so the counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const int id = kFreeId + t;
            for (int i = 0; i < 10; ++i) {
                // The lengths run 1, 2, 3, 1 and so on, so consecutive writes differ in length and
                // take the delete and re-create path. Thread 1 writes "b", "bb", "bbb", "b", and a
                // mix-up between ids would show as a foreign letter.
                const std::string value(static_cast<size_t>(1 + (i % 3)), static_cast<char>('a' + t));
                d->set_data(id, value.data(), static_cast<int>(value.size()));
                if (d->get_data(id) != value) ++failures[t];
                if (d->get_keypairs().size() != 2 || d->get_serial_number() != "QZ-SM2-0001") ++failures[t];
            }
        });
    // The counters may be read only after the joins; before that the threads could still be
    // changing them.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
