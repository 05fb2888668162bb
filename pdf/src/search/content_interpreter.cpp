#include "search/content_interpreter.h"

#include <charconv>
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
#include "search/font_info.h"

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

// A cm just added on top of the operand table: when its six operands are
// numbers, the product of its matrix with the CTM of the cm entries below
// it is kept with its place, so the CTM of the table is always the last
// product (the table only grows and shrinks at its top).
void note_cm(search_content_state& state) {
    QuenzPdfContentTokenTable* table = state.operands.get();
    uint32_t i = table_size(table) - 1;
    if (i < 6) return;
    double v[6];
    for (uint32_t k = 0; k < 6; ++k) {
        token* o = table_token(table, i - 6 + k);
        if (!is_number(o)) return;
        v[k] = number_of(o);
    }
    text_matrix below = state.cm_products.empty() ? text_matrix{} : state.cm_products.back().product;
    state.cm_products.push_back({i, CTMMultiply({v[0], v[1], v[2], v[3], v[4], v[5]}, below)});
}

// Drops the products of cm entries the table no longer holds.
void forget_popped_cm(search_content_state& state) {
    uint32_t size = table_size(state.operands.get());
    while (!state.cm_products.empty() && state.cm_products.back().position >= size)
        state.cm_products.pop_back();
}

// The CTM the cm operators in the table give, in table order.
void rebuild_ctm(search_content_state& state) {
    text_matrix ctm = state.cm_products.empty() ? text_matrix{} : state.cm_products.back().product;
    require_finite(ctm);
    state.ctm = ctm;
}

// Q: the table loses every token through the most recent q.
void pop_through_q(QuenzPdfContentTokenTable* table) {
    while (table_size(table) > 0) {
        token* top = operand(table, 0);
        bool marker = token_kind(top) == k_content_operator && QuenzPdfIsOperatorToken(*top, "q");
        table_pop(table);
        if (marker) return;
    }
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

// Lays the codes of a string out on the current line. A handler's -3
// (past the end of its data) is thrown as -26.
void AddText(const uint8_t* bytes, uint32_t length, search_content_state& state, interpret_env& env) {
    font_registry::record* handler = nullptr;
    check(search_text_font_handlers().select(
        [&](font_registry::record* r) {
            return r->fn<QuenzPdfSearchTextFontIsSupportFunc>(font_slot::is_support)(r->user_data, env.doc,
                                                                                     state.font) != 0;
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
            handler->user_data, env.doc, state.font, bytes, length, &out.code_points, &out.code_point_count,
            &out.widths, &out.per_code, &out.code_count, &out.bbox[0], &out.bbox[1], &out.bbox[2],
            &out.bbox[3]);
    }
    if (rc == QUENZ_PDF_E_PAST_END) throw pdf_error(QUENZ_PDF_E_NOT_FOUND);
    check(rc);
    if (!out.consistent()) throw pdf_error(QUENZ_PDF_E_GENERAL);
    const double descent = bbox_number(out.bbox[1]);
    const double ascent = bbox_number(out.bbox[3]);

    text_state& ts = state.text;
    text_line& line = env.lines->current_line();
    line.items.reserve(line.items.size() + out.code_count);
    uint32_t point = 0;
    for (uint32_t i = 0; i < out.code_count; ++i) {
        double w = out.widths[i] / 1000.0 * ts.sx * ts.tfs;
        // Character and word spacing are in unscaled text-space units:
        // the font size does not scale them.
        if (ts.line_start) {
            ts.line_start = false;
        } else {
            w += ts.tc * ts.sx;
        }
        if (out.per_code[i] == 1 && out.code_points[point] == 0x20) w += ts.tw * ts.sx;
        // The rise lifts the glyph from the baseline without moving the pen.
        double base = ts.pen_y + ts.ts * ts.sy;
        text_item item{narrow<uint32_t>(line.points.size()),
                       out.per_code[i],
                       ts.pen_x,
                       base + descent / 1000.0 * ts.sy * ts.tfs,
                       ts.pen_x + w * ts.th,
                       base + ascent / 1000.0 * ts.sy * ts.tfs};
        require_finite(item.x1), require_finite(item.y1), require_finite(item.x2), require_finite(item.y2);
        line.points.insert(line.points.end(), out.code_points + point,
                           out.code_points + point + out.per_code[i]);
        line.items.push_back(item);
        point += out.per_code[i];
        ts.pen_x = item.x2;
    }
    env.text_added = true;
}

// Tj, ', " and the strings of TJ.
void show_string(token* string, search_content_state& state, interpret_env& env) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    token_string(string, &bytes, &length);
    if (length == 0) return;
    if (!state.font) {
        obj_ref font;
        obj_ref page(page_get_object(state.page));
        if (!state.text.font_name || GetFontObject(env.doc, state.text.font_name.get(), page.get(), font) < 0)
            throw pdf_error(QUENZ_PDF_E_FONT_NOT_FOUND);
        state.font = font.release_ownership();
    }
    AddText(bytes, length, state, env);
}

// The checks of Tj, ' and ": a font (object or name) and a string on top.
token* string_operand(search_content_state& state) {
    token* top = operand(state.operands.get(), 0);
    if (!top || (!state.font && !state.text.font_name) || token_kind(top) != k_content_string) return nullptr;
    return top;
}

void set_line_matrix(text_state& ts, const text_matrix& m) {
    require_finite(m);
    ts.tm = ts.tlm = m;
    ts.pen_x = m.e;
    ts.pen_y = m.f;
}

// Td and T*: a move relative to the start of the current line.
void move_line(text_state& ts, double tx, double ty, interpret_env& env) {
    set_line_matrix(ts, CTMMultiply(translation(tx, ty), ts.tlm));
    if (ts.tl != 0) env.lines->add_new_line();
}

enum class step { next, pass };

step text_operator(token* op, search_content_state& state, interpret_env& env) {
    text_state& ts = state.text;
    QuenzPdfContentTokenTable* operands = state.operands.get();
    auto is = [&](const char* name) { return QuenzPdfIsOperatorToken(*op, name) != 0; };
    double v = 0;
    if (is("Tc")) {
        if (top_number(operands, &v)) ts.tc = v;
    } else if (is("Tw")) {
        if (top_number(operands, &v)) ts.tw = v;
    } else if (is("Tz")) {
        if (top_number(operands, &v)) ts.th = v / 100;
    } else if (is("TL")) {
        if (top_number(operands, &v)) ts.tl = v;
    } else if (is("Ts")) {
        if (top_number(operands, &v)) ts.ts = v;
    } else if (is("Tr")) {
        if (top_number(operands, &v) && v > INT32_MIN && v < INT32_MAX)
            ts.render_mode = static_cast<int32_t>(v);
    } else if (is("Tf")) {
        token* size = operand(operands, 0);
        token* name = operand(operands, 1);
        if (!is_number(size) || !name || token_kind(name) != k_content_name)
            throw pdf_error(QUENZ_PDF_E_TF_OPERANDS);
        ts.font_name = copy_text(token_name(name));
        ts.tfs = number_of(size);
        release(state.font);
        state.font = nullptr;
        if (env.text_added) return step::pass;
    } else if (is("Td") || is("TD")) {
        token* ty = operand(operands, 0);
        token* tx = operand(operands, 1);
        if (!is_number(tx) || !is_number(ty)) throw pdf_error(QUENZ_PDF_E_TD_OPERANDS);
        if (is("TD")) ts.tl = -number_of(ty);
        move_line(ts, number_of(tx), number_of(ty), env);
        ts.line_start = true;
    } else if (is("Tm")) {
        double m[6];
        for (uint32_t k = 0; k < 6; ++k) {
            token* t = operand(operands, 5 - k);
            if (!is_number(t)) throw pdf_error(QUENZ_PDF_E_TM_OPERANDS);
            m[k] = number_of(t);
        }
        set_line_matrix(ts, {m[0], m[1], m[2], m[3], m[4], m[5]});
        if (m[1] == 0 && m[2] == 0) {
            ts.sx = m[0];
            ts.sy = m[3];
        }
        ts.line_start = true;
    } else if (is("T*")) {
        move_line(ts, 0, -ts.tl, env);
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
            if (is_number(aw)) ts.tw = number_of(aw);
            if (is_number(ac)) ts.tc = number_of(ac);
        }
        token* string = string_operand(state);
        if (!string) throw pdf_error(QUENZ_PDF_E_SHOW_OPERANDS);
        move_line(ts, 0, -ts.tl, env);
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
                ts.pen_x += -m / 1000 * ts.th * ts.sx * ts.tfs;
                require_finite(ts.pen_x);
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

void begin_text(search_content_state& state) {
    text_state& ts = state.text;
    ts.tm = ts.tlm = text_matrix{};
    ts.sx = ts.sy = 1;
    ts.pen_x = ts.pen_y = 0;
    state.in_text = true;
    rebuild_ctm(state);
}

}  // namespace

search_content_state::~search_content_state() {
    free_page(page);
    release(font);
}

search_content_state* new_content_state(QuenzPdfFile_st* doc, QuenzPdfPage_st* page, object* content) {
    std::unique_ptr<search_content_state, void (*)(search_content_state*)> state(
        make_record<search_content_state>(), free_content_state);
    state->page = page_dup(page);
    if (!state->page) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    state->operands = QuenzPdfNewContentTokenTable(k_operand_table_capacity);
    state->data = QuenzPdfDecodeContentStreamData(doc, content);
    return state.release();
}

void free_content_state(search_content_state* state) noexcept {
    free_record(state);
}

bool interpret_until_pass(search_content_state& state, interpret_env& env) {
    for (;;) {
        content_token_ptr t = QuenzPdfContentStreamGetToken(*state.data);
        if (!t) return false;
        bool is_operator = token_kind(t.get()) == k_content_operator;
        if (state.in_text) {
            if (!is_operator) {
                QuenzPdfContentTokenTableAdd(*state.operands, t.get());
                continue;
            }
            if (text_operator(t.get(), state, env) == step::pass) return true;
            continue;
        }
        QuenzPdfContentTokenTableAdd(*state.operands, t.get());
        if (!is_operator || QuenzPdfIsOperatorToken(*t, "q")) continue;
        if (QuenzPdfIsOperatorToken(*t, "cm")) {
            note_cm(state);
            continue;
        }
        table_pop(state.operands.get());  // the operator itself
        if (QuenzPdfIsOperatorToken(*t, "Q")) {
            pop_through_q(state.operands.get());
            forget_popped_cm(state);
        } else if (QuenzPdfIsOperatorToken(*t, "BT")) {
            begin_text(state);
        }
    }
}

}  // namespace quenz::pdf
