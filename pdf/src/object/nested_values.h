// Every value inside a value, at any depth.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "core/limits.h"
#include "object/object.h"

namespace quenz::pdf {

// Calls `visit(o)` for `v` and for every value inside it, at any depth up
// to the parser's nesting bound: an array's items, a dictionary's values,
// a stream's dictionary in place of the stream. References and indirect
// objects are visited, not entered. Stops, answering false, at the first
// `visit` that answers false. Iterative: a value nested as deep as a
// hostile file nests it costs no stack.
template <typename F>
bool for_each_nested_value(const object* v, F&& visit) {
    struct level {
        const object* value;
        unsigned depth;
    };
    pdf_vector<level> work;
    if (v) work.push_back({v, 0});
    while (!work.empty()) {
        const level l = work.back();
        work.pop_back();
        const object* o = l.value;
        if (!o || l.depth > limits::max_nesting_depth) continue;
        if (is_direct(o) && kind_of(o) == k_stream && o->stream->dict) o = o->stream->dict;
        if (!visit(o)) return false;
        if (!is_direct(o)) continue;
        if (kind_of(o) == k_array) {
            for (uint32_t i = 0; i < o->array->count; ++i) work.push_back({o->array->items[i], l.depth + 1});
        } else if (kind_of(o) == k_dictionary) {
            dict_for_each(o->dict, [&](object*, object* value) {
                work.push_back({value, l.depth + 1});
                return true;
            });
        }
    }
    return true;
}

}  // namespace quenz::pdf
