// The keyword's code points and failure table, and the search of lines.
#include "search/keyword_matcher.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "search/text_lines.h"

namespace quenz::pdf::test {
namespace {

TEST(KeywordMatcher, DecodesUtf8AndBuildsTheFailureTable) {
    keyword_record k;
    ASSERT_TRUE(make_keyword("\xF0\x9F\x98\x80", &k));
    EXPECT_EQ(k.points, (pdf_vector<uint32_t>{0x1F600}));
    ASSERT_TRUE(
        make_keyword("\xE7\xAD\xBE"
                     "a",
                     &k));
    EXPECT_EQ(k.points, (pdf_vector<uint32_t>{0x7B7E, 'a'}));
    ASSERT_TRUE(make_keyword("abab", &k));
    EXPECT_EQ(k.next, (pdf_vector<int32_t>{-1, 0, -1, 0}));
    ASSERT_TRUE(make_keyword("aab", &k));
    EXPECT_EQ(k.next, (pdf_vector<int32_t>{-1, -1, 1}));
    for (const char* bad : {"", "\xC3", "\xC0\x80", "\xE0\x80\x80", "\xF4\x90\x80\x80", "\x80", "a\xFF"})
        EXPECT_FALSE(make_keyword(bad, &k)) << bad;
}

// A line of one-code-point items, item i spanning x from i to i + 1.
text_line line_of(std::initializer_list<std::initializer_list<uint32_t>> items) {
    text_line line;
    double x = 0;
    for (auto item : items) {
        line.items.push_back(
            {static_cast<uint32_t>(line.points.size()), static_cast<uint32_t>(item.size()), x, 0, x + 1, 1});
        line.points.insert(line.points.end(), item.begin(), item.end());
        x += 1;
    }
    return line;
}

TEST(KeywordMatcher, FindsEachOccurrenceInTurn) {
    keyword_record k;
    ASSERT_TRUE(make_keyword("ab", &k));
    text_line line = line_of({{'x'}, {'a'}, {'b'}, {'a'}, {'a'}, {'b'}});
    uint32_t resume = 0;
    line_match m{};
    ASSERT_TRUE(KMPSearchOneLine(k, line, &resume, &m));
    EXPECT_EQ(m.first, 1u);
    EXPECT_EQ(m.last, 2u);
    EXPECT_EQ(resume, 3u);
    ASSERT_TRUE(KMPSearchOneLine(k, line, &resume, &m));
    EXPECT_EQ(m.first, 4u);
    EXPECT_EQ(resume, 6u);
    EXPECT_FALSE(KMPSearchOneLine(k, line, &resume, &m));
    EXPECT_EQ(resume, 6u) << "fewer than n items left: nothing changes";
}

TEST(KeywordMatcher, ItemsOfSeveralCodePointsAreMatchedWhole) {
    keyword_record k;
    ASSERT_TRUE(make_keyword("f", &k));
    // A ligature item "ff" followed by "x": the match must not repeat.
    text_line line = line_of({{'f', 'f'}, {'x'}});
    uint32_t resume = 0;
    line_match m{};
    ASSERT_TRUE(KMPSearchOneLine(k, line, &resume, &m));
    EXPECT_EQ(m.first, 0u);
    EXPECT_EQ(resume, 1u);
    EXPECT_FALSE(KMPSearchOneLine(k, line, &resume, &m));

    ASSERT_TRUE(make_keyword("fix", &k));
    line = line_of({{'a'}, {'f', 'i'}, {'x'}});
    resume = 0;
    ASSERT_TRUE(KMPSearchOneLine(k, line, &resume, &m));
    EXPECT_EQ(m.first, 1u);
    EXPECT_EQ(m.last, 2u);
}

TEST(TextLines, PassesSearchAcrossLinesAndDropShortOnes) {
    keyword_record k;
    ASSERT_TRUE(make_keyword("ab", &k));
    text_string_buffer buffer;
    text_box box{};
    EXPECT_FALSE(buffer.search_pass(k, &box)) << "no line";
    buffer.current_line() = line_of({{'a'}});
    EXPECT_FALSE(buffer.search_pass(k, &box));
    buffer.add_new_line();
    buffer.add_new_line();
    // Text keeps going to the current line until a pass moves it.
    text_line& current = buffer.current_line();
    current.items.push_back({static_cast<uint32_t>(current.points.size()), 1, 1, 0, 2, 3});
    current.points.push_back('b');
    ASSERT_TRUE(buffer.search_pass(k, &box));
    EXPECT_EQ(box.x1, 0);
    EXPECT_EQ(box.x2, 2);
    EXPECT_EQ(box.y2, 3);
    EXPECT_FALSE(buffer.search_pass(k, &box));
    EXPECT_EQ(buffer.line_count(), 1u) << "the short lines before the last are dropped";
}

// A pass without a match steps back by the keyword's length and one more
// item, to catch a match that grows over the line's end, but never into a
// match already reported: with a keyword of one code point, or one inside
// one item, that match would be found again.
TEST(TextLines, NoMatchIsReportedTwice) {
    struct row {
        const char* what;
        const char* keyword;
        text_line first;  // the current line's items when the pass runs
        text_line more;   // items shown after it
        int matches;
    };
    const row rows[] = {
        {"one code point", "x", line_of({{'x'}, {'a'}}), line_of({{'b'}}), 1},
        {"a ligature", "fi", line_of({{'f', 'i'}, {'a'}}), line_of({{'b'}}), 1},
        {"a match in the items shown after", "x", line_of({{'x'}, {'a'}}), line_of({{'x'}}), 2},
        // One pass over "aaab" finds "aa" once: a pass between "aaa" and
        // "b" must not make it twice.
        {"a match overlapping the one reported", "aa", line_of({{'a'}, {'a'}, {'a'}}), line_of({{'b'}}), 1},
    };
    for (const row& r : rows) {
        keyword_record k;
        ASSERT_TRUE(make_keyword(r.keyword, &k));
        text_string_buffer buffer;
        text_box box{};
        buffer.current_line() = r.first;
        // Passes come also when nothing was shown since the one before (a
        // T*): three before the items shown after, three behind them.
        int matches = 0;
        for (int pass = 0; pass < 3; ++pass) matches += buffer.search_pass(k, &box);
        text_line& line = buffer.current_line();
        for (const text_item& item : r.more.items) {
            line.items.push_back({static_cast<uint32_t>(line.points.size()), item.point_count, 9, 0, 10, 1});
            line.points.insert(line.points.end(), r.more.points.begin() + item.first_point,
                               r.more.points.begin() + item.first_point + item.point_count);
        }
        for (int pass = 0; pass < 3; ++pass) matches += buffer.search_pass(k, &box);
        EXPECT_EQ(matches, r.matches) << r.what;
    }
}

// The mark of the last match reported belongs to its line: when a pass
// drops that line, the next line is searched from its start. "ab" matched
// on one line, then "xa" and "b" shown on the next, find "ab" twice.
TEST(TextLines, AMatchMarkGoesWithItsDroppedLine) {
    keyword_record k;
    ASSERT_TRUE(make_keyword("ab", &k));
    text_string_buffer buffer;
    text_box box{};
    auto show = [&](const char* text, double x) {
        text_line& line = buffer.current_line();
        for (const char* c = text; *c; ++c, x += 1) {
            line.items.push_back({static_cast<uint32_t>(line.points.size()), 1, x, 0, x + 1, 1});
            line.points.push_back(static_cast<uint8_t>(*c));
        }
    };
    int matches = 0;
    show("ab", 0);
    matches += buffer.search_pass(k, &box);
    buffer.add_new_line();
    matches += buffer.search_pass(k, &box);
    show("xa", 10);
    matches += buffer.search_pass(k, &box);
    show("b", 12);
    const bool second = buffer.search_pass(k, &box);
    matches += second;
    EXPECT_EQ(matches, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(box.x1, 11);
    EXPECT_EQ(box.x2, 13);
}

}  // namespace
}  // namespace quenz::pdf::test
