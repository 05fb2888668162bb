// Real numbers: exact decimals, their text, arithmetic, and numbers that
// keep the text they were read with.
#include <clocale>

#include "object/object.h"
#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// Returns the number's text, or the error code as text, so that a failed comparison shows which
// error came back. The library's buffer is copied before it is freed.
std::string text_of(QuenzPdfObject_st* o) {
    char* text = nullptr;
    int rc = QuenzPdfObjectGetRealString(o, &text);
    if (rc < 0) return "<error " + std::to_string(rc) + ">";
    std::string s = text;
    QuenzPdfFreeMemory(text);
    return s;
}

// The kind follows the value and not the spelling: "5." has a point but no fraction digits, so it
// becomes an integer. A leading plus sign goes and a missing leading zero is added, while signs or
// points without digits, exponents, spaces and commas are refused.
TEST(RealText, ParsingTable) {
    struct row {
        const char* text;
        const char* value;  // nullptr: refused
        uint32_t kind;
    } rows[] = {
        {"0.05", "0.05", QUENZ_PDF_REAL},
        {"-0.005", "-0.005", QUENZ_PDF_REAL},
        {"5.", "5", QUENZ_PDF_INTEGER},
        {".5", "0.5", QUENZ_PDF_REAL},
        {"1.50", "1.50", QUENZ_PDF_REAL},  // trailing zeros stay as written
        {"-12", "-12", QUENZ_PDF_INTEGER},
        {"+7", "7", QUENZ_PDF_INTEGER},
        {".", nullptr, 0},
        {"-", nullptr, 0},
        {"-.", nullptr, 0},
        {"", nullptr, 0},
        {"1e3", nullptr, 0},
        {" 1", nullptr, 0},
        {"1.2.3", nullptr, 0},
        {"1,5", nullptr, 0},
    };
    for (const row& r : rows) {
        object_ptr o(QuenzPdfNewRealString(r.text));
        // A refused text gives no object at all, so there is no kind or text left to check.
        if (!r.value) {
            EXPECT_FALSE(o) << r.text;
            continue;
        }
        ASSERT_TRUE(o) << r.text;
        EXPECT_EQ(kind(o.get()), r.kind) << r.text;
        EXPECT_EQ(text_of(o.get()), r.value) << r.text;
    }
    EXPECT_EQ(QuenzPdfNewRealString(nullptr), nullptr);
    // The fraction is held as a whole number with its digit count: 0.05 is 5 over 10 to the power
    // 2. Without the count it would look the same as 0.5, which is 5 with one digit.
    object_ptr five_hundredths(QuenzPdfNewRealString("0.05"));
    EXPECT_EQ(five_hundredths->real.fraction, 5u);
    EXPECT_EQ(five_hundredths->real.digits, 2u);
}

// The rows cover carries and borrows between fraction and whole part, operands with different
// digit counts, and results that change sign. In 0.5 - 0.75 the result is -0.25, whose whole part
// is zero, so the sign cannot come from the whole part. A result without a fraction must turn back
// into an integer, as 0.1 + 0.9 does.
TEST(RealArithmetic, ExactSumsAndDifferences) {
    struct row {
        const char *a, *b;
        bool subtract;
        const char* result;
        uint32_t kind;
    } rows[] = {
        {"0.1", "0.9", false, "1", QUENZ_PDF_INTEGER},
        {"1.25", "0.25", true, "1", QUENZ_PDF_INTEGER},
        {"0.5", "0.75", true, "-0.25", QUENZ_PDF_REAL},
        {"1.50", "0", false, "1.5", QUENZ_PDF_REAL},  // arithmetic strips trailing zeros
        {"-1.5", "2.25", false, "0.75", QUENZ_PDF_REAL},
        {"1.5", "-2.25", false, "-0.75", QUENZ_PDF_REAL},
        {"-1.5", "-2.25", false, "-3.75", QUENZ_PDF_REAL},
        {"-1.5", "2.25", true, "-3.75", QUENZ_PDF_REAL},
        {"3", "0.001", true, "2.999", QUENZ_PDF_REAL},
        {"595.2755905512", "10.0000000001", true, "585.2755905511", QUENZ_PDF_REAL},
        {"0.9999999999999999999", "0.0000000000000000001", false, "1", QUENZ_PDF_INTEGER},
        {"2", "5", true, "-3", QUENZ_PDF_INTEGER},
        {"-0.5", "0.5", false, "0", QUENZ_PDF_INTEGER},
    };
    for (const row& r : rows) {
        object_ptr a(QuenzPdfNewRealString(r.a)), b(QuenzPdfNewRealString(r.b));
        ASSERT_TRUE(a && b) << r.a << " " << r.b;
        // Subtraction has its own entry point, so the table exercises both functions with operands
        // of either sign.
        object_ptr sum(r.subtract ? QuenzPdfRealSub(a.get(), b.get()) : QuenzPdfRealAdd(a.get(), b.get()));
        ASSERT_TRUE(sum) << r.a << (r.subtract ? " - " : " + ") << r.b;
        EXPECT_EQ(text_of(sum.get()), r.result) << r.a << (r.subtract ? " - " : " + ") << r.b;
        EXPECT_EQ(kind(sum.get()), r.kind) << r.a << (r.subtract ? " - " : " + ") << r.b;
    }
}

// Arithmetic answers null instead of a rounded or wrapped result. INT64_MAX + 1 is the plainest
// case.
TEST(RealArithmetic, RefusesWhatItCannotHoldExactly) {
    object_ptr max(QuenzPdfNewInteger(INT64_MAX)), one(QuenzPdfNewInteger(1));
    EXPECT_EQ(QuenzPdfRealAdd(max.get(), one.get()), nullptr);
    // The whole part is 2^64 - 1, so adding 0.5 carries it to 2^64, one more than 64 bits can
    // hold.
    object_ptr huge(QuenzPdfNewRealString("18446744073709551615.5"));
    ASSERT_TRUE(huge);
    object_ptr half(QuenzPdfNewRealString("0.5"));
    EXPECT_EQ(QuenzPdfRealAdd(huge.get(), half.get()), nullptr);
    // Twenty significant fraction digits cannot be held exactly.
    object_ptr long_fraction(QuenzPdfNewRealString("0.12345678901234567891"));
    ASSERT_TRUE(long_fraction);
    // Reading keeps the full text even where arithmetic has to refuse the number.
    EXPECT_EQ(text_of(long_fraction.get()), "0.12345678901234567891");
    EXPECT_EQ(QuenzPdfRealAdd(long_fraction.get(), half.get()), nullptr);
    // An operand that is no number, or is null, is refused in the same way as an overflow.
    object_ptr name(QuenzPdfNewName(nullptr, "x"));
    EXPECT_EQ(QuenzPdfRealAdd(name.get(), half.get()), nullptr);
    EXPECT_EQ(QuenzPdfRealAdd(nullptr, half.get()), nullptr);
}

TEST(RealFromDouble, DecimalsAndLocale) {
    // The first argument is the number of decimals, and zeros fill up to it.
    object_ptr a(QuenzPdfNewRealFromDouble(2, 1.5));
    EXPECT_EQ(text_of(a.get()), "1.50");
    // Rounded to no decimals, -0.4 becomes 0: an integer, and without a minus sign.
    object_ptr b(QuenzPdfNewRealFromDouble(0, -0.4));
    EXPECT_EQ(kind(b.get()), QUENZ_PDF_INTEGER);
    EXPECT_EQ(text_of(b.get()), "0");
    object_ptr c(QuenzPdfNewRealFromDouble(100, 0.25));  // treated as 64 decimals
    ASSERT_TRUE(c);
    EXPECT_EQ(written(c.get()), "0.2500000000000000000000000000000000000000000000000000000000000000");
    // This holds 0.5, so the sum below is 0.25 + 0.5. The 64 decimals of the other operand are no
    // obstacle, since all after the second are zeros.
    object_ptr three_quarters(QuenzPdfNewRealString("0.5"));
    object_ptr sum(QuenzPdfRealAdd(c.get(), three_quarters.get()));  // exact: the dropped digits are zeros
    EXPECT_EQ(text_of(sum.get()), "0.75");
    // The division gives infinity, which has no decimal form.
    EXPECT_EQ(QuenzPdfNewRealFromDouble(2, 1.0 / 0.0), nullptr);
    // A desktop locale with a decimal comma must not change the text.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        // 2.125 is exact in binary, so three decimals need no rounding and a difference can only
        // come from the locale. Where neither locale is installed this part does not run.
        object_ptr d(QuenzPdfNewRealFromDouble(3, 2.125));
        EXPECT_EQ(text_of(d.get()), "2.125");
        // The locale belongs to the whole process, so it is set back for the tests that follow.
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(RealValue, AsDoubleThroughIndirection) {
    double v = 0;
    object_ptr r(QuenzPdfNewRealString("-0.005"));
    ASSERT_EQ(QuenzPdfObjectGetReal(r.get(), &v), 0);
    EXPECT_DOUBLE_EQ(v, -0.005);
    // The number sits inside an indirect object, and the getter must look through that to its
    // value.
    parsed p = parse("4 0 obj 12.5 endobj ");
    ASSERT_EQ(QuenzPdfObjectGetReal(p.object.get(), &v), 0);
    EXPECT_DOUBLE_EQ(v, 12.5);
    // This is above INT64_MAX, about 9.22e18, so it can be read as a double, while asking for an
    // integer must fail rather than cut it down.
    parsed big = parse("123456789012345678901");
    ASSERT_EQ(QuenzPdfObjectGetReal(big.object.get(), &v), 0);
    EXPECT_DOUBLE_EQ(v, 123456789012345678901.0);
    int64_t i;
    EXPECT_EQ(QuenzPdfObjectGetInteger(big.object.get(), &i), QUENZ_PDF_E_NOT_INTEGER);
    object_ptr name(QuenzPdfNewName(nullptr, "x"));
    EXPECT_EQ(QuenzPdfObjectGetReal(name.get(), &v), QUENZ_PDF_E_NOT_NUMBER);
    char* text;
    EXPECT_EQ(QuenzPdfObjectGetRealString(name.get(), &text), QUENZ_PDF_E_NOT_NUMBER);
    // Parsed without a file, the reference has nothing to be looked up in. That must be told apart
    // from an object of the wrong type.
    parsed unresolved = parse("9 0 R");
    EXPECT_EQ(QuenzPdfObjectGetReal(unresolved.object.get(), &v), QUENZ_PDF_E_UNRESOLVED);
}

// Numbers read from a file keep their text: written back byte for byte.
TEST(RealText, NumbersFromAFileAreWrittenBackVerbatim) {
    // Several of these would change in canonical form, such as "-.5", "+5" and "007". Others lie
    // beyond 64-bit integers: 9223372036854775808 is INT64_MAX + 1, while the negative number
    // before it is just INT64_MIN.
    const char* numbers[] = {"595.2755905512",
                             "841.8897637795",
                             "123456789012345678901",
                             "0.000000000000000000001",
                             "-.5",
                             "+5",
                             "007",
                             "5.",
                             "1.50",
                             "-9223372036854775808",
                             "9223372036854775808",
                             "0.1234567890123456789012345"};
    for (const char* n : numbers) {
        parsed p = parse(n);
        ASSERT_EQ(p.rc, 0) << n;
        EXPECT_EQ(written(p.object.get()), n) << n;
    }
    // Numbers inside an array in a dictionary keep their text as well. The comparison also pins
    // the writer's spacing, tabs and line ends, so a change of layout fails here.
    parsed box = parse("<< /MediaBox [0 0 595.2755905512 841.8897637795] >>");
    EXPECT_EQ(written(box.object.get()),
              "<<\n\t/MediaBox [0     0     595.2755905512     841.8897637795]\n\n>>\n");
    // A value made by a caller is written in its canonical form.
    object_ptr made(QuenzPdfNewReal(-1, 0, 5, 1));
    // The arguments are sign, whole part, fraction and digit count: -1, 0, 5 and 1 make -0.5.
    EXPECT_EQ(written(made.get()), "-0.5");
    // A parsed number has two texts: writing it gives back "-.5" as read, while asking for its
    // real string gives the canonical "-0.5".
    parsed minus_half = parse("-.5");
    EXPECT_EQ(text_of(minus_half.object.get()), "-0.5");
}

}  // namespace
}  // namespace quenz::pdf::test
