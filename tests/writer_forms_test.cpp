// Documents in the forms other programs write them (tests/support/
// writer_forms.h, and one written by QPdfWriter), through the suite's
// programs: the developer tool opens each accepted form, the sealing
// program seals it, poppler's pdfsig calls the seal valid over the whole
// document, the input is the sealed file's prefix and the verifying
// program verifies it. The forms readers disagree on are refused as
// before.
#include "writer_forms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Runs the suite's command-line programs on a table of generated PDF files and judges them by exit
// status and printed text. The fixture prepares one directory for both tests: a demo key store, a
// seal picture and the forms, which need a Qt document and a qpdf document made first. Each test
// writes a form to a file there and passes it to the programs through the shell. The first test
// takes the forms that open, the second those with a parse code, and both end by checking how many
// forms they handled.
struct outcome {
    int status = -1;
    std::string out;  // standard output and error
};

// The redirection is appended to the end of the text, so in a pipeline it covers the last command
// only, and the status is that command's too. A status of -1 means the shell could not be started
// or did not exit normally, which no real exit code (0 to 255) can be mistaken for.
outcome run(const std::string& command) {
    outcome r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    // Reads to the end of the output before pclose, so a program that prints more than the pipe
    // holds can finish.
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        r.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quote(const std::string& text) {
    std::string q = "'";
    // Nothing is special to the shell inside single quotes except the quote itself, which closes
    // the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are flushed before a
// program started next reads the file.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A 24-bit seal picture, 40 x 30 pixels of one colour, with the
// resolution the seal engine asks for.
std::string picture() {
    // BMP rows are padded to a multiple of 4 bytes: 40 pixels take 120 bytes, so row is 120 and
    // the padding below is empty; a width of 41 would give 123 and a row of 124.
    const int width = 40, height = 30, row = (width * 3 + 3) / 4 * 4;
    std::string bmp;
    // Appends the low n bytes of v, lowest first, the byte order of BMP fields.
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bmp += "BM";
    // The file size: 14 bytes of file header, 40 of info header and 120 * 30 of pixels, 3654 in
    // all.
    le(54 + row * height, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(width, 4);
    le(height, 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(row * height, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    for (int y = 0; y < height; ++y) {
        // Pixels are stored blue, green, red, so this is a strong red.
        for (int x = 0; x < width; ++x) bmp += std::string("\x20\x10\xD0", 3);
        bmp += std::string(static_cast<size_t>(row - width * 3), '\0');
    }
    return bmp;
}

class SealingWriterForms : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new quenz::test::temp_dir("writer-forms-seal");
        const quenz::test::temp_dir& d = *dir_;
        ::mkdir((d / "store").c_str(), 0700);
        ::mkdir((d / "no_log_config").c_str(), 0700);
        ::setenv("QUENZ_SOFTTOKEN_DIR", (d / "store").c_str(), 1);
        ::setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", (d / "no_log_config").c_str(), 1);
        // The PIN is 12 random bytes as 24 hexadecimal digits, handed over through the pipe and
        // not on the command line. The variables set above must come first, since the programs
        // started here inherit them.
        const outcome store = run("od -An -N12 -tx1 /dev/urandom | tr -d ' \\n' | " +
                                  quote(QUENZ_TEST_TOKEN_TOOL) + " demo-store --pin -");
        ASSERT_EQ(store.status, 0) << store.out;
        write_file(d / "seal.bmp", picture());
        // The helper only writes the fixture: its own leaks are Qt's.
        const outcome qt = run("QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 " +
                               quote(QUENZ_TEST_QT_PDF_DOCUMENT) + " " + quote(d / "qt.pdf"));
        ASSERT_EQ(qt.status, 0) << qt.out;
        const std::string linearized = quenz_test::linearized_by_qpdf(d.path());
        // Without qpdf the set-up fails instead of quietly dropping a row.
        ASSERT_FALSE(linearized.empty());
        forms_ = new std::vector<quenz_test::writer_form>(
            quenz_test::writer_forms(read_file(d / "qt.pdf"), linearized));
    }
    static void TearDownTestSuite() {
        delete forms_;
        forms_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }

    static std::string path(const std::string& name) { return *dir_ / name; }

    static outcome seal(const std::string& in, const std::string& out) {
        return run(quote(QUENZ_TEST_SEAL_PDF) + " --in " + quote(in) + " --out " + quote(out) +
                   " --picture " + quote(path("seal.bmp")) +
                   " --device DEMO-RSA-0002 --page 1 --x 100 --y 150");
    }
    // The arguments go to the shell as they are, so callers quote paths themselves.
    static outcome tool(const std::string& arguments) {
        return run(quote(QUENZ_TEST_QUENZPDF) + " " + arguments);
    }

    static quenz::test::temp_dir* dir_;
    static std::vector<quenz_test::writer_form>* forms_;
};
quenz::test::temp_dir* SealingWriterForms::dir_ = nullptr;
std::vector<quenz_test::writer_form>* SealingWriterForms::forms_ = nullptr;

TEST_F(SealingWriterForms, EachFormOpensIsSealedAndVerifies) {
    size_t sealed = 0;
    for (const quenz_test::writer_form& form : *forms_) {
        // Forms with a broken object are left out here, and those among them with parse code 0 are
        // left out of the refusal test as well.
        if (form.parse_code != 0 || form.broken.number != 0) continue;
        SCOPED_TRACE(form.name + ": " + form.what);
        const std::string in = path(form.name + ".pdf"), out = path(form.name + ".sealed.pdf");
        write_file(in, form.text);
        const outcome info = tool("info " + quote(in));
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("pages: 1"), std::string::npos) << info.out;
        const outcome pages = tool("pages " + quote(in));
        EXPECT_EQ(pages.status, 0) << pages.out;
        const outcome sealing = seal(in, out);
        if (sealing.status != 0) {
            ADD_FAILURE() << "seal_pdf: " << sealing.out;
            // Without a sealed file the checks below have nothing to judge; the next form still
            // gets its turn.
            continue;
        }
        ++sealed;
        const std::string bytes = read_file(out);
        // Sealing must append to the input and leave its bytes alone. An output shorter than the
        // input compares unequal too.
        EXPECT_EQ(bytes.compare(0, form.text.size(), form.text), 0) << "the input is the output's prefix";
        const outcome judged = run("pdfsig " + quote(out));
        EXPECT_NE(judged.out.find("Signature is Valid."), std::string::npos) << judged.out;
        EXPECT_NE(judged.out.find("Total document signed"), std::string::npos) << judged.out;
        const outcome verified = run(quote(QUENZ_TEST_VERIFY_PDF) + " " + quote(out));
        EXPECT_EQ(verified.status, 0) << verified.out;
        EXPECT_NE(verified.out.find("result:       valid"), std::string::npos) << verified.out;
        // Sealed once more, the first seal is followed by allowed updates.
        const std::string twice = path(form.name + ".twice.pdf");
        // A failure here ends the whole test, not just this form, because ASSERT returns from the
        // function.
        ASSERT_EQ(seal(out, twice).status, 0);
        const outcome both = run(quote(QUENZ_TEST_VERIFY_PDF) + " " + quote(twice));
        EXPECT_EQ(both.status, 0) << both.out;
    }
    // Pins the size of the table, so a form that is lost or skipped shows up; adding an accepted
    // form means raising this number.
    EXPECT_EQ(sealed, 13u);
}

TEST_F(SealingWriterForms, FormsReadersDisagreeOnStayRefused) {
    size_t refused = 0;
    for (const quenz_test::writer_form& form : *forms_) {
        if (form.parse_code == 0) continue;
        SCOPED_TRACE(form.name + ": " + form.what);
        ++refused;
        const std::string in = path(form.name + ".pdf"), out = path(form.name + ".sealed.pdf");
        write_file(in, form.text);
        const outcome info = tool("info " + quote(in));
        EXPECT_NE(info.status, 0);
        // The brackets keep a code from matching inside a longer number, as 12 would in 123.
        EXPECT_NE(info.out.find("(" + std::to_string(form.parse_code) + ")"), std::string::npos) << info.out;
        EXPECT_NE(seal(in, out).status, 0);
        // A refused document must leave no output file behind, not even a partial one.
        EXPECT_FALSE(exists(out));
    }
    EXPECT_EQ(refused, 3u);
}

}  // namespace
