// Frames of the service's pipes: lenient parsing, the serializer's bytes,
// and endpoint names. Also built with -funsigned-char (char is unsigned on
// AArch64, the service's target), where the expectations are the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <type_traits>

#include "Common/EndpointName.h"
#include "Common/InterProcessMessage.h"
#include "Common/Serializer.h"

// The second program's tests carry their own suite names, so CTest tells
// the two builds apart.
#ifdef QUENZ_TEST_UNSIGNED_CHAR
#define FRAME_SUITE(name) UnsignedChar##name
#else
#define FRAME_SUITE(name) name
#endif

namespace {

// Little-endian pieces for building frames by hand.
std::string u32(uint32_t v) {
    // Shifting the value rather than copying its memory gives the same bytes on a host of either
    // byte order: 5 becomes 05 00 00 00.
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}
std::string i64(int64_t v) {
    std::string s;
    // The shifts below work on the unsigned form, so a negative value gives its two's complement
    // bytes: -2 comes out as FE and then seven FF.
    const uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return s;
}
// The 16 bytes before L: process id -2, status -123456, type 0x80000001
// (values whose sign and width mistakes show).
std::string fixed_fields() {
    // As bytes, the status is C0 1D FE FF and the type 01 00 00 80. A process id read as 32
    // unsigned bits would show as 4294967294 instead of -2, and a type read as signed would be
    // negative.
    return i64(-2) + u32(static_cast<uint32_t>(-123456)) + u32(0x80000001u);
}

// Checks the build itself: if the compiler flag were lost, both programs would test the same kind
// of char and the second would prove nothing. The plain build needs a signed char, so where the
// platform's default is unsigned it has to be asked for.
TEST(FRAME_SUITE(FrameBuild), CharSignednessIsTheOneAskedFor) {
#ifdef QUENZ_TEST_UNSIGNED_CHAR
    EXPECT_FALSE(std::is_signed<char>::value) << "this program must be built with -funsigned-char";
#else
    EXPECT_TRUE(std::is_signed<char>::value);
#endif
}

TEST(FRAME_SUITE(IpcMessage), LenientParseTable) {
    // A frame too short to hold a process id is expected to report the reading process's own, with
    // status and type 0.
    const int64_t own_pid = getpid();
    const std::string utf8_sender = "\xE8\xAF\xB7\xE6\xB1\x82-1";  // bytes from 0x80 up
    // The two pointers only say whether a field is expected: nullptr means absent, "" means
    // present with the bytes in the string beside it. Those are std::string because some hold NUL
    // bytes.
    struct row {
        const char* why;
        std::string bytes;
        int64_t pid;
        int32_t status;
        uint32_t type;
        const char* sender;  // nullptr: none
        std::string sender_bytes;
        const char* data;  // nullptr: none
        std::string data_bytes;
    };
    // 29 is everything but the data: 16 fixed bytes, 4 for L, 5 for the sender and 4 for M. That
    // leaves 483 data bytes to reach 512.
    std::string frame512 = fixed_fields() + u32(5) + "req-1" + u32(512 - 29);
    frame512 += std::string(512 - 29, 'D');
    // The rows pin these rules: a field cut short keeps its default, and a sender counts only when
    // at least one byte follows it. Data may end exactly at the frame's end, but is dropped whole,
    // not shortened, when M exceeds what is left. The 0xFFFFFFFF rows catch 32-bit offset sums: 20
    // + 0xFFFFFFFF would wrap to 19 and look as if it fitted.
    const row rows[] = {
        {"no bytes: every default", "", own_pid, 0, 0, nullptr, "", nullptr, ""},
        {"10 bytes: only the process id", i64(-2) + "\x01\x02", -2, 0, 0, nullptr, "", nullptr, ""},
        {"12 bytes: process id and status", i64(-2) + u32(7), -2, 7, 0, nullptr, "", nullptr, ""},
        {"exactly 20 bytes: the header, nothing more", fixed_fields() + u32(3), -2, -123456, 0x80000001u,
         nullptr, "", nullptr, ""},
        {"24 bytes, L = M = 0: no sender, no data", fixed_fields() + u32(0) + u32(0), -2, -123456,
         0x80000001u, nullptr, "", nullptr, ""},
        {"sender and data", fixed_fields() + u32(3) + "abc" + u32(2) + "xy", -2, -123456, 0x80000001u, "",
         "abc", "", "xy"},
        {"sender ending at the frame end: no sender", fixed_fields() + u32(3) + "abc", -2, -123456,
         0x80000001u, nullptr, "", nullptr, ""},
        {"one byte after the sender: sender, no data", fixed_fields() + u32(3) + "abc" + "\x05", -2, -123456,
         0x80000001u, "", "abc", nullptr, ""},
        // L = 50 with 8 bytes left: M comes from where the sender would
        // have begun.
        {"L beyond the rest: M read in its place", fixed_fields() + u32(50) + u32(4) + "wxyz", -2, -123456,
         0x80000001u, nullptr, "", "", "wxyz"},
        {"L = 0xFFFFFFFF: no sender, no wrap", fixed_fields() + u32(0xFFFFFFFFu) + u32(1) + "q", -2, -123456,
         0x80000001u, nullptr, "", "", "q"},
        {"data one byte short: no data", fixed_fields() + u32(1) + "s" + u32(3) + "ab", -2, -123456,
         0x80000001u, "", "s", nullptr, ""},
        {"M = 0xFFFFFFFF: no data, no wrap", fixed_fields() + u32(1) + "s" + u32(0xFFFFFFFFu) + "abc", -2,
         -123456, 0x80000001u, "", "s", nullptr, ""},
        {"bytes beyond the data are ignored", fixed_fields() + u32(1) + "s" + u32(1) + "d" + "trailing", -2,
         -123456, 0x80000001u, "", "s", "", "d"},
        {"NUL bytes inside sender and data count",
         fixed_fields() + u32(3) + std::string("a\0b", 3) + u32(2) + std::string("\0\xFF", 2), -2, -123456,
         0x80000001u, "", std::string("a\0b", 3), "", std::string("\0\xFF", 2)},
        {"UTF-8 sender",
         fixed_fields() + u32(static_cast<uint32_t>(utf8_sender.size())) + utf8_sender + u32(0), -2, -123456,
         0x80000001u, "", utf8_sender, nullptr, ""},
        {"a frame of exactly 512 bytes", frame512, -2, -123456, 0x80000001u, "", "req-1", "",
         std::string(512 - 29, 'D')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const ipc_message m(r.bytes);
        EXPECT_EQ(m.process_id(), r.pid);
        EXPECT_EQ(m.status(), r.status);
        EXPECT_EQ(m.type(), r.type);
        if (r.sender == nullptr) {
            EXPECT_EQ(m.sender(), nullptr);
            EXPECT_EQ(m.sender_length(), 0u);
        } else {
            // ASSERT, not EXPECT: the next lines read through the pointer, so a null one has to
            // end the test here.
            ASSERT_NE(m.sender(), nullptr);
            EXPECT_EQ(std::string(m.sender(), m.sender_length()), r.sender_bytes);
            // The terminator lies one past the reported length and is not counted in it, so a
            // sender with a NUL inside still has to be read by its length.
            EXPECT_EQ(m.sender()[m.sender_length()], '\0') << "terminated copy";
        }
        if (r.data == nullptr) {
            EXPECT_EQ(m.data(), nullptr);
            EXPECT_EQ(m.size(), 0u);
        } else {
            ASSERT_NE(m.data(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), m.size()), r.data_bytes);
            EXPECT_EQ(m.data()[m.size()], 0u) << "terminated copy";
        }
        // The pointer form parses alike.
        const ipc_message p(r.bytes.data(), r.bytes.size());
        EXPECT_EQ(p.process_id(), m.process_id());
        EXPECT_EQ(p.sender_length(), m.sender_length());
        EXPECT_EQ(p.size(), m.size());
    }
}

TEST(FRAME_SUITE(IpcMessage), SerializerBytes) {
    // A leading zero would end any copy made with C string functions, and 0xFF and 0x80 would
    // change if widened through a signed char.
    const unsigned char data[] = {0x00, 0xFF, 0x80};
    const ipc_message m(183, "ab", data, sizeof data, -2);
    // The explicit lengths matter: built from the bare literal, the type's four bytes would stop
    // at the first NUL and leave only B7. The process id is not an argument of the constructor;
    // the frame is expected to carry the sending process's own.
    const std::string expected = i64(getpid()) + std::string("\xFE\xFF\xFF\xFF", 4)  // status -2
                                 + std::string("\xB7\x00\x00\x00", 4)                // type 183
                                 + std::string("\x02\x00\x00\x00", 4) + "ab"         // L, sender
                                 + std::string("\x03\x00\x00\x00", 4)                // M
                                 + std::string("\x00\xFF\x80", 3);
    EXPECT_EQ(m.serialize(), expected);
    EXPECT_EQ(m.process_id(), getpid());

    // What goes out parses back to the same fields.
    const ipc_message back(m.serialize());
    EXPECT_EQ(back.type(), 183u);
    EXPECT_EQ(back.status(), -2);
    EXPECT_EQ(std::string(back.sender(), back.sender_length()), "ab");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()),
              std::string("\x00\xFF\x80", 3));
}

// Both length fields are written even when their part is absent, so the smallest frame is 8 + 4 +
// 4 + 4 + 4 = 24 bytes. A null pointer with size 5 must therefore write M = 0, not 5, or a reader
// would look for bytes that never follow.
TEST(FRAME_SUITE(IpcMessage), SendingConstructorCopiesOnlyWhatIsThere) {
    const char bytes[] = "payload";
    struct row {
        const char* why;
        std::string sender;
        const void* data;
        uint32_t size;
        uint32_t sender_length, data_size;
        size_t frame_size;
    };
    const row rows[] = {
        {"empty sender: none", "", bytes, 7, 0, 7, 24 + 7},
        {"null data with a size: none", "svc", nullptr, 5, 3, 0, 24 + 3},
        {"data of size 0: none", "svc", bytes, 0, 3, 0, 24 + 3},
        {"both", "svc", bytes, 7, 3, 7, 24 + 3 + 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const ipc_message m(189, r.sender, r.data, r.size, 1);
        EXPECT_EQ(m.sender_length(), r.sender_length);
        // Pointer and length have to agree: null exactly when the length is 0, as for a parsed
        // frame.
        EXPECT_EQ(m.sender() == nullptr, r.sender_length == 0);
        EXPECT_EQ(m.size(), r.data_size);
        EXPECT_EQ(m.data() == nullptr, r.data_size == 0);
        EXPECT_EQ(m.serialize().size(), r.frame_size);
    }
}

TEST(FRAME_SUITE(FrameSerializer), LittleEndianWhateverTheSign) {
    std::string out;
    Serializer::Write<int32_t>(out, -123456);
    Serializer::Write<uint16_t>(out, 0xBEEF);
    Serializer::Write<int64_t>(out, INT64_MIN + 5);
    // The lengths keep the zero bytes inside the literals. The values take 4, 2 and 8 bytes
    // without padding, hence the reads at offsets 0, 4 and 6 below; offset 6 is no multiple of 8,
    // so the 64-bit read cannot count on alignment.
    EXPECT_EQ(out, std::string("\xC0\x1D\xFE\xFF", 4) + "\xEF\xBE" + std::string("\x05\0\0\0\0\0\0\x80", 8));
    const auto* p = reinterpret_cast<const unsigned char*>(out.data());
    EXPECT_EQ(Serializer::Read<int32_t>(p), -123456);
    EXPECT_EQ(Serializer::Read<uint16_t>(p + 4), 0xBEEF);
    EXPECT_EQ(Serializer::Read<int64_t>(p + 6), INT64_MIN + 5);
    // The same four bytes as the first read, now unsigned: 2^32 - 123456 = 0xFFFE1DC0.
    EXPECT_EQ(Serializer::Read<uint32_t>(p), 0xFFFE1DC0u);
}

TEST(FRAME_SUITE(EndpointName), UsableNames) {
    struct row {
        const char* why;
        std::string name;
        bool usable;
    };
    // A name becomes part of a single file name, so a slash or NUL is refused, and the control
    // bytes listed are too. The bound of 250 leaves room for the five bytes of "PIPE-" within the
    // usual 255-byte limit on a file name. Bytes from 0x80 up must pass in both builds: as a
    // signed char 0xFF is -1, which a plain "less than 0x20" test would take for a control byte.
    const row rows[] = {
        {"empty", "", false},
        {"one byte", "a", true},
        {"a GUID", ipc::kServiceGuid, true},
        {"a slash", "a/b", false},
        {"a leading slash", "/etc", false},
        {"a NUL byte", std::string("x\0y", 3), false},
        {"a newline", "x\ny", false},
        {"0x1F", "x\x1Fy", false},
        {"DEL", "x\x7Fy", false},
        {"UTF-8 (bytes from 0x80 up)", "\xE8\xAF\xB7\xE6\xB1\x82", true},
        {"0xFF", "\xFF", true},
        {"dots are plain names after the prefix", "..", true},
        {"250 bytes", std::string(250, 'n'), true},
        {"251 bytes", std::string(251, 'n'), false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(ipc::is_usable_endpoint_name(r.name), r.usable) << r.why;
        // The pointer form has to give the same verdict, which for the NUL row means going by the
        // length and not stopping at the terminator.
        EXPECT_EQ(ipc::is_usable_endpoint_name(r.name.data(), r.name.size()), r.usable) << r.why;
    }
    // A null pointer is refused even though its length of 3 is within the bounds.
    EXPECT_FALSE(ipc::is_usable_endpoint_name(nullptr, 3));
    EXPECT_EQ(ipc::endpoint_path("abc"), "/tmp/PIPE-abc");
}

}  // namespace
