// Loading seals when the seal image store fails a call, and what goes back
// to it: the store's test double (seal_store_double) can fail any one call
// and counts every set, record and buffer it hands out, which the real
// store cannot. Seal loading itself runs against the real store
// (stamp_test, device_test).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QUENZ_APP_STAMP.h"
#include "quenz/crypto/device.h"
#include "quenz/crypto/stamp.h"
#include "wrapper_test_support.h"

namespace {

using quenz::crypto::certificate;
using quenz::crypto::device;
using quenz::crypto::stamp;

// Registered seals, failures and counters belong to the double and outlive a single test; the base
// fixture's SetUp() resets them along with the library's faults and the handle census. Tests that
// walk a table call SetUp() again per row, so a row starts without the seals, failures and counts
// of the row before.
class SealStoreFailures : public wrapper_test::fresh_store {
protected:
    std::shared_ptr<device> unloaded(const std::string& serial) {
        return wrapper_test::unloaded_device(serial);
    }

    // A picture made by ImageMagick.
    std::string picture(const std::string& format) {
        const std::string file = pictures_.path() + "/picture." + format;
        const auto r = quenz::test::run("convert -size 48x48 xc:white -fill red -draw 'circle 24,24 24,4' " +
                                        format + ":" + quenz::test::quote(file) + " 2>&1");
        // ASSERT_EQ cannot be used in a method that returns a value, so a failed convert is
        // recorded and the method goes on with whatever file there is.
        EXPECT_EQ(r.status, 0) << r.out;
        return quenz::test::read_file(file);
    }
    // A GIF seal picture with the size block of a 4.2 cm seal in a comment.
    const std::string& seal_picture() {
        // The picture is made on first use and kept for the rest of the test, so registering three
        // seals runs ImageMagick once.
        if (picture_.empty()) {
            const std::string file = pictures_.path() + "/seal.gif";
            const auto r = quenz::test::run(
                "convert -size 60x60 xc:white -fill none -stroke red -draw 'circle 30,30 30,5' "
                "-set comment 'QUENZSeal{\"Width\":\"4.2cm\",\"Height\":\"4.2cm\"}' gif:" +
                quenz::test::quote(file) + " 2>&1");
            EXPECT_EQ(r.status, 0) << r.out;
            picture_ = quenz::test::read_file(file);
        }
        return picture_;
    }

    void add_seal(const std::string& serial, const std::string& name, const std::string& uuid) {
        seal_store_double::seal s;
        s.device_serial = serial;
        s.name = name;
        s.bytes = seal_picture();
        s.uuid = uuid;
        seal_store_double::add(s);
    }
    seal_store_double::seal seal_of(int type, const std::string& bytes, const std::string& name = "测试章") {
        seal_store_double::seal s;
        // A new serial number per seal keeps loaded() right when a test loads several: it reads
        // entry 0 of the listing for that serial, which must be the seal just added.
        s.device_serial = "QZ-SM2-" + std::to_string(++serial_);
        s.type = type;
        s.name = name;
        s.bytes = bytes;
        s.uuid = std::string(32, 'u');
        return s;
    }
    // A record of the double, loaded into a stamp with no parent.
    std::shared_ptr<stamp> loaded(const seal_store_double::seal& s) {
        seal_store_double::add(s);
        QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* set = QuenzAppStampGetAllStamps(
            -1, s.device_serial.data(), static_cast<unsigned>(s.device_serial.size()), -1);
        unsigned char* uuid = nullptr;
        unsigned int uuid_length = 0;
        QUENZ_APP_STAMP_STAMP_st* record = nullptr;
        EXPECT_EQ(QuenzAppStampGetStamp(set, 0, &uuid, &uuid_length, &record), 1);
        // The stamp takes over the record: nothing here releases it, yet the counters must balance
        // once the stamp is gone. The uuid is copied into a string, so its buffer can go back
        // right after.
        auto st = std::make_shared<stamp>(std::weak_ptr<device>(), record,
                                          std::string(reinterpret_cast<char*>(uuid), uuid_length), false);
        QuenzAppStampFreeMemory(uuid);
        QuenzAppStampFreeStamps(set);
        // Loading comes after the set was freed, so the record has to stay readable without the
        // set it came from.
        st->load();
        return st;
    }

    quenz::test::temp_dir pictures_;
    std::string picture_;
    int serial_ = 0;
};

TEST_F(SealStoreFailures, FailedReadsOfARecord) {
    using seal_store_double::call;
    struct row {
        const char* why;
        call failing;
        int code;
        int type;           // afterwards
        const char* name;   // afterwards
        const char* error;  // the one ERROR line
    };
    // The rows follow the order in which load() reads: type, name, data. The first failure ends
    // the reading, so a failed type leaves -1 and an empty name, while failed data leaves both
    // type and name in place.
    const row rows[] = {
        {"type", call::get_stamp_type, -2, -1, "", "QuenzAppStampGetStampType fail, error(-2) : 入参无效"},
        {"name", call::get_stamp_name, -3, 1, "", "QuenzAppStampGetStampName fail, error(-3) : 内存不足"},
        {"data", call::get_stamp_data, -3, 1, "测试章",
         "QuenzAppStampGetStampData fail, error(-3) : 内存不足"},
    };
    for (const row& r : rows) {
        SetUp();
        // The failure is set after SetUp(), which would forget it, and the log is captured after
        // SetUp() too, because that lowers the log level to fatal and would hide the ERROR line.
        seal_store_double::fail(r.failing, r.code);
        wrapper_test::log_capture log;
        const auto st = loaded(seal_of(1, picture("png")));
        EXPECT_EQ(st->get_type(), r.type) << r.why;
        EXPECT_EQ(st->get_name(), r.name) << r.why;
        EXPECT_EQ(st->get_encode(), "") << r.why;
        EXPECT_EQ(st->get_picture(), "") << r.why;
        EXPECT_EQ(st->get_width(), 0) << r.why << ": no size";
        EXPECT_EQ(st->get_height(), 0) << r.why;
        const auto errors = log.matching("[ERROR]");
        ASSERT_EQ(errors.size(), 1u) << log.all();
        EXPECT_EQ(errors[0], std::string("[ERROR]   [load] ") + r.error) << r.why;
    }
}

// The inner block destroys both stamps before the counters are read; a stamp still alive would
// hold its record and make the freed count fall short.
TEST_F(SealStoreFailures, EveryRecordAndBufferGoesBack) {
    {
        const auto a = loaded(seal_of(1, picture("gif")));
        const auto b = loaded(seal_of(0, "structure"));
    }
    const auto c = seal_store_double::count();
    EXPECT_EQ(c.records_made, 2);
    EXPECT_EQ(c.records_freed, 2);
    EXPECT_EQ(c.buffers_made, c.buffers_freed);
    EXPECT_EQ(c.sets_made, c.sets_freed);
    EXPECT_EQ(c.bad_frees, 0);
}

TEST_F(SealStoreFailures, LoadFailuresKeepWhatWasRead) {
    using seal_store_double::call;
    struct row {
        const char* why;
        const char* fault;  // library export failing its first call, or nullptr
        call store_call;    // seal-store call failing
        int code;           // with this code
        bool has_serial, has_type;
        size_t seals;            // of the three registered
        const char* error_line;  // the one ERROR line
        bool stamp_count_line;
    };
    const std::string device_error = QuenzPKIGetErrorMsg(QUENZ_PKI_ERR_DEVICE);
    // Rows with a library fault never use their store_call. The serial number is read before the
    // type and the type before the seals, so an early failure also leaves the later values at
    // their defaults, with one ERROR line in total.
    const row rows[] = {
        {"serial number unreadable", "QuenzPKICryptoGetSerialNumber", call::get_all_stamps,
         QUENZ_PKI_ERR_DEVICE, false, false, 0, "QuenzPKICryptoGetSerialNumber fail, error(-6) : ", false},
        {"type unreadable", "QuenzPKICryptoGetType", call::get_all_stamps, QUENZ_PKI_ERR_DEVICE, true, false,
         0, "QuenzPKICryptoGetType fail, error(-6) : ", false},
        {"seal listing fails", nullptr, call::get_all_stamps, 0, true, true, 0,
         "QuenzAppStampGetAllStamps fail, error(0) : 失败", false},
        {"seal count fails", nullptr, call::get_stamp_count, -2, true, true, 0,
         "QuenzAppStampGetStampCount fail, error(-2) : 入参无效", false},
        {"second seal fails: the first is kept", nullptr, call::get_stamp, 0, true, true, 1,
         "QuenzAppStampGetStamp fail, error(0) : 失败", true},
    };
    for (const row& r : rows) {
        SetUp();
        for (char c : {'a', 'b', 'c'}) add_seal("QZ-SM2-0001", std::string(1, c), std::string(32, c));
        // The device is looked up before the fault is set: unloaded_device() reads serial numbers
        // itself and would use up the failing first call that is meant for load().
        auto d = unloaded("QZ-SM2-0001");
        ASSERT_TRUE(d);
        // Index 1 matters to get_stamp alone and picks the second of the seals a, b and c. Loading
        // stops there, so c is not loaded either and one seal remains.
        if (r.fault != nullptr)
            QuenzStubSetFault(r.fault, 1, r.code);
        else
            seal_store_double::fail(r.store_call, r.code, 1);
        wrapper_test::log_capture log;
        d->load();
        // The key pairs are loaded in every row: a failure on the serial number, type or seals
        // does not cost the device its keys.
        EXPECT_EQ(d->get_keypairs().size(), 2u) << r.why;
        EXPECT_EQ(d->get_serial_number(), r.has_serial ? "QZ-SM2-0001" : "") << r.why;
        EXPECT_EQ(d->get_type(), r.has_type ? 1 : -1) << r.why;
        EXPECT_EQ(d->get_stamps().size(), r.seals) << r.why;
        const auto errors = log.matching("[ERROR]");
        ASSERT_EQ(errors.size(), 1u) << r.why << "\n" << log.all();
        EXPECT_NE(errors[0].find(std::string("[load] ") + r.error_line), std::string::npos) << errors[0];
        if (r.fault != nullptr) {
            EXPECT_NE(errors[0].find(device_error), std::string::npos) << errors[0];
        }
        EXPECT_EQ(log.matching("stamp count : ").size(), r.stamp_count_line ? 1u : 0u) << r.why;
        if (r.stamp_count_line) {
            // The logged count is that of the seals kept, 1, not the 3 that the store reported.
            EXPECT_EQ(log.matching("stamp count : 1").size(), 1u) << log.all();
        }
        // The device owns its stamps and they own their records, so it has to go before made and
        // freed can match.
        d.reset();
        const auto seals = seal_store_double::count();
        EXPECT_EQ(seals.sets_made, seals.sets_freed) << r.why;
        EXPECT_EQ(seals.records_made, seals.records_freed) << r.why;
        EXPECT_EQ(seals.buffers_made, seals.buffers_freed) << r.why;
        EXPECT_EQ(seals.bad_frees, 0) << r.why;
        QuenzStubClearFaults();
    }
}

// Unlike a failed QuenzAppStampGetStamp, which ends the listing, a failure while reading a
// record's bytes leaves the stamp in the device's list with its name and no picture.
TEST_F(SealStoreFailures, AnUnreadableSealStaysListed) {
    wrapper_test::log_capture log;
    add_seal("QZ-SM2-0001", "a", std::string(32, 'a'));
    seal_store_double::fail(seal_store_double::call::get_stamp_data, -3);
    auto d = unloaded("QZ-SM2-0001");
    d->load();
    ASSERT_EQ(d->get_stamps().size(), 1u);
    EXPECT_EQ(d->get_stamps()[0]->get_name(), "a");
    EXPECT_EQ(d->get_stamps()[0]->get_picture(), "");
    EXPECT_EQ(log.matching("[ERROR]").size(), 1u) << log.all();
    EXPECT_EQ(log.matching("[load] stamp count : 1").size(), 1u) << log.all();
}

TEST_F(SealStoreFailures, DroppedDeviceReleasesEveryHandleOnce) {
    add_seal("QZ-SM2-0001", "a", std::string(32, 'a'));
    add_seal("QZ-SM2-0001", "b", std::string(32, 'b'));
    auto devices = device::get_all_devices(-1, 0);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_GT(handle_census::live_handles(), 10);
    // The certificate is held in shared ownership, while the seal and the device are watched
    // through weak pointers that do not prolong their lives.
    std::shared_ptr<certificate> kept = devices[0]->get_keypairs().at(0)->get_certificates().at(0);
    std::weak_ptr<quenz::crypto::stamp> seal = devices[0]->get_stamps().at(1);
    std::weak_ptr<device> first = devices[0];

    devices.clear();
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(seal.expired()) << "seals go with their device";
    EXPECT_TRUE(kept->get_parent().expired()) << "a child that outlives its parent sees an expired link";
    EXPECT_EQ(kept->get_cn(), "张三") << "and keeps its own handle";
    // The one handle left is that of the kept certificate; it goes with the next reset.
    EXPECT_EQ(handle_census::live_handles(), 1);
    kept.reset();
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::bad_releases(), 0);

    const auto seals = seal_store_double::count();
    // Each of the four devices lists its seals once, even those without any, which makes four
    // sets; the two records both belong to QZ-SM2-0001.
    EXPECT_EQ(seals.sets_made, 4);
    EXPECT_EQ(seals.sets_freed, 4);
    EXPECT_EQ(seals.records_made, 2);
    EXPECT_EQ(seals.records_freed, 2);
    EXPECT_EQ(seals.buffers_made, seals.buffers_freed) << "uuids, names and bytes";
    EXPECT_EQ(seals.bad_frees, 0);
}

}  // namespace
