/*
 * Checks CStringConvertion between UTF-8, GB2312 and wide text, in its pointer forms and its
 * string forms. The pointer forms take a length and report the result's length through a count;
 * the string forms return the text itself. The tests go from round trips to the limits of reading,
 * then to input that is refused or cannot be converted.
 */
#include <gtest/gtest.h>

#include <string>

#include "StringConvertion.h"

TEST(StringConvertion, ChineseBetweenUtf8AndGb2312) {
    CStringConvertion c;
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
    int n = 0;
    char* gb = c.UTF8StringToMultiChar(utf8.data(), static_cast<int>(utf8.size()), &n);
    ASSERT_NE(gb, nullptr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(gb, 4), "\xD6\xD0\xCE\xC4");
    // n is passed by value as the input length, 4, before the call overwrites it with the result's
    // length, 6: two characters of three bytes each.
    char* back = c.MultiCharToUTF8String(gb, n, &n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(std::string(back, 6), utf8);
    // Both buffers stay readable while the converter lives.
    EXPECT_EQ(std::string(gb, 4), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(c.UTF8StringToMultiChar(utf8), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(c.MultiCharToUTF8String("\xD6\xD0\xCE\xC4"), utf8);
}

TEST(StringConvertion, WideForms) {
    CStringConvertion c;
    int n = 0;
    wchar_t* wide = c.UTF8StringToWideChar("a\xE4\xB8\xAD", 4, &n);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(n, 2);
    // Built without a length, so this also relies on the terminator behind the two wide
    // characters.
    EXPECT_EQ(std::wstring(wide), L"a\x4E2D");
    EXPECT_EQ(c.MultiCharToWideChar(std::string("\xD6\xD0\xCE\xC4")), L"\x4E2D\x6587");
    EXPECT_EQ(c.WideCharToMultiChar(std::wstring(L"\x4E2D\x6587")), "\xD6\xD0\xCE\xC4");
    char* utf8 = c.WideCharToUTF8String(L"\x6587x", 2, &n);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(std::string(utf8, static_cast<size_t>(n)), "\xE6\x96\x87x");
}

TEST(StringConvertion, WideToNarrowReadsAtMostLengthCharacters) {
    CStringConvertion c;
    // No terminator within reach: only the first two characters may be read.
    const wchar_t unterminated[3] = {L'a', L'b', L'c'};
    int n = 0;
    char* bytes = c.WideCharToUTF8String(unterminated, 2, &n);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), "ab");
    bytes = c.WideCharToMultiChar(unterminated, 1, &n);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), "a");
    // A NUL before length ends the text.
    bytes = c.WideCharToUTF8String(L"x\0yz", 4, &n);
    ASSERT_NE(bytes, nullptr);
    // The length allows four characters, but the NUL after "x" stops the reading at one.
    EXPECT_EQ(n, 1);
}

TEST(StringConvertion, FailuresAreSilentNulls) {
    CStringConvertion c;
    int n = 77;
    EXPECT_EQ(c.UTF8StringToWideChar(nullptr, 3, &n), nullptr);
    EXPECT_EQ(c.UTF8StringToWideChar("abc", 0, &n), nullptr);
    EXPECT_EQ(c.UTF8StringToWideChar("abc", -1, &n), nullptr);
    EXPECT_EQ(c.UTF8StringToWideChar("abc", 3, nullptr), nullptr);
    EXPECT_EQ(n, 77) << "a refused call touches nothing";
    // From here on the arguments are acceptable and the conversion itself fails, so n is no longer
    // checked.
    EXPECT_EQ(c.UTF8StringToMultiChar("\xC0\x80", 2, &n), nullptr);      // invalid UTF-8
    EXPECT_EQ(c.UTF8StringToMultiChar("\xE9\xBE\x98", 3, &n), nullptr);  // not in GB2312
    EXPECT_EQ(c.MultiCharToUTF8String("\xD6", 1, &n), nullptr);          // half a character
    // The string forms have no null to return: a failed conversion gives the same empty string as
    // empty input.
    EXPECT_EQ(c.UTF8StringToMultiChar(std::string("\xE9\xBE\x98")), "");
    EXPECT_EQ(c.UTF8StringToMultiChar(std::string()), "");
    EXPECT_EQ(c.MultiCharToWideChar(std::string()), L"");
    EXPECT_EQ(c.WideCharToMultiChar(std::wstring()), "");
}
