// Interpreting one content stream for the search: the operands and the
// text operators that place glyphs, laying the shown text out as items on
// lines, until an operator calls for a search pass.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "object/object.h"
#include "search/content_tokenizer.h"
#include "search/text_lines.h"
#include "search/text_matrix.h"

namespace quenz::pdf {

struct text_state {  // SearchTextState
    text_matrix tm;
    text_matrix tlm;
    double tc = 0;  // character spacing
    double tw = 0;  // word spacing
    double th = 1;  // horizontal scaling as a fraction
    double tl = 0;  // leading
    lib_unique<char> font_name;
    double tfs = 1;
    int32_t render_mode = 0;
    double ts = 0;  // rise
    double sx = 1;
    double sy = 1;
    double pen_x = 0;
    double pen_y = 0;
    bool line_start = true;
};

struct search_content_state {         // SearchTextStateContext
    QuenzPdfPage_st* page = nullptr;  // owned copy
    text_state text;
    content_data_ptr data;
    bool in_text = false;
    content_table_ptr operands;
    object* font = nullptr;  // counted: the current font dictionary
    text_matrix ctm;
    // Per cm in the operand table (six numbers before it): its place and
    // the product of the matrices up to it.
    struct cm_product {
        uint32_t position;
        text_matrix product;
    };
    pdf_vector<cm_product> cm_products;

    search_content_state() = default;
    search_content_state(const search_content_state&) = delete;
    search_content_state& operator=(const search_content_state&) = delete;
    ~search_content_state();
};

// What interpretation needs besides the stream's own state.
struct interpret_env {
    QuenzPdfFile_st* doc;
    text_string_buffer* lines;
    bool skip_undecodable;    // text in a font no handler reads is skipped, not a failure
    bool text_added = false;  // since the last search pass
};

// A new state for the content stream (decoded whole). Throws pdf_error:
// -4, the decoder's codes.
search_content_state* new_content_state(QuenzPdfFile_st* doc, QuenzPdfPage_st* page, object* content);
void free_content_state(search_content_state* state) noexcept;

// Interprets tokens until an operator calls for a search pass (true) or
// the data ends (false). Throws pdf_error with a failure's code (-119
// also for a matrix or position that is no longer finite; -26 for a font
// handler's -3).
bool interpret_until_pass(search_content_state& state, interpret_env& env);

}  // namespace quenz::pdf
