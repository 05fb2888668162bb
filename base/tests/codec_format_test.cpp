/*
 * Tests the base64 and hex codecs, the printf-style formatter and the lockable base class. Fixed
 * tables state what the lenient and the strict base64 readers answer; later tests hold the
 * in-place and piecewise forms against the string forms, and then against a small reference codec
 * written here. Many output buffers end in a spare marker byte, so that a write past the promised
 * size shows. The last test counts from several threads at once, which gives the right total only
 * if the lock excludes.
 */
#include <gtest/gtest.h>
#include <stdarg.h>

#include <string>
#include <thread>
#include <vector>

#include "qv/base/codec.h"
#include "qv/base/format.h"
#include "qv/base/thread_safe_object.h"

using qv::base::codec::base64;
using qv::base::codec::hex;

TEST(Base64, EncodeTable) {
    struct row {
        std::string bytes;
        bool no_padding, url_safe;
        std::string text;
    };
    // The last group decides the pads: three bytes need none, two need one, one needs two. FB FF
    // splits into the six-bit values 62, 63 and 60; the first two are the places where the
    // alphabets differ, "+/" against "-_".
    const row rows[] = {
        {"", false, false, ""},
        {"abc", false, false, "YWJj"},
        {"ab", false, false, "YWI="},
        {"ab", true, false, "YWI"},
        {"a", false, false, "YQ=="},
        {"a", true, false, "YQ"},
        {"\xFB\xFF", false, false, "+/8="},
        {"\xFB\xFF", false, true, "-_8="},
        {"\xFB\xFF", true, true, "-_8"},
    };
    for (const row& r : rows)
        EXPECT_EQ(base64::encode(r.bytes.data(), r.bytes.size(), r.no_padding, r.url_safe), r.text) << r.text;
}

TEST(Base64, LenientDecodeTable) {
    struct row {
        std::string text;
        std::string bytes;
        const char* why;
    };
    // The lenient reader refuses nothing and counts an unknown character as 0. "Y!Jj" is 24, 0, 9,
    // 35: the bytes are 24 * 4 = 60 hex, 9 / 4 = 2, and the low two bits of 9 times 64 plus 35 =
    // 63 hex.
    const row rows[] = {
        {"YWJj", "abc", "full group"},
        {"YWI", "ab", "short group of three"},
        {"YWI=", "ab", "padded"},
        {"YW==", "a", "two pads"},
        {"YW", "a", "short group of two"},
        {"Y", std::string(1, '\x60'), "one character: its value shifted by two"},
        {"-_8=", "\xFB\xFF", "URL-safe alphabet"},
        {"+/8", "\xFB\xFF", "standard alphabet without padding"},
        {"YQ==YWI=", "aab", "decoding goes on after a padded group"},
        {"Y!Jj", std::string("\x60\x02\x63", 3), "a stray character counts as zero"},
        {"=YWJ", std::string("\x01\x85\x89", 3), "\"=\" is zero in the first place"},
        {"", "", "empty"},
    };
    for (const row& r : rows) EXPECT_EQ(base64::decode(r.text), r.bytes) << r.why;
    // A null pointer gives an empty result even with a length that claims four characters.
    EXPECT_EQ(base64::decode(nullptr, 4), "");
}

TEST(Base64, StrictDecodeTable) {
    struct row {
        std::string text;
        bool good;
        std::string bytes;
        const char* why;
    };
    // Refused rows all expect empty bytes. White space is skipped wherever it stands, even between
    // pads, while padding may be left out but, if present, has to complete the last group exactly.
    const row rows[] = {
        {"YWJj", true, "abc", "full group"},
        {"YWI=", true, "ab", "padded group of three"},
        {"YWI", true, "ab", "group of three without padding"},
        {"YQ==", true, "a", "padded group of two"},
        {"YQ", true, "a", "group of two without padding"},
        {"-_8=", true, "\xFB\xFF", "URL-safe alphabet"},
        {"+/8", true, "\xFB\xFF", "standard alphabet"},
        {"YW\r\nJj\n", true, "abc", "wrapped lines"},
        {" Y Q = = ", true, "a", "blanks between characters and pads"},
        {"", true, "", "empty"},
        {"\n", true, "", "white space only"},
        {"Y", false, "", "a last group of one character"},
        {"YWJjY", false, "", "a last group of one character after a full group"},
        {"Y!Jj", false, "", "a character outside both alphabets"},
        {"*", false, "", "a lone star"},
        {"YQ==YWI=", false, "", "data after padding"},
        {"YWI==", false, "", "two pads on a group of three"},
        {"YQ=", false, "", "one pad on a group of two"},
        {"YWJj=", false, "", "a pad after a full group"},
        {std::string("YW\0Jj", 5), false, "", "a NUL byte"},
        {"YWJj\xC3\xA9", false, "", "non-ASCII bytes"},
    };
    for (const row& r : rows) {
        // Old content has to go in either case: a good text replaces it rather than appending, and
        // a refused one leaves the string empty.
        std::string bytes = "stale";
        EXPECT_EQ(base64::decode_strict(r.text, bytes), r.good) << r.why;
        EXPECT_EQ(bytes, r.bytes) << r.why;
        // In pieces of every size up to a group and beyond: the same answer,
        // and for a good text the same bytes.
        for (std::size_t piece : {1, 2, 3, 4, 5, 64}) {
            std::string pieces;
            // The sink receives the decoded bytes bit by bit and returns true to ask for more.
            const bool good = base64::decode_strict_pieces(
                r.text.data(), r.text.size(), piece, [&](const unsigned char* b, std::size_t n) {
                    pieces.append(reinterpret_cast<const char*>(b), n);
                    return true;
                });
            EXPECT_EQ(good, r.good) << r.why << ", pieces of " << piece;
            // For a refused text the bytes are not compared, because the sink may have been given
            // some before the bad place was reached.
            if (r.good) {
                EXPECT_EQ(pieces, r.bytes) << r.why << ", pieces of " << piece;
            }
        }
    }
    std::string bytes;
    // A null pointer is a good, empty text when the length is 0 and is refused with any characters
    // claimed.
    EXPECT_TRUE(base64::decode_strict(nullptr, 0, bytes));
    EXPECT_FALSE(base64::decode_strict(nullptr, 4, bytes));
    // A sink that takes no more ends the decoding.
    int calls = 0;
    // The text holds two groups and is read four characters at a time. The false from the first
    // call has to prevent a second one and become the result.
    EXPECT_FALSE(base64::decode_strict_pieces("YWJjZGVm", 8, 4, [&](const unsigned char*, std::size_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(Base64, RoundTripsEveryLength) {
    std::string bytes;
    // bytes has exactly n bytes in each turn, since one is appended at the end, so lengths 0 to 39
    // cover each size of last group many times.
    for (int n = 0; n < 40; ++n) {
        for (bool no_padding : {false, true})
            for (bool url_safe : {false, true}) {
                const std::string text = base64::encode(bytes.data(), bytes.size(), no_padding, url_safe);
                EXPECT_EQ(base64::decode(text), bytes) << n;
                std::string strict;
                EXPECT_TRUE(base64::decode_strict(text, strict)) << n;
                EXPECT_EQ(strict, bytes) << n;
            }
        // The cast keeps the low eight bits: 200, 237, then 274 - 256 = 18, so bytes above and
        // below 128 both occur.
        bytes.push_back(static_cast<char>(n * 37 + 200));
    }
}

// The in-place forms read whole groups four characters at a time and fall
// back to one at a time around white space, pads and bad characters: a
// blank or a bad character at every position of a text that spans many
// groups, and the exact room each form writes.
TEST(Base64, InPlaceFormsAgreeWithTheStringForms) {
    std::string bytes;
    for (int i = 0; i < 61; ++i) bytes.push_back(static_cast<char>(i * 73 + 11));
    // Encoded without pads: 61 bytes are 20 full groups and one byte over, which makes 20 * 4 + 2
    // = 82 characters. With pads it would be 84.
    const std::string text = base64::encode(bytes.data(), bytes.size(), true);
    ASSERT_EQ(text.size(), base64::encoded_size(bytes.size(), true));
    ASSERT_EQ(base64::encoded_size(bytes.size()), text.size() + 2) << "61 bytes leave one byte: two pads";
    // The end of the text is a position too, hence <=: there a blank trails the data and "=" is a
    // single pad where two are needed.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        for (const char* insert : {" ", "\r\n", "!", "="}) {
            const std::string edited = text.substr(0, at) + insert + text.substr(at);
            // One byte more than decoded_size_bound promises to be enough. It is filled with A5
            // and looked at afterwards.
            std::vector<unsigned char> out(base64::decoded_size_bound(edited.size()) + 1, 0xA5);
            // Neither 61 nor 0, the two values expected below, so a call that leaves the count
            // unset fails.
            std::size_t written = 99;
            const bool good = base64::decode_strict_to(edited.data(), edited.size(), out.data(), written);
            // Blanks go anywhere; one "=" fits nowhere in a text whose last
            // group lacks two characters.
            const bool blank = insert[0] == ' ' || insert[0] == '\r';
            EXPECT_EQ(good, blank) << insert << " at " << at;
            // A refused text reports 0 bytes written, even where whole groups came before the bad
            // character.
            EXPECT_EQ(written, good ? bytes.size() : 0u) << insert << " at " << at;
            if (good) {
                EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(written)), bytes);
            }
            EXPECT_EQ(out.back(), 0xA5) << "nothing written past the bound";
            // Pieces of seven characters split groups everywhere.
            std::string pieces;
            EXPECT_EQ(base64::decode_strict_pieces(edited.data(), edited.size(), 7,
                                                   [&](const unsigned char* b, std::size_t n) {
                                                       pieces.append(reinterpret_cast<const char*>(b), n);
                                                       return true;
                                                   }),
                      good)
                << insert << " at " << at;
            if (good) {
                EXPECT_EQ(pieces, bytes) << insert << " at " << at;
            }
        }
    }
    for (std::size_t n = 0; n < 8; ++n) {
        for (bool no_padding : {false, true}) {
            // Room for the exact size and one "#". Nothing may follow the text, not even a
            // terminating null.
            std::string room(base64::encoded_size(n, no_padding) + 1, '#');
            base64::encode_to(bytes.data(), n, room.data(), no_padding);
            EXPECT_EQ(room.back(), '#') << n;
            // The marker has to go before the comparison, as encode answers the text alone.
            room.pop_back();
            EXPECT_EQ(room, base64::encode(bytes.data(), n, no_padding)) << n;
        }
    }
}

// A plain codec written from RFC 4648 and the strict reader's rules, one
// character at a time, beside which the codec's wide paths (whole blocks of
// 24 bytes or 32 characters at a time where the processor allows) are
// tried on texts long enough to use them.
namespace plain {

// Joins three bytes into a 24-bit number and cuts it into four six-bit values from the top.
// Left-over bytes keep their high places and pads replace the missing characters: "ab" is 616200
// hex, which gives 24, 22, 8 and one pad, "YWI=".
std::string encode(const std::string& bytes, bool url_safe) {
    const std::string alphabet =
        std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") +
        (url_safe ? "-_" : "+/");
    std::string text;
    std::size_t i = 0;
    // Written as a sum because size() - 3 would wrap to a huge number for a text shorter than
    // three bytes.
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts a char above 7F could be negative, and its sign bits would spread over
        // the other bytes.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) text += alphabet[(v >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        // The top value needs no mask, as v has only 24 bits.
        text += std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return text;
}

// Collects six bits per character in group and writes three bytes at each fourth one. count is the
// number of characters in the open group, while pads counts "=" over the whole text, so the
// padding can be judged once at the end.
bool decode_strict(const std::string& text, std::string& bytes) {
    bytes.clear();
    unsigned group = 0, count = 0, pads = 0;
    for (unsigned char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+' || c == '-') v = 62;
        if (c == '/' || c == '_') v = 63;
        // White space leaves count and pads untouched, which is what lets it stand anywhere, even
        // between two pads.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
        if (c == '=') {
            // Only counted here: a later character is refused because pads is no longer 0, and the
            // number is checked after the loop.
            ++pads;
            continue;
        }
        // The comma clears bytes before false is returned, so groups already written do not stay
        // behind.
        if (v < 0 || pads > 0) return bytes.clear(), false;
        group = group << 6 | static_cast<unsigned>(v);
        if (++count == 4) {
            // The casts keep the low eight bits, so the shifted values need no mask.
            bytes +=
                {static_cast<char>(group >> 16), static_cast<char>(group >> 8), static_cast<char>(group)};
            group = count = 0;
        }
    }
    // Two characters hold 12 bits, one byte and four spare ones: "YQ" is 24 * 64 + 16 = 1552, and
    // 1552 / 16 = 97, the letter a. Three hold 18 bits, two bytes and two spare ones. The spare
    // bits are not looked at, so "YW==" gives a as well.
    if (count == 2 && (pads == 0 || pads == 2)) {
        bytes += static_cast<char>(group >> 4);
    } else if (count == 3 && pads <= 1) {
        bytes += {static_cast<char>(group >> 10), static_cast<char>(group >> 2)};
    } else if (count != 0 || pads != 0) {
        // Reached by a lone last character, by the wrong number of pads for the group, and by pads
        // after a full group.
        return bytes.clear(), false;
    }
    return true;
}

}  // namespace plain

// Bytes of every value, in an order that no short period repeats.
std::string mixed_bytes(std::size_t n) {
    std::string bytes;
    // The start must not be 0, because shifts and exclusive ors would then give 0 for ever. Being
    // fixed, it yields the same bytes in each run, and a shorter result is the beginning of a
    // longer one.
    unsigned x = 2463534242u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes += static_cast<char>(x >> 7);
    }
    return bytes;
}

TEST(Base64, LongTextsAgreeWithAPlainCodec) {
    // Encoding: every length around the block sizes, both alphabets, and
    // nothing written past the text.
    for (std::size_t n = 0; n < 260; ++n) {
        const std::string bytes = mixed_bytes(n);
        for (bool url_safe : {false, true}) {
            const std::string expected = plain::encode(bytes, url_safe);
            // The marker is part of the comparison below, so the text and the byte after it are
            // checked in one step.
            std::string room(expected.size() + 1, '#');
            base64::encode_to(bytes.data(), n, room.data(), false, url_safe);
            EXPECT_EQ(room, expected + '#') << n << (url_safe ? " URL-safe" : "");
            std::string decoded;
            EXPECT_TRUE(base64::decode_strict(expected, decoded)) << n;
            EXPECT_EQ(decoded, bytes) << n;
        }
    }
    // Decoding a text of many blocks with one byte of every value put in
    // at places inside and between blocks, and characters next to each
    // range of the alphabet put in everywhere: the same verdict and bytes
    // as the plain decoder, and nothing written past the bound.
    const std::string bytes = mixed_bytes(300);
    const std::string text = plain::encode(bytes, false);
    // Holds the in-place and piecewise forms against the plain decoder for one text; why names the
    // case in a failure message.
    auto agree = [](const std::string& edited, const std::string& why) {
        std::string expected;
        const bool good = plain::decode_strict(edited, expected);
        std::vector<unsigned char> out(base64::decoded_size_bound(edited.size()) + 1, 0xA5);
        std::size_t written = 99;
        EXPECT_EQ(base64::decode_strict_to(edited.data(), edited.size(), out.data(), written), good) << why;
        // Covers refused texts too: expected is then empty, so written has to be 0.
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(written)), expected) << why;
        EXPECT_EQ(out.back(), 0xA5) << why << ": written past the bound";
        for (std::size_t piece : {45, 64, 101}) {
            // 45 and 101 are no multiples of four, so their pieces end inside a group, where the
            // state has to carry over to the next piece; 64 ends between groups in a text without
            // blanks.
            std::string pieces;
            EXPECT_EQ(base64::decode_strict_pieces(edited.data(), edited.size(), piece,
                                                   [&](const unsigned char* b, std::size_t n) {
                                                       pieces.append(reinterpret_cast<const char*>(b), n);
                                                       return true;
                                                   }),
                      good)
                << why << ", pieces of " << piece;
            if (good) {
                EXPECT_EQ(pieces, expected) << why << ", pieces of " << piece;
            }
        }
    };
    // 300 bytes make 400 characters without pads. The places are both ends, both sides of the
    // border at 32, and some farther in, the last but one at 355.
    for (std::size_t at : {std::size_t(0), std::size_t(17), std::size_t(31), std::size_t(32), std::size_t(63),
                           std::size_t(200), text.size() - 45, text.size() - 1}) {
        for (int c = 0; c < 256; ++c) {
            // The byte replaces a character instead of being put in. A blank leaves 399
            // characters, whose last group of three is still good; "=" is good only in the last
            // place, where it completes such a group.
            std::string edited = text;
            edited[at] = static_cast<char>(c);
            agree(edited, "byte " + std::to_string(c) + " at " + std::to_string(at));
        }
    }
    for (std::size_t at = 0; at <= text.size(); ++at) {
        for (const char* insert :
             {"@", "[", "`", "{", ",", ".", ":", "-", "_", "=", "\n", " ", "\x7F", "\xC0"}) {
            // Only the blank and the line break leave the text good. A character of the alphabet
            // makes 401, a last group of one, and "=" either precedes data or follows a full
            // group.
            agree(text.substr(0, at) + insert + text.substr(at),
                  std::string("\"") + insert + "\" put in at " + std::to_string(at));
        }
    }
    agree(text, "the text as written");
    agree(plain::encode(bytes, true), "the URL-safe alphabet");
}

TEST(Hex, EncodeAndLenientDecode) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(hex::encode(bytes, 2, false), "0aff");
    EXPECT_EQ(hex::encode(bytes, 2, true), "0AFF");
    EXPECT_EQ(hex::encode(bytes, 0, true), "");
    struct row {
        std::string text, bytes;
    };
    // A pair is 16 times the first value plus the second, kept to eight bits. Letters count on
    // past f, and other characters such as "-" count as 0. Results with a zero byte need the
    // counted constructor, since a literal would end there.
    const row rows[] = {
        {"0aFF", "\x0A\xFF"},
        {"zz", std::string(1, '\x53')},  // (16 * 35 + 35) mod 256
        {"g0", std::string(1, '\x00')},  // g is 16: 16 * 16 = 256 wraps to 0
        {"abc", "\xAB\xC0"},             // odd length: last character is a high half
        {"--", std::string(1, '\0')},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(hex::decode(r.text), r.bytes) << r.text;
}

TEST(Format, WholeTextWhateverItsLength) {
    EXPECT_EQ(qv::base::format("%s(%d)", "x", 5), "x(5)");
    // Far longer than a usual stack buffer, so a formatter that cut its result at a fixed size
    // would fail.
    std::string big(100000, 'y');
    EXPECT_EQ(qv::base::format("[%s]", big.c_str()), "[" + big + "]");
    EXPECT_EQ(qv::base::format("%s", ""), "");
    // A null format on purpose: clang's format check cannot tell it from a
    // caller's text used as a format.
    const char* null_format = nullptr;
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#endif
    // A null format has to give an empty text without being handed on as a format string.
    EXPECT_EQ(qv::base::format(null_format), "");
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}

namespace {
// Locks itself through the base class. value() is const and locks too, so the lock has to be
// obtainable from a const object.
class counter : public qv::base::thread_safe_object {
public:
    void add() {
        scoped_lock lock(*this);
        // An increment reads, adds and writes. Without the lock two threads could read the same
        // value and one step would be lost.
        ++value_;
    }
    long value() const {
        scoped_lock lock(*this);
        return value_;
    }

private:
    long value_ = 0;
};
}  // namespace

TEST(ThreadSafeObject, GuardsItsDerivedState) {
    counter c;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) c.add();
        });
    // Joined before the total is read, so the count is final and no thread still uses c when it is
    // destroyed.
    for (auto& th : threads) th.join();
    // Four threads with 20000 steps each.
    EXPECT_EQ(c.value(), 80000);
    counter copy(c);  // gets its own mutex
    EXPECT_TRUE(copy.try_lock());
    EXPECT_TRUE(c.try_lock()) << "copying left the original unlocked";
    // Both objects have to be unlocked again before they are destroyed at the end of the test.
    c.unlock();
    copy.unlock();
}
