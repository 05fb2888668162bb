// Unicode strings: charsets against iconv(1) as the judge, strict UTF-8,
// wide texts, host names.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "quenz_util.h"

namespace {

// Strings go back through the library's own release function, not delete. Holding them in
// ustring_ptr also frees them when a failed ASSERT leaves a test early, and unique_ptr never calls
// the deleter for a null pointer.
struct ustring_free {
    void operator()(QUENZ_USTRING* s) const { quenz_ustring_free(s); }
};
using ustring_ptr = std::unique_ptr<QUENZ_USTRING, ustring_free>;

// The loop variable must be unsigned: a signed 0xD6 would widen to a negative int, print as
// FFFFFFD6 and be cut to "FF" by the three-byte buffer, which has room for two digits and the NUL.
std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

// Success is told through ok, not the result, because an empty string is also a possible
// conversion. The bytes are taken by the reported length, and the library's buffer is freed here
// once copied.
std::string to_charset(const QUENZ_USTRING* s, const char* charset, bool* ok) {
    char* out = nullptr;
    int length = -1;
    *ok = quenz_ustring_tombs(s, charset, &out, &length) == 1;
    if (!*ok) return {};
    std::string bytes(out, static_cast<size_t>(length));
    EXPECT_EQ(out[length], '\0') << "outputs are NUL-terminated";
    quenz_free(out);
    return bytes;
}

// Copies by length, so embedded NULs survive the comparison. The failure marker equals none of the
// texts the tests expect, so a failed conversion cannot pass for a good one.
std::string utf8_of(const QUENZ_USTRING* s) {
    char* out = nullptr;
    int length = -1;
    if (quenz_ustring_toutf8(s, &out, &length) != 1) return "<failed>";
    std::string bytes(out, static_cast<size_t>(length));
    quenz_free(out);
    return bytes;
}

// What iconv(1) makes of the UTF-8 text in charset.
std::string iconv_judge(const std::string& utf8, const char* charset) {
    // This has to be a writable array: mkstemp replaces the X characters in place, and the
    // resulting name is used for both the command and the unlink.
    char path[] = "/tmp/ustring_judge_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "<no temp file>";
    FILE* f = fdopen(fd, "wb");
    fwrite(utf8.data(), 1, utf8.size(), f);
    // Closing flushes the text to disk before iconv opens the file by name; it also closes fd,
    // which the stream took over.
    fclose(f);
    std::string command = std::string("iconv -f UTF-8 -t ") + charset + " " + path;
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    size_t n;
    while (p != nullptr && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // The exit status is not looked at, so when iconv fails the caller just gets whatever was
    // printed, possibly nothing, and sees it as a mismatch.
    if (p != nullptr) pclose(p);
    unlink(path);
    return out;
}

TEST(UString, ChineseToGb2312AndBack) {
    const std::string zhongwen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
    ustring_ptr s(quenz_ustring_newutf8(zhongwen.data(), static_cast<int>(zhongwen.size())));
    ASSERT_TRUE(s);
    // Characters are counted, not bytes: the six UTF-8 bytes make two characters, which become two
    // bytes each in GB2312 (D6D0 and CEC4).
    EXPECT_EQ(quenz_ustring_getcharcount(s.get()), 2);
    bool ok = false;
    std::string gb = to_charset(s.get(), "gb2312", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hex(gb), "D6D0CEC4");
    ustring_ptr back(quenz_ustring_newmbs("gb2312", gb.data(), static_cast<int>(gb.size())));
    ASSERT_TRUE(back);
    EXPECT_EQ(utf8_of(back.get()), zhongwen);
}

TEST(UString, CharsetsAgreeWithIconv) {
    struct row {
        const char* text;
        const char* charset;
    };
    const row rows[] = {
        {"\xE7\xAD\xBE\xE7\xAB\xA0\xE6\x88\x90\xE5\x8A\x9F", "gb2312"},  // 签章成功
        {"\xE7\xAD\xBE\xE7\xAB\xA0 abc 123", "GBK"},
        {"\xE9\xBE\x98", "GB18030"},  // a character outside GB2312
        {"plain ascii", "ASCII"},
        {"\xC3\xA9t\xC3\xA9", "ISO-8859-1"},
    };
    for (const row& r : rows) {
        ustring_ptr s(quenz_ustring_newutf8(r.text, -1));
        ASSERT_TRUE(s) << r.text;
        bool ok = false;
        std::string ours = to_charset(s.get(), r.charset, &ok);
        ASSERT_TRUE(ok) << r.charset;
        // Both sides are compared as hex so that a mismatch prints readably whatever the charset.
        EXPECT_EQ(hex(ours), hex(iconv_judge(r.text, r.charset))) << r.text << " in " << r.charset;
    }
}

TEST(UString, CharactersTheCharsetCannotHoldFail) {
    struct row {
        const char* text;
        const char* charset;
    };
    const row rows[] = {
        {"\xE9\xBE\x98", "gb2312"},   // in GB18030 only
        {"\xF0\x9F\x98\x80", "GBK"},  // an emoji
        {"\xC3\xA9", "ASCII"},        // é
        {"abc", "no-such-charset"},
    };
    for (const row& r : rows) {
        ustring_ptr s(quenz_ustring_newutf8(r.text, -1));
        ASSERT_TRUE(s);
        // Starts as true so that the false checked below must come from the conversion.
        bool ok = true;
        to_charset(s.get(), r.charset, &ok);
        EXPECT_FALSE(ok) << r.text << " in " << r.charset;
    }
    // Bytes that are not GB2312.
    EXPECT_EQ(quenz_ustring_newmbs("gb2312", "\xD6", 1), nullptr);
    // The call above passes a lead byte without its second byte; here the length is even, but 0xFF
    // does not start any GB2312 character.
    EXPECT_EQ(quenz_ustring_newmbs("gb2312", "\xFF\xFF", 2), nullptr);
}

TEST(UString, Utf8IsCheckedStrictly) {
    struct row {
        const char* what;
        // A std::string rather than a char pointer, because one row holds a NUL in the middle and
        // needs its explicit length of 3.
        std::string bytes;
        bool valid;
    };
    // The refused rows sit at the edges of the encoding. E0 80 AF would decode to 0x2F, which fits
    // in one byte; ED A0 80 gives 0xD800, the first surrogate; F4 90 80 80 gives 0x110000, one
    // past the last code point.
    const row rows[] = {
        {"ascii", "abc", true},
        {"two-byte", "\xC3\xA9", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"embedded NUL counts as a character", std::string("a\0b", 3), true},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong slash", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE4\xB8", false},
        {"stray continuation", "\x80", false},
        {"five-byte form", "\xF8\x88\x80\x80\x80", false},
    };
    for (const row& r : rows) {
        ustring_ptr s(quenz_ustring_newutf8(r.bytes.data(), static_cast<int>(r.bytes.size())));
        EXPECT_EQ(s != nullptr, r.valid) << r.what;
        if (s) {
            // Accepted input has to come back byte for byte, the embedded NUL included.
            EXPECT_EQ(utf8_of(s.get()), r.bytes) << r.what;
        }
    }
    EXPECT_EQ(quenz_ustring_newutf8(nullptr, 3), nullptr);
}

TEST(UString, AsciiWideAndEditing) {
    EXPECT_EQ(quenz_ustring_newascii("caf\xC3\xA9", -1), nullptr);
    ustring_ptr a(quenz_ustring_newascii("host", -1));
    ustring_ptr b(quenz_ustring_newwcs(L"\x4E2D\x6587"));
    ASSERT_TRUE(a && b);
    ustring_ptr ab(quenz_ustring_cat(a.get(), b.get()));
    EXPECT_EQ(quenz_ustring_getcharcount(ab.get()), 6);
    wchar_t* wide = quenz_ustring_towcs(ab.get());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), L"host\x4E2D\x6587");
    quenz_free(wide);
    // The arguments are a start index and a count, both in characters, and a count of -1 runs to
    // the end: from index 4 of the six characters that leaves the two Chinese ones.
    ustring_ptr tail(quenz_ustring_substring(ab.get(), 4, -1));
    EXPECT_EQ(utf8_of(tail.get()), "\xE4\xB8\xAD\xE6\x96\x87");
    ustring_ptr mid(quenz_ustring_substring(ab.get(), 1, 2));
    EXPECT_EQ(utf8_of(mid.get()), "os");
    // A start equal to the length is allowed and gives an empty string. Beyond that nothing is
    // clipped: start 7 is refused, and so is start 5 with count 2, since 5 + 2 exceeds 6.
    ustring_ptr empty_end(quenz_ustring_substring(ab.get(), 6, 0));
    EXPECT_EQ(utf8_of(empty_end.get()), "");
    EXPECT_EQ(quenz_ustring_substring(ab.get(), 7, -1), nullptr);
    EXPECT_EQ(quenz_ustring_substring(ab.get(), 5, 2), nullptr);
    EXPECT_EQ(quenz_ustring_substring(ab.get(), -1, 1), nullptr);
    ustring_ptr copy(quenz_ustring_dup(ab.get()));
    EXPECT_EQ(utf8_of(copy.get()), utf8_of(ab.get()));
    const wchar_t lone_surrogate[] = {0xD800, 0};
    EXPECT_EQ(quenz_ustring_newwcs(lone_surrogate), nullptr);
    // A null string answers -1, which keeps it apart from an empty one.
    EXPECT_EQ(quenz_ustring_getcharcount(nullptr), -1);
    EXPECT_STREQ(quenz_ustring_getdefaultcharset(), "UTF-8");
    quenz_ustring_free(nullptr);
}

TEST(UString, HostNamesToAscii) {
    struct row {
        const char* host;
        const char* ascii;  // nullptr: no ASCII form
    };
    // The last host is split into two literals because a hex escape takes in every hex digit that
    // follows, so the "b" would otherwise become part of \x8D. In the row before it, transitional
    // processing would have turned ß into "ss" and given plain "fass.de".
    const row rows[] = {
        {"example.com", "example.com"},
        {"m\xC3\xBCnchen.de", "xn--mnchen-3ya.de"},
        {"\xE4\xB8\xAD\xE6\x96\x87.example", "xn--fiq228c.example"},
        {"fa\xC3\x9F.de", "xn--fa-hia.de"},  // non-transitional: ß stays
        {"a\xE2\x80\x8D"
         "b.example",
         nullptr},  // zero-width joiner outside its context
    };
    for (const row& r : rows) {
        ustring_ptr s(quenz_ustring_newutf8(r.host, -1));
        // Even the host with the joiner must be accepted here, as it is well-formed UTF-8; the
        // refusal has to come from the ASCII conversion.
        ASSERT_TRUE(s);
        char* out = nullptr;
        int length = 0;
        int rc = quenz_ustring_idn_toascii(s.get(), &out, &length);
        if (r.ascii == nullptr) {
            EXPECT_EQ(rc, 0) << r.host;
            continue;
        }
        ASSERT_EQ(rc, 1) << r.host;
        EXPECT_STREQ(out, r.ascii);
        EXPECT_EQ(length, static_cast<int>(strlen(r.ascii)));
        quenz_free(out);
    }
}

}  // namespace
