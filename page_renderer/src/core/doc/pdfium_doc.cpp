/*
 * Opens a PDF held in memory and hands out its pages. Loading copies the bytes, lets a child
 * process try them, and only then takes the PDFium lock to open the document, start the form
 * environment and record the page count. PDFium pulls its data back through the block reader, so
 * the copy must outlive the document handle. Failures after the copy has been handed over end in
 * the same teardown, which the destructor also uses.
 */
#include "pdfium_doc.h"

#include <exception>
#include <mutex>
#include <new>

#include "../environment.h"
#include "../log.h"
#include "../trial/trial_child.h"
#include "../trial/trial_program.h"
#include "pdfium_page.h"

namespace quenz_app_docrender {
namespace {

// Whole points, truncated towards zero. A MediaBox may hold any number, so
// values outside int (or not a number) are clamped rather than converted.
int truncate_points(double points) {
    // NaN is the one value that differs from itself; without this test it would pass both range
    // checks and reach the cast, which is undefined for it.
    if (!(points == points)) return 0;
    if (points >= 2147483647.0) return 2147483647;
    if (points <= -2147483648.0) return -2147483647 - 1;
    // Only values that fit an int arrive here: 595.28 gives 595 and -0.5 gives 0.
    return static_cast<int>(points);
}

}  // namespace

pdfium_doc::pdfium_doc() = default;

pdfium_doc::~pdfium_doc() {
    close();
}

// Tears down in reverse order of loading: the form environment refers to the document, and the
// document reads through loader_. Handles are reset to null, so a second call does nothing harmful
// after a failed load. It takes no lock itself; load calls it with the PDFium lock held.
void pdfium_doc::close() {
    if (form_ != nullptr) {
        FPDFDOC_ExitFormFillEnvironment(form_);
        form_ = nullptr;
    }
    if (document_ != nullptr) {
        FPDF_CloseDocument(document_);
        document_ = nullptr;
        environment::instance().document_closed();
    }
    loader_.reset();
    set_page_count(0);
}

int pdfium_doc::_get_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
    const auto* loader = static_cast<const file_loader*>(param);
    if (loader == nullptr) return 0;
    return loader->read(position, buffer, size) ? 1 : 0;
}

bool pdfium_doc::load(const unsigned char* bytes, unsigned long size, const char* password) {
    call_stack_tracer tracer("load");
    if (is_loaded()) {
        DOCRENDER_ERROR("document already loaded");
        return false;
    }
    try {
        auto loader = std::make_unique<file_loader>();
        if (!loader->load(bytes, size)) {
            DOCRENDER_ERROR("fileload load fail");
            return false;
        }
        // PDFium walks a page tree or a field tree once per path through
        // it, and the bytes cannot tell how many paths it will take: a
        // child process makes PDFium's calls first, under a budget, and
        // what it could not finish is kept from PDFium here.
        const trial_result trial = try_in_child(loader->data(), loader->size(), password,
                                                trial_limits_from_environment(), trial_program_path());
        if (trial.verdict == trial_verdict::not_tried) {
            DOCRENDER_ERROR("document not loaded: it could not be tried first (%s)", trial.reason.c_str());
            return false;
        }
        if (trial.verdict == trial_verdict::pages_failed) {
            DOCRENDER_ERROR("document not loaded (%s)", trial.reason.c_str());
            return false;
        }

        std::lock_guard<std::mutex> lock(environment::pdfium_lock());
        if (!environment::instance().is_started()) {
            DOCRENDER_ERROR("document not loaded: the renderer's environment was released meanwhile");
            return false;
        }
        // Moving the unique_ptr leaves the file_loader at the same address, and from here close()
        // releases it.
        loader_ = std::move(loader);
        FPDF_FILEACCESS access{};
        access.m_FileLen = size;
        access.m_GetBlock = &pdfium_doc::_get_block;
        access.m_Param = loader_.get();
        document_ = FPDF_LoadCustomDocument(&access, password);
        if (document_ == nullptr) {
            DOCRENDER_ERROR("FPDF_LoadCustomDocument fail, error code = %lu", FPDF_GetLastError());
            close();
            return false;
        }
        // Counted only once the handle exists, matching close(), which reports a closing only for
        // a non-null document_.
        environment::instance().document_opened();

        // A failed form trial is not fatal: form_ stays null, and pages given that null skip the
        // page actions and the form drawing.
        if (trial.verdict == trial_verdict::form_failed) {
            DOCRENDER_WARN(
                "form fields not loaded (%s): pages are drawn without their form fields' appearances",
                trial.reason.c_str());
        } else {
            form_ = form_callbacks_.start(document_);
            if (form_ == nullptr) {
                DOCRENDER_ERROR("FPDFDOC_InitFormFillEnvironment fail, error code = %lu",
                                FPDF_GetLastError());
                close();
                return false;
            }
        }

        set_page_count(FPDF_GetPageCount(document_));
        return true;
    } catch (const std::exception& e) {
        DOCRENDER_ERROR("occur exception, %s", e.what());
        // Unwinding has already released the lock taken inside the try block, so locking again
        // here cannot deadlock.
        std::lock_guard<std::mutex> lock(environment::pdfium_lock());
        close();
        return false;
    }
}

page* pdfium_doc::get_page(int index) {
    call_stack_tracer tracer("get_page");
    // The page count is 0 until a load succeeds and again after close(), so every index is refused
    // then.
    if (index < 0 || index >= get_page_count() || document_ == nullptr) return nullptr;

    FPDF_PAGE pdf_page = FPDF_LoadPage(document_, index);
    if (pdf_page == nullptr) {
        DOCRENDER_ERROR("FPDF_LoadPage fail, error code = %lu", FPDF_GetLastError());
        return nullptr;
    }
    FPDF_TEXTPAGE text_page = FPDFText_LoadPage(pdf_page);
    if (text_page == nullptr) {
        DOCRENDER_ERROR("FPDFText_LoadPage fail, error code = %lu", FPDF_GetLastError());
        FPDF_ClosePage(pdf_page);
        return nullptr;
    }
    // With nothrow, a failed allocation arrives as null and both handles can be closed here, text
    // page first.
    auto* result = new (std::nothrow) pdfium_page();
    if (result == nullptr) {
        FPDFText_ClosePage(text_page);
        FPDF_ClosePage(pdf_page);
        return nullptr;
    }
    // The new page takes over both PDFium handles and closes them in its destructor; the form
    // handle stays owned by this document.
    result->set_form(form_);
    result->set_page(pdf_page);
    result->set_text_page(text_page);
    // Points as displayed, truncated towards zero like the callers' layout.
    result->set_width(truncate_points(FPDF_GetPageWidth(pdf_page)));
    result->set_height(truncate_points(FPDF_GetPageHeight(pdf_page)));
    result->set_index(index);
    result->set_rotation(FPDFPage_GetRotation(pdf_page));
    return result;
}

}  // namespace quenz_app_docrender
