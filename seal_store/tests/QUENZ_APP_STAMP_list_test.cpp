// Listing seals, reading a listed seal and its owning device, over the real
// cryptographic library stand-in and stores made per test.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_STAMP.h"
#include "QUENZ_APP_STAMP_ptr.h"
#include "quenz_stub_control.h"
#include "stamp_test_support.h"

namespace {

using quenz_app_stamp_ptr::buffer_ptr;
using quenz_app_stamp_ptr::record_ptr;
using quenz_app_stamp_ptr::set_ptr;
using stamp_test::expected_uuid;
using stamp_test::index_object;
using stamp_test::stdout_lines;

// Joins serial number and seal name as "QZ-A/b" and keeps the listing order, so comparing the
// result with a fixed list also checks the order of devices and seals.
std::vector<std::string> names_of(const std::vector<stamp_test::listed>& seals) {
    std::vector<std::string> names;
    for (const auto& s : seals) names.push_back(s.serial + "/" + s.name);
    return names;
}

// The standard store: QZ-SM2-0001 holds the picture seal "测试章" in 8130.
TEST(StampListing, TheStandardStore) {
    quenz::test::store_copy store;
    // The picture is read from the standard store's own root, so the listing is compared with the
    // source file.
    const std::string gif = quenz::test::read_file(quenz::test::std_store_root() + "/files/seal_8130.gif");
    const auto seals = stamp_test::list();
    ASSERT_EQ(seals.size(), 1u);
    EXPECT_EQ(seals[0].serial, "QZ-SM2-0001");
    EXPECT_EQ(seals[0].device_type, 1);
    EXPECT_EQ(seals[0].name, "测试章");
    EXPECT_EQ(seals[0].bytes, gif);
    EXPECT_EQ(seals[0].type, 1);
    // The uuid is 32 raw bytes, not hex text. The expected value is built from serial number,
    // device type and slot, so the same seal gives the same uuid in a later listing.
    EXPECT_EQ(seals[0].uuid.size(), 32u);
    EXPECT_EQ(seals[0].uuid, expected_uuid("QZ-SM2-0001", 1, 8130));
    EXPECT_EQ(stamp_test::list()[0].uuid, seals[0].uuid) << "the same uuid every time";
}

// Supplies the device and put helpers the tests below build their stores with. A test starts with
// no device, which the first no-device listing relies on.
class StampListTest : public stamp_test::fresh_store {};

TEST_F(StampListTest, TypesAndNoDevice) {
    {
        // A type other than -1, 0 and 1 is refused before any device is
        // looked at.
        QuenzStubSetFault("QuenzPKICryptoGetAllDevices", 0, -6);
        for (int type : {2, -2}) {
            EXPECT_EQ(QuenzAppStampGetAllStamps(type, nullptr, 0, -1), nullptr);
            EXPECT_EQ(QuenzAppStampGetLastError(), -4) << type;
        }
        // The fault has to go before the next block, which needs a real enumeration that finds
        // nothing.
        QuenzStubClearFaults();
    }
    {
        stdout_lines out;
        // No device gives a null set and last error 0. That differs from a device without matching
        // seals, which gives an empty set and last error 1, as the type 0 listing below shows.
        EXPECT_EQ(QuenzAppStampGetAllStamps(-1, nullptr, 0, -1), nullptr);
        EXPECT_EQ(QuenzAppStampGetLastError(), 0);
        const auto errors = out.starting(" [ERROR]");
        ASSERT_EQ(errors.size(), 1u);
        // rfind with position 0 is a starts-with test; whatever follows the opening bracket is
        // left unchecked.
        EXPECT_EQ(errors[0].rfind(" [ERROR]    [QuenzAppStampGetAllStamps] No device. (", 0), 0u)
            << errors[0];
    }
    device("QZ-A");
    // Slot 8127 holds the index. An entry is a name, "&" and the slot of the picture, and "||"
    // separates entries.
    put("QZ-A", 8127, index_object("A&8130"));
    put("QZ-A", 8130, "GIF");
    set_ptr seal_structures(QuenzAppStampGetAllStamps(0, nullptr, 0, -1));
    ASSERT_TRUE(seal_structures);
    EXPECT_EQ(QuenzAppStampGetLastError(), 1);
    // Starting from 99 shows that the call itself wrote the 0.
    unsigned int count = 99;
    EXPECT_EQ(QuenzAppStampGetStampCount(seal_structures.get(), &count), 1);
    EXPECT_EQ(count, 0u) << "the store keeps pictures only";
    EXPECT_EQ(QuenzAppStampGetStampCount(seal_structures.get(), nullptr), -2);
    EXPECT_EQ(stamp_test::list(1).size(), 1u);
    EXPECT_EQ(stamp_test::list(-1).size(), 1u);
}

TEST_F(StampListTest, Filters) {
    device("QZ-A");
    // QZ-AB gets device type 2 while QZ-A keeps the default type 1, and one serial number is a
    // prefix of the other, so both filters have something to tell apart.
    device("QZ-AB", "--type 2");
    put("QZ-A", 8127, index_object("a&8130"));
    put("QZ-A", 8130, "GIF-a");
    put("QZ-AB", 8127, index_object("ab&8131"));
    put("QZ-AB", 8131, "GIF-ab");
    struct row {
        const char* why;
        std::string serial;  // bytes given
        // Passed to the call as it stands and not taken from the string, so a row can make bytes
        // and length disagree.
        unsigned length;
        int device_type;
        std::vector<std::string> seals;
    };
    // The serial filter compares exactly the given number of bytes. "QZ-A" plus a NUL at length 5
    // matches nothing, while "QZ-ABC" at length 5 is read as "QZ-AB" and finds that device. The
    // explicit size in the std::string constructor is what keeps the NUL.
    const row rows[] = {
        {"everything", "", 0, -1, {"QZ-A/a", "QZ-AB/ab"}},
        {"a serial number", "QZ-A", 4, -1, {"QZ-A/a"}},
        {"the same bytes, another length", std::string("QZ-A\0", 5), 5, -1, {}},
        {"a prefix of another serial number", "QZ-ABC", 5, -1, {"QZ-AB/ab"}},
        {"a length of 0 lists every device", "QZ-A", 0, -1, {"QZ-A/a", "QZ-AB/ab"}},
        {"a device type", "", 0, 2, {"QZ-AB/ab"}},
        {"serial number and another type", "QZ-A", 4, 2, {}},
    };
    for (const row& r : rows) {
        // A filter that matches nothing still yields a set and last error 1; the last row ends
        // with a count of 0, not with a null pointer.
        set_ptr set(QuenzAppStampGetAllStamps(-1, r.serial.empty() ? nullptr : r.serial.data(), r.length,
                                              r.device_type));
        ASSERT_TRUE(set) << r.why;
        EXPECT_EQ(QuenzAppStampGetLastError(), 1) << r.why;
        std::vector<std::string> seen;
        unsigned int count = 0;
        QuenzAppStampGetStampCount(set.get(), &count);
        for (unsigned i = 0; i < count; ++i) {
            unsigned char* uuid = nullptr;
            unsigned int uuid_size = 0;
            QUENZ_APP_STAMP_STAMP_st* raw = nullptr;
            ASSERT_EQ(QuenzAppStampGetStamp(set.get(), i, &uuid, &uuid_size, &raw), 1);
            // The uuid and the record belong to the caller once the call succeeds, so they get
            // owners at once, before a later ASSERT can leave the test.
            buffer_ptr u(uuid);
            record_ptr record(raw);
            char* serial = nullptr;
            unsigned int length = 0;
            int type = 0;
            ASSERT_EQ(QuenzAppStampGetStampOwnDevice(raw, &serial, &length, &type), 1);
            buffer_ptr s(serial);
            seen.push_back(std::string(serial, length) + "/" + std::string(raw->name, raw->name_length));
        }
        EXPECT_EQ(seen, r.seals) << r.why;
    }
}

TEST_F(StampListTest, BadEntriesCostOnlyThemselves) {
    device("QZ-A");
    device("QZ-B");  // no index at all
    device("QZ-C");
    // 8129 and 8135 are no slots; 8132 is named but absent.
    put("QZ-A", 8127, index_object("x&8129||b&8131||c&8132||y&8135||bad"));
    // Slot 8131 is filled and 8132 is left out on purpose. Of the five entries, b and c survive: x
    // and y name invalid slots and "bad" has no slot at all.
    put("QZ-A", 8131, "GIF-b");
    put("QZ-C", 8127, index_object("c&8130"));
    put("QZ-C", 8130, "GIF-c");
    stamp_test::tracing on;
    stdout_lines out;
    const auto seals = stamp_test::list();
    const std::vector<std::string> expected = {"QZ-A/b", "QZ-A/c", "QZ-C/c"};
    EXPECT_EQ(names_of(seals), expected);
    ASSERT_EQ(seals.size(), 3u);
    EXPECT_EQ(seals[0].bytes, "GIF-b");
    EXPECT_FALSE(seals[1].has_bytes) << "an absent slot: a seal without bytes";
    EXPECT_EQ(seals[1].bytes, "");
    // The uuid depends on the slot number and not on the picture, so a seal without bytes has one
    // too.
    EXPECT_EQ(seals[1].uuid, expected_uuid("QZ-A", 1, 8132));

    std::vector<std::string> errors;
    // Cuts the line at the first " (" so that the variable tail does not take part in the
    // comparison.
    for (const auto& l : out.starting(" [ERROR]")) errors.push_back(l.substr(0, l.find(" (")));
    // The whole index is parsed before slots are checked: "bad" is the last entry, yet its error
    // comes first. Comparing the full list also shows that the absent slot 8132 and the device
    // without an index print no error.
    const std::vector<std::string> expected_errors = {
        " [ERROR]    [_parse_stamp_info_mapping] Bad stamp info: bad, skip it.",
        " [ERROR]    [QuenzAppStampGetAllStamps] Invalid id of the storage of stamp: 8129, skip it.",
        " [ERROR]    [QuenzAppStampGetAllStamps] Invalid id of the storage of stamp: 8135, skip it.",
    };
    EXPECT_EQ(errors, expected_errors);
    EXPECT_EQ(out.starting(" [DEBUG]    [QuenzAppStampGetAllStamps] No image stamp in device: QZ-B.").size(),
              1u);
}

TEST_F(StampListTest, ReadingAListedSeal) {
    device("QZ-A");
    put("QZ-A", 8127, index_object("测试章&8130"));
    put("QZ-A", 8130, "GIF89a-bytes");
    set_ptr set(QuenzAppStampGetAllStamps(-1, nullptr, 0, -1));
    ASSERT_TRUE(set);
    unsigned char* uuid = nullptr;
    unsigned int uuid_size = 0;
    QUENZ_APP_STAMP_STAMP_st* raw = nullptr;
    // The index is checked before the outputs.
    EXPECT_EQ(QuenzAppStampGetStamp(set.get(), 1, nullptr, nullptr, nullptr), -5);
    // The largest unsigned value would turn into -1 if the index were handled as a signed int, and
    // could then slip past an upper bound check.
    EXPECT_EQ(QuenzAppStampGetStamp(set.get(), 0xFFFFFFFFu, &uuid, &uuid_size, &raw), -5);
    EXPECT_EQ(QuenzAppStampGetStamp(set.get(), 0, &uuid, nullptr, &raw), -2);
    EXPECT_EQ(QuenzAppStampGetStamp(nullptr, 0, &uuid, &uuid_size, &raw), -1);
    // The refused calls must leave the record pointer untouched, so there is nothing to release
    // after a failure.
    EXPECT_EQ(raw, nullptr);
    ASSERT_EQ(QuenzAppStampGetStamp(set.get(), 0, &uuid, &uuid_size, &raw), 1);
    buffer_ptr uuid_owner(uuid);
    record_ptr record(raw);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(uuid), uuid_size), expected_uuid("QZ-A", 1, 8130));
    EXPECT_EQ(raw->type, 1);
    EXPECT_EQ(raw->reserved, 0u);
    EXPECT_EQ(std::string(raw->name), "测试章") << "NUL-terminated";
    // The length counts bytes without the final NUL: three characters of three UTF-8 bytes make 9.
    EXPECT_EQ(raw->name_length, 9u);

    // Sets and records are independent.
    set.reset();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // The set is already gone here, so the record has to reach the picture and its device without
    // it.
    ASSERT_EQ(QuenzAppStampGetStampData(raw, &bytes, &size), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "GIF89a-bytes");
    QuenzAppStampFreeMemory(bytes);
    char* serial = nullptr;
    unsigned int length = 0;
    int type = 0;
    ASSERT_EQ(QuenzAppStampGetStampOwnDevice(raw, &serial, &length, &type), 1);
    EXPECT_EQ(std::string(serial, length), "QZ-A");
    // The serial number is NUL-terminated as well, with the NUL outside the reported length.
    EXPECT_EQ(serial[length], '\0');
    EXPECT_EQ(type, 1);
    QuenzAppStampFreeMemory(serial);
    // The owner must let go first, or it would release the record once more at the end of the
    // test. Releasing by hand makes both return values visible.
    QUENZ_APP_STAMP_STAMP_st* released = record.release();
    EXPECT_EQ(QuenzAppStampFreeStamp(released), 1);
    EXPECT_EQ(QuenzAppStampFreeStamp(released), -1) << "released twice";
}

TEST_F(StampListTest, TraceLinesOfAListing) {
    device("QZ-A");
    // The "%s" in the name must reach the trace unchanged and not be taken as a format. The name
    // is 3 + 2 = 5 bytes long, which is the length the trace reports.
    put("QZ-A", 8127, index_object("名%s&8130"));
    put("QZ-A", 8130, std::string("\x01\xAB", 2));
    stamp_test::tracing on;
    stdout_lines out;
    const char serial[] = "QZ-A and more";  // only the given length is shown
    set_ptr set(QuenzAppStampGetAllStamps(-1, serial, 4, -1));
    unsigned char* uuid = nullptr;
    unsigned int uuid_size = 0;
    QUENZ_APP_STAMP_STAMP_st* raw = nullptr;
    // No owners are used here: the releases have to happen before the output is taken, or the line
    // about freeing the stamp would be missing from it.
    QuenzAppStampGetStamp(set.get(), 0, &uuid, &uuid_size, &raw);
    QuenzAppStampFreeMemory(uuid);
    char* name = nullptr;
    unsigned int length = 0;
    QuenzAppStampGetStampName(raw, &name, &length);
    QuenzAppStampFreeMemory(name);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    QuenzAppStampGetStampData(raw, &bytes, &size);
    QuenzAppStampFreeMemory(bytes);
    QuenzAppStampFreeStamp(raw);
    set.reset();
    const std::string uuid_hex = quenz::test::hex(expected_uuid("QZ-A", 1, 8130));
    // The first seven entries are the listing's own lines in printing order. The last check uses
    // them by position, so new lines of other calls belong after them.
    const std::vector<std::string> wanted = {
        " [VERBOSE]  [QuenzAppStampGetAllStamps] >>>> QuenzAppStampGetAllStamps",
        " [VERBOSE]  [QuenzAppStampGetAllStamps] Input `type`            : -1",
        " [VERBOSE]  [QuenzAppStampGetAllStamps] Input `device_sn`       : QZ-A",
        " [VERBOSE]  [QuenzAppStampGetAllStamps] Input `device_sn_length`: 4",
        " [VERBOSE]  [QuenzAppStampGetAllStamps] Input `device_type`     : -1",
        " [VERBOSE]  [QuenzAppStampGetAllStamps] uuid: " + uuid_hex,
        " [VERBOSE]  [QuenzAppStampGetAllStamps] <<<< QuenzAppStampGetAllStamps",
        " [VERBOSE]  [QuenzAppStampGetStampName] Length of stamp name: 5.",
        " [VERBOSE]  [QuenzAppStampGetStampName] Name of stamp: 名%s.",
        " [VERBOSE]  [QuenzAppStampGetStampData] Size of stamp: 2 bytes.",
        " [VERBOSE]  [QuenzAppStampGetStampData] Data of stamp: 01ab.",
        " [DEBUG]    [QuenzAppStampFreeStamp] Free stamp data.",
    };
    const auto lines = out.take();
    // Exactly one occurrence is required, so a line printed twice fails too. Lines not named in
    // the list are allowed.
    for (const std::string& w : wanted) EXPECT_EQ(std::count(lines.begin(), lines.end(), w), 1) << w;
    // The GetAllStamps lines come first, in this order.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
              std::vector<std::string>(wanted.begin(), wanted.begin() + 7));
}

TEST_F(StampListTest, ADeviceTakenAwayAndPutInAgain) {
    device("QZ-A");
    put("QZ-A", 8127, index_object("a&8130"));
    put("QZ-A", 8130, "GIF");
    set_ptr set(QuenzAppStampGetAllStamps(-1, nullptr, 0, -1));
    unsigned char* uuid = nullptr;
    unsigned int uuid_size = 0;
    QUENZ_APP_STAMP_STAMP_st* raw = nullptr;
    ASSERT_EQ(QuenzAppStampGetStamp(set.get(), 0, &uuid, &uuid_size, &raw), 1);
    buffer_ptr uuid_owner(uuid);
    record_ptr record(raw);

    // Taken away: the listed record's device no longer answers.
    const std::string path = device_dir("QZ-A");
    // The record stays alive while its device directory is renamed. If the rename failed, the
    // device would still answer and the checks below would mean nothing.
    ASSERT_EQ(rename(path.c_str(), (path + ".away").c_str()), 0);
    char* serial = nullptr;
    unsigned int length = 0;
    int type = 0;
    {
        stdout_lines out;
        EXPECT_EQ(QuenzAppStampGetStampOwnDevice(raw, &serial, &length, &type), 0);
        EXPECT_EQ(QuenzAppStampGetLastError(), 0);
        const auto errors = out.starting(
            " [ERROR]    [QuenzAppStampGetStampOwnDevice] Unable to get device info "
            "from this stamp, because: ");
        EXPECT_EQ(errors.size(), 1u);
    }
    // The failed call handed out no buffer, so there is nothing to free.
    EXPECT_EQ(serial, nullptr);

    // Put in again where the library finds it under another device object:
    // a new listing registers the seal with that one, so its uuid reaches
    // the device again.
    const std::string other = dir() + "/other";
    // The two commands are joined by &&, so status 0 means that both the copy and the move worked.
    ASSERT_EQ(quenz::test::run("cp -a " + quenz::test::quote(store()) + " " + quenz::test::quote(other) +
                               " && mv " + quenz::test::quote(path + ".away") + " " +
                               quenz::test::quote(other + "/devices/QZ-A"))
                  .status,
              0);
    // From here to the end of the test the library looks in the other store, so this has to stand
    // before the new listing.
    quenz::test::scoped_env env("QUENZ_SOFTTOKEN_DIR", other.c_str());
    const auto seals = stamp_test::list();
    ASSERT_EQ(seals.size(), 1u);
    // The uuid is the same in the new place because serial number, type and slot have not changed.
    EXPECT_EQ(seals[0].uuid, std::string(reinterpret_cast<char*>(uuid), uuid_size));
    EXPECT_EQ(seals[0].serial, "QZ-A");
    // Deletes with the uuid from the first listing, which its owner has kept alive until now.
    EXPECT_EQ(QuenzAppStampDeleteStamp(uuid, uuid_size, nullptr), 1);
    struct stat st {};
    EXPECT_NE(stat((other + "/devices/QZ-A/data/8130.bin").c_str(), &st), 0)
        << "deleted on the device put in";
}

TEST_F(StampListTest, ThreadsShareASet) {
    device("QZ-A");
    // No pictures are stored: entries with absent slots are still listed, so the set holds three
    // seals.
    put("QZ-A", 8127, index_object("a&8130||b&8131||c&8132"));
    set_ptr set(QuenzAppStampGetAllStamps(-1, nullptr, 0, -1));
    ASSERT_TRUE(set);
    std::vector<std::thread> threads;
    // A thread writes just its own element, so the counters need no lock. The thread number is
    // captured by value because the loop goes on changing it.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (unsigned i = 0; i < 3; ++i) {
                    unsigned char* uuid = nullptr;
                    unsigned int uuid_size = 0;
                    QUENZ_APP_STAMP_STAMP_st* raw = nullptr;
                    // Successes are counted here and checked on the main thread after the join.
                    if (QuenzAppStampGetStamp(set.get(), i, &uuid, &uuid_size, &raw) == 1) ++good[t];
                    QuenzAppStampFreeMemory(uuid);
                    QuenzAppStampFreeStamp(raw);
                }
            }
        });
    }
    // The threads use the set and the counters by reference, so they must finish before the
    // counters are read and the set is released.
    for (auto& t : threads) t.join();
    // 20 rounds of 3 seals make 60 successful reads for a thread.
    for (int g : good) EXPECT_EQ(g, 60);
}

}  // namespace
