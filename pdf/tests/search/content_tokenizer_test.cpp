// The content stream tokenizer: token kinds, malformed content, nesting,
// arrays going on into a page's next stream, the operand table and
// reference counts.
#include "search/content_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/edge.h"

namespace quenz::pdf {
namespace {

// The length is passed along, so text may hold NUL bytes. Many callers hand over a literal, whose
// temporary string is gone before the first token is read; the tests rely on the data not pointing
// into it.
content_data_ptr data_of(const std::string& text) {
    return new_content_stream_data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Arrays are written out by recursion, so "[1 [2 3]]" gives "[num:1 [num:2 num:3]]". A dictionary
// or an inline image gives one fixed word, so a row can tell that such a token came but not what
// it holds.
std::string describe(const QuenzPdfContentToken& token) {
    switch (token.kind) {
        case k_content_null:
            return "null";
        case k_content_boolean:
            return token.payload.boolean ? "true" : "false";
        case k_content_number:
            return std::string("num:") + token.payload.text;
        case k_content_name:
            return std::string("name:") + token.payload.text;
        case k_content_string:
            // Reads one byte beyond the counted ones: a string token must keep a NUL there that is
            // not part of count.
            EXPECT_EQ(token.payload.string.bytes[token.payload.string.count], 0) << "string without its NUL";
            // The string is built from its count, not up to the first NUL, so zero bytes inside it
            // would show.
            return "str:" + std::string(reinterpret_cast<const char*>(token.payload.string.bytes),
                                        token.payload.string.count);
        case k_content_array: {
            std::string text = "[";
            const QuenzPdfContentTokenTable& table = *token.payload.elements;
            for (uint32_t i = 0; i < table.count; ++i) text += (i ? " " : "") + describe(*table.tokens[i]);
            return text + "]";
        }
        case k_content_dictionary:
            return "dict";
        case k_content_operator:
            return std::string("op:") + token.payload.text;
        case k_content_inline_image:
            return "image";
    }
    // Reached only by a kind that has no case above.
    return "?";
}

// Every token of the text, then "end" or the failure code; the position
// after each token follows it as "@n" when asked.
std::string tokens_of(const std::string& text, bool positions = false) {
    // Tokens already read stay in the output when a later one fails. An expected text that is
    // nothing but "E-119" therefore also says that no token came before the failure.
    content_data_ptr data = data_of(text);
    std::string out;
    try {
        for (;;) {
            content_token_ptr token = QuenzPdfContentStreamGetToken(*data);
            // A null token is the regular end of the content; malformed content throws instead.
            if (!token) return out + "end";
            // A token just read belongs to the returned pointer alone.
            EXPECT_EQ(token->references.load(), 1u);
            out += describe(*token);
            if (positions) out += "@" + std::to_string(data->position);
            out += " | ";
        }
    } catch (const pdf_error& e) {
        return out + "E" + std::to_string(e.code());
    }
}

TEST(ContentTokenizer, TokensOfEachKind) {
    struct row {
        const char* what;
        // A std::string and not a char pointer, because one row starts with a NUL byte and needs
        // its explicit length of 3.
        std::string text;
        // The rows on cut content draw a fine line. "[1 2" ends right behind an element and is
        // closed quietly, while "[1 2 " ends where another element is looked for and is refused.
        // In the same way "<< /A 1" gives a dictionary but "<< /A" fails, and "(abc" gives a
        // string but "(a(bc" fails.
        std::string expected;
    };
    // Some expected values are worked out. In a name, #20 is the byte 0x20, a blank. The digits
    // 414 are filled up with a zero to 41 40, which is "A@". Octal 053 is 43, a plus sign. Octal
    // 501 is 321 or 0x141, whose low byte 0x41 is "A".
    const row rows[] = {
        {"only white space and comments", " \t\r\n\f% a comment\n%another", "end"},
        {"nothing at all", "", "end"},
        {"a NUL is white space", std::string("\0BT", 3), "op:BT | end"},
        {"a comment ended by CR LF", "% c\r\nBT", "op:BT | end"},
        {"keywords in any case", "true TRUE tRuE", "true | true | true | end"},
        {"false keeps its lower-case e", "false FALSE", "false | op:FALSE | end"},
        {"the byte after null is not examined", "nullx", "null | op:x | end"},
        {"n alone is an operator", "n", "op:n | end"},
        {"numbers as written", "-.5 +5 12 3. .25", "num:-.5 | num:+5 | num:12 | num:3. | num:.25 | end"},
        {"a lone minus", "-", "E-119"},
        {"a lone point", ".", "E-119"},
        {"two points", "1.2.3", "E-119"},
        {"a point after a point", "..5", "E-119"},
        {"an exponent", "1e5", "E-119"},
        {"a trailing sign", "5-", "E-119"},
        {"a number ends at a delimiter", "5[1]", "num:5 | [num:1] | end"},
        {"names with escapes", "/A#20B /F1 / /x", "name:A B | name:F1 | name: | name:x | end"},
        {"an escape cut by the end", "/A#2", "E-119"},
        {"an escape with a non-digit", "/A#2G", "E-119"},
        {"hex string with spaces", "<48 65 6C6C 6F>", "str:Hello | end"},
        {"an odd hex digit count", "<414>", "str:A@ | end"},
        {"a non-digit in a hex string", "<4G>", "E-119"},
        {"a hex string cut by the end", "<41", "str:A | end"},
        {"an opening angle bracket last", "<", "str: | end"},
        {"nested parentheses", "(a(b)c)", "str:a(b)c | end"},
        {"an octal escape", "(\\053)", "str:+ | end"},
        {"octal above 255 keeps its low byte", "(\\501)", "str:A | end"},
        {"named escapes", "(\\n\\r\\t\\b\\f\\(\\)\\\\)", "str:\n\r\t\b\f()\\ | end"},
        {"a backslash and CR LF give nothing", "(a\\\r\nb\\\nc)", "str:abc | end"},
        {"an unknown escape", "(\\q)", "E-119"},
        {"a backslash last", "(a\\", "E-119"},
        {"a string cut by the end", "(abc", "str:abc | end"},
        {"an inner parenthesis left open", "(a(bc", "E-119"},
        {"nested arrays", "[1 [2 3] /N]", "[num:1 [num:2 num:3] name:N] | end"},
        {"an array cut by the end", "[1 2", "[num:1 num:2] | end"},
        {"an array cut after white space", "[1 2 ", "E-119"},
        {"an empty array", "[]", "[] | end"},
        {"an inline dictionary", "<< /A 1 /B [2] >> BDC", "dict | op:BDC | end"},
        {"a dictionary key that is a number", "<< 1 2 >>", "E-119"},
        {"a single closing angle bracket", "<< /A 1 > ", "E-119"},
        {"a dictionary cut after its key", "<< /A", "E-119"},
        {"a dictionary cut after a value", "<< /A 1", "dict | end"},
        {"a dictionary inside an array", "[<</A<</B[1]>>>>]", "[dict] | end"},
        {"a closing bracket", "]", "E-119"},
        {"a brace", "{", "E-119"},
        {"a closing parenthesis", ")", "E-119"},
        {"a byte above 0x7F", "\xB0", "E-119"},
        {"quote operators", "' \" T* Tj", "op:' | op:\" | op:T* | op:Tj | end"},
        {"a quote before its string", "'(a)", "op:' | str:a | end"},
        {"a text object", "BT /F1 12 Tf 100 700 Td (Hi) Tj ET",
         "op:BT | name:F1 | num:12 | op:Tf | num:100 | num:700 | op:Td | str:Hi | op:Tj | op:ET | end"},
    };
    for (const row& r : rows) EXPECT_EQ(tokens_of(r.text), r.expected) << r.what;
}

TEST(ContentTokenizer, PositionsMoveOnlyPastWhatWasRead) {
    // "false" takes the bytes 0 to 4. The blank behind it stays unread until the next call, so the
    // position is 5 and not 6.
    EXPECT_EQ(tokens_of("false ", true), "false@5 | end");
    // The closing ">>" takes the bytes 15 and 16, which gives 17. The next call skips the two
    // blanks and reads the x at 19, which gives 20.
    EXPECT_EQ(tokens_of("<< /A 1 /B [2] >>  x", true), "dict@17 | op:x@20 | end");
    EXPECT_EQ(tokens_of("(a)b", true), "str:a@3 | op:b@4 | end");

    // After a failure the position stays where the reading stopped.
    content_data_ptr data = data_of("1 ]");
    EXPECT_TRUE(QuenzPdfContentStreamGetToken(*data));
    EXPECT_THROW(QuenzPdfContentStreamGetToken(*data), pdf_error);
    // The bracket is the byte at 2. It is refused without being passed, so the position points at
    // the offending byte.
    EXPECT_EQ(data->position, 2u);
}

// An inline image is one token from BI to its EI, whatever its data hold:
// the data's length comes from the entries (abbreviated or written out)
// where they tell it, else the data end at an EI between white spaces.
TEST(ContentTokenizer, InlineImagesAreOneTokenWhateverTheirData) {
    using namespace std::string_literals;
    struct row {
        const char* what;
        // Rows with zero bytes carry the s suffix, which keeps the literal's full length; a plain
        // literal would be cut at its first NUL.
        std::string text;
        std::string expected;
    };
    // Two by two samples with one component of 8 bits make 4 bytes of data. Rows using these
    // entries without a filter must hold exactly 4 bytes behind "ID " for the counted length to
    // fit.
    const std::string gray = "/W 2 /H 2 /CS /G /BPC 8";
    // Row sizes are rounded up to whole bytes. Nine one-bit samples take 2 bytes, a mask of 10 by
    // 2 takes 2 * 2 = 4, one RGB sample of 16 bits takes 3 * 2 = 6. These rows place an E or a
    // whole " EI " inside the counted bytes, so a plain search for EI would stop too early. In the
    // compressed row the "EI" behind the zero byte is followed by 0x01, which is no white space,
    // so it does not end the data.
    const row rows[] = {
        {"binary gray samples", "q BI " + gray + " ID \x00)\xFF( EI Q"s, "op:q | image | op:Q | end"},
        {"entries written out",
         "BI /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 ID \x00)\xFF( EI Q"s,
         "image | op:Q | end"},
        {"samples holding EI between blanks", "BI /W 4 /H 2 /CS /G /BPC 8 ID ( EI ] ) EI Q",
         "image | op:Q | end"},
        {"samples holding EI written out",
         "BI /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 ID ( EI ] ) EI Q",
         "image | op:Q | end"},
        {"RGB, 16 bits", "BI /W 1 /H 1 /CS /RGB /BPC 16 ID  EI \x00\x00 EI Q"s, "image | op:Q | end"},
        {"CMYK", "BI /W 1 /H 1 /CS /DeviceCMYK /BPC 8 ID  EI  EI Q", "image | op:Q | end"},
        {"indexed, one bit", "BI /W 9 /H 1 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 1 ID  E EI Q",
         "image | op:Q | end"},
        {"an image mask", "BI /IM true /W 10 /H 2 /D [1 0] ID  EI  EI Q", "image | op:Q | end"},
        {"ASCII hex data", "BI " + gray + " /F /AHx ID 00FF\n8040> EI Q", "image | op:Q | end"},
        {"ASCII hex first in a filter array",
         "BI " + gray + " /F [/AHx /Fl] /DP [null null] ID 78 9C EI > EI Q", "image | op:Q | end"},
        {"ASCII85 data holding EI", "BI " + gray + " /Filter /ASCII85Decode ID 9j EI qo~> EI Q",
         "image | op:Q | end"},
        {"compressed data: the first EI between blanks",
         "BI " + gray +
             " /F /Fl ID x\x9C"
             "EIx\x00"
             "EI\x01 EI Q"s,
         "image | op:Q | end"},
        {"an explicit length", "BI " + gray + " /F /DCT /L 5 ID \xFF EI\x00 EI Q"s, "image | op:Q | end"},
        {"a colour space of the resources", "BI /W 2 /H 2 /CS /CS0 /BPC 8 ID \x00\x01\x02\x03 EI Q"s,
         "image | op:Q | end"},
        {"a count the data do not end at", "BI /W 3 /H 2 /CS /G /BPC 8 ID abcd EI Q", "image | op:Q | end"},
        {"sizes past any content", "BI /W 99999999999 /H 99999999999 /CS /G /BPC 8 ID ab EI Q",
         "image | op:Q | end"},
        {"a comment among the entries", "BI /W 1 % the width\n/H 1 /CS /G /BPC 8 ID x EI", "image | end"},
        {"EI at the end of the content", "BI " + gray + " ID abcd EI", "image | end"},
        {"BI inside an array is an operator", "[BI]", "[op:BI] | end"},
        {"no EI", "BI " + gray + " ID abcd", "E-119"},
        {"no ID", "BI /W 2 /H 2", "E-119"},
        {"ID as the last bytes", "BI /W 2 /H 2 ID", "E-119"},
        {"a key that is no name", "BI 2 2 ID ab EI", "E-119"},
        {"a key without its value", "BI /W ID ab EI", "E-119"},
        {"an operator as a value", "BI /W Tj ID ab EI", "E-119"},
    };
    // Where the count does not lead to an EI the search takes over: 3 by 2 gray samples want 6
    // bytes, but "abcd" has 4, and the image is still found. The row with huge sizes must end the
    // same way.
    for (const row& r : rows) EXPECT_EQ(tokens_of(r.text), r.expected) << r.what;
    // The position moves to just behind the EI.
    EXPECT_EQ(tokens_of("BI " + gray + " ID \x00 EI EI Q"s, true), "image@37 | op:Q@39 | end");
}

TEST(ContentTokenizer, NestingAndSizeLimitsRefuseHostileContent) {
    // 64 levels read; the 65th and a hundred are refused without recursing.
    EXPECT_EQ(tokens_of(std::string(64, '[') + std::string(64, ']')).substr(0, 2), "[[");
    // Two characters of the output above are enough to tell nested arrays from a failure, which
    // would start with "E-". One level more must be refused.
    EXPECT_EQ(tokens_of(std::string(65, '[') + std::string(65, ']')), "E-119");
    EXPECT_EQ(tokens_of(std::string(100, '[') + "1" + std::string(100, ']')), "E-119");
    std::string dictionaries;
    for (int i = 0; i < 100; ++i) dictionaries += "<</A ";
    // Dictionaries nested as values of one another count against a depth limit as arrays do.
    EXPECT_EQ(tokens_of(dictionaries), "E-119");
    // An array of 65,536 elements is read; one more is refused.
    std::string elements;
    for (int i = 0; i < 65536; ++i) elements += "0 ";
    const std::string full = tokens_of("[" + elements + "]");
    // Each element prints as "num:0 ", 6 characters, and the last one has no blank: 65536 * 6 - 1
    // = 393215. With the 8 characters of "[] | end" the size is 393223.
    EXPECT_EQ(full.size(), std::string("[] | end").size() + 65536 * std::string("num:0 ").size() - 1);
    // elements ends in a blank, so the added 0 is an element of its own, number 65,537.
    EXPECT_EQ(tokens_of("[" + elements + "0]"), "E-119");
    // A million levels cost a refusal, not the stack.
    EXPECT_EQ(tokens_of(std::string(1000000, '[')), "E-119");
}

// The tokens of a page's content streams read one after the other, each
// going on inside the arrays the one before left open; "/" in the output
// marks where a stream's tokens end, then "end" or the failure code.
std::string tokens_of_streams(const std::vector<std::string>& streams,
                              content_open_containers* open_after = nullptr) {
    // Lives outside the loop, because it carries the arrays and dictionaries left open from one
    // stream's data to the next.
    content_open_containers open;
    std::string out;
    try {
        for (size_t i = 0; i < streams.size(); ++i) {
            content_data_ptr data = data_of(streams[i]);
            // Tells the tokenizer what the end of the data means: with more to come an open array
            // waits, at the last stream it is closed or refused.
            const bool more = i + 1 < streams.size();
            // Here a null token says only that this stream is used up. An array may still be
            // waiting in open, and it is printed in the stream that closes it.
            while (content_token_ptr token = QuenzPdfContentStreamGetToken(*data, open, more))
                out += describe(*token) + " | ";
            out += more ? "/ " : "end";
        }
    } catch (const pdf_error& e) {
        // The try block encloses the whole loop, so a failure also drops the streams that follow.
        out += "E" + std::to_string(e.code());
    }
    // Placed behind the catch so that a caller can look at the state after a failure too. The
    // caller's old content is never read; it goes into the local object and is released with it.
    if (open_after) std::swap(*open_after, open);
    return out;
}

// A page's content streams are one content split between tokens: an array
// or inline dictionary goes on in the next stream, at the page's last
// stream the end of the data ends what is open as in one stream, and a
// string or inline image cut by a stream's end is malformed.
TEST(ContentTokenizer, ArraysGoOnIntoThePagesNextStream) {
    using streams = std::vector<std::string>;
    struct row {
        const char* what;
        streams content;
        std::string expected;
    };
    // A "/" before "E-119" says that the first stream ended well and a later one failed; without
    // it the first stream itself was refused. Cut strings and inline images must fail at once in
    // this way, not wait for the next stream. "12" followed by "3 Td" gives two numbers and not
    // 123, because a stream's end also ends a token.
    const row rows[] = {
        {"a TJ array split", {"[(Pot)", "(ato)] TJ"}, "/ [str:Pot str:ato] | op:TJ | end"},
        {"split after a line end, a number in it",
         {"[(Po) 0 (t)\n", "\n(ato)] TJ\n"},
         "/ [str:Po num:0 str:t str:ato] | op:TJ | end"},
        {"over three streams, nested",
         {"[1 [2", "3] 4", "5] x"},
         "/ / [num:1 [num:2 num:3] num:4 num:5] | op:x | end"},
        {"an empty stream between", {"[1", "", "2]"}, "/ / [num:1 num:2] | end"},
        {"a dictionary split after its key", {"<< /A", "1 >> BDC"}, "/ dict | op:BDC | end"},
        {"tokens before the split come first", {"1 2 [3", "]"}, "num:1 | num:2 | / [num:3] | end"},
        {"a stream's end ends a number", {"12", "3 Td"}, "num:12 | / num:3 | op:Td | end"},
        {"open at the end of the page", {"[1", "2"}, "/ [num:1 num:2] | end"},
        {"open after white space at the end of the page", {"[1", "2 "}, "/ E-119"},
        {"a dictionary key without its value at the end", {"<< /A", ""}, "/ E-119"},
        {"a string at the end of the page", {"[1", "(abc"}, "/ [num:1 str:abc] | end"},
        {"a literal string cut", {"(Pot", "ato) Tj"}, "E-119"},
        {"a literal string cut inside an array", {"[(Pot", "ato)] TJ"}, "E-119"},
        {"a hexadecimal string cut", {"<506F", "74> Tj"}, "E-119"},
        {"an inline image cut", {"BI /W 2 /H 2 /CS /G /BPC 8 ID ab", "cd EI"}, "E-119"},
        // An inline image is read whole within its stream: an array among
        // its entries does not go on into the next one.
        {"an inline image's array cut", {"BI /W 2 /H 2 /D [1 0", "] /CS /G /BPC 8 ID ab EI"}, "E-119"},
        {"an inline image's array cut, nested",
         {"BI /W 2 /H 2 /DP << /Decode [[1", "0]] >> /CS /G /BPC 8 ID ab EI"},
         "E-119"},
        {"an inline image's array cut inside an array",
         {"[(a) 1] TJ BI /W 2 /H 2 /D [0", "1] ID ab EI [(b)] TJ"},
         "[str:a num:1] | op:TJ | E-119"},
        {"a closing bracket with nothing open", {"[1]", "]"}, "[num:1] | / E-119"},
    };
    for (const row& r : rows) EXPECT_EQ(tokens_of_streams(r.content), r.expected) << r.what;
}

// What is open across streams is bounded as in one stream, and a failure
// releases it.
TEST(ContentTokenizer, WhatGoesOnIsBoundedAsInOneStream) {
    EXPECT_EQ(tokens_of_streams({std::string(64, '['), std::string(64, ']')}).substr(0, 4), "/ [[");
    // The 64 levels opened in the first stream still count in the second, so a single bracket more
    // is refused.
    EXPECT_EQ(tokens_of_streams({std::string(64, '['), "["}), "/ E-119");
    std::string half;
    // Each half brings 32,768 elements, together exactly the 65,536 allowed.
    for (int i = 0; i < 32768; ++i) half += "0 ";
    const std::string full = tokens_of_streams({"[" + half, half + "]"});
    // As with one stream the elements take 393215 characters, here with the 10 of "/ [] | end":
    // 393225.
    EXPECT_EQ(full.size(), std::string("/ [] | end").size() + 65536 * std::string("num:0 ").size() - 1);
    // The element too many comes in the second stream, so the count must go on from the first.
    EXPECT_EQ(tokens_of_streams({"[" + half, half + "0]"}), "/ E-119");

    content_open_containers open;
    // The closing parenthesis in "1 )" is malformed while two arrays are open, which makes this
    // the case where something has to be released.
    EXPECT_EQ(tokens_of_streams({"[[(kept)", "1 )"}, &open), "/ E-119");
    EXPECT_TRUE(open.empty()) << "a failure releases the arrays left open";
    // The end of the last stream closes both arrays, so a successful run leaves nothing open
    // either.
    EXPECT_EQ(tokens_of_streams({"[[(kept)", "1"}, &open), "/ [[str:kept num:1]] | end");
    EXPECT_TRUE(open.empty());
}

TEST(ContentTokenizer, NumbersHaveTheirDecimalValue) {
    struct row {
        const char* text;
        double value;
    };
    // The harder rows are leading zeros that must not use up precision, a value with 38 decimal
    // places, and 24 digits, more than a double can hold, where the nearest double is expected.
    const row rows[] = {
        {"-.5", -0.5},
        {"+5", 5},
        {"0", 0},
        {"12.75", 12.75},
        {"-0.001", -0.001},
        {"3.", 3},
        {"0000000000000000000000000012", 12},
        {"0.00000000000000000000000000000000000001", 1e-38},
        {"123456789012345678901234", 1.2345678901234568e23},
    };
    for (const row& r : rows) {
        content_data_ptr data = data_of(r.text);
        content_token_ptr token = QuenzPdfContentStreamGetToken(*data);
        // Fatal, because the next line reads the token as a number and needs both a token and the
        // right kind.
        ASSERT_TRUE(token && token->kind == k_content_number) << r.text;
        // EXPECT_DOUBLE_EQ allows 4 units in the last place, so tiny rounding differences pass.
        EXPECT_DOUBLE_EQ(QuenzPdfContentTokenGetNumber(*token), r.value) << r.text;
    }
}

TEST(ContentTokenizer, OperatorTest) {
    content_data_ptr data = data_of("Tj /Tj");
    content_token_ptr op = QuenzPdfContentStreamGetToken(*data);
    content_token_ptr name = QuenzPdfContentStreamGetToken(*data);
    // The whole text must match: a different case fails and so does "T", which is only the
    // beginning of "Tj". The name /Tj carries the same text, but its kind is not operator.
    EXPECT_EQ(QuenzPdfIsOperatorToken(*op, "Tj"), 1);
    EXPECT_EQ(QuenzPdfIsOperatorToken(*op, "TJ"), 0);
    EXPECT_EQ(QuenzPdfIsOperatorToken(*op, "T"), 0);
    EXPECT_EQ(QuenzPdfIsOperatorToken(*name, "Tj"), 0);
}

TEST(ContentTokenizer, TableGrowsAndHoldsReferences) {
    // Four places for five tokens, so the last addition has to enlarge the table.
    content_table_ptr table = QuenzPdfNewContentTokenTable(4);
    content_data_ptr data = data_of("1 2 3 4 5");
    content_token_ptr first;
    for (int i = 0; i < 5; ++i) {
        content_token_ptr token = QuenzPdfContentStreamGetToken(*data);
        QuenzPdfContentTokenTableAdd(*table, token.get());
        // One reference belongs to the local pointer and one to the table, which shows that adding
        // takes its own and does not take over the caller's.
        EXPECT_EQ(token->references.load(), 2u);
        // Makes three references to the first token until the local pointer goes away at the end
        // of this round; then the table's and this one remain.
        if (i == 0) first.reset(QuenzPdfContentStreamTokenDup(token.get()));
    }
    EXPECT_EQ(table->count, 5u);
    // The capacity went from 4 to 8 when the fifth token came.
    EXPECT_EQ(table->capacity, 8u);
    EXPECT_STREQ(table->tokens[4]->payload.text, "5");
    EXPECT_EQ(first->references.load(), 2u);
    // Clearing gives back the table's references but keeps its room, so the capacity stays 8 and
    // the first token is left with one owner.
    QuenzPdfContentTokenTableClear(*table);
    EXPECT_EQ(table->count, 0u);
    EXPECT_EQ(table->capacity, 8u);
    EXPECT_EQ(first->references.load(), 1u);
    // Null is accepted: duplicating it gives null, and the three free functions below must return
    // without harm.
    EXPECT_EQ(QuenzPdfContentStreamTokenDup(nullptr), nullptr);
    QuenzPdfFreeContentStreamToken(nullptr);
    QuenzPdfFreeContentTokenTable(nullptr);
    QuenzPdfFreeContentStreamData(nullptr);
}

TEST(ContentTokenizer, ArrayElementsOutliveTheArray) {
    content_data_ptr data = data_of("[(kept) 1]");
    content_token_ptr array = QuenzPdfContentStreamGetToken(*data);
    ASSERT_EQ(array->kind, k_content_array);
    // The reference is taken while the array is still alive; the element pointer in the table is
    // not to be used once the array is released.
    content_token_ptr element(QuenzPdfContentStreamTokenDup(array->payload.elements->tokens[0]));
    array.reset();
    // Releasing the array dropped its reference to the element, so only this one is left.
    EXPECT_EQ(element->references.load(), 1u);
    // The bytes must still be readable, not just the counter.
    EXPECT_EQ(describe(*element), "str:kept");
}

}  // namespace
}  // namespace quenz::pdf
