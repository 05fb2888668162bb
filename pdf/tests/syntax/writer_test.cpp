// The writer's exact text: golden bytes for every kind.
#include "syntax/writer.h"

#include "document/document.h"
#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// Compares the writer's output byte for byte with expected text, for objects that are parsed and
// for objects built by the constructors. Writing goes through the `written` helpers or straight
// into a buffer, and the two must agree. The document passed along matters: indirect forms and
// fixed texts are looked up in it, so some tests write an object both with and without one. The
// last two tests cover text put in an array's place and the offsets reported to an observer during
// writing.
TEST(Writer, GoldenForms) {
    file_ptr file(QuenzPdfNewPdfFile());
    // Five blanks separate array elements, and an array ends with an LF even inside another, hence
    // "[[1]", LF, five blanks and "2]". An LF always stands between a stream's data and
    // "endstream", so empty data leaves an empty line.
    struct row {
        const char* what;
        std::string input;
        std::string written;
    } rows[] = {
        {"array", "[1 2 3]", "[1     2     3]\n"},
        {"empty array", "[]", "[]\n"},
        {"nested arrays end each with LF", "[[1] 2]", "[[1]\n     2]\n"},
        {"dictionary", "<< /Root 1 0 R /Size 8 >>", "<<\n\t/Root 1 0 R\n\t/Size 8\n>>\n"},
        {"empty dictionary", "<< >>", "<<\n>>\n"},
        {"name escapes", "/A#20B", "/A#20B"},
        {"name with delimiters and hash", "/a#28#23#7F", "/a#28#23#7F"},
        {"null and booleans", "[null true false]", "[null     true     false]\n"},
        {"indirect object", "5 0 obj << /Root 1 0 R /Size 8 >> endobj ",
         "5 0 obj\n<<\n\t/Root 1 0 R\n\t/Size 8\n>>\nendobj\n"},
        {"indirect integer", "7 0 obj 42 endobj ", "7 0 obj\n42\nendobj\n"},
        {"stream without data", "<< /Length 0 >>\nstream\nendstream\nendobj",
         "<<\n\t/Length 0\n>>\nstream\n\nendstream\n"},
        {"stream with data", "<< /Length 3 >>\nstream\nabc\nendstream\nendobj",
         "<<\n\t/Length 3\n>>\nstream\nabc\nendstream\n"},
    };
    for (const row& r : rows) {
        parsed p = parse(r.input, file.get());
        ASSERT_EQ(p.rc, 0) << r.what;
        EXPECT_EQ(written(p.object.get(), file.get()), r.written) << r.what;
    }
}

TEST(Writer, RealsFromCallers) {
    // The fraction is padded with zeros on the left to the digit count: 5 with 3 digits is .005,
    // and 50 with 2 keeps its last zero. No digits means no point. The sign is separate because an
    // integer part of 0 could not carry it, as in -0.5.
    struct row {
        int sign;
        uint64_t integer;
        uint32_t fraction, digits;
        const char* written;
    } rows[] = {
        {-1, 2, 5, 3, "-2.005"},
        {-1, 0, 5, 1, "-0.5"},
        {1, 12, 50, 2, "12.50"},
        {1, 7, 0, 0, "7"},
    };
    for (const row& r : rows) {
        object_ptr o(QuenzPdfNewReal(r.sign, r.integer, r.fraction, r.digits));
        EXPECT_EQ(written(o.get()), r.written);
        QuenzPdfBuffer b;
        QuenzPdfInitBuffer(&b);
        // The writer for reals alone must give the same text as the general one.
        EXPECT_EQ(QuenzPdfWriteRealInBuffer(&b, nullptr, o.get()), 0);
        EXPECT_EQ(to_string(b.data, b.length), r.written);
        QuenzPdfClearBuffer(&b);
    }
}

TEST(Writer, TopLevelReferencesAndOtherKinds) {
    file_ptr file(QuenzPdfNewPdfFile());
    parsed unresolved = parse("9 0 R");
    EXPECT_EQ(written(unresolved.object.get()), "9 0 R");
    // A reference can be written without its target, but the indirect form needs the object
    // itself, and the empty document has no object 9.
    EXPECT_EQ(indirect_written(unresolved.object.get(), file.get()), "<error -24>");
    object_ptr integer(QuenzPdfNewInteger(3));
    // A direct integer has no object number, so there is no indirect form to write.
    EXPECT_EQ(indirect_written(integer.get(), file.get()), "<error -1>");
    object_ptr value(QuenzPdfNewInteger(42));
    object_ptr ref(document_new_indirect_reference(file.get(), value.get()));
    // The first object added to an empty document gets number 1. The indirect form writes the
    // target in full, while the reference itself stays "1 0 R".
    EXPECT_EQ(indirect_written(ref.get(), file.get()), "1 0 obj\n42\nendobj\n");
    EXPECT_EQ(written(ref.get(), file.get()), "1 0 R");
}

TEST(Writer, SingleKindWritersRefuseOtherKinds) {
    object_ptr name(QuenzPdfNewName(nullptr, "N"));
    QuenzPdfBuffer b;
    QuenzPdfInitBuffer(&b);
    // The refused call must leave the buffer untouched; the combined text checked below would show
    // anything it had added.
    EXPECT_EQ(QuenzPdfWriteIntegerInBuffer(&b, nullptr, name.get()), QUENZ_PDF_E_GENERAL);
    EXPECT_EQ(QuenzPdfWriteNameInBuffer(&b, nullptr, name.get()), 0);
    // Any nonzero value counts as true; 5 is written as "true".
    object_ptr t(QuenzPdfNewBoolean(5));
    EXPECT_EQ(QuenzPdfWriteBooleanInBuffer(&b, nullptr, t.get()), 0);
    object_ptr n(QuenzPdfNewNull());
    EXPECT_EQ(QuenzPdfWriteNullInBuffer(&b, nullptr, n.get()), 0);
    // The writers append with no separator, so keeping tokens apart is up to the caller.
    EXPECT_EQ(to_string(b.data, b.length), "/Ntruenull");
    EXPECT_EQ(QuenzPdfWriteObjectInBuffer(nullptr, nullptr, n.get()), QUENZ_PDF_E_ARGUMENT);
    QuenzPdfClearBuffer(&b);
    uint8_t* data;
    uint64_t length;
    EXPECT_EQ(QuenzPdfObjectEncode(nullptr, nullptr, &data, &length), QUENZ_PDF_E_ARGUMENT);
}

TEST(Writer, FixedTextReplacesThatArray) {
    file_ptr file(QuenzPdfNewPdfFile());
    parsed p = parse("<< /ByteRange [0 0 0 0] /Other [1] >>");
    QuenzPdfObject_st* range = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(file.get(), p.object.get(), "ByteRange", &range), 0);
    const char text[] = "[0 1234567890 1234567890 1234567890]";
    object_ptr range_held(range);
    // The text is tied to this very array object, not to the key. Its length leaves out the
    // closing NUL, and the copy is handed over, not freed here.
    file->update.add_fixed_text(range, QuenzPdfDupString(text, -1), sizeof text - 1);
    // ByteRange comes after Other although it was read first. The fixed text replaces the array
    // together with its closing LF, so only the entry's own LF precedes ">>"; the ordinary array
    // below has both.
    EXPECT_EQ(written(p.object.get(), file.get()),
              "<<\n\t/Other [1]\n\n\t/ByteRange [0 1234567890 1234567890 1234567890]\n>>\n");
    // Without the document the fixed text is not found, and the array's own values are written.
    EXPECT_EQ(written(p.object.get()), "<<\n\t/Other [1]\n\n\t/ByteRange [0     0     0     0]\n\n>>\n");
}

// The writer tells where each object's text lies, so a caller can patch
// exactly what it wrote.
TEST(Writer, ObserverGetsTheOffsetsOfWhatWasWritten) {
    struct recorder : write_observer {
        QuenzPdfObject_st* watched = nullptr;
        uint64_t begin = 0, end = 0;
        void on_written(const QuenzPdfObject_st* o, uint64_t b, uint64_t e) override {
            // The writer reports other objects too, so only the watched one, known by its address,
            // may set the offsets.
            if (o == watched) begin = b, end = e;
        }
    } rec;
    file_ptr file(QuenzPdfNewPdfFile());
    parsed p = parse("3 0 obj << /Reason (see /Contents <1>) /Contents <00000000> >> endobj ");
    QuenzPdfObject_st* contents = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(file.get(), p.object.get(), "Contents", &contents), 0);
    // Must be set before writing, since offsets are reported only while write_object runs.
    rec.watched = contents;
    QuenzPdfBuffer b;
    QuenzPdfInitBuffer(&b);
    ASSERT_EQ(write_object(&b, file.get(), p.object.get(), write_as::top_level, &rec), 0);
    std::string out = to_string(b.data, b.length);
    // The end lies one past the last byte, so end - begin is the length, here 10. The buffer
    // started empty, so the offsets index the text directly.
    EXPECT_EQ(out.substr(rec.begin, rec.end - rec.begin), "<00000000>");
    EXPECT_LT(out.find("/Contents <1>"), rec.begin);  // a text search would have found the Reason first
    QuenzPdfClearBuffer(&b);
    // The looked-up value is the caller's to release, apart from the parsed object that contains
    // it.
    QuenzPdfFreeObject(contents);
}

}  // namespace
}  // namespace quenz::pdf::test
