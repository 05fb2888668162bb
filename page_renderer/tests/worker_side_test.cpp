// White-box tests of the worker's side: PDFium's document, pages and form
// as the worker holds them, without a process around them. Why both of
// PDFium's drawing calls are made, how the annotations' flags are read
// without a form environment, the block reader, the scripts' alert, the
// mappings of the renderer's memory files.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "pdfium/pdfium_api.h"
#include "worker/form_callbacks.h"
#include "worker/pixel_mappings.h"
#include "worker/worker_document.h"
#include "worker/worker_page.h"

namespace quenz_app_docrender {
namespace {

class pdfium_started : public ::testing::Environment {
public:
    void SetUp() override { FPDF_InitLibrary(); }
    void TearDown() override { FPDF_DestroyLibrary(); }
};
const auto* const g_pdfium = ::testing::AddGlobalTestEnvironment(new pdfium_started);

void no_report(worker_protocol::stage) {}

// A document of `pdf` as a worker loads it, with its form.
struct loaded_document {
    explicit loaded_document(std::string bytes, bool with_form = true)
        : pdf(std::move(bytes)), document(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size()) {
        unsigned long error = 0;
        loaded = document.load(nullptr, with_form, &no_report, &error);
    }
    std::string pdf;
    worker_document document;
    bool loaded = false;
};

// Draws `page` on white into rows of its own: opaque 32-bit rows.
std::vector<unsigned char> draw(worker_page& page, int width, int height) {
    std::vector<unsigned char> rows(static_cast<size_t>(width) * height * 4);
    EXPECT_TRUE(page.draw(0, 0, width, height, 0, 0xFFFFFFFF, rows.data(), width * 4));
    return rows;
}

const unsigned char* pixel(const std::vector<unsigned char>& rows, int width, int x, int y) {
    return rows.data() + (static_cast<size_t>(y) * width + x) * 4;
}

TEST(WorkerDocument, TheBlockReaderAnswersOnlyForRangesInsideTheBytes) {
    const unsigned char data[] = {'%', 'P', 'D', 'F', '-', '1'};
    worker_document::source source{data, sizeof data};
    unsigned char out[8] = {};
    const struct {
        const char* name;
        unsigned long position, size;
        int answer;
    } rows[] = {
        {"whole", 0, 6, 1},
        {"tail", 4, 2, 1},
        {"empty at end", 6, 0, 1},
        {"one past the end", 5, 2, 0},
        {"beyond", 7, 0, 0},
        {"position + size wraps", ULONG_MAX, 2, 0},
        {"size wraps", 1, ULONG_MAX, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(worker_document::_get_block(&source, row.position, out, row.size), row.answer) << row.name;
    }
    ASSERT_EQ(worker_document::_get_block(&source, 4, out, 2), 1);
    EXPECT_EQ(out[0], '-');
    EXPECT_EQ(out[1], '1');
    EXPECT_EQ(worker_document::_get_block(nullptr, 0, out, 1), 0);
    worker_document::source empty{nullptr, 0};
    EXPECT_EQ(worker_document::_get_block(&empty, 0, out, 0), 0) << "no bytes at all";
}

TEST(WorkerDocument, TheScriptsAlertAnswersZero) {
    EXPECT_EQ(form_callbacks::_alert(nullptr, nullptr, nullptr, 0, 0), 0);
}

// Signature appearances are widgets, which PDFium draws only through the
// form-fill environment: without FPDF_FFLDraw the seal would not show.
TEST(WorkerPage, OnlyTheFormDrawCallShowsASignatureAppearance) {
    loaded_document loaded(docrender_test::signed_field_pdf());
    ASSERT_TRUE(loaded.loaded);
    ASSERT_NE(loaded.document.form(), nullptr);
    unsigned long error = 0;
    std::unique_ptr<worker_page> page =
        worker_page::open(loaded.document.document(), loaded.document.form(), 0, &error);
    ASSERT_NE(page, nullptr);

    FPDF_BITMAP raw = FPDFBitmap_Create(595, 842, 0);
    ASSERT_NE(raw, nullptr);
    FPDFBitmap_FillRect(raw, 0, 0, 595, 842, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(raw, page->page(), 0, 0, 595, 842, 0, FPDF_ANNOT | FPDF_LCD_TEXT);
    const auto* rows = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(raw));
    const int stride = FPDFBitmap_GetStride(raw);
    const unsigned char* centre = rows + 167 * stride + 175 * 4;
    EXPECT_EQ(centre[2], 255) << "page rendering alone leaves the field white";
    EXPECT_EQ(centre[1], 255);
    FPDF_FFLDraw(page->form(), raw, page->page(), 0, 0, 595, 842, 0, FPDF_ANNOT | FPDF_LCD_TEXT);
    EXPECT_EQ(centre[2], 255);
    EXPECT_LT(centre[1], 16) << "the form draw call paints the red seal";
    FPDFBitmap_Destroy(raw);

    const std::vector<unsigned char> ours = draw(*page, 595, 842);
    EXPECT_EQ(pixel(ours, 595, 175, 167)[2], 255);
    EXPECT_LT(pixel(ours, 595, 175, 167)[1], 16);
}

// A page drawn without a form environment (its document's form left out)
// reads the annotations' flags the same way: NoView keeps a square off, a
// value the flags do not count as hides nothing.
TEST(WorkerPage, WithoutAFormEnvironmentFlagsReadTheSameWay) {
    struct row {
        const char* flags;
        bool drawn;
    };
    for (const row r : {row{"4", true}, row{"32", false}, row{"-32", true}, row{"2147483680", true}}) {
        SCOPED_TRACE(std::string("/F ") + r.flags);
        loaded_document loaded(
            docrender_test::flagged_annotation_pdf(docrender_test::flagged_kind::square, r.flags), false);
        ASSERT_TRUE(loaded.loaded);
        ASSERT_EQ(loaded.document.form(), nullptr);
        unsigned long error = 0;
        std::unique_ptr<worker_page> page = worker_page::open(loaded.document.document(), nullptr, 0, &error);
        ASSERT_NE(page, nullptr);
        const std::vector<unsigned char> image = draw(*page, 595, 842);
        // The square's centre, blue green red: magenta drawn, green not.
        const unsigned char* bgr = pixel(image, 595, 175, 167);
        EXPECT_EQ(bgr[1], r.drawn ? 51 : 255) << "red " << int{bgr[2]} << " green " << int{bgr[1]};
        EXPECT_EQ(bgr[2], r.drawn ? 204 : 0);
    }
}

// The rows a page is drawn into are the caller's: every byte of them is
// written (the background where the page does not reach), none outside
// them, whatever the stride.
TEST(WorkerPage, DrawsIntoTheCallersRowsAndNoFurther) {
    loaded_document loaded(docrender_test::coloured_rectangles_pdf());
    ASSERT_TRUE(loaded.loaded);
    unsigned long error = 0;
    std::unique_ptr<worker_page> page =
        worker_page::open(loaded.document.document(), loaded.document.form(), 0, &error);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width(), 595);
    EXPECT_EQ(page->height(), 842);
    EXPECT_EQ(page->rotation(), 0);
    // 60 x 84 pixels in rows of 256 bytes, with a guard row after them;
    // the page placed 10 pixels right, so its left edge is background.
    const int width = 60, height = 84, stride = 256;
    std::vector<unsigned char> rows(static_cast<size_t>(stride) * (height + 1), 0xA5);
    ASSERT_TRUE(page->draw(10, 0, width, height, 0, 0xFF00FF00, rows.data(), stride));
    const unsigned char* background = rows.data() + 5 * stride;
    EXPECT_EQ(background[1], 255) << "green background left of the page";
    EXPECT_EQ(background[2], 0);
    // The red square (x 100..200 of 595) lands near x 10 + 60 * 150 / 595.
    const unsigned char* red = rows.data() + 15 * stride + (10 + 15) * 4;
    EXPECT_EQ(red[2], 255);
    EXPECT_LT(red[1], 16);
    for (int x = width * 4; x < stride; ++x) EXPECT_EQ(rows[static_cast<size_t>(x)], 0xA5) << "past a row";
    for (int x = 0; x < stride; ++x)
        EXPECT_EQ(rows[static_cast<size_t>(height) * stride + x], 0xA5) << "past the last row";
}

// A memory file of `size` bytes, as the renderer makes one for a drawing.
int memory_file(std::uint64_t size) {
    const int fd = memfd_create("test-pixels", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    return fd;
}

// Whether `rows` is still mapped in this process, as its map of memory
// says (asking the kernel of an unmapped address is a fault to a memory
// checker).
bool mapped(void* rows) {
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(rows);
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2 && start <= at && at < end)
            return true;
    }
    return false;
}

// The worker keeps its mapping of a file for the next drawing into it
// (each call passes the file under a new descriptor), a few of them, the
// least recently drawn into going first; a file too large to keep is
// mapped for its call only; a file smaller than the drawing is refused.
TEST(PixelMappings, AFileDrawnIntoAgainKeepsItsMapping) {
    const std::uint64_t size = 64 * 1024;
    const int a = memory_file(size), b = memory_file(size), c = memory_file(size);
    pixel_mappings mappings;

    auto* a_rows = static_cast<unsigned char*>(mappings.map(a, size));
    ASSERT_NE(a_rows, nullptr);
    a_rows[size - 1] = 7;
    unsigned char written = 0;
    EXPECT_EQ(pread(a, &written, 1, static_cast<off_t>(size - 1)), 1);
    EXPECT_EQ(written, 7) << "the rows are the file's";
    mappings.trim();
    EXPECT_TRUE(mapped(a_rows)) << "kept after its call";
    const int a_again = dup(a);
    EXPECT_EQ(mappings.map(a_again, size), a_rows) << "the kept mapping, whatever the descriptor";
    mappings.trim();
    EXPECT_EQ(mappings.kept_bytes(), size);

    void* b_rows = mappings.map(b, size);
    ASSERT_NE(b_rows, nullptr);
    EXPECT_NE(b_rows, a_rows);
    mappings.trim();
    EXPECT_EQ(mappings.map(a, size), a_rows);  // b is now the least recent
    mappings.trim();
    void* c_rows = mappings.map(c, size);
    ASSERT_NE(c_rows, nullptr);
    EXPECT_TRUE(mapped(b_rows)) << "nothing is taken down while a drawing may be under way";
    mappings.trim();
    EXPECT_FALSE(mapped(b_rows)) << "past the count, the least recent goes";
    EXPECT_TRUE(mapped(a_rows));
    EXPECT_EQ(mappings.kept_bytes(), 2 * size);
    EXPECT_EQ(mappings.map(c, size), c_rows);
    mappings.trim();

    const std::uint64_t huge = pixel_mappings::kMaxKeptBytes + 4096;
    const int h = memory_file(huge);
    void* h_rows = mappings.map(h, huge);
    ASSERT_NE(h_rows, nullptr);
    mappings.trim();
    EXPECT_FALSE(mapped(h_rows)) << "too large to keep: its call's only";
    EXPECT_EQ(mappings.map(a, size), a_rows) << "and the kept ones stay";
    mappings.trim();

    EXPECT_EQ(mappings.map(a, size + 1), nullptr) << "a file smaller than the drawing";
    EXPECT_EQ(mappings.map(-1, size), nullptr);
    for (const int fd : {a, a_again, b, c, h}) close(fd);
}

}  // namespace
}  // namespace quenz_app_docrender
