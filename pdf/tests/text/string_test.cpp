// String objects: caller text to PDF text strings, the written forms, and
// reading values and texts back.
#include "object/object.h"
#include "test_support.h"

namespace quenz::pdf::test {
namespace {

using namespace std::string_literals;

// Gives the raw bytes of a string, before any decoding to text, or the error code as text. The
// length leaves out the closing NUL, so values with zero bytes inside survive.
std::string value_of(QuenzPdfObject_st* s, QuenzPdfFile_st* file = nullptr) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    int rc = QuenzPdfObjectGetStringValue(file, s, &bytes, &length);
    if (rc < 0) return "<error " + std::to_string(rc) + ">";
    EXPECT_EQ(bytes[length], 0);  // a NUL behind the bytes
    std::string v = to_string(bytes, length);
    QuenzPdfFreeMemory(bytes);
    return v;
}

// Gives the string decoded to UTF-8, where value_of gives its stored bytes; taken frees the
// buffer.
std::string text_of(QuenzPdfObject_st* s, QuenzPdfFile_st* file = nullptr) {
    char* text = nullptr;
    uint32_t length = 0;
    int rc = QuenzPdfObjectGetStringText(file, s, &text, &length);
    return taken(rc, text, length);
}

// ASCII text is stored as it is; the other rows become UTF-16BE behind the mark FE FF. U+1F600
// needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits give D83D and lower ten
// DE00. Escaping then works on single bytes, so half of a character can need it, such as the 5C in
// U+5C0F. Values with zero bytes carry an explicit length or the s suffix, as a plain literal
// would end at the first zero.
TEST(CallerText, ValuesAndWrittenForms) {
    struct row {
        const char* what;
        std::string utf8;
        std::string value;
        std::string written;
    } rows[] = {
        {"plain ASCII with escapes", "A(b)\\", "A(b)\\", "(A\\(b\\)\\\\)"},
        {"tab, LF, CR", "a\tb\nc\rd", "a\tb\nc\rd", "(a\\tb\\nc\\rd)"},
        {"empty", "", "", "()"},
        {"e acute", "\xC3\xA9", std::string("\xFE\xFF\x00\xE9", 4), std::string("(\xFE\xFF\x00\xE9)", 6)},
        {"U+1F600", "\xF0\x9F\x98\x80", "\xFE\xFF\xD8\x3D\xDE\x00"s, "(\xFE\xFF\xD8=\xDE\x00)"s},
        {"U+5C0F has a backslash byte", "\xE5\xB0\x8F", "\xFE\xFF\x5C\x0F", "(\xFE\xFF\\\\\x0F)"},
        {"U+4E0D has a CR byte", "\xE4\xB8\x8D", "\xFE\xFF\x4E\x0D", "(\xFE\xFFN\\r)"},
        {"U+0A28 keeps its LF byte", "\xE0\xA8\xA8", "\xFE\xFF\x0A\x28", "(\xFE\xFF\n\\()"},
    };
    for (const row& r : rows) {
        object_ptr s(QuenzPdfNewUTF8LiteralString(nullptr, nullptr, r.utf8.c_str()));
        ASSERT_TRUE(s) << r.what;
        EXPECT_EQ(value_of(s.get()), r.value) << r.what;
        EXPECT_EQ(written(s.get()), r.written) << r.what;
        // Decoding must lead back to the caller's text, whichever of the two encodings was chosen.
        EXPECT_EQ(text_of(s.get()), r.utf8) << r.what;
        uint32_t form = 0;
        EXPECT_EQ(QuenzPdfObjectGetStringType(s.get(), &form), 0);
        EXPECT_EQ(form, QUENZ_PDF_STRING_LITERAL);
    }
}

// Creating the string succeeds even so; the error appears only when the value is asked for or
// written. The inputs are a lone continuation byte, an overlong form of NUL, a character cut short
// and an encoded surrogate.
TEST(CallerText, InvalidUtf8IsRefused) {
    for (const char* bad : {"\x80", "\xC0\x80", "\xE4\xB8", "\xED\xA0\x80" /* a surrogate */}) {
        object_ptr s(QuenzPdfNewUTF8LiteralString(nullptr, nullptr, bad));
        ASSERT_TRUE(s);
        EXPECT_EQ(value_of(s.get()), "<error -76>");
        EXPECT_EQ(written(s.get()), "<error -76>");
    }
}

TEST(ByteStrings, AreWrittenInUpperCaseHex) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0x41};
    object_ptr s(QuenzPdfNewHexadecimalString(nullptr, nullptr, bytes, 4));
    EXPECT_EQ(written(s.get()), "<00AB7F41>");
    EXPECT_EQ(value_of(s.get()), std::string("\x00\xAB\x7F\x41", 4));
    // A null pointer is accepted when the length is 0.
    object_ptr empty(QuenzPdfNewHexadecimalString(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(written(empty.get()), "<>");
}

// The written form may differ from the source: the escaped line feed is read as a byte and comes
// back as a raw line feed. The carriage return stays escaped, because a PDF reader takes a raw one
// in a literal string for a line feed.
TEST(FileStrings, LiteralBytesAreWrittenBackEscaped) {
    parsed p = parse("(a\\(b\\)c\\\\\\r\\n)");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(value_of(p.object.get()), "a(b)c\\\r\n");
    EXPECT_EQ(written(p.object.get()), "(a\\(b\\)c\\\\\\r\n)");
}

// A leading FE FF selects UTF-16BE; without it each byte is looked up in PDFDocEncoding. Broken
// UTF-16 answers -49 and a byte without a character -50. Language codes between two 001B units are
// dropped from the text, and a single FE is no mark, so it decodes as an ordinary character.
TEST(TextDecoding, Table) {
    struct row {
        const char* what;
        std::string hex_bytes;  // the string's value
        std::string text;       // UTF-8, or "<error N>"
    } rows[] = {
        {"UTF-16BE A", "FEFF0041", "A"},
        {"one byte after the mark", "FEFF00", "<error -49>"},
        {"high surrogate cut off", "FEFFD83D", "<error -49>"},
        {"lone low surrogate", "FEFFDC000041", "<error -49>"},
        {"surrogate pair", "FEFFD83DDE00", "\xF0\x9F\x98\x80"},
        {"language escape", "FEFF001B7A68001B0041", "A"},
        {"language escape with country", "FEFF001B7A68434E001B0041", "A"},
        {"language escape cut off", "FEFF001B7A", "<error -49>"},
        {"empty", "", ""},
        {"only the mark", "FEFF", ""},
        {"PDFDoc bullet", "80", "\xE2\x80\xA2"},
        {"PDFDoc Euro", "A0", "\xE2\x82\xAC"},
        {"PDFDoc e acute", "E9", "\xC3\xA9"},
        {"PDFDoc breve", "18", "\xCB\x98"},
        {"undefined 00", "00", "<error -50>"},
        {"undefined 7F", "7F", "<error -50>"},
        {"undefined AD", "AD", "<error -50>"},
        {"a single FE", "FE", "\xC3\xBE"},
    };
    for (const row& r : rows) {
        // Hexadecimal form lets the table hold any byte, zero included, without escapes.
        std::string text = "<" + r.hex_bytes + ">";
        parsed p = parse(text);
        ASSERT_EQ(p.rc, 0) << r.what;
        EXPECT_EQ(text_of(p.object.get()), r.text) << r.what;
    }
}

// Each cause has its own code: a wrong type, a null object, and a reference that cannot be
// followed because no file is given.
TEST(Strings, KindAndArgumentErrors) {
    object_ptr n(QuenzPdfNewInteger(3));
    uint8_t* bytes;
    uint32_t length;
    EXPECT_EQ(QuenzPdfObjectGetStringValue(nullptr, n.get(), &bytes, &length), QUENZ_PDF_E_NOT_STRING);
    EXPECT_EQ(QuenzPdfObjectGetStringValue(nullptr, nullptr, &bytes, &length), QUENZ_PDF_E_ARGUMENT);
    parsed r = parse("5 0 R");
    EXPECT_EQ(QuenzPdfObjectGetStringValue(nullptr, r.object.get(), &bytes, &length), QUENZ_PDF_E_UNRESOLVED);
    object_ptr s(QuenzPdfNewUTF8LiteralString(nullptr, nullptr, "x"));
    EXPECT_EQ(QuenzPdfStringEncrypt(nullptr, nullptr, s.get()), QUENZ_PDF_E_ARGUMENT);
}

TEST(Strings, EncryptingInAnUnencryptedDocumentOnlySetsTheOwner) {
    // Declared first and so destroyed last, after the string and its holder.
    file_ptr file(QuenzPdfNewPdfFile());
    parsed holder = parse("4 0 obj null endobj ");
    object_ptr s(QuenzPdfNewUTF8LiteralString(file.get(), nullptr, "Seal (test) \xC3\xA9"));
    ASSERT_EQ(QuenzPdfStringEncrypt(file.get(), holder.object.get(), s.get()), 0);
    // Compares addresses: the string refers to the very object passed in, not to a copy.
    EXPECT_EQ(s->string.owner, holder.object.get());
    uint32_t form = 0;
    QuenzPdfObjectGetStringType(s.get(), &form);
    EXPECT_EQ(form, QUENZ_PDF_STRING_LITERAL);
    EXPECT_EQ(text_of(s.get(), file.get()), "Seal (test) \xC3\xA9");
}

// A length of -1 copies up to the NUL; a length of 2 copies two characters and still ends them
// with a NUL. The caller frees both copies through the library.
TEST(DupString, CopiesTextOrBytes) {
    char* a = QuenzPdfDupString("hello", -1);
    char* b = QuenzPdfDupString("hello", 2);
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "he");
    QuenzPdfFreeMemory(a);
    QuenzPdfFreeMemory(b);
}

}  // namespace
}  // namespace quenz::pdf::test
