// The index object's writer and reader, byte by byte, and the classes
// behind a listing.
#include "stamp_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic_stamp.h"
#include "image_stamp.h"
#include "stamp_test_support.h"

namespace {

using quenz::app::stamp::_encode_stamp_info_mapping;
using quenz::app::stamp::_parse_stamp_info_mapping;
using quenz::app::stamp::stamp_index;
using stamp_test::index_object;

// Checks the index format in both directions on plain strings, without a device: five bytes of
// header, a length L and a version, then name&number entries joined by ||. The writer's results
// are compared byte by byte and read back through parse(). The reader gets damaged objects too,
// and must keep what is readable and report each bad piece on standard output. The last test
// covers the stamp classes, which need nothing from the index.
stamp_index parse(const std::string& bytes) {
    return _parse_stamp_info_mapping(bytes.data(), bytes.size());
}

TEST(StampIndex, Writer) {
    struct row {
        const char* why;
        stamp_index index;
        std::string bytes;
    };
    // The length counts the header itself: 5 without entries, and 5 + 6 = 11 or 0x0B with
    // "A&8130". Entries come out by rising number, whatever order they were put in, so 7 stands
    // before 8130 and 8131.
    const row rows[] = {
        {"no entries", {}, std::string("\x05\x00\x00\x00\x01", 5)},
        {"one entry",
         {{8130, "A"}},
         std::string("\x0B\x00\x00\x00\x01"
                     "A&8130",
                     11)},
        {"slot order, a number outside the slots kept",
         {{8131, "B"}, {7, "x"}, {8130, "测试章"}},
         index_object("x&7||测试章&8130||B&8131")},
        {"the largest number", {{4294967295u, "n"}}, index_object("n&4294967295")},
    };
    for (const row& r : rows) {
        EXPECT_EQ(_encode_stamp_info_mapping(r.index), r.bytes) << r.why;
        // Each row is also read back, so writer and reader cannot drift apart unnoticed.
        EXPECT_EQ(parse(r.bytes), r.index) << r.why << ": reads back";
    }
}

TEST(StampIndex, Reader) {
    struct row {
        const char* why;
        std::string bytes;
        stamp_index index;
        std::vector<std::string> errors;  // the pieces reported
    };
    // Ten more bytes after an index whose L stays 11. They contain something like an entry for
    // 8131, which would turn up in the result if the reader went on past L.
    const std::string padded = index_object("A&8130") + std::string("\0\0\0&8131||", 10);
    std::string overlong = index_object("A&8130");
    overlong[0] = '\x40';  // L = 64, beyond the 11 bytes there
    // Numbers are built digit by digit as value * 10 + (character - 48), without a test: 'a' is 97
    // and adds 49, so "81a" becomes 859. "-1" wraps to 4294967295. An L below 5 cannot even cover
    // the header and gives an empty index, while an L beyond the object is cut to the bytes that
    // are there.
    const row rows[] = {
        {"absent (empty)", "", {}, {}},
        {"four bytes", std::string("\x05\x00\x00\x00", 4), {}, {}},
        {"no entries", index_object(""), {}, {}},
        {"two entries", index_object("A&8130||B&8131"), {{8130, "A"}, {8131, "B"}}, {}},
        {"a later entry of a number wins", index_object("A&8130||C&8130"), {{8130, "C"}}, {}},
        {"a piece without & is skipped", index_object("A8130||B&8131"), {{8131, "B"}}, {"A8130"}},
        {"an empty name is a bad entry", index_object("&8130||B&8131"), {{8131, "B"}}, {"&8130"}},
        {"doubled separators stand as one",
         index_object("A&&8130||||B&8131"),
         {{8130, "A"}, {8131, "B"}},
         {}},
        {"further parts are ignored", index_object("A&8130&junk"), {{8130, "A"}}, {}},
        {"an empty number is 0", index_object("A&"), {{0, "A"}}, {}},
        {"a final || gives an empty, bad piece", index_object("A&8130||"), {{8130, "A"}}, {""}},
        {"a number outside the slots is kept", index_object("A&7"), {{7, "A"}}, {}},
        {"no test for digits: 8, 81, 810 + 49", index_object("A&81a"), {{859, "A"}}, {}},
        {"a leading - subtracts", index_object("A&-1"), {{4294967295u, "A"}}, {}},
        {"bytes after L belong to no index", padded, {{8130, "A"}}, {}},
        {"L beyond the object: the bytes there", overlong, {{8130, "A"}}, {}},
        {"L below 5",
         std::string("\x04\x00\x00\x00\x01"
                     "A&8130",
                     11),
         {},
         {}},
        {"L = 0",
         std::string("\x00\x00\x00\x00\x01"
                     "A&8130",
                     11),
         {},
         {}},
        {"L = 0xFFFFFFFF",
         std::string("\xFF\xFF\xFF\xFF\x01"
                     "A&8130",
                     11),
         {{8130, "A"}},
         {}},
        {"the version byte is not looked at",
         std::string("\x0B\x00\x00\x00\x07"
                     "A&8130",
                     11),
         {{8130, "A"}},
         {}},
    };
    for (const row& r : rows) {
        // A new capture for each row, so that the error lines of one row are not counted for the
        // next.
        stamp_test::stdout_lines out;
        EXPECT_EQ(parse(r.bytes), r.index) << r.why;
        std::vector<std::string> expected;
        // One line is expected for each bad piece, in the order of the pieces. The line ends with
        // a source position, which is left open.
        for (const std::string& piece : r.errors)
            expected.push_back(" [ERROR]    [_parse_stamp_info_mapping] Bad stamp info: " + piece +
                               ", skip it. (stamp_index.cpp:");
        auto lines = out.take();
        // Asserted before the loop, since `expected` is indexed with positions from `lines`.
        ASSERT_EQ(lines.size(), expected.size()) << r.why;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << r.why << ": " << lines[i];
    }
    // A NULL pointer gives an empty index even though the length claims 11 bytes.
    EXPECT_TRUE(_parse_stamp_info_mapping(nullptr, 11).empty());
}

TEST(StampIndex, ANameTakenAsDataNotAsAFormat) {
    stamp_test::stdout_lines out;
    // The piece has no &, so it is reported as bad, and its text has to appear in the message
    // unchanged. If it were used as a format, %s and %n would read or write through arguments that
    // do not exist.
    EXPECT_TRUE(parse(index_object("%s%n%p")).empty());
    const auto lines = out.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Bad stamp info: %s%n%p, skip it."), std::string::npos) << lines[0];
}

TEST(StampClasses, TaggedFormatAndPictures) {
    using quenz::app::stamp::basic_stamp;
    struct row {
        std::string bytes;
        bool tagged;
    };
    // The tag is the nine characters "QuenzSeal" at the start, with case respected. "QuenzSea" is
    // one short, and whatever follows a full tag does not matter.
    const row rows[] = {
        {"QuenzSea", false},   {"QuenzSeal", true},  {"QuenzSeal and more", true},
        {"GIF89a....", false}, {"quenzseal", false}, {"", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(basic_stamp::detect_stamp_format(r.bytes.data(), r.bytes.size()), r.tagged) << r.bytes;
    // NULL is no tagged format, even with a length of 20 that would have room for the tag.
    EXPECT_FALSE(basic_stamp::detect_stamp_format(nullptr, 20));

    quenz::app::stamp::image_stamp picture("章", "uuid", "GIF", 3);
    EXPECT_EQ(picture.get_type(), basic_stamp::type_image);
    // The class's own type is translated into the number a record carries: 1 for a picture, 0 for
    // type_ses.
    EXPECT_EQ(quenz::app::stamp::record_type_of(picture.get_type()), 1);
    EXPECT_EQ(quenz::app::stamp::record_type_of(basic_stamp::type_ses), 0);
    EXPECT_EQ(picture.encode(basic_stamp::format_raw), "GIF");
    EXPECT_EQ(picture.encode(basic_stamp::format_bytes), "GIF") << "whatever the format";
    // NULL bytes with a length of 5 give an empty picture, so the length is not used without a
    // pointer.
    EXPECT_EQ(quenz::app::stamp::image_stamp("n", "u", nullptr, 5).encode(basic_stamp::format_raw), "");
}

}  // namespace
