// The object parser: every kind, references and indirect objects, streams,
// and the errors of malformed input.
#include "object/object.h"
#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// Feeds PDF text to the object parser and compares the result code, the object's written form and
// the place where the stream is left. Most tests hand a table of rows to run_table, which goes
// from text through `parse` to `written`, so these rows check the parser and the writer together.
// Streams, long zero runs and failing input streams need other facts checked, so those tests keep
// their own row types and loops. The remaining tests call the C functions directly to check
// ownership, the low-level helpers and a run of objects read one after another from a file.
struct case_row {
    const char* what;
    std::string input;
    int rc;
    std::string written;  // written form of the result when rc is 0
    uint64_t position;    // where the stream is left (UINT64_MAX: not checked)
};

// Rows that expect an error carry this too: run_table looks at the position only after a
// successful parse, so a number given there would go unchecked.
constexpr uint64_t any = UINT64_MAX;

void run_table(const std::vector<case_row>& rows) {
    for (const case_row& r : rows) {
        parsed p = parse(r.input);
        EXPECT_EQ(p.rc, r.rc) << r.what;
        // A wrong code has already been reported above, so the text is compared only where success
        // was both expected and obtained. EXPECT lets the remaining rows run after a failure.
        if (p.rc == 0 && r.rc == 0) {
            EXPECT_EQ(written(p.object.get()), r.written) << r.what;
        }
        if (r.position != any && p.rc == 0) {
            EXPECT_EQ(p.position, r.position) << r.what;
        }
    }
}

TEST(Parser, KeywordsTable) {
    // A keyword is taken in lower case, in capitals or with a capital first letter, but not as
    // "tRUE", and it is written back in lower case. It must end at white space, a delimiter or the
    // end of the stream; the byte that ends it is not consumed, so "null]" stops at 4 and leaves
    // the bracket for the next read.
    run_table({
        {"null", "null", 0, "null", 4},
        {"null then delimiter", "null]", 0, "null", 4},
        {"nul", "nul", QUENZ_PDF_E_BAD_NULL, "", any},
        {"nullx", "nullx", QUENZ_PDF_E_BAD_NULL, "", any},
        {"true at the very end", "true", 0, "true", 4},
        {"trueX", "trueX", QUENZ_PDF_E_BAD_TRUE, "", any},
        {"TRUE", "TRUE ", 0, "true", 4},
        {"True", "True/", 0, "true", 4},
        {"tRUE", "tRUE", QUENZ_PDF_E_BAD_TRUE, "", any},
        {"false", "false ", 0, "false", 5},
        {"FALSE", "FALSE", 0, "false", 5},
        {"fals", "fals", QUENZ_PDF_E_BAD_FALSE, "", any},
        {"unknown byte", "@", QUENZ_PDF_E_GENERAL, "", any},
        {"lone closing bracket", "]", QUENZ_PDF_E_GENERAL, "", any},
        {"nothing", "   ", QUENZ_PDF_E_END_OF_STREAM, "", any},
        {"comment then object", "% note\r\n  true", 0, "true", any},
    });
}

TEST(Parser, NumbersTable) {
    // A number is written back as it was spelled, so "-.5" gains no zero and "5." keeps its point;
    // that is also how 21 digits survive without fitting an integer type. At least one digit is
    // required, and it may not be separated from the sign. "1.2.3" stops at 3, leaving ".3"
    // unread.
    run_table({
        {"-.5", "-.5", 0, "-.5", 3},
        {"5.", "5. ", 0, "5.", 2},
        {"+ alone", "+", QUENZ_PDF_E_NO_DIGITS, "", any},
        {"- then space", "- 1", QUENZ_PDF_E_NO_DIGITS, "", any},
        {"point alone", ".", QUENZ_PDF_E_NO_DIGITS, "", any},
        {"second point ends it", "1.2.3", 0, "1.2", 3},
        {"integer", "42", 0, "42", 2},
        {"negative", "-17 ", 0, "-17", 3},
        {"too large for 64 bits, kept as text", "123456789012345678901", 0, "123456789012345678901", 21},
    });
    // The kind depends on digits behind the point, not on the point itself: "0.05" is a real,
    // while "5." counts as an integer although its text keeps the point.
    parsed p = parse("0.05");
    EXPECT_EQ(kind(p.object.get()), QUENZ_PDF_REAL);
    parsed q = parse("5.");
    EXPECT_EQ(kind(q.object.get()), QUENZ_PDF_INTEGER);
}

TEST(Parser, ReferencesAndIndirectObjects) {
    // A leading integer may start a reference or an indirect object, so the parser has to look
    // further before deciding. When the rest does not fit, the answer is the first number alone
    // and the stream goes back behind it: "12 0 Rx" gives 12 at position 2. 4294967296 is 2^32,
    // one more than a 32-bit generation holds. Unlike "true", "endobj" needs a byte behind it:
    // with the blank the parse stops at 18, without it the answer is END_OF_STREAM.
    run_table({
        {"reference", "12 0 R", 0, "12 0 R", 6},
        {"reference then delimiter", "12 0 R/", 0, "12 0 R", 6},
        {"Rx is not a reference", "12 0 Rx", 0, "12", 2},
        {"no generation", "12 R", 0, "12", 2},
        {"signed number is no object number", "+12 0 R", 0, "+12", 3},
        {"generation beyond 32 bits", "12 4294967296 R", 0, "12", 2},
        {"indirect object", "12 0 obj 42 endobj ", 0, "12 0 obj\n42\nendobj\n", 18},
        {"indirect dictionary", "5 0 obj<</Root 1 0 R/Size 8>>endobj\n", 0,
         "5 0 obj\n<<\n\t/Root 1 0 R\n\t/Size 8\n>>\nendobj\n", any},
        {"value is a reference", "12 0 obj 3 0 R endobj ", QUENZ_PDF_E_BAD_INDIRECT, "", any},
        {"endobj missing", "12 0 obj 42 endobx ", QUENZ_PDF_E_BAD_INDIRECT, "", any},
        {"endobj glued", "12 0 obj 42 endobjx", QUENZ_PDF_E_BAD_INDIRECT, "", any},
        {"endobj at the very end", "12 0 obj 42 endobj", QUENZ_PDF_E_END_OF_STREAM, "", any},
        {"nested indirect", "12 0 obj 13 0 obj 1 endobj endobj ", QUENZ_PDF_E_BAD_INDIRECT, "", any},
    });
    parsed p = parse("12 0 obj (s) endobj ");
    // The type of an indirect object is its value's kind with the indirect bit added, so comparing
    // it with plain QUENZ_PDF_STRING would not match.
    EXPECT_EQ(QuenzPdfObjectGetType(p.object.get()), QUENZ_PDF_INDIRECT_BIT | QUENZ_PDF_STRING);
}

TEST(Parser, StringsTable) {
    // Balanced parentheses need no escape on input but are escaped when written. An octal escape
    // takes at most three digits: in \0618 the digits 061 give "1" and the 8 stands for itself.
    // \501 is 321, and 321 - 256 = 65, the letter A. CR LF inside a string becomes one LF, while a
    // lone CR is kept and written as \r. A missing last hexadecimal digit counts as 0, so "4" at
    // the end reads as 40.
    run_table({
        {"nested parentheses", "(a(b)c)", 0, "(a\\(b\\)c)", 7},
        {"escaped parenthesis", "(a\\)b)", 0, "(a\\)b)", any},
        {"octal", "(\\101)", 0, "(A)", any},
        {"octal two digits then digit", "(\\0618)", 0, "(18)", any},
        {"octal wraps modulo 256", "(\\501)", 0, "(A)", any},
        {"line continuation LF", "(line\\\nnext)", 0, "(linenext)", any},
        {"line continuation CR LF", "(line\\\r\nnext)", 0, "(linenext)", any},
        {"unknown escape", "(\\q)", 0, "(q)", any},
        {"CR LF becomes LF", "(a\r\nb)", 0, "(a\nb)", any},
        {"lone CR stays", "(a\rb)", 0, "(a\\rb)", any},
        {"unterminated", "(abc", QUENZ_PDF_E_END_OF_STREAM, "", any},
        {"hex with blanks and odd digit", "<41 42 4>", 0, "<414240>", any},
        {"hex padded", "<ABC>", 0, "<ABC0>", any},
        {"empty hex", "<>", 0, "<>", 2},
        {"bad hex digit", "<4G>", QUENZ_PDF_E_BAD_HEX_STRING, "", any},
        {"unterminated hex", "<41", QUENZ_PDF_E_END_OF_STREAM, "", any},
    });
}

// A signature's Contents: long hexadecimal strings are read a window at a
// time; the digits, blanks and the end cross the windows' edges.
TEST(Parser, LongHexStrings) {
    std::string digits, expected = "<";
    for (int i = 0; i < 20000; ++i) {
        // The two digits repeat with periods of 16 and 7, so a pair recurs only after 112 bytes; a
        // digit lost or read twice at a window's edge shifts what follows and shows up in the
        // comparison.
        const char pair[] = {"0123456789ABCDEF"[i % 16], "FEDCBA9876543210"[i % 7], 0};
        digits += pair;
        expected += pair;
        // White space goes into the input only; the expected text has none because the parser
        // drops it.
        if (i % 997 == 0) digits += "\n ";
    }
    expected += ">";
    const std::string text = "<" + digits + ">";
    // A signature's room: long runs of zeros, read eight digits at a time,
    // with digits, white space and an odd count breaking them anywhere.
    const std::string zeros(10000, '0');
    // 10,000 zeros, A1 and seven zeros make 10,009 digits. The odd count adds one 0, so eight
    // zeros follow A1 in the expected text.
    const std::string room = "<" + zeros + "A1" + std::string(7, '0') + ">";
    // The zeros before the "a" number 1 + 7 + 7 + 2 = 17, split so that no eight of them stand
    // together. With the "a", 10,000 zeros and one more the count is 10,019, odd again, hence the
    // "00" at the end of the expected text.
    const std::string broken = "<0 0000000\n0000000 00a" + zeros + "0>";
    // In the row with the bad digit, G comes after 10,007 zeros and so is the eighth digit of its
    // group, counted from the start; a check of eight digits at once must not pass over it.
    run_table({
        {"20,000 bytes", text, 0, expected, text.size()},
        {"a room of zeros, odd at the end", room, 0, "<" + zeros + "A100000000>", room.size()},
        {"zeros broken by white space", broken, 0, "<" + std::string(17, '0') + "A" + zeros + "00>",
         broken.size()},
        {"zeros then a bad digit", "<" + zeros + "0000000G>", QUENZ_PDF_E_BAD_HEX_STRING, "", any},
        {"unterminated", "<" + digits, QUENZ_PDF_E_END_OF_STREAM, "", any},
        {"bad digit far in", "<" + digits.substr(0, 9001) + "x>", QUENZ_PDF_E_BAD_HEX_STRING, "", any},
    });
}

// A run of 4,096 zero bytes or more that ends a hexadecimal string is
// counted, not held: the value, its written form and where the parser
// stops are those of the whole string, white space, an odd last digit and
// lower-case digits included.
TEST(Parser, ARoomOfZerosIsNotHeld) {
    // Counts in bytes, two digits each, so the numbers in the rows compare directly with the
    // 4,096-byte threshold.
    auto zeros = [](size_t bytes) { return std::string(2 * bytes, '0'); };
    // Zeros with a blank, a line feed or a CR LF every 1,000 digits.
    std::string spaced;
    // Nine blocks of 1,000 digits are 9,000 digits or 4,500 bytes, enough for a room only if the
    // white space between them does not break the run.
    for (int i = 0; i < 9; ++i)
        spaced += std::string(1000, '0') + (i % 3 == 0 ? " " : i % 3 == 1 ? "\n" : "\r\n");
    struct row {
        const char* what;
        std::string text;
        std::string value;  // decoded
        uint32_t held;
    };
    // `held` is the length less the zero bytes at the end, provided there are at least 4,096 of
    // them. AB with 4,095 zero bytes is held whole, 4,096 bytes; with one more, only AB is held. A
    // last digit 5 makes the final byte 0x50, so no zeros end the string and all 5,002 bytes are
    // held. Zeros in the middle are held up to the last other byte: 1 + 5,000 + 1 = 5,002.
    const row rows[] = {
        {"one byte and a room", "<AB" + zeros(5000) + ">", "\xAB" + std::string(5000, '\0'), 1},
        {"one zero byte short of a room", "<AB" + zeros(4095) + ">", "\xAB" + std::string(4095, '\0'), 4096},
        {"a room exactly", "<AB" + zeros(4096) + ">", "\xAB" + std::string(4096, '\0'), 1},
        {"lower-case digits", "<ab01cd" + zeros(5000) + ">", "\xAB\x01\xCD" + std::string(5000, '\0'), 3},
        {"white space among the zeros", "<AB" + spaced + ">", "\xAB" + std::string(4500, '\0'), 1},
        {"an odd last digit other than 0", "<AB" + zeros(5000) + "5>",
         "\xAB" + std::string(5000, '\0') + "\x50", 5002},
        {"an odd last digit 0", "<AB" + zeros(5000) + "0>", "\xAB" + std::string(5001, '\0'), 1},
        {"zeros and nothing else", "<" + zeros(6000) + ">", std::string(6000, '\0'), 0},
        {"zeros inside are held", "<AB" + zeros(5000) + "CD" + zeros(5000) + ">",
         "\xAB" + std::string(5000, '\0') + "\xCD" + std::string(5000, '\0'), 5002},
        {"zeros broken by one other byte at the end", "<" + zeros(5000) + "01>",
         std::string(5000, '\0') + "\x01", 5001},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The blank behind the string tells a parser that stops right behind ">" from one that
        // runs on to the end of the text.
        parsed p = parse(r.text + " ");
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(p.position, r.text.size());
        object* s = p.object.get();
        // The length covers the whole value, counted zeros included; string_held covers only the
        // bytes stored.
        EXPECT_EQ(s->string.length, r.value.size());
        EXPECT_EQ(string_held(s), r.held);
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        // Reading the value gives the caller a full buffer to free. This and the first written
        // form are checked before string_bytes below, which makes the string whole and would hide
        // a mistake in how counted zeros are handled.
        ASSERT_EQ(QuenzPdfObjectGetStringValue(nullptr, s, &bytes, &length), 0);
        EXPECT_EQ(to_string(bytes, length), r.value);
        QuenzPdfFreeMemory(bytes);
        std::string hex = "<";
        // Each byte gives two capital digits, high half first: 0xAB adds "AB".
        for (unsigned char c : r.value) hex += {"0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
        EXPECT_EQ(written(s), hex + ">");
        // Made whole, the string holds the same value.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(string_bytes(s)), s->string.length), r.value);
        // From here on nothing is merely counted, and the written form must not change because of
        // it.
        EXPECT_EQ(string_held(s), s->string.length);
        EXPECT_EQ(written(s), hex + ">");
    }
    run_table({
        {"a bad digit behind a room", "<AB" + zeros(5000) + "x>", QUENZ_PDF_E_BAD_HEX_STRING, "", any},
        {"a room cut short", "<AB" + zeros(5000), QUENZ_PDF_E_END_OF_STREAM, "", any},
    });
}

TEST(Parser, NamesTable) {
    // An escape is decoded on reading and made again on writing where the byte needs it: #2f is a
    // slash, so it comes back as #2F and does not start a new name. #00 is refused; names are
    // handed out as C strings, which a zero byte would cut short. A slash with nothing behind it
    // is a valid, empty name.
    run_table({
        {"escape", "/A#20B", 0, "/A#20B", 6},
        {"lower-case escape", "/a#2fb", 0, "/a#2Fb", any},
        {"cut-off escape", "/A#2", QUENZ_PDF_E_END_OF_STREAM, "", any},
        {"bad escape", "/A#G0", QUENZ_PDF_E_BAD_NAME_ESCAPE, "", any},
        {"NUL escape", "/A#00", QUENZ_PDF_E_BAD_NAME_ESCAPE, "", any},
        {"ends at delimiter", "/Type/Page", 0, "/Type", 5},
        {"empty name", "/ ", 0, "/", 1},
        {"high bytes escaped when written", "/\xC3\xA9", 0, "/#C3#A9", any},
    });
    parsed p = parse("/A#20B");
    const char* text = nullptr;
    ASSERT_EQ(QuenzPdfObjectGetName(p.object.get(), &text), 0);
    // Callers get the decoded text without the slash: #20 has become a blank.
    EXPECT_STREQ(text, "A B");
}

TEST(Parser, ContainersTable) {
    // Containers stop right behind their closing bracket. A key must be a name, and a repeated key
    // leaves a single entry with the later value. A comment inside runs to the end of its line, so
    // "two" is skipped and 3 is still read.
    run_table({
        {"array", "[1 2 3]", 0, "[1     2     3]\n", 7},
        {"empty array", "[ ]", 0, "[]\n", 3},
        {"dictionary", "<</Type/Page/Count 3>>", 0, "<<\n\t/Type /Page\n\t/Count 3\n>>\n", any},
        {"empty dictionary", "<<>>", 0, "<<\n>>\n", 4},
        {"number as key", "<< 5 /A >>", QUENZ_PDF_E_KEY_NOT_NAME, "", any},
        {"reference as key", "<< 5 0 R /A >>", QUENZ_PDF_E_KEY_NOT_NAME, "", any},
        {"duplicate key keeps the last", "<</A 1 /A 2>>", 0, "<<\n\t/A 2\n>>\n", any},
        {"unterminated array", "[1 2", QUENZ_PDF_E_END_OF_STREAM, "", any},
        {"unterminated dictionary", "<< /A 1", QUENZ_PDF_E_END_OF_STREAM, "", any},
        {"comment inside", "[1 % two\n 3]", 0, "[1     3]\n", any},
    });
}

TEST(Parser, NestingDeeperThanTheLimitIsRefused) {
    std::string ok = std::string(256, '[') + std::string(256, ']');
    EXPECT_EQ(parse(ok).rc, 0);
    // Nothing closes these brackets, so reading them all would end in END_OF_STREAM, as for any
    // unterminated array. QUENZ_PDF_E_GENERAL shows that the depth stopped the parse first; the
    // dictionaries below check the same for nested values.
    std::string deep(100000, '[');
    EXPECT_EQ(parse(deep).rc, QUENZ_PDF_E_GENERAL);
    std::string deep_dicts;
    for (int i = 0; i < 100000; ++i) deep_dicts += "<</A ";
    EXPECT_EQ(parse(deep_dicts).rc, QUENZ_PDF_E_GENERAL);
}

TEST(Parser, StreamsTable) {
    const std::string head = "<< /Length ";
    // The data is always "hello" and an LF, so the Length alone decides the outcome: 5 leaves the
    // LF before "endstream", 6 takes it into the data and still finds the keyword, and 4 leaves
    // "o" in the way.
    auto stream_text = [&](const std::string& length, const std::string& eol) {
        return head + length + " >>\nstream" + eol + "hello\nendstream\nendobj";
    };
    struct row {
        const char* what;
        std::string input;
        int rc;
        uint64_t raw_length;
        std::string raw;
    } rows[] = {
        {"Length 5 after CR LF", stream_text("5", "\r\n"), 0, 5, "hello"},
        {"Length 5 after LF", stream_text("5", "\n"), 0, 5, "hello"},
        {"CR without LF", stream_text("5", "\rx"), QUENZ_PDF_E_STREAM_SYNTAX, 0, ""},
        {"Length 4 misses endstream", stream_text("4", "\r\n"), QUENZ_PDF_E_STREAM_SYNTAX, 0, ""},
        {"Length 6 takes the LF", stream_text("6", "\r\n"), 0, 6, "hello\n"},
        {"negative Length", stream_text("-1", "\n"), QUENZ_PDF_E_STREAM_SYNTAX, 0, ""},
        {"Length not a number", stream_text("/X", "\n"), QUENZ_PDF_E_STREAM_SYNTAX, 0, ""},
        {"no Length", "<< >>\nstream\nhello\nendstream\n", QUENZ_PDF_E_STREAM_SYNTAX, 0, ""},
        {"unresolvable Length", stream_text("9 0 R", "\n"), QUENZ_PDF_E_STREAM_SYNTAX, 0, ""},
        {"fewer than twelve bytes behind the data", head + "5 >>\nstream\nhello\nendstream",
         QUENZ_PDF_E_END_OF_STREAM, 0, ""},
        {"Length past the end", stream_text("500", "\n"), QUENZ_PDF_E_PAST_END, 0, ""},
        {"empty stream", head + "0 >>\nstream\nendstream\nendobj", 0, 0, ""},
    };
    // The document is empty, so the row whose Length is "9 0 R" finds no object to resolve it
    // with.
    file_ptr file(QuenzPdfNewPdfFile());
    for (const row& r : rows) {
        parsed p = parse(r.input, file.get());
        EXPECT_EQ(p.rc, r.rc) << r.what;
        if (p.rc != 0 || r.rc != 0) continue;
        ASSERT_EQ(kind(p.object.get()), QUENZ_PDF_STREAM) << r.what;
        // No row expects 99, so a length that was never filled in cannot pass for a right one.
        uint64_t length = 99;
        QuenzPdfObjectGetStreamLength(p.object.get(), &length);
        EXPECT_EQ(length, r.raw_length) << r.what;
        uint8_t* data = nullptr;
        uint64_t n = 0;
        // The dictionaries name no filter, so decoding returns the raw bytes.
        ASSERT_EQ(QuenzPdfObjectStreamDecodeAll(file.get(), p.object.get(), &data, &n), 0) << r.what;
        EXPECT_EQ(to_string(data, n), r.raw) << r.what;
        QuenzPdfFreeMemory(data);
        // The parser stops right behind "endstream".
        EXPECT_EQ(r.input.substr(p.position, 7), "\nendobj") << r.what;
    }
    // A dictionary without "stream" behind it stays a dictionary, and the
    // stream is left right behind it.
    parsed d = parse("<< /A 1 >>  streamx");
    // The x makes "streamx" a different word from the keyword. The parser has looked beyond the
    // two blanks to find that out and must return to 10, the length of "<< /A 1 >>".
    EXPECT_EQ(kind(d.object.get()), QUENZ_PDF_DICTIONARY);
    EXPECT_EQ(d.position, 10u);
}

TEST(Parser, StringsTakeTheirOwnerAndThePlainFlag) {
    input_stream_ptr in = memory_stream("[(a) <62>]");
    object_ptr owner(QuenzPdfNewNull());
    QuenzPdfObject_st* o = nullptr;
    // The leading 1 asks for plain strings. The owner passed in becomes the parent of the
    // outermost object only; the strings inside get the array as their owner, as checked below.
    ASSERT_EQ(QuenzPdfReadObject(1, nullptr, in.get(), owner.get(), &o), 0);
    object_ptr array(o);
    EXPECT_EQ(array->array->parent, owner.get());
    QuenzPdfObject_st* a = array->array->items[0];
    QuenzPdfObject_st* b = array->array->items[1];
    EXPECT_EQ(a->string.owner, array.get());
    EXPECT_TRUE(a->string.plain);
    // Set for the string in parentheses, not for the hexadecimal one.
    EXPECT_TRUE(a->string.raw);
    EXPECT_FALSE(a->string.exempt);
    EXPECT_FALSE(b->string.raw);
}

TEST(Parser, LowLevelHelpers) {
    EXPECT_EQ(QuenzPdfIsWhiteSpace(0), 1);
    EXPECT_EQ(QuenzPdfIsWhiteSpace('\f'), 1);
    EXPECT_EQ(QuenzPdfIsWhiteSpace('x'), 0);
    EXPECT_EQ(QuenzPdfIsDelimiter('%'), 1);
    EXPECT_EQ(QuenzPdfIsDelimiter('#'), 0);

    // One call passes blanks, the comment, its LF and the blanks after it: x is at index 8.
    input_stream_ptr s = memory_stream("  % c\n\t x");
    EXPECT_EQ(QuenzPdfSkipWhiteSpace(s.get()), 0);
    uint64_t pos = 0;
    QuenzPdfInputStreamTell(s.get(), &pos);
    EXPECT_EQ(pos, 8u);
    // Blanks up to the end are no error, so 0 does not promise that another byte follows; only a
    // comment cut off by the end answers END_OF_STREAM.
    input_stream_ptr end = memory_stream("   ");
    EXPECT_EQ(QuenzPdfSkipWhiteSpace(end.get()), 0);
    input_stream_ptr comment = memory_stream("  % runs to the end");
    EXPECT_EQ(QuenzPdfSkipWhiteSpace(comment.get()), QUENZ_PDF_E_END_OF_STREAM);

    // The value alone loses leading zeros, so the digit count comes with it: 50 with 4 digits
    // means .0050. The x is left unread.
    input_stream_ptr f = memory_stream("0050x");
    uint32_t fraction = 0, digits = 0;
    ASSERT_EQ(QuenzPdfReadFractionalPart(f.get(), &fraction, &digits), 0);
    EXPECT_EQ(fraction, 50u);
    EXPECT_EQ(digits, 4u);
    QuenzPdfInputStreamTell(f.get(), &pos);
    EXPECT_EQ(pos, 4u);
    // 1234567890 would fit in 32 bits; ten digits are refused all the same.
    input_stream_ptr long_fraction = memory_stream("1234567890");
    EXPECT_EQ(QuenzPdfReadFractionalPart(long_fraction.get(), &fraction, &digits), QUENZ_PDF_E_GENERAL);
}

// The stream is left behind what the parse read, whether it failed or
// not; a stream that cannot be brought there answers its own code and the
// object read is dropped; one that cannot tell where it is is not read.
TEST(Parser, TheStreamIsLeftBehindWhatWasRead) {
    // "nul x" is refused after four bytes, since the byte behind "nul" had to be read. If the
    // stream cannot be brought back, it stays at the end of the text, 6 or 5. A parse error then
    // outranks the seek's code, which is answered only when the parse itself succeeded.
    struct row {
        const char* what;
        std::string text;
        int tell_code, seek_back_code;
        int rc;
        uint64_t position;
    } rows[] = {
        {"an object", "true 1", 0, 0, 0, 4},
        {"a refused word", "nul x", 0, 0, QUENZ_PDF_E_BAD_NULL, 4},
        {"an object, the stream not brought back", "true 1", 0, -7001, -7001, 6},
        {"a refused word, the stream not brought back", "nul x", 0, -7001, QUENZ_PDF_E_BAD_NULL, 5},
        {"a stream that cannot tell", "true 1", -7002, 0, -7002, 0},
    };
    for (const row& r : rows) {
        // The parser's window reads ahead, so bringing the stream back to
        // the parse's end is a seek away from where it is.
        failing_stream s;
        s.text = r.text;
        s.tell_code = r.tell_code;
        s.seek_away_code = r.seek_back_code;
        input_stream_ptr in = s.open();
        QuenzPdfObject_st* o = nullptr;
        EXPECT_EQ(QuenzPdfReadObject(0, nullptr, in.get(), nullptr, &o), r.rc) << r.what;
        object_ptr held(o);
        // On failure the output pointer must still be null, also where an object had been read
        // before the seek failed.
        EXPECT_EQ(o != nullptr, r.rc == 0) << r.what;
        EXPECT_EQ(s.position, r.position) << r.what;
    }
}

TEST(Parser, ReadsConsecutiveObjectsFromAFile) {
    std::string path = ::testing::TempDir() + "quenzpdf_objects";
    std::string text;
    for (int i = 1; i <= 2000; ++i)
        text += std::to_string(i) + " 0 obj << /N " + std::to_string(i) + " >> endobj\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    input_stream_ptr in(QuenzPdfNewFileInputStream(path.c_str()));
    for (int i = 1; i <= 2000; ++i) {
        QuenzPdfObject_st* o = nullptr;
        // Each read starts where the last one left the file. A stream left at the end of the
        // window instead of behind "endobj" would skip objects, and the number check below would
        // catch it.
        ASSERT_EQ(QuenzPdfReadObject(0, nullptr, in.get(), nullptr, &o), 0) << i;
        object_ptr held(o);
        uint64_t number;
        uint32_t generation;
        ASSERT_EQ(QuenzPdfGetObjectNumber(o, &number, &generation), 0);
        EXPECT_EQ(number, static_cast<uint64_t>(i));
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quenz::pdf::test
