// Every content stream of documents made at test time (our own writer,
// mutool create, and qpdf's compressed and encrypted copies) tokenizes into
// the same operators, each with the same number of operands, as a tiny
// reference lexer gives over qpdf's decoded stream data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/edge.h"
#include "pdf_writer.h"
#include "search/content_tokenizer.h"
#include "temp_dir.h"
#include "test_support.h"

namespace quenz::pdf {
namespace {

// ---- The reference lexer --------------------------------------------------
// A flat scan: brackets and dictionary marks only move a depth counter, and
// every complete operand at depth 0 counts once. Its output is one line
// per operator, "name/operands".

bool white(char c) {
    // NUL counts as white space here, so a zero byte between two words separates them just as a
    // blank does.
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool delimiter(char c) {
    // The search string holds no NUL, so a zero byte is no delimiter; white() catches it instead.
    return std::string("()<>[]{}/%").find(c) != std::string::npos;
}

// Operands are counted until an operator comes, which writes its line and starts the count again:
// "1 0 0 rg" gives "rg/3". Operands behind the last operator leave no trace, as in
// tokenizer_operators.
std::string reference_operators(const std::string& s) {
    std::string out;
    size_t i = 0, operands = 0;
    int depth = 0;
    // Closing marks lower the depth before they call this, so an outermost array or dictionary
    // counts once and its contents not at all. In "[(A) -120] TJ" the string and the number end at
    // depth 1, the bracket ends at depth 0, and the result is "TJ/1".
    auto operand_done = [&] {
        if (depth == 0) ++operands;
    };
    while (i < s.size()) {
        char c = s[i];
        if (white(c)) {
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '(') {
            // The loop starts on the opening parenthesis itself, which raises nest to 1. For
            // "(a(b)c)" nest runs 1, 2, 1, 0, and only the last parenthesis breaks the loop.
            int nest = 0;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\') {
                    // Together with the loop's own step this passes the backslash and the byte
                    // behind it, so "\)" does not close the string.
                    ++i;
                } else if (s[i] == '(') {
                    ++nest;
                } else if (s[i] == ')' && --nest == 0) {
                    break;
                }
            }
            // Steps past the closing parenthesis. After a string without one, i is already at or
            // beyond the size, and the outer loop simply ends.
            ++i;
            operand_done();
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
            // The double mark is tested before the single one; otherwise a dictionary would be
            // taken for a hexadecimal string and skipped to the next ">".
            i += 2;
            ++depth;
        } else if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
            i += 2;
            --depth;
            operand_done();
        } else if (c == '<') {
            // A hexadecimal string without its ">" takes the rest of the data and still counts as
            // an operand.
            i = s.find('>', i);
            i = i == std::string::npos ? s.size() : i + 1;
            operand_done();
        } else if (c == '[') {
            ++i;
            ++depth;
        } else if (c == ']') {
            ++i;
            --depth;
            operand_done();
        } else {
            // The first byte is taken without a test. A name starts with "/", itself a delimiter,
            // so the scan below would stop at once and the outer loop would never move on.
            size_t start = i++;
            while (i < s.size() && !white(s[i]) && !delimiter(s[i])) ++i;
            std::string word = s.substr(start, i - start);
            // The first byte decides: names, signs, points and digits open operands, and three
            // keywords are added by spelling. What is left is an operator, the quote operators '
            // and " included.
            bool operand = c == '/' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') ||
                           word == "true" || word == "false" || word == "null";
            if (operand) {
                operand_done();
            } else if (depth == 0) {
                // Only operators at depth 0 are written, so a stray word inside an array or
                // dictionary neither gives a line nor resets the count.
                out += word + "/" + std::to_string(operands) + "\n";
                operands = 0;
            }
        }
    }
    return out;
}

// The same through the tokenizer, or the failure code.
std::string tokenizer_operators(QuenzPdfContentStreamData& data) {
    // The tokenizer hands over a whole array or dictionary as one token, which matches the depth
    // rule of the reference lexer. Inline images would not match: BI to EI is one token here and
    // counts as an operand, while the reference lexer sees BI, ID and EI as operators. The
    // fixtures therefore hold none.
    std::string out;
    size_t operands = 0;
    try {
        while (content_token_ptr token = QuenzPdfContentStreamGetToken(data)) {
            if (token->kind != k_content_operator) {
                ++operands;
                continue;
            }
            out += std::string(token->payload.text) + "/" + std::to_string(operands) + "\n";
            operands = 0;
        }
    } catch (const pdf_error& e) {
        // The code goes behind the operators already read, so a mismatch also shows how far the
        // tokenizer came.
        out += "<error " + std::to_string(e.code()) + ">";
    }
    return out;
}

// ---- Fixtures ------------------------------------------------------------

using quenz::test::temp_dir;

// Runs a command with its messages dropped; its output goes where the
// command sends it.
bool run(const std::string& command) {
    // A command counts as successful only if the shell started, ended by itself and gave status 0.
    // A tool that is not installed makes the shell exit with 127 and so gives false.
    int status = std::system((command + " 2>/dev/null").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

// Content exercising every kind of token, in two streams of one page (the
// split falls between two operators) and one stream of a second page.
const char* const k_content_one =
    "% a comment line\r\n"
    "q 1 0 0 1 0 0 cm 0.5 g\n"
    "/Span <</ActualText (x\\)y) /MCID 3 /Nested << /A [1 2] >> >> BDC\n"
    "BT /F1 12 Tf 100 700 Td 14.5 TL (Hello \\(sealed\\) world) Tj T*\n"
    "[(A) -120 <4142> 33.5 (\\101\\102\\\nC)] TJ\n";
// This part closes the text object, the marked content and the q that the first part leaves open,
// so the two make sense only as one page. Op must come out with 5 operands: the name, the three
// keywords and 7. The comment at the end has no line end, so the data's end has to finish it.
const char* const k_content_two =
    "(quoted) ' 1 2 (twice) \" ET EMC Q\n"
    "/P <</MCID 0>> BDC EMC /Name#20With#23 MP\n"
    "q 0 0 m 10 10 l S Q BX /Unknown true false null 7 Op EX %last";
const char* const k_content_three = "BT /F1 9 Tf -.5 +3 Td <48 65 6C 6C 6F> Tj ET";

std::string writer_fixture() {
    using quenz_test::stream_object;
    // The references inside these texts go by position, counted from 1: the pages are objects 3
    // and 6, the content streams 4, 5 and 7, the font 8. An object inserted in the middle shifts
    // the numbers behind it.
    return quenz_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] "
        "/Resources << /Font << /F1 8 0 R >> >> >>",
        stream_object("", k_content_one),
        stream_object("", k_content_two),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
        "/Resources << /Font << /F1 8 0 R >> >> >>",
        stream_object("", k_content_three),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// A page description for mutool create.
const char* const k_mutool_page =
    "%%MediaBox 0 0 595 842\n"
    "%%Font Helv Helvetica\n"
    "%%Font TiRo Times-Roman\n"
    "BT /Helv 12 Tf 100 700 Td (Hello sealed world) Tj ET\n"
    "BT /TiRo 10 Tf 1 0 0 1 72 600 Tm [(Kern) -250 (ed)] TJ 0 -12 Td (next) Tj ET\n"
    "0 0 1 rg 50 50 200 100 re f\n";

// One compared stream: the text that names it in failure messages and the operator lists of both
// sides.
struct stream_result {
    std::string where;
    std::string ours;
    std::string reference;
};

// Each content stream of each page of the file, through the library and
// through qpdf's decoded data.
std::vector<stream_result> compare_streams(const std::string& file_path, const std::string& dir) {
    std::vector<stream_result> results;
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in = test::memory_stream(read_file(file_path));
    if (QuenzPdfFileParse(file.get(), in.get()) < 0) {
        // ADD_FAILURE is used because googletest's fatal assertions need a function returning
        // void. The results gathered so far still go back to the caller.
        ADD_FAILURE() << file_path << ": does not parse";
        return results;
    }
    uint32_t encrypted = 0, standard = 0;
    // Only a file that reports encryption is given the password; 4 is the length of "user", which
    // must stay the first password in the qpdf --encrypt command of the test below.
    if (QuenzPdfFileIsEncrypt(file.get(), &encrypted, &standard) == 0 && encrypted != 0 &&
        QuenzPdfFileVerifyUserPassword(file.get(), reinterpret_cast<const uint8_t*>("user"), 4) < 0) {
        ADD_FAILURE() << file_path << ": the user password does not open it";
        return results;
    }
    int pages = QuenzPdfFileGetPageCount(file.get());
    for (int p = 0; p < pages; ++p) {
        QuenzPdfPage_st* page = nullptr;
        // A page that cannot be fetched is left out without a failure of its own; the minimum
        // stream count in the test stands against losing streams this way.
        if (QuenzPdfFileGetPage(file.get(), static_cast<uint32_t>(p), &page) < 0) continue;
        page_ptr page_holder(page);
        QuenzPdfObject_st* contents = nullptr;
        if (QuenzPdfDictionaryGetValue(file.get(), QuenzPdfPageGetObject(page), "Contents", &contents) < 0)
            continue;
        object_ptr contents_holder(contents);
        std::vector<object_ptr> streams;
        // Contents may be a single stream or an array of them. Both forms are brought into one
        // list, so the comparison below is written once.
        if (test::kind(contents) == QUENZ_PDF_ARRAY) {
            uint32_t count = 0;
            QuenzPdfObjectGetArraySize(contents, &count);
            for (uint32_t i = 0; i < count; ++i) {
                QuenzPdfObject_st* element = nullptr;
                if (QuenzPdfObjectGetArrayElement(file.get(), contents, i, &element) == 0)
                    streams.emplace_back(element);
            }
        } else {
            // contents_holder already owns this object, so the list needs one of its own to
            // release.
            streams.emplace_back(QuenzPdfObjectDup(contents));
        }
        for (const object_ptr& stream : streams) {
            uint64_t number = 0;
            uint32_t generation = 0;
            // The object number is what makes qpdf show the very same stream; without it there is
            // nothing to compare with.
            if (QuenzPdfFileGetObjectNoForEncrypt(file.get(), stream.get(), &number, &generation) < 0) {
                ADD_FAILURE() << file_path << ": a content stream without its object number";
                continue;
            }
            stream_result r;
            r.where = file_path + " page " + std::to_string(p + 1) + " object " + std::to_string(number);
            // Each stream is tokenized by itself, with nothing carried over from the one before.
            // This works because the fixture splits its page between two operators, not inside an
            // array.
            content_data_ptr data = QuenzPdfDecodeContentStreamData(file.get(), stream.get());
            r.ours = tokenizer_operators(*data);
            // The same file is written again for each stream, so it has to be read before the next
            // command runs.
            const std::string decoded = dir + "/decoded";
            // One command line serves the plain and the encrypted copies alike. run() accepts only
            // status 0, so qpdf ending with warnings, status 3, is a failure too.
            if (!run("qpdf --show-object=" + std::to_string(number) +
                     " --filtered-stream-data --password=user '" + file_path + "' > '" + decoded + "'")) {
                ADD_FAILURE() << r.where << ": qpdf --filtered-stream-data failed";
                continue;
            }
            r.reference = reference_operators(read_file(decoded));
            results.push_back(r);
        }
    }
    return results;
}

TEST(ContentOracle, OperatorsMatchAReferenceLexerOverQpdfsDecodedData) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string d = dir.path();
    // The unnamed stream object is destroyed at the end of the statement, which flushes and closes
    // the file before mutool and qpdf open it.
    std::ofstream(d + "/writer.pdf", std::ios::binary) << writer_fixture();
    std::ofstream(d + "/page.txt", std::ios::binary) << k_mutool_page;
    ASSERT_TRUE(run("mutool create -o '" + d + "/mutool.pdf' '" + d + "/page.txt'"))
        << "mutool create failed";
    std::vector<std::string> files = {d + "/writer.pdf", d + "/mutool.pdf"};
    for (const std::string& base : {std::string("writer"), std::string("mutool")}) {
        const std::string source = d + "/" + base + ".pdf";
        // Flate-compressed streams in object streams, and an AES copy.
        ASSERT_TRUE(run("qpdf --compress-streams=y --object-streams=generate '" + source + "' '" + d + "/" +
                        base + "-compressed.pdf'"));
        ASSERT_TRUE(run("qpdf --encrypt user owner 128 --use-aes=y -- '" + source + "' '" + d + "/" + base +
                        "-encrypted.pdf'"));
        files.push_back(d + "/" + base + "-compressed.pdf");
        files.push_back(d + "/" + base + "-encrypted.pdf");
    }
    size_t streams = 0;
    for (const std::string& f : files) {
        for (const stream_result& r : compare_streams(f, d)) {
            ++streams;
            // Two empty lists would compare equal, so an empty reference has to fail by itself.
            EXPECT_FALSE(r.reference.empty()) << r.where;
            EXPECT_EQ(r.ours, r.reference) << r.where;
        }
    }
    // Three streams in our file, at least one in mutool's, each in three copies.
    EXPECT_GE(streams, 12u);

    // The writer's streams hold what the tokens were written for.
    EXPECT_NE(reference_operators(k_content_one).find("BDC/2\n"), std::string::npos);
    // The operands of the double quote are 1, 2 and the string. This guards the reference lexer
    // itself, since the comparison above would not notice a mistake both sides share.
    EXPECT_NE(reference_operators(k_content_two).find("\"/3\n"), std::string::npos);
}

TEST(ContentOracle, DecodingPassesTheDecodersCodeThrough) {
    using quenz_test::stream_object;
    // The hexadecimal digits 42 54 20 45 54 spell "BT ET". The streams are objects 3 to 7 in the
    // order given here, and decode() below is called with those numbers.
    const std::string pdf = quenz_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        stream_object("/Filter /ASCIIHexDecode", "42 54 20 45 54>"),
        stream_object("/Filter /NoSuchDecode", "BT ET"),
        stream_object("/Filter /ASCIIHexDecode", "4Z>"),
        // The stream's data goes on behind the end marker.
        stream_object("/Filter /ASCIIHexDecode", "42 54 20 45 54>\n"),
        stream_object("/Filter /ASCIIHexDecode", "42 54 20 45 54>  \r\n\t"),
    });
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in = test::memory_stream(pdf);
    ASSERT_EQ(QuenzPdfFileParse(file.get(), in.get()), 0);
    // Returns the operators or the failure as text. Here decoding runs inside the try block, so a
    // filter's code comes back as "<error n>" instead of ending the test.
    auto decode = [&](uint64_t number) -> std::string {
        QuenzPdfObject_st* stream = nullptr;
        if (QuenzPdfFileReadObject(file.get(), number, 0, &stream) < 0) return "unreadable";
        object_ptr holder(stream);
        try {
            content_data_ptr data = QuenzPdfDecodeContentStreamData(file.get(), stream);
            // Freshly decoded data must start at its first byte, or the tokenizer would miss the
            // beginning.
            EXPECT_EQ(data->position, 0u);
            return tokenizer_operators(*data);
        } catch (const pdf_error& e) {
            return "<error " + std::to_string(e.code()) + ">";
        }
    };
    EXPECT_EQ(decode(3), "BT/0\nET/0\n");
    EXPECT_EQ(decode(4), "<error " + std::to_string(QUENZ_PDF_E_NO_FILTER_HANDLER) + ">");
    // The Z in "4Z>" is no hexadecimal digit, and the code that reports it must arrive unchanged.
    EXPECT_EQ(decode(5), "<error " + std::to_string(QUENZ_PDF_E_HEX_DATA) + ">");
    EXPECT_EQ(decode(6), "BT/0\nET/0\n");
    // White space behind the ">" must not count as bad data; object 6 has a line feed there,
    // object 7 blanks, CR LF and a tab.
    EXPECT_EQ(decode(7), "BT/0\nET/0\n");
    // Not a stream at all.
    QuenzPdfObject_st* catalog = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(file.get(), 1, 0, &catalog), 0);
    object_ptr catalog_holder(catalog);
    // The catalog is a plain dictionary, and the refusal must come as an exception, not as a null
    // pointer.
    EXPECT_THROW(QuenzPdfDecodeContentStreamData(file.get(), catalog), pdf_error);
}

}  // namespace
}  // namespace quenz::pdf
