#include "search/builtin_search_handler.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <memory>

#include "core/edge.h"
#include "document/pages.h"
#include "registry/registries.h"
#include "search/content_interpreter.h"
#include "search/keyword_matcher.h"
#include "search/text_lines.h"

namespace quenz::pdf {
namespace {

struct SearchTextIteratorContext {
    keyword_record keyword;
    search_content_state* state = nullptr;
    text_string_buffer* lines = nullptr;
    QuenzPdfFile_st* doc = nullptr;
    QuenzPdfPage_st* page = nullptr;  // owned copy
    bool matched = false;
    double rect[4] = {};
    bool skip_undecodable = true;
    bool text_added = false;  // since the last search pass
    // The last call found a match: the next goes on with the pass that
    // found it before it reads on.
    bool pass_goes_on = false;

    SearchTextIteratorContext() = default;
    SearchTextIteratorContext(const SearchTextIteratorContext&) = delete;
    SearchTextIteratorContext& operator=(const SearchTextIteratorContext&) = delete;
    ~SearchTextIteratorContext() {
        free_content_state(state);
        free_record(lines);
        free_page(page);
    }
};

// One search pass over the buffered lines; on a match its rectangle is
// the matched items' box (each item's box is in device space already).
bool run_pass(SearchTextIteratorContext& ctx) {
    ctx.matched = false;
    text_box box{};
    if (!ctx.lines->search_pass(ctx.keyword, &box)) return false;
    ctx.rect[0] = box.x1;
    ctx.rect[1] = box.y1;
    ctx.rect[2] = box.x2;
    ctx.rect[3] = box.y2;
    ctx.matched = true;
    return true;
}

}  // namespace

char* Double2String(double value) {
    // Wide enough for any finite double printed with two decimals.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) throw pdf_error(QUENZ_PDF_E_GENERAL);
    char* end = result.ptr;
    if (std::memchr(text, '.', static_cast<size_t>(end - text))) {
        while (end > text && end[-1] == '0') --end;
        if (end > text && end[-1] == '.') --end;
    }
    *end = '\0';
    if (std::strcmp(text, "-0") == 0 || text[0] == '\0') std::strcpy(text, "0");
    char* copy = lib_strdup(text, std::strlen(text));
    if (!copy) throw std::bad_alloc();
    return copy;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

extern "C" {

void* PdfNewSearchTextIteratorContext(void*, const char* keyword, uint32_t flags) {
    return pdf_c_edge_ptr([&]() -> void* {
        if (!keyword) return nullptr;
        std::unique_ptr<SearchTextIteratorContext, void (*)(SearchTextIteratorContext*)> ctx(
            make_record<SearchTextIteratorContext>(), free_record<SearchTextIteratorContext>);
        if (!make_keyword(keyword, &ctx->keyword)) return nullptr;
        ctx->lines = make_record<text_string_buffer>();
        // Bit 1 of the flags has no effect.
        ctx->skip_undecodable = (flags & 1u) == 0;
        return ctx.release();
    });
}

int PdfFreeSearchTextIteratorContext(void* context) {
    free_record(static_cast<SearchTextIteratorContext*>(context));
    return QUENZ_PDF_OK;
}

int PdfSearchInit(void* context, QuenzPdfFile_st* doc, QuenzPdfPage_st* page, QuenzPdfObject_st* content) {
    return pdf_c_edge([&] {
        if (!context || !doc || !page || !content) return QUENZ_PDF_E_ARGUMENT;
        auto& ctx = *static_cast<SearchTextIteratorContext*>(context);
        free_page(ctx.page);
        ctx.page = nullptr;
        ctx.matched = false;
        std::memset(ctx.rect, 0, sizeof ctx.rect);
        ctx.pass_goes_on = false;
        // The content streams of a page are one content split between
        // tokens: the next stream of the page goes on where the one before
        // stopped, with the lines not yet searched. Nothing passes from one
        // page to the next.
        if (ctx.state && page_get_page_no(ctx.state->page) == page_get_page_no(page)) {
            try {
                next_content_stream(*ctx.state, doc, page, content);
            } catch (...) {
                free_content_state(ctx.state);
                ctx.state = nullptr;
                throw;
            }
        } else {
            free_content_state(ctx.state);
            ctx.state = nullptr;
            free_record(ctx.lines);
            ctx.lines = nullptr;
            ctx.text_added = false;
            ctx.state = new_content_state(doc, page, content);
            ctx.lines = make_record<text_string_buffer>();
        }
        ctx.page = page_dup(page);
        if (!ctx.page) return QUENZ_PDF_E_NO_MEMORY;
        ctx.doc = doc;
        return QUENZ_PDF_OK;
    });
}

int PdfSearchNextText(void* context, QuenzPdfFile_st* doc) {
    return pdf_c_edge([&] {
        if (!context || !doc) return QUENZ_PDF_E_ARGUMENT;
        auto& ctx = *static_cast<SearchTextIteratorContext*>(context);
        if (!ctx.state || !ctx.lines) return QUENZ_PDF_E_NOT_FOUND;
        interpret_env env{doc, ctx.lines, ctx.skip_undecodable};
        env.text_added = ctx.text_added;
        bool pass = ctx.pass_goes_on;
        ctx.pass_goes_on = false;
        for (;;) {
            if (pass) {
                ctx.text_added = env.text_added = false;
                if (run_pass(ctx)) {
                    ctx.pass_goes_on = true;
                    return QUENZ_PDF_OK;
                }
            }
            pass = interpret_until_pass(*ctx.state, env);
            ctx.text_added = env.text_added;
            if (pass) continue;
            // The stream's data ended. The text shown since the last pass (in
            // a text object the content never closes) is searched when the
            // page's content ends here; else it goes on into the next stream.
            if (ctx.state->more_streams || !env.text_added) return QUENZ_PDF_E_NOT_FOUND;
            pass = true;
        }
    });
}

int PdfGetSearchResult(void* context, QuenzPdfPage_st** page, char** x1, char** y1, char** x2, char** y2) {
    return pdf_c_edge([&] {
        if (!context || !page || !x1 || !y1 || !x2 || !y2) return QUENZ_PDF_E_ARGUMENT;
        auto& ctx = *static_cast<SearchTextIteratorContext*>(context);
        if (!ctx.matched) return QUENZ_PDF_E_NO_MATCH;
        uint32_t number = page_get_page_no(ctx.page);
        if (number > static_cast<uint32_t>(INT_MAX)) return QUENZ_PDF_E_GENERAL;
        QuenzPdfPage_st* found = nullptr;
        check(file_get_page(ctx.doc, number, &found));
        std::unique_ptr<QuenzPdfPage_st, int (*)(QuenzPdfPage_st*)> held(found, free_page);
        lib_unique<char> texts[4];
        for (int i = 0; i < 4; ++i) texts[i].reset(Double2String(ctx.rect[i]));
        *page = held.release();
        *x1 = texts[0].release();
        *y1 = texts[1].release();
        *x2 = texts[2].release();
        *y2 = texts[3].release();
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfRegesterDefaultSearchText(uint32_t* id) {
    return register_search_text_handler(nullptr, PdfNewSearchTextIteratorContext,
                                        PdfFreeSearchTextIteratorContext, PdfSearchInit, PdfSearchNextText,
                                        PdfGetSearchResult, id);
}

}  // extern "C"
