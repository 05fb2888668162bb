#include "search/content_interpreter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/allocator.h"
#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "document/pages.h"
#include "object/object_access.h"
#include "registry/registries.h"
#include "search/content_token_access.h"

namespace quenz::pdf {
namespace {

using document = QuenzPdfFile_st;
using token = QuenzPdfContentToken;

// Thrown for positions that overflowed: never laid out, never printed.
void require_finite(double v) {
    if (!std::isfinite(v)) throw pdf_error(QUENZ_PDF_E_BAD_CONTENT);
}
void require_finite(const text_matrix& m) {
    if (!m.finite()) throw pdf_error(QUENZ_PDF_E_BAD_CONTENT);
}

// The operand `depth` places below the top (0: the top), or null.
token* operand(QuenzPdfContentTokenTable* table, uint32_t depth) {
    uint32_t count = table_size(table);
    return depth < count ? table_token(table, count - 1 - depth) : nullptr;
}

bool is_number(const token* t) {
    return t && token_kind(t) == k_content_number;
}

double number_of(token* t) {
    return QuenzPdfContentTokenGetNumber(*t);
}

// The top operand's value when it is a number.
bool top_number(QuenzPdfContentTokenTable* table, double* value) {
    token* t = operand(table, 0);
    if (!is_number(t)) return false;
    *value = number_of(t);
    return true;
}

// A copy for q: the font name and dictionary are shared.
graphics_state copy_of(const graphics_state& gs) {
    graphics_state copy;
    copy.ctm = gs.ctm;
    copy.tc = gs.tc;
    copy.tw = gs.tw;
    copy.th = gs.th;
    copy.tl = gs.tl;
    copy.font_name.reset(QuenzPdfContentStreamTokenDup(gs.font_name.get()));
    copy.font.reset(dup(gs.font.get()));
    copy.tfs = gs.tfs;
    copy.render_mode = gs.render_mode;
    copy.ts = gs.ts;
    return copy;
}

void save_state(search_content_state& state) {
    if (state.saved.size() >= limits::max_saved_graphics_states) throw pdf_error(QUENZ_PDF_E_BAD_CONTENT);
    state.saved.push_back(copy_of(state.gs));
}

// A Q without its q changes nothing, as in the programs that show pages.
void restore_state(search_content_state& state) {
    if (state.saved.empty()) return;
    state.gs = std::move(state.saved.back());
    state.saved.pop_back();
}

// cm with six numbers; anything else leaves the CTM as it is.
void concat_ctm(search_content_state& state) {
    QuenzPdfContentTokenTable* table = state.operands.get();
    double v[6];
    for (uint32_t k = 0; k < 6; ++k) {
        token* o = operand(table, 5 - k);
        if (!is_number(o)) return;
        v[k] = number_of(o);
    }
    state.gs.ctm = CTMMultiply({v[0], v[1], v[2], v[3], v[4], v[5]}, state.gs.ctm);
}

// The font dictionary named in the Resources of the page or, when a node
// lacks Resources, Font or the name, of its nearest ancestor that has it.
int GetFontObject(document* doc, const char* name, object* page, obj_ref& font) {
    std::unordered_set<const object*, std::hash<const object*>, std::equal_to<const object*>,
                       hook_allocator<const object*>>
        seen;
    obj_ref node(dup(page));
    for (unsigned depth = 0; depth < limits::max_page_tree_depth; ++depth) {
        object* target = nullptr;
        if (!seen.insert(target_of(node.get(), &target) == 0 ? target : node.get()).second) break;
        obj_ref resources, fonts;
        if (dictionary_get_value(doc, node.get(), "Resources", resources.out()) == 0 &&
            dictionary_get_value(doc, resources.get(), "Font", fonts.out()) == 0 &&
            dictionary_get_value(doc, fonts.get(), name, font.out()) == 0)
            return QUENZ_PDF_OK;
        obj_ref parent;
        if (dictionary_get_value(doc, node.get(), "Parent", parent.out()) < 0) break;
        node = std::move(parent);
    }
    font.reset();
    return QUENZ_PDF_E_FONT_NOT_FOUND;
}

// A decimal text of the font handler's FontBBox as a number (0 when it
// reads as none).
double bbox_number(const char* text) {
    double value = 0;
    if (!text) return 0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, value).ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

struct handler_output {
    uint32_t* code_points = nullptr;
    uint32_t code_point_count = 0;
    uint32_t* widths = nullptr;
    uint32_t* per_code = nullptr;
    uint32_t code_count = 0;
    char* bbox[4] = {};
    handler_output() = default;
    handler_output(const handler_output&) = delete;
    handler_output& operator=(const handler_output&) = delete;
    ~handler_output() {
        free_memory(code_points);
        free_memory(widths);
        free_memory(per_code);
        for (char* text : bbox) free_memory(text);
    }
    // A handler of another library may answer counts that do not add up.
    bool consistent() const {
        if (code_count && (!widths || !per_code || !code_points)) return false;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < code_count; ++i) {
            if (per_code[i] == 0) return false;
            sum += per_code[i];
        }
        return sum == code_point_count;
    }
};

// The box of one glyph: the bounding box in device space of the corners
// of its box in text space. The corners are summed in user space in a fixed
// order (pen, advance, rise, extent) so that an upright text matrix and CTM
// give the same values as the two-corner layout they generalize.
struct glyph_geometry {
    double advance_x, advance_y;  // the pen's move, in user space
    double rise_x, rise_y;        // the rise, in user space
    double low_x, low_y;          // the descent below the risen baseline
    double high_x, high_y;        // the ascent above it
};

text_box glyph_box(const text_state& ts, const text_matrix& ctm, const glyph_geometry& g) {
    const double xs[2] = {ts.pen_x, ts.pen_x + g.advance_x};
    const double ys[2] = {ts.pen_y, ts.pen_y + g.advance_y};
    text_box box{};
    for (int corner = 0; corner < 4; ++corner) {
        int side = corner & 1;
        bool high = corner >= 2;
        double ux = (xs[side] + g.rise_x) + (high ? g.high_x : g.low_x);
        double uy = (ys[side] + g.rise_y) + (high ? g.high_y : g.low_y);
        double x = 0, y = 0;
        transform_point(ctm, ux, uy, &x, &y);
        require_finite(x), require_finite(y);
        if (corner == 0) {
            box = {x, y, x, y};
            continue;
        }
        box.x1 = std::min(box.x1, x);
        box.y1 = std::min(box.y1, y);
        box.x2 = std::max(box.x2, x);
        box.y2 = std::max(box.y2, y);
    }
    return box;
}

// Lays the codes of a string out on the current line. A handler's -3
// (past the end of its data) is thrown as -26.
void AddText(const uint8_t* bytes, uint32_t length, search_content_state& state, interpret_env& env) {
    font_registry::record* handler = nullptr;
    object* font = state.gs.font.get();
    check(search_text_font_handlers().select(
        [&](font_registry::record* r) {
            return r->fn<QuenzPdfSearchTextFontIsSupportFunc>(font_slot::is_support)(r->user_data, env.doc,
                                                                                     font) != 0;
        },
        &handler));
    if (!handler) {
        if (env.skip_undecodable) return;
        throw pdf_error(QUENZ_PDF_E_UNSUPPORTED_FONT);
    }
    handler_output out;
    int rc = 0;
    {
        const font_registry::held held(handler);
        rc = handler->fn<QuenzPdfSearchTextFontGetTextInfoFunc>(font_slot::get_text_info)(
            handler->user_data, env.doc, font, bytes, length, &out.code_points, &out.code_point_count,
            &out.widths, &out.per_code, &out.code_count, &out.bbox[0], &out.bbox[1], &out.bbox[2],
            &out.bbox[3]);
    }
    if (rc == QUENZ_PDF_E_PAST_END) throw pdf_error(QUENZ_PDF_E_NOT_FOUND);
    check(rc);
    if (!out.consistent()) throw pdf_error(QUENZ_PDF_E_GENERAL);
    const double descent = bbox_number(out.bbox[1]);
    const double ascent = bbox_number(out.bbox[3]);

    const graphics_state& gs = state.gs;
    text_state& ts = state.text;
    // Text space in user space: the text matrix's linear part, a b along
    // the baseline and c d across it.
    const text_matrix& m = ts.tm;
    text_line& line = env.lines->current_line();
    // The rise and the font's extent do not change within the string.
    glyph_geometry g{};
    // The rise lifts the glyphs from the baseline without moving the pen.
    g.rise_x = gs.ts * m.c;
    g.rise_y = gs.ts * m.d;
    g.low_x = descent / 1000.0 * m.c * gs.tfs;
    g.low_y = descent / 1000.0 * m.d * gs.tfs;
    g.high_x = ascent / 1000.0 * m.c * gs.tfs;
    g.high_y = ascent / 1000.0 * m.d * gs.tfs;
    uint32_t point = 0;
    for (uint32_t i = 0; i < out.code_count; ++i) {
        double wx = out.widths[i] / 1000.0 * m.a * gs.tfs;
        double wy = out.widths[i] / 1000.0 * m.b * gs.tfs;
        // Character and word spacing are in unscaled text-space units:
        // the font size does not scale them.
        if (ts.line_start) {
            ts.line_start = false;
        } else {
            wx += gs.tc * m.a;
            wy += gs.tc * m.b;
        }
        if (out.per_code[i] == 1 && out.code_points[point] == 0x20) {
            wx += gs.tw * m.a;
            wy += gs.tw * m.b;
        }
        g.advance_x = wx * gs.th;
        g.advance_y = wy * gs.th;
        text_box box = glyph_box(ts, gs.ctm, g);
        text_item item{narrow<uint32_t>(line.points.size()), out.per_code[i], box.x1, box.y1, box.x2, box.y2};
        // Both grow by their vectors' doubling: a line takes the strings of
        // a whole text object, so reserving each string's room exactly
        // would copy the line at every string.
        line.points.insert(line.points.end(), out.code_points + point,
                           out.code_points + point + out.per_code[i]);
        line.items.push_back(item);
        point += out.per_code[i];
        ts.pen_x += g.advance_x;
        ts.pen_y += g.advance_y;
        require_finite(ts.pen_x), require_finite(ts.pen_y);
    }
    env.text_added = true;
}

// Tj, ', " and the strings of TJ.
void show_string(token* string, search_content_state& state, interpret_env& env) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    token_string(string, &bytes, &length);
    if (length == 0) return;
    graphics_state& gs = state.gs;
    if (!gs.font) {
        obj_ref page(page_get_object(state.page));
        if (!gs.font_name || GetFontObject(env.doc, token_name(gs.font_name.get()), page.get(), gs.font) < 0)
            throw pdf_error(QUENZ_PDF_E_FONT_NOT_FOUND);
    }
    AddText(bytes, length, state, env);
}

// The checks of Tj, ' and ": a font (object or name) and a string on top.
token* string_operand(search_content_state& state) {
    token* top = operand(state.operands.get(), 0);
    if (!top || (!state.gs.font && !state.gs.font_name) || token_kind(top) != k_content_string)
        return nullptr;
    return top;
}

void set_line_matrix(text_state& ts, const text_matrix& m) {
    require_finite(m);
    ts.tm = ts.tlm = m;
    ts.pen_x = m.e;
    ts.pen_y = m.f;
}

// Td and T*: a move relative to the start of the current line.
void move_line(search_content_state& state, double tx, double ty, interpret_env& env) {
    set_line_matrix(state.text, CTMMultiply(translation(tx, ty), state.text.tlm));
    if (state.gs.tl != 0) env.lines->add_new_line();
}

enum class step { next, pass };

// The text state parameters: part of the graphics state, so they may be
// set inside a text object or outside one.
bool text_state_operator(token* op, search_content_state& state, interpret_env& env, step* result) {
    graphics_state& gs = state.gs;
    QuenzPdfContentTokenTable* operands = state.operands.get();
    auto is = [&](const char* name) { return QuenzPdfIsOperatorToken(*op, name) != 0; };
    double v = 0;
    *result = step::next;
    if (is("Tc")) {
        if (top_number(operands, &v)) gs.tc = v;
    } else if (is("Tw")) {
        if (top_number(operands, &v)) gs.tw = v;
    } else if (is("Tz")) {
        if (top_number(operands, &v)) gs.th = v / 100;
    } else if (is("TL")) {
        if (top_number(operands, &v)) gs.tl = v;
    } else if (is("Ts")) {
        if (top_number(operands, &v)) gs.ts = v;
    } else if (is("Tr")) {
        if (top_number(operands, &v) && v > INT32_MIN && v < INT32_MAX)
            gs.render_mode = static_cast<int32_t>(v);
    } else if (is("Tf")) {
        token* size = operand(operands, 0);
        token* name = operand(operands, 1);
        if (!is_number(size) || !name || token_kind(name) != k_content_name)
            throw pdf_error(QUENZ_PDF_E_TF_OPERANDS);
        gs.font_name.reset(QuenzPdfContentStreamTokenDup(name));
        gs.tfs = number_of(size);
        gs.font.reset();
        if (env.text_added) *result = step::pass;
    } else {
        return false;
    }
    return true;
}

step text_operator(token* op, search_content_state& state, interpret_env& env) {
    text_state& ts = state.text;
    graphics_state& gs = state.gs;
    QuenzPdfContentTokenTable* operands = state.operands.get();
    auto is = [&](const char* name) { return QuenzPdfIsOperatorToken(*op, name) != 0; };
    if (is("Td") || is("TD")) {
        token* ty = operand(operands, 0);
        token* tx = operand(operands, 1);
        if (!is_number(tx) || !is_number(ty)) throw pdf_error(QUENZ_PDF_E_TD_OPERANDS);
        if (is("TD")) gs.tl = -number_of(ty);
        move_line(state, number_of(tx), number_of(ty), env);
        ts.line_start = true;
    } else if (is("Tm")) {
        double m[6];
        for (uint32_t k = 0; k < 6; ++k) {
            token* t = operand(operands, 5 - k);
            if (!is_number(t)) throw pdf_error(QUENZ_PDF_E_TM_OPERANDS);
            m[k] = number_of(t);
        }
        set_line_matrix(ts, {m[0], m[1], m[2], m[3], m[4], m[5]});
        ts.line_start = true;
    } else if (is("T*")) {
        move_line(state, 0, -gs.tl, env);
        ts.line_start = true;
        return step::pass;
    } else if (is("Tj")) {
        token* string = string_operand(state);
        if (!string) throw pdf_error(QUENZ_PDF_E_SHOW_OPERANDS);
        show_string(string, state, env);
    } else if (is("'") || is("\"")) {
        if (is("\"")) {
            if (table_size(operands) < 3) throw pdf_error(QUENZ_PDF_E_SHOW_OPERANDS);
            token* ac = operand(operands, 1);
            token* aw = operand(operands, 2);
            if (is_number(aw)) gs.tw = number_of(aw);
            if (is_number(ac)) gs.tc = number_of(ac);
        }
        token* string = string_operand(state);
        if (!string) throw pdf_error(QUENZ_PDF_E_SHOW_OPERANDS);
        move_line(state, 0, -gs.tl, env);
        show_string(string, state, env);
    } else if (is("TJ")) {
        token* array = operand(operands, 0);
        if (!array || token_kind(array) != k_content_array) throw pdf_error(QUENZ_PDF_E_TJ_OPERAND);
        QuenzPdfContentTokenTable* elements = token_array(array);
        for (uint32_t i = 0, n = table_size(elements); i < n; ++i) {
            token* element = table_token(elements, i);
            uint32_t kind = token_kind(element);
            if (kind == k_content_string) {
                show_string(element, state, env);
            } else if (kind == k_content_number) {
                double m = number_of(element);
                ts.tm = CTMMultiply(translation(-m / 1000, 0), ts.tm);
                require_finite(ts.tm);
                ts.pen_x += -m / 1000 * gs.th * ts.tm.a * gs.tfs;
                ts.pen_y += -m / 1000 * gs.th * ts.tm.b * gs.tfs;
                require_finite(ts.pen_x), require_finite(ts.pen_y);
            } else {
                throw pdf_error(QUENZ_PDF_E_TJ_OPERAND);
            }
        }
    } else if (is("ET")) {
        state.in_text = false;
        return step::pass;
    }
    return step::next;
}

// The operators of the page outside a text object that the search follows.
void page_operator(token* op, search_content_state& state) {
    if (QuenzPdfIsOperatorToken(*op, "q")) {
        save_state(state);
    } else if (QuenzPdfIsOperatorToken(*op, "Q")) {
        restore_state(state);
    } else if (QuenzPdfIsOperatorToken(*op, "cm")) {
        concat_ctm(state);
    } else if (QuenzPdfIsOperatorToken(*op, "BT")) {
        require_finite(state.gs.ctm);
        text_state& ts = state.text;
        ts.tm = ts.tlm = text_matrix{};
        ts.pen_x = ts.pen_y = 0;
        state.in_text = true;
    }
}

// How many content streams the page's Contents holds, as the search walks
// them; 1 for a stream and for anything it cannot count, so that the
// stream being read counts as the page's last.
uint32_t content_stream_count(document* doc, QuenzPdfPage_st* page) {
    obj_ref dictionary(page_get_object(page));
    obj_ref contents;
    uint32_t count = 0;
    if (!dictionary || dictionary_get_value(doc, dictionary.get(), "Contents", contents.out()) < 0 ||
        (object_get_type(contents.get()) & QUENZ_PDF_KIND_MASK) != QUENZ_PDF_ARRAY ||
        object_get_array_size(contents.get(), &count) < 0 || count == 0)
        return 1;
    return count;
}

}  // namespace

search_content_state::~search_content_state() {
    free_page(page);
}

search_content_state* new_content_state(QuenzPdfFile_st* doc, QuenzPdfPage_st* page, object* content) {
    std::unique_ptr<search_content_state, void (*)(search_content_state*)> state(
        make_record<search_content_state>(), free_content_state);
    state->page = page_dup(page);
    if (!state->page) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    state->operands = QuenzPdfNewContentTokenTable(k_operand_table_capacity);
    state->data = QuenzPdfDecodeContentStreamData(doc, content);
    state->more_streams = content_stream_count(doc, state->page) > 1;
    return state.release();
}

void free_content_state(search_content_state* state) noexcept {
    free_record(state);
}

void next_content_stream(search_content_state& state, QuenzPdfFile_st* doc, QuenzPdfPage_st* page,
                         object* content) {
    QuenzPdfPage_st* copy = page_dup(page);
    if (!copy) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    free_page(state.page);
    state.page = copy;
    state.data.reset();
    state.data = QuenzPdfDecodeContentStreamData(doc, content);
    ++state.stream;
    state.more_streams = state.stream < content_stream_count(doc, page) - 1;
}

bool interpret_until_pass(search_content_state& state, interpret_env& env) {
    for (;;) {
        content_token_ptr t = QuenzPdfContentStreamGetToken(*state.data, state.open, state.more_streams);
        if (!t) return false;
        // An inline image shows no text; it ends what came before it as an
        // operator would.
        if (token_kind(t.get()) == k_content_inline_image) {
            QuenzPdfContentTokenTableClear(*state.operands);
            continue;
        }
        if (token_kind(t.get()) != k_content_operator) {
            QuenzPdfContentTokenTableAdd(*state.operands, t.get());
            continue;
        }
        // An operator takes the operands read since the one before it;
        // they go with it, so the table holds one operator's operands.
        step result = step::next;
        if (!text_state_operator(t.get(), state, env, &result)) {
            if (state.in_text) {
                result = text_operator(t.get(), state, env);
            } else {
                page_operator(t.get(), state);
            }
        }
        QuenzPdfContentTokenTableClear(*state.operands);
        if (result == step::pass) return true;
    }
}

}  // namespace quenz::pdf
