// Adding, replacing and deleting seals: the index bytes written, the slot
// chosen, the checks, PINs, and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_STAMP.h"
#include "quenz_stub_control.h"
#include "stamp_test_support.h"

namespace {

using stamp_test::index_object;
using stamp_test::picture;
using stamp_test::stdout_lines;

// The ERROR lines without their source place.
std::vector<std::string> errors_of(stdout_lines& out) {
    std::vector<std::string> errors;
    // Cutting at the last " (" drops the source place, so the tests do not depend on line numbers,
    // and keeps any earlier parenthesis that belongs to the message. A line without one is kept
    // whole.
    for (const auto& l : out.starting(" [ERROR]")) errors.push_back(l.substr(0, l.rfind(" (")));
    return errors;
}

std::string error_line(const std::string& function, const std::string& text) {
    // Four spaces are right here: the tag itself ends with three, and format_line puts one more
    // before the bracket.
    return " [ERROR]    [" + function + "] " + text;
}

// Whether a traced line shows the PIN. Pointer values are traced too and, under valgrind, look like
// 0x1fff000000: they are taken out first so that a digit PIN cannot match inside an address.
bool shows_pin(const std::string& line, const std::string& pin) {
    // Static, so the pattern is compiled once and not for every captured line. Addresses are
    // replaced by a word and not by nothing, so that digits on either side of one cannot join up
    // and look like the PIN.
    static const std::regex pointer("0x[0-9a-fA-F]+");
    return std::regex_replace(line, pointer, "<pointer>").find(pin) != std::string::npos;
}

// Wraps the exported edit calls so that a test can describe a seal in one expression, and adds
// readers for what the device holds afterwards. The helpers hand back the bare result code and
// assert nothing, so a test can expect a failure as easily as a success.
class StampEditTest : public stamp_test::fresh_store {
protected:
    int append(const std::string& serial, picture p, const char* pin = nullptr, int device_type = 1) {
        // The picture is taken by value and lives until the helper returns, so anything in it that
        // the record points to stays valid during the exported call.
        const QUENZ_APP_STAMP_STAMP_st record = p.record();
        return QuenzAppStampAppendStamp(serial.data(), static_cast<unsigned>(serial.size()), device_type, pin,
                                        &record);
    }
    int update(const std::string& uuid, picture p, const char* pin = nullptr) {
        const QUENZ_APP_STAMP_STAMP_st record = p.record();
        // The uuid is raw digest bytes and may contain zeros, so it is passed with its size and
        // never as a C string.
        return QuenzAppStampUpdateStamp(reinterpret_cast<const unsigned char*>(uuid.data()),
                                        static_cast<unsigned>(uuid.size()), pin, &record);
    }
    int remove(const std::string& uuid, const char* pin = nullptr) {
        return QuenzAppStampDeleteStamp(reinterpret_cast<const unsigned char*>(uuid.data()),
                                        static_cast<unsigned>(uuid.size()), pin);
    }
    std::string index_text(const std::string& serial) {
        const std::string o = get(serial, 8127);
        // Skips the header of four length bytes and one version byte. An index without entries
        // gives an empty text, while an object too short to hold a header gives "(none)", so the
        // two stay distinct.
        return o.size() >= 5 ? o.substr(5) : "(none)";
    }
    // Finds the device in the tool's listing, then the next " PIN attempts left", and takes what
    // stands between the last ", " and that phrase: ", 6 PIN attempts left" gives "6". The space
    // after the serial number keeps "QZ-P1" from matching "QZ-P10". The positions are not checked,
    // so the device must be listed.
    std::string retries(const std::string& serial) {
        const std::string out = tool("list");
        const size_t at = out.find("device " + serial + " ");
        const size_t end = out.find(" PIN attempts left", at);
        return out.substr(out.rfind(", ", end) + 2, end - out.rfind(", ", end) - 2);
    }
};

TEST_F(StampEditTest, AddingToADeviceWithoutIndex) {
    device("QZ-A");
    EXPECT_EQ(append("QZ-A", {"测试章", "GIF-bytes"}), 1);
    EXPECT_EQ(QuenzAppStampGetLastError(), 1);
    // The length byte 0x13 is 19: 5 header bytes, 9 bytes for the three characters in UTF-8 and 5
    // for "&8130". The explicit count of 5 is needed because the header contains zero bytes, at
    // which a plain literal would end.
    EXPECT_EQ(get("QZ-A", 8127), std::string("\x13\x00\x00\x00\x01", 5) + "测试章&8130");
    EXPECT_EQ(get("QZ-A", 8130), "GIF-bytes");
    const auto seals = stamp_test::list();
    ASSERT_EQ(seals.size(), 1u);
    EXPECT_EQ(seals[0].uuid, stamp_test::expected_uuid("QZ-A", 1, 8130));
}

TEST_F(StampEditTest, SlotChoice) {
    struct row {
        const char* why;
        std::string index;  // text before
        int code;
        std::string after;  // text after
    };
    // A new seal takes the lowest slot the index does not name, and the rewritten entries come out
    // in slot order: with 8130 and 8132 named it gets 8131. Numbers 7 and 8135 lie outside 8130 to
    // 8134, so they use up no slot but survive the rewrite. "A8130" has no "&", so parsing skips
    // it and 8130 counts as free.
    const row rows[] = {
        {"8130 and 8132 named", "C&8132||A&8130", 1, "A&8130||new&8131||C&8132"},
        {"other numbers do not count, a rewrite keeps them", "x&7||y&8135", 1, "x&7||new&8130||y&8135"},
        {"all five named", "a&8130||b&8131||c&8132||d&8133||e&8134", -7,
         "a&8130||b&8131||c&8132||d&8133||e&8134"},
        {"an index with bad entries loses them on a rewrite", "A8130||b&8131", 1, "new&8130||b&8131"},
    };
    int n = 0;
    for (const row& r : rows) {
        // Each row gets a device of its own, so no row sees the index or the pictures of an
        // earlier one.
        const std::string serial = "QZ-" + std::to_string(++n);
        device(serial);
        put(serial, 8127, index_object(r.index));
        stdout_lines out;
        EXPECT_EQ(append(serial, {"new", "PIC"}), r.code) << r.why;
        EXPECT_EQ(index_text(serial), r.after) << r.why;
        if (r.code == -7) {
            EXPECT_EQ(errors_of(out),
                      std::vector<std::string>{error_line("QuenzAppStampAppendStamp",
                                                          "No more storage space to store the stamp, storage "
                                                          "from 8130 to 8134 are all occupied.")});
            // The index names 8130 although no picture was ever put there. The refusal therefore
            // comes from the index alone, and the object's absence shows that the new picture was
            // not written before the slots were found to be full.
            EXPECT_FALSE(has(serial, 8130));
        }
    }
}

TEST_F(StampEditTest, ChecksBeforeAnyDevice) {
    device("QZ-A");
    put("QZ-A", 8127, index_object("a&8130"));
    const std::string before = get("QZ-A", 8127);
    std::string bytes = "PIC";
    std::string name = "章";
    // Takes pointers and lengths separately so that a row can combine what a real seal never
    // would, such as a null pointer with length 3. Fields not set here stay zero.
    auto record = [&](int type, unsigned char* data, uint64_t size, char* text, uint32_t length) {
        QUENZ_APP_STAMP_STAMP_st r{};
        r.type = type;
        r.data = data;
        r.data_size = size;
        r.name = text;
        r.name_length = length;
        return r;
    };
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    // These need names because a record holds only a pointer to its text; a temporary string would
    // be gone before the calls are made.
    std::string amp = "A&B", bars = "A||B";
    struct row {
        const char* why;
        QUENZ_APP_STAMP_STAMP_st record;
        int code;
        const char* line;
    };
    // The size INT_MAX + 1 is widened before the addition, which would overflow an int. The buffer
    // holds 3 bytes, so that row relies on the size being refused before the data is read. Names
    // with a separator would corrupt the index: "A&B&8130" would be parsed as name "A" with the
    // number made from "B", 66 - 48 = 18.
    const row rows[] = {
        {"type 2", record(2, data, 3, name.data(), 3), -1, "Bad stamp type: 2."},
        {"type -1", record(-1, data, 3, name.data(), 3), -1, "Bad stamp type: -1."},
        {"no data", record(1, nullptr, 3, name.data(), 3), -1, "Bad stamp data."},
        {"size 0", record(1, data, 0, name.data(), 3), -1, "Bad stamp size."},
        {"beyond a data object", record(1, data, static_cast<uint64_t>(INT_MAX) + 1, name.data(), 3), -1,
         "Bad stamp size."},
        {"no name", record(1, data, 3, nullptr, 3), -1, "Bad stamp name."},
        {"an empty name", record(1, data, 3, name.data(), 0), -1, "Bad stamp name."},
        {"a name with &", record(1, data, 3, amp.data(), 3), -1, "Bad stamp name."},
        {"a name with ||", record(1, data, 3, bars.data(), 4), -1, "Bad stamp name."},
    };
    for (const row& r : rows) {
        stdout_lines out;
        // The same bad record goes to both calls. The uuid "u" belongs to no listed seal, and
        // looking it up would answer 0 with another line, so getting the record's code shows that
        // the record is examined before the uuid is looked up.
        EXPECT_EQ(QuenzAppStampAppendStamp("QZ-A", 4, 1, nullptr, &r.record), r.code) << r.why;
        EXPECT_EQ(QuenzAppStampGetLastError(), r.code) << r.why;
        EXPECT_EQ(
            QuenzAppStampUpdateStamp(reinterpret_cast<const unsigned char*>("u"), 1, nullptr, &r.record),
            r.code)
            << r.why << ": replacing checks the record first too";
        const std::vector<std::string> expected = {error_line("QuenzAppStampAppendStamp", r.line),
                                                   error_line("QuenzAppStampUpdateStamp", r.line)};
        EXPECT_EQ(errors_of(out), expected) << r.why;
    }
    const QUENZ_APP_STAMP_STAMP_st good = record(1, data, 3, name.data(), 3);
    struct argument_row {
        const char* why;
        const char* serial;
        unsigned length;
        int device_type;
        const QUENZ_APP_STAMP_STAMP_st* stamp;
        const char* line;
    };
    const argument_row arguments[] = {
        {"no serial number", nullptr, 4, 1, &good, "Bad device sn."},
        {"a serial number of length 0", "QZ-A", 0, 1, &good, "Bad device sn."},
        {"device type -1, the serial number right", "QZ-A", 4, -1, &good, "Bad device type."},
        {"no record", "QZ-A", 4, 1, nullptr, "Bad stamp."},
    };
    // A missing or unusable argument answers -2, unlike the -1 given above for a record whose
    // contents are bad. The device exists and the record is good, so the one wrong argument in
    // each row is what causes the refusal.
    for (const argument_row& r : arguments) {
        stdout_lines out;
        EXPECT_EQ(QuenzAppStampAppendStamp(r.serial, r.length, r.device_type, nullptr, r.stamp), -2) << r.why;
        EXPECT_EQ(errors_of(out), std::vector<std::string>{error_line("QuenzAppStampAppendStamp", r.line)})
            << r.why;
    }
    // The index already names 8130, so a picture that slipped through would have landed in 8131
    // and changed the index. These two checks cover both places.
    EXPECT_EQ(get("QZ-A", 8127), before) << "nothing written";
    EXPECT_FALSE(has("QZ-A", 8131));
}

TEST_F(StampEditTest, PinsAndTypes) {
    device("QZ-A");
    stamp_test::tracing on;  // the PIN never shows, whatever is traced
    {
        stdout_lines out;
        // Wrong PINs count down from 6: this call leaves 5 and the next leaves 4. The second call
        // also carries type 0, which would answer -4 if the type were looked at first.
        EXPECT_EQ(append("QZ-A", {"a", "PIC"}, "000000"), 0);
        EXPECT_EQ(append("QZ-A", {"a", "PIC", 0}, "000001"), 0) << "the PIN is checked before the type";
        const std::string wrong = "Unable to verify password, because: PIN incorrect(-8), you can retry ";
        EXPECT_EQ(errors_of(out), (std::vector<std::string>{
                                      error_line("QuenzAppStampAppendStamp", wrong + "5 more times."),
                                      error_line("QuenzAppStampAppendStamp", wrong + "4 more times.")}));
        for (const auto& l : out.take()) {
            EXPECT_FALSE(shows_pin(l, "000000")) << l;
            EXPECT_FALSE(shows_pin(l, "000001")) << l;
        }
    }
    EXPECT_FALSE(has("QZ-A", 8127)) << "nothing written after a wrong PIN";
    EXPECT_FALSE(has("QZ-A", 8130));
    {
        stdout_lines out;
        EXPECT_EQ(append("QZ-A", {"a", "PIC", 0}, "123456"), -4) << "a seal structure, after the PIN";
        EXPECT_TRUE(errors_of(out).empty());
        for (const auto& l : out.take()) EXPECT_FALSE(shows_pin(l, "123456")) << l;
    }
    // The call before this failed with -4, but its PIN had already been verified, and that alone
    // brings the count from 4 back to 6.
    EXPECT_EQ(retries("QZ-A"), "6") << "a right PIN gives the attempts back";
    EXPECT_EQ(append("QZ-A", {"a", "PIC"}, ""), 1) << "an empty PIN is none";
    EXPECT_EQ(retries("QZ-A"), "6") << "and costs no attempt";
    EXPECT_EQ(append("QZ-A", {"b", "PIC"}, "123456"), 1);
    EXPECT_EQ(append("QZ-A", {"c", "PIC"}), 1);
    // The refused calls used up no slot: the three successful ones fill 8130, 8131 and 8132 in
    // order.
    EXPECT_EQ(index_text("QZ-A"), "a&8130||b&8131||c&8132");
    EXPECT_EQ(append("QZ-B", {"x", "PIC"}), 0) << "no such device";
    EXPECT_EQ(append("QZ-A", {"x", "PIC"}, nullptr, 2), 0) << "another device type";
}

TEST_F(StampEditTest, ADeviceThatCannotBeReadIsPassedOver) {
    // The order options put QZ-B ahead of the device that is wanted, so the fault on the first
    // type query hits QZ-B. Giving up at that point would never reach QZ-A.
    device("QZ-B", "--order 1");
    device("QZ-A", "--order 2");
    // The first device's type cannot be read: adding goes on to the next.
    QuenzStubSetFault("QuenzPKICryptoGetType", 1, -6);
    stdout_lines out;
    EXPECT_EQ(append("QZ-A", {"a", "PIC"}), 1);
    QuenzStubClearFaults();
    EXPECT_EQ(errors_of(out),
              std::vector<std::string>{error_line("QuenzAppStampAppendStamp", "Bad device pointer.")});
    EXPECT_EQ(index_text("QZ-A"), "a&8130");
}

TEST_F(StampEditTest, ADeviceThatNeedsALoginForWriting) {
    device("QZ-W", "--write-requires-pin");
    stdout_lines out;
    // Without a PIN there is nothing to verify, so the refusal comes from the device when the
    // write is tried, and the error line speaks of appending and not of a password.
    EXPECT_EQ(append("QZ-W", {"a", "PIC"}), 0);
    const auto errors = errors_of(out);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The reason
    // that follows "because: " is left open.
    EXPECT_EQ(
        errors[0].rfind(error_line("QuenzAppStampAppendStamp", "Unable to append a new stamp, because: "), 0),
        0u)
        << errors[0];
    EXPECT_FALSE(has("QZ-W", 8130));
    EXPECT_EQ(append("QZ-W", {"a", "PIC"}, "123456"), 1);
    EXPECT_EQ(index_text("QZ-W"), "a&8130");
}

TEST_F(StampEditTest, ReplacingAndDeleting) {
    device("QZ-A");
    ASSERT_EQ(append("QZ-A", {"a", "PIC-a"}), 1);
    ASSERT_EQ(append("QZ-A", {"b", "PIC-b"}), 1);
    // As long as a real SM3 digest, so the calls fail because the uuid is not registered and not
    // because of its length.
    const std::string unknown(32, 'u');
    {
        stdout_lines out;
        EXPECT_EQ(update(unknown, {"x", "PIC"}), 0);
        EXPECT_EQ(remove(unknown), 0);
        const std::string line = "Unable to find a device by this uuid.";
        EXPECT_EQ(errors_of(out), (std::vector<std::string>{error_line("QuenzAppStampUpdateStamp", line),
                                                            error_line("QuenzAppStampDeleteStamp", line)}));
    }
    const auto seals = stamp_test::list();  // registers the uuids
    ASSERT_EQ(seals.size(), 2u);
    // Listings follow slot order, so the first seal is "a" in 8130 and the second is "b" in 8131.
    const std::string a = seals[0].uuid, b = seals[1].uuid;

    EXPECT_EQ(update(b, {"新名", "PIC-new"}), 1);
    EXPECT_EQ(index_text("QZ-A"), "a&8130||新名&8131");
    EXPECT_EQ(get("QZ-A", 8131), "PIC-new");
    // The uuid is made from serial number, device type and slot, so a new name and new bytes in
    // the same slot leave it unchanged.
    EXPECT_EQ(stamp_test::list()[1].uuid, b) << "the uuid stays";
    EXPECT_EQ(update(b, {"x", "PIC", 0}, "123456"), -4);
    // The wrong PIN stops the call before anything is written; the index read after the deletion
    // below still holds the name set by the first replacement.
    EXPECT_EQ(update(b, {"x", "PIC"}, "654321"), 0);

    EXPECT_EQ(remove(a), 1);
    EXPECT_EQ(index_text("QZ-A"), "新名&8131");
    EXPECT_FALSE(has("QZ-A", 8130));
    EXPECT_EQ(stamp_test::list().size(), 1u);
    // The registry keeps the uuid after the seal is gone, so the call still finds its device and
    // slot. With no entry left to take out, it answers success.
    EXPECT_EQ(remove(a), 1) << "deleting again changes nothing";
    EXPECT_EQ(index_text("QZ-A"), "新名&8131");
    EXPECT_EQ(append("QZ-A", {"again", "PIC-again"}), 1) << "the freed slot is taken again";
    EXPECT_EQ(index_text("QZ-A"), "again&8130||新名&8131");
    EXPECT_EQ(stamp_test::list()[0].uuid, a) << "same device and slot, same uuid";
    EXPECT_EQ(remove(a), 1);
    // The kept registration also serves here: it leads back to slot 8130, where the picture is
    // written and the index entry made anew.
    EXPECT_EQ(update(a, {"back", "PIC-back"}), 1) << "replacing a deleted seal puts it back";
    EXPECT_EQ(index_text("QZ-A"), "back&8130||新名&8131");

    stdout_lines out;
    // The uuid is checked before the record: with both missing the call answers 0 and "Bad uuid.",
    // and only with a usable uuid does the missing record give -2.
    EXPECT_EQ(QuenzAppStampUpdateStamp(nullptr, 32, nullptr, nullptr), 0);
    EXPECT_EQ(QuenzAppStampDeleteStamp(reinterpret_cast<const unsigned char*>(a.data()), 0, nullptr), 0);
    EXPECT_EQ(
        QuenzAppStampUpdateStamp(reinterpret_cast<const unsigned char*>(a.data()), 32, nullptr, nullptr), -2);
    EXPECT_EQ(errors_of(out),
              (std::vector<std::string>{error_line("QuenzAppStampUpdateStamp", "Bad uuid."),
                                        error_line("QuenzAppStampDeleteStamp", "Bad uuid."),
                                        error_line("QuenzAppStampUpdateStamp", "Bad stamp.")}));
}

// Replacing and deleting need the device's PIN where one is given or the
// device wants one: a wrong PIN, or none on a device that refuses writes
// without a login, fails with its line and leaves every data object of the
// device as it was, byte for byte. Each row has a device of its own, seals
// put there by the token tool, as the login a right PIN makes lasts for
// the process.
TEST_F(StampEditTest, ReplacingAndDeletingCheckThePin) {
    enum class edit { replace, remove };
    // Each row starts on a fresh device with 6 attempts, so one wrong PIN leaves 5 in every row
    // that expects this line.
    const std::string wrong =
        "Unable to verify password, because: PIN incorrect(-8), you can retry 5 more times.";
    struct row {
        const char* why;
        edit what;
        const char* device_options;
        const char* pin;
        int code;
        std::string line;   // the start of the one ERROR line, if any
        std::string after;  // the index after; empty when nothing may change
    };
    // The rows with no PIN and with an empty one expect the same line: an empty PIN is not
    // verified, so the device itself refuses the write. That line comes from the edit and differs
    // between deleting and replacing.
    const row rows[] = {
        {"deleting, a wrong PIN", edit::remove, "", "654321", 0, wrong, ""},
        {"deleting, a wrong PIN, a device that wants one", edit::remove, "--write-requires-pin", "654321", 0,
         wrong, ""},
        {"deleting, no PIN, a device that wants one", edit::remove, "--write-requires-pin", nullptr, 0,
         "Unable to delete stamp info from 8127, because: ", ""},
        {"deleting, an empty PIN, a device that wants one", edit::remove, "--write-requires-pin", "", 0,
         "Unable to delete stamp info from 8127, because: ", ""},
        {"deleting, the right PIN", edit::remove, "", "123456", 1, "", "a&8130"},
        {"deleting, the right PIN, a device that wants one", edit::remove, "--write-requires-pin", "123456",
         1, "", "a&8130"},
        {"replacing, a wrong PIN", edit::replace, "", "654321", 0, wrong, ""},
        {"replacing, a wrong PIN, a device that wants one", edit::replace, "--write-requires-pin", "654321",
         0, wrong, ""},
        {"replacing, no PIN, a device that wants one", edit::replace, "--write-requires-pin", nullptr, 0,
         "Unable to update stamp, because: ", ""},
        {"replacing, the right PIN", edit::replace, "", "123456", 1, "", "a&8130||新&8131"},
        {"replacing, the right PIN, a device that wants one", edit::replace, "--write-requires-pin", "123456",
         1, "", "a&8130||新&8131"},
    };
    // Every data object of a device, by file name.
    auto objects = [this](const std::string& serial) {
        // Reads the stored files themselves, so the comparison also covers objects that no index
        // entry names and does not depend on the functions under test.
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(device_dir(serial) + "/data"))
            out[entry.path().filename().string()] = quenz::test::read_file(entry.path().string());
        return out;
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string serial = "QZ-P" + std::to_string(++n);
        device(serial, r.device_options);
        put(serial, 8127, index_object("a&8130||b&8131"), "123456");
        put(serial, 8130, "PIC-a", "123456");
        put(serial, 8131, "PIC-b", "123456");
        // The listing also registers the uuids, without which the edit would stop at an unknown
        // uuid and never reach the PIN.
        const auto seals = stamp_test::list(-1, serial);
        ASSERT_EQ(seals.size(), 2u);
        ASSERT_EQ(seals[1].name, "b");
        const auto before = objects(serial);
        // Keeps the comparison below meaningful: if no files were found, two empty maps would be
        // equal and the rows that expect no change would pass without testing anything.
        ASSERT_EQ(before.count("8131.bin"), 1u);

        stdout_lines out;
        // The new picture is longer than "PIC-b", so the check after a replacement would also
        // notice bytes cut to the old length.
        const int code = r.what == edit::remove ? remove(seals[1].uuid, r.pin)
                                                : update(seals[1].uuid, {"新", "PIC-new, longer"}, r.pin);
        const auto errors = errors_of(out);  // failures print to standard output again
        EXPECT_EQ(code, r.code);
        if (r.line.empty()) {
            // The text after the check is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            const std::string fn =
                r.what == edit::remove ? "QuenzAppStampDeleteStamp" : "QuenzAppStampUpdateStamp";
            EXPECT_EQ(errors.size(), 1u);
            // EXPECT_EQ lets the test go on after a wrong count, so the lines are walked through
            // and not indexed; an empty list is then harmless.
            for (const std::string& e : errors) EXPECT_EQ(e.rfind(error_line(fn, r.line), 0), 0u) << e;
        }
        const auto after = objects(serial);
        if (r.after.empty()) {
            EXPECT_EQ(after, before) << "nothing changed";
            // An attempt is lost only when a PIN was tried and refused, which takes 6 to 5. A
            // missing or empty PIN leaves all 6.
            EXPECT_EQ(retries(serial), r.line == wrong ? "5" : "6");
            continue;
        }
        EXPECT_EQ(index_text(serial), r.after);
        EXPECT_EQ(get(serial, 8130), "PIC-a");
        if (r.what == edit::remove)
            EXPECT_FALSE(has(serial, 8131));
        else
            EXPECT_EQ(get(serial, 8131), "PIC-new, longer");
    }
}

TEST_F(StampEditTest, ASealInTheTaggedFormatKeepsItsEntry) {
    device("QZ-A");
    put("QZ-A", 8127, index_object("tagged&8130||pic&8131"));
    put("QZ-A", 8130, "QuenzSeal and the rest");
    put("QZ-A", 8131, "PIC");
    const auto seals = stamp_test::list();
    ASSERT_EQ(seals.size(), 2u);
    // Deleting this seal succeeds and removes its object, but the index text stays as it was, so
    // the next listing still has two seals, the first without bytes. Its neighbour's object lacks
    // the "QuenzSeal" start and is not touched.
    EXPECT_EQ(remove(seals[0].uuid), 1);
    EXPECT_FALSE(has("QZ-A", 8130));
    EXPECT_EQ(index_text("QZ-A"), "tagged&8130||pic&8131");
    const auto after = stamp_test::list();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(after[0].has_bytes) << "listed without bytes";
}

TEST_F(StampEditTest, WhatAFailedWriteLeaves) {
    device("QZ-A");
    ASSERT_EQ(append("QZ-A", {"a", "PIC-a"}), 1);
    const std::string index = get("QZ-A", 8127);
    {
        // The second write of the call, the index, fails: its old bytes
        // stay; the new bytes sit in a slot the index does not name.
        QuenzStubSetFault("QuenzPKICryptoWriteData", 2, -6);
        stdout_lines out;
        EXPECT_EQ(append("QZ-A", {"b", "PIC-b"}), 0);
        QuenzStubClearFaults();
        const auto errors = errors_of(out);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(
                      error_line("QuenzAppStampAppendStamp", "Unable to append a new stamp, because: "), 0),
                  0u)
            << errors[0];
    }
    // The picture is written before the index. A failure between the two leaves bytes that no
    // entry names, which the next addition overwrites; the reverse order could leave an entry
    // pointing to a slot without its picture.
    EXPECT_EQ(get("QZ-A", 8127), index);
    EXPECT_EQ(get("QZ-A", 8131), "PIC-b");
    EXPECT_EQ(append("QZ-A", {"c", "PIC-c"}), 1) << "the next addition takes that slot";
    EXPECT_EQ(index_text("QZ-A"), "a&8130||c&8131");
    EXPECT_EQ(get("QZ-A", 8131), "PIC-c");

    // A failed slot write changes nothing.
    QuenzStubSetFault("QuenzPKICryptoWriteData", 1, -6);
    // Now the first write, the picture, fails, and the index is left alone. With 8130 and 8131
    // named, "d" would have gone to 8132, which is why that slot is checked.
    EXPECT_EQ(append("QZ-A", {"d", "PIC-d"}), 0);
    QuenzStubClearFaults();
    EXPECT_EQ(index_text("QZ-A"), "a&8130||c&8131");
    EXPECT_FALSE(has("QZ-A", 8132));

    // Deleting: a failed index write changes nothing either.
    const auto seals = stamp_test::list();
    QuenzStubSetFault("QuenzPKICryptoWriteData", 1, -6);
    // The first write of a deletion is the index. The picture still standing in 8130 shows that it
    // is not removed before the index has been written.
    EXPECT_EQ(remove(seals[0].uuid), 0);
    QuenzStubClearFaults();
    EXPECT_EQ(index_text("QZ-A"), "a&8130||c&8131");
    EXPECT_EQ(get("QZ-A", 8130), "PIC-a");
}

TEST_F(StampEditTest, TwoThreadsAddingToOneDevice) {
    device("QZ-A");
    // Starting from 0, the failure code, an addition that never ran would show up. The threads
    // write separate elements, 0 and 1 against 2 and 3, so the vector needs no lock.
    std::vector<int> codes(4, 0);
    auto adder = [&](int first) {
        for (int i = first; i < first + 2; ++i)
            codes[i] = append("QZ-A", {"seal" + std::to_string(i), "PIC"});
    };
    std::thread one(adder, 0), two(adder, 2);
    one.join();
    two.join();
    EXPECT_EQ(codes, (std::vector<int>{1, 1, 1, 1}));
    // Each addition reads the index, changes it and writes it back. If two overlapped, one could
    // overwrite the other's entry although both answered 1, so the codes alone prove too little
    // and the seals are counted. Four additions fit into the five slots, so lack of space cannot
    // interfere.
    EXPECT_EQ(stamp_test::list().size(), 4u) << index_text("QZ-A");
}

}  // namespace
