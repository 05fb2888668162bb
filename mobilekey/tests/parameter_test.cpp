// The request records as the handlers read them: every length from empty
// to longer than the record, fields with their high bit set (where a
// signed plain char would show), and the SET_OPTION value as a yes or no.
// Compiled a second time with -funsigned-char, as on the service's target.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <type_traits>
#include <vector>

#include "QuenzMobileKey/MessageParameter.h"
#include "platform_compatibility.h"

#ifdef QUENZ_TEST_UNSIGNED_CHAR
// The two builds run under different suite names, so a failing result shows which char signedness
// it came from.
#define RECORDS_SUITE UnsignedCharMobileKeyRecords
#else
#define RECORDS_SUITE MobileKeyRecords
#endif

namespace {

// Takes ints so a row can write 0xC3 or 0x80 directly; each value is cut to one byte. push_back
// keeps zero bytes, which a C string literal passed to std::string would end at.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Low byte first, so le32(-5) gives FB FF FF FF. The 64-bit parameter lets a row pass both -1 and
// 0xFFFFFFFF as they are, and the cast to unsigned comes before the shift so that negative values
// shift as plain bits.
std::string le32(int64_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
    return out;
}

// The size goes in separately from the pointer, so records may contain zero bytes. An empty string
// arrives as a valid pointer with size 0; the null pointer has its own check in ShowQrcode.
template <class Record>
Record read(const std::string& data) {
    Record record;
    deserialize_parameter(reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<uint32_t>(data.size()), record);
    return record;
}

// Checks the build itself: if the macro and the compiler flag disagreed, both programs would test
// the same signedness. The plain build likewise fails on a platform whose char is unsigned by
// default.
TEST(RECORDS_SUITE, PlainChar) {
#ifdef QUENZ_TEST_UNSIGNED_CHAR
    EXPECT_FALSE(std::is_signed<char>::value) << "this program must be built with -funsigned-char";
#else
    EXPECT_TRUE(std::is_signed<char>::value);
#endif
}

// The rows fix the layout: force at byte 0, timeout at 4, a two-byte code at 8 and the rest as
// info. Each number needs its full four bytes, or it stays 0 while the earlier ones are kept.
TEST(RECORDS_SUITE, ShowQrcode) {
    struct row {
        std::string data;
        int32_t force, timeout;
        std::string code, info;
    };
    const std::string head = le32(1) + le32(-5);
    // The code is taken only when at least one info byte follows it: head plus "AB" is 10 bytes
    // and leaves both fields empty, head plus "ABx" is 11 and fills both.
    const row rows[] = {
        {"", 0, 0, "", ""},
        {bytes({1, 0, 0}), 0, 0, "", ""},
        {le32(1), 1, 0, "", ""},
        // The time-out cut short: no business field starts inside it.
        {le32(1) + bytes({0x41, 0x42, 0x43}), 1, 0, "", ""},
        {head, 1, -5, "", ""},
        {head + "A", 1, -5, "", ""},
        {head + "AB", 1, -5, "", ""},
        {head + "ABx", 1, -5, "AB", "x"},
        {le32(INT32_MIN) + le32(0x7FFFFFFF) + bytes({0xC3, 0xA9}) + bytes({0xFF, 0, 0x80}), INT32_MIN,
         0x7FFFFFFF, bytes({0xC3, 0xA9}), bytes({0xFF, 0, 0x80})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.data));
        const auto record = read<show_qrcode_message_parameter_st>(r.data);
        EXPECT_EQ(record.force, r.force);
        EXPECT_EQ(record.timeout, r.timeout);
        EXPECT_EQ(record.business_code, r.code);
        EXPECT_EQ(record.business_info, r.info);
    }
    // No data at all, with a size that says otherwise.
    show_qrcode_message_parameter_st record;
    // The null pointer has to be noticed before the size is believed, since 12 bytes would
    // otherwise be enough for every field.
    deserialize_parameter(nullptr, 12, record);
    EXPECT_EQ(record.force, 0);
    EXPECT_EQ(record.business_info, "");
}

// The same code and info rule as in ShowQrcode, with no numbers in front: two bytes give nothing,
// three give a code and one byte of info.
TEST(RECORDS_SUITE, GetQrcode) {
    const std::pair<std::string, std::pair<std::string, std::string>> rows[] = {
        {"", {"", ""}},
        {"A", {"", ""}},
        {"AB", {"", ""}},
        {"ABc", {"AB", "c"}},
        {bytes({0xFE, 0x01, 0x00, 0x9F}), {bytes({0xFE, 0x01}), bytes({0x00, 0x9F})}},
    };
    for (const auto& r : rows) {
        const auto record = read<generate_qrcode_message_parameter_st>(r.first);
        EXPECT_EQ(record.business_code, r.second.first) << testing::PrintToString(r.first);
        EXPECT_EQ(record.business_info, r.second.second) << testing::PrintToString(r.first);
    }
}

// Four numbers fill bytes 0 to 15 and the payload starts at 16. data_length keeps what the sender
// declared even when data stays empty, so it must not be used as the size of data.
TEST(RECORDS_SUITE, Request) {
    struct row {
        std::string data;
        int32_t user_id, timeout, use_cache;
        uint32_t length;
        std::string payload;
    };
    const std::string head = le32(0x0000C26E) + le32(3) + le32(1);
    // With 0xFFFFFFFF declared, 16 plus the length wraps to 15 in 32 bits and would seem to fit
    // the 19-byte record; this row catches a length check written that way.
    const row rows[] = {
        {"", 0, 0, 0, 0, ""},
        {le32(-2) + bytes({7, 0}), -2, 0, 0, 0, ""},
        {head, 0xC26E, 3, 1, 0, ""},
        {head + le32(0), 0xC26E, 3, 1, 0, ""},
        {head + le32(3) + "abc", 0xC26E, 3, 1, 3, "abc"},
        // Bytes past the declared length are not the request's.
        {head + le32(2) + "abc", 0xC26E, 3, 1, 2, "ab"},
        // Fewer bytes than declared: no data at all.
        {head + le32(4) + "abc", 0xC26E, 3, 1, 4, ""},
        {head + le32(0xFFFFFFFF) + "abc", 0xC26E, 3, 1, 0xFFFFFFFFu, ""},
        {le32(1) + le32(0x80000000) + le32(-1) + le32(2) + bytes({0x80, 0xFF}), 1, INT32_MIN, -1, 2,
         bytes({0x80, 0xFF})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.data));
        const auto record = read<request_message_parameter_st>(r.data);
        EXPECT_EQ(record.user_id, r.user_id);
        EXPECT_EQ(record.timeout, r.timeout);
        EXPECT_EQ(record.use_cache, r.use_cache);
        EXPECT_EQ(record.data_length, r.length);
        EXPECT_EQ(record.data, r.payload);
    }
}

// Four record types share one layout, a single little-endian number, so one table serves them.
// Extra bytes are ignored. The row 80 00 00 00 must give 128: a sign-extended low byte would make
// it -128.
TEST(RECORDS_SUITE, OneNumberRecords) {
    const std::pair<std::string, int32_t> rows[] = {
        {"", 0},
        {bytes({0xFF, 0xFF, 0xFF}), 0},
        {le32(-1), -1},
        {le32(0x12345678) + "more", 0x12345678},
        {bytes({0x80, 0, 0, 0}), 0x80},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.first));
        EXPECT_EQ(read<remove_message_parameter_st>(r.first).user_id, r.second);
        EXPECT_EQ(read<get_user_id_message_parameter_st>(r.first).index, r.second);
        EXPECT_EQ(read<get_user_status_message_parameter_st>(r.first).user_id, r.second);
        EXPECT_EQ(read<option_changed_message_parameter_st>(r.first).option, r.second);
    }
}

TEST(RECORDS_SUITE, Options) {
    const auto empty = read<set_option_message_parameter_st>("");
    EXPECT_EQ(empty.option, 0);
    EXPECT_EQ(empty.value, "");
    const auto three = read<set_option_message_parameter_st>(bytes({4, 0, 0}));
    EXPECT_EQ(three.option, 0);
    EXPECT_EQ(three.value, "");
    const auto no_value = read<set_option_message_parameter_st>(le32(4));
    EXPECT_EQ(no_value.option, 4);
    EXPECT_EQ(no_value.value, "");
    // Everything after the option number is the value, including its leading zero byte, so it must
    // be copied by length.
    const auto value = read<set_option_message_parameter_st>(le32(4) + bytes({0, 0x80, 1}));
    EXPECT_EQ(value.option, 4);
    EXPECT_EQ(value.value, bytes({0, 0x80, 1}));

    const auto kinds = read<get_option_message_parameter_st>(le32(10) + le32(1));
    EXPECT_EQ(kinds.option, 10);
    EXPECT_EQ(kinds.value_kind, 1);
    // Six bytes hold the option but only half of the kind, so the kind stays 0 rather than taking
    // the 1 from a partial read.
    const auto short_kind = read<get_option_message_parameter_st>(le32(10) + bytes({1, 0}));
    EXPECT_EQ(short_kind.option, 10);
    EXPECT_EQ(short_kind.value_kind, 0);
    // An unknown kind comes through unchanged; the reader does not judge it.
    const auto odd_kind = read<get_option_message_parameter_st>(le32(0) + le32(-3));
    EXPECT_EQ(odd_kind.value_kind, -3);
}

// The hook is a plain function with no context argument, so its results go to this shared list.
// Nothing clears it, and OptionFlag counts on from there.
std::vector<std::string>& reports() {
    static std::vector<std::string> list;
    return list;
}

void record_report(const char* expression, const char*, unsigned) {
    reports().push_back(expression);
}

TEST(RECORDS_SUITE, OptionFlag) {
    quenz_mobilekey_set_assert_hook(record_report);
    // All eight bytes count, not just the first. The last row sets the top bit of a little-endian
    // 64-bit integer, making it negative, so the test must be for non-zero and not for greater
    // than zero.
    const std::pair<std::string, bool> rows[] = {
        {"", false},
        {std::string(1, '\0'), false},
        {std::string(8, '\0'), false},
        {bytes({0, 0, 0, 0, 0, 0, 0, 1}), true},
        {bytes({1}), true},
        {bytes({0x80}), true},
        {bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(read_option_flag(r.first), r.second) << testing::PrintToString(r.first);
    EXPECT_TRUE(reports().empty());

    // Longer than the 8-byte integer: reported, and any non-zero byte is a
    // yes.
    EXPECT_FALSE(read_option_flag(std::string(9, '\0')));
    // ASSERT rather than EXPECT, because the next line reads element 0.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find("dest_size >= src_size"), std::string::npos) << reports()[0];
    // The 0x02 is the twelfth byte, beyond the eight that fit the integer, so a yes here means the
    // whole value was looked at. The second long value adds a second report.
    EXPECT_TRUE(read_option_flag(std::string(11, '\0') + "\x02"));
    EXPECT_EQ(reports().size(), 2u);
}

}  // namespace
