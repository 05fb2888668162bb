// Interpreting a page's content for the search: the operands and the text
// operators that place glyphs, laying the shown text out as items on lines,
// until an operator calls for a search pass. A page whose Contents is an
// array has one content split between tokens: each stream goes on in the
// state the one before left.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "object/object.h"
#include "search/content_tokenizer.h"
#include "search/text_lines.h"
#include "search/text_matrix.h"

namespace quenz::pdf {

// The parts of the graphics state the search reads: the CTM and the text
// state parameters, which q saves and Q restores wherever they are set.
struct graphics_state {
    text_matrix ctm;
    double tc = 0;  // character spacing
    double tw = 0;  // word spacing
    double th = 1;  // horizontal scaling as a fraction
    double tl = 0;  // leading
    // The name operand of the Tf in force: a token shared by the states q
    // saves, so deep nesting costs no copies of a long name.
    content_token_ptr font_name;
    obj_ref font;  // the font dictionary found for font_name, once looked up
    double tfs = 1;
    int32_t render_mode = 0;
    double ts = 0;  // rise
};

// What lives only inside a text object. The pen is the origin of the next
// glyph in user space; tm's linear part orients the glyphs.
struct text_state {  // SearchTextState
    text_matrix tm;
    text_matrix tlm;
    double pen_x = 0;
    double pen_y = 0;
    bool line_start = true;
};

struct search_content_state {         // SearchTextStateContext
    QuenzPdfPage_st* page = nullptr;  // owned copy
    graphics_state gs;
    pdf_vector<graphics_state> saved;  // by q, innermost last
    text_state text;
    content_data_ptr data;      // of the stream being read
    uint32_t stream = 0;        // its place among the page's content streams
    bool more_streams = false;  // a further stream of the page follows it
    bool in_text = false;
    content_table_ptr operands;    // those of the operator being read
    content_open_containers open;  // arrays not yet closed, inside which reading goes on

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

// A new state for the page's first content stream (decoded whole). Throws
// pdf_error: -4, the decoder's codes.
search_content_state* new_content_state(QuenzPdfFile_st* doc, QuenzPdfPage_st* page, object* content);
void free_content_state(search_content_state* state) noexcept;

// The page's next content stream takes the place of the one read to its
// end, and goes on in everything that one left: the graphics state and
// those q saved, the text object and its text state, the operands and the
// arrays not yet closed. Throws as new_content_state, the state then being
// of no further use.
void next_content_stream(search_content_state& state, QuenzPdfFile_st* doc, QuenzPdfPage_st* page,
                         object* content);

// Interprets tokens until an operator calls for a search pass (true) or
// the stream's data ends (false). Each shown glyph's box goes to the line
// as the bounding box of its corners in device space (through the text
// matrix and the CTM). Throws pdf_error with a failure's code (-119 also
// for a matrix or position that is no longer finite, more than
// limits::max_content_table_tokens operands before one operator or q
// nested deeper than limits::max_saved_graphics_states; -26 for a font
// handler's -3).
bool interpret_until_pass(search_content_state& state, interpret_env& env);

}  // namespace quenz::pdf
