// Values of two revisions compared as stored: references by number and
// generation, numbers by value, strings and stream data by their bytes
// (or, encrypted afresh, by their plain text).
#include <cstring>

#include "core/limits.h"
#include "core/narrow.h"
#include "form/signature_checks.h"
#include "stream/stream_object.h"
#include "stream/stream_record.h"
#include "syntax/char_class.h"
#include "text/decimal.h"
#include "text/string_values.h"

namespace quenz::pdf::integrity {

namespace {

// A number's value written out alike whatever its type and form: the
// integer part without leading zeros, the fraction (when not zero) without
// trailing zeros, a minus sign only in front of a value other than zero.
// So 1, 1.0 and +01.000 read "1" while 1.00001 reads "1.00001". False when
// the number keeps no text to read it from.
bool value_text(const object* v, pdf_string* out) {
    pdf_string text;
    const char* kept = kind_of(v) == k_integer ? v->integer.text : v->real.text;
    const bool exact = kind_of(v) == k_integer ? v->integer.exact : v->real.exact;
    decimal d;
    if (exact && decimal_of(v, &d)) {
        text = canonical_text(d);
    } else {
        if (!kept) return false;
        text = kept;
    }
    const char* t = text.c_str();
    const size_t n = text.size();
    size_t i = 0;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    size_t int_from = i;
    while (i < n && is_digit(static_cast<uint8_t>(t[i]))) ++i;
    const size_t int_to = i;
    size_t fraction_from = i, fraction_to = i;
    if (i < n && t[i] == '.') {
        fraction_from = ++i;
        while (i < n && is_digit(static_cast<uint8_t>(t[i]))) ++i;
        fraction_to = i;
    }
    if (i != n) return false;
    while (int_from < int_to && t[int_from] == '0') ++int_from;
    while (fraction_to > fraction_from && t[fraction_to - 1] == '0') --fraction_to;
    out->clear();
    if (negative && (int_from < int_to || fraction_from < fraction_to)) out->push_back('-');
    if (int_from == int_to) out->push_back('0');
    out->append(t + int_from, int_to - int_from);
    if (fraction_from < fraction_to) {
        out->push_back('.');
        out->append(t + fraction_from, fraction_to - fraction_from);
    }
    return true;
}

// Numbers are one type: an integer and a real of the same value are the
// same value, compared exactly.
bool same_number(const object* a, const object* b) {
    if (kind_of(a) == k_integer && kind_of(b) == k_integer && a->integer.exact && b->integer.exact)
        return a->integer.value == b->integer.value;
    pdf_string x, y;
    return value_text(a, &x) && value_text(b, &y) && x == y;
}

bool is_number(const object* v) {
    return kind_of(v) == k_integer || kind_of(v) == k_real;
}

}  // namespace

bool byte_compare::same_data(const object* a, const object* b) {
    const stream_record* x = a->stream;
    const stream_record* y = b->stream;
    if (x->end - x->start != y->end - y->start) return doc_->security.encrypted() && same_plain_data(a, b);
    input_stream* sx = x->source ? x->source : doc_->source.input();
    input_stream* sy = y->source ? y->source : doc_->source.input();
    if (!sx || !sy) return false;
    if (!left_) {
        left_.reset(static_cast<uint8_t*>(lib_alloc(k_compare_block)));
        right_.reset(static_cast<uint8_t*>(lib_alloc(k_compare_block)));
    }
    for (uint64_t done = 0, total = x->end - x->start; done < total;) {
        uint32_t n = at_most(total - done, k_compare_block);
        if (stream_seek(sx, x->start + done) < 0 || stream_read_n(sx, left_.get(), n) < 0 ||
            stream_seek(sy, y->start + done) < 0 || stream_read_n(sy, right_.get(), n) < 0)
            refuse(k_unreadable, "stream data cannot be read for the comparison");
        if (std::memcmp(left_.get(), right_.get(), n) != 0)
            return doc_->security.encrypted() && same_plain_data(a, b);
        done += n;
    }
    return true;
}

bool byte_compare::same(const object* a, const object* b, unsigned depth) {
    if (a == b) return true;
    if (!a || !b || depth > limits::max_nesting_depth) return false;
    if (is_reference(a) || is_reference(b))
        return is_reference(a) && is_reference(b) && a->ref.number == b->ref.number &&
               a->ref.generation == b->ref.generation;
    if (is_indirect(a)) a = a->ind.value;
    if (is_indirect(b)) b = b->ind.value;
    if (!a || !b) return false;
    if (is_number(a) && is_number(b)) return same_number(a, b);
    if (kind_of(a) != kind_of(b)) return false;
    switch (kind_of(a)) {
        case k_null:
            return true;
        case k_boolean:
            return a->boolean == b->boolean;
        case k_string:
            if (same_string_bytes(a, b)) return true;
            // A writer that stores a string again encrypts it afresh
            // (AES with a new IV): what counts is the plaintext.
            return doc_->security.encrypted() && (a->string.sealed || b->string.sealed) &&
                   same_plain_text(a, b);
        case k_name:
            return a->name.length == b->name.length &&
                   std::memcmp(a->name.text, b->name.text, a->name.length) == 0;
        case k_array: {
            const array_record* x = a->array;
            const array_record* y = b->array;
            if (x->count != y->count) return false;
            for (uint32_t i = 0; i < x->count; ++i)
                if (!same(x->items[i], y->items[i], depth + 1)) return false;
            return true;
        }
        case k_dictionary:
            return same_dictionary(a->dict, b->dict, depth);
        case k_stream:
            return a->stream->dict && b->stream->dict && same(a->stream->dict, b->stream->dict, depth + 1) &&
                   same_data(a, b);
        default:
            return false;
    }
}

template <class Length>
bool byte_compare::same_taken(const object* a, const object* b,
                              int (*take)(QuenzPdfFile_st*, QuenzPdfObject_st*, uint8_t**, Length*)) {
    uint8_t* x = nullptr;
    uint8_t* y = nullptr;
    Length nx = 0, ny = 0;
    if (take(doc_, const_cast<object*>(a), &x, &nx) < 0) return false;
    lib_unique<uint8_t> x_held(x);
    if (take(doc_, const_cast<object*>(b), &y, &ny) < 0) return false;
    lib_unique<uint8_t> y_held(y);
    return nx == ny && (nx == 0 || std::memcmp(x, y, nx) == 0);
}

bool byte_compare::same_plain_text(const object* a, const object* b) {
    return same_taken(a, b, &object_get_string_value);
}

bool byte_compare::same_plain_data(const object* a, const object* b) {
    return same_taken(a, b, &object_stream_decode_all);
}

bool byte_compare::same_dictionary(const dict_record* x, const dict_record* y, unsigned depth) {
    // A dictionary that gave a key twice with different values reads as
    // two: what it holds for the check is not what every reader sees.
    if (x->doubled_key[0] != '\0' || y->doubled_key[0] != '\0') return false;
    bool equal = true;
    auto covered = [&](const dict_record* from, const dict_record* other) {
        dict_for_each(from, [&](object* key, object* value) {
            if (is_direct(value) && kind_of(value) == k_null) return true;
            object* counterpart = dict_find(other, key->name.text, key->name.length);
            if (counterpart && is_direct(counterpart) && kind_of(counterpart) == k_null)
                counterpart = nullptr;
            if (!same(value, counterpart, depth + 1)) equal = false;
            return equal;
        });
    };
    covered(x, y);
    if (equal) covered(y, x);
    return equal;
}

// What an object is, for a reason text.
const char* describe(const object* v) {
    if (!v) return "object";
    if (kind_of(v) == k_array) return "array";
    const object* type = entry(v, "Type");
    const object* subtype = entry(v, "Subtype");
    if (kind_of(v) == k_stream) {
        if (is_name(subtype, "Form")) return "form XObject";
        if (is_name(subtype, "Image")) return "image";
        if (is_name(type, "XObject")) return "XObject";
        return "content stream or other stream";
    }
    if (kind_of(v) != k_dictionary) return "value";
    if (is_name(type, "Font")) return "font";
    if (is_name(type, "FontDescriptor")) return "font descriptor";
    if (is_name(type, "Pages")) return "page tree node";
    if (is_name(type, "Annot") || subtype) return "annotation";
    if (is_name(type, "ExtGState")) return "graphics state";
    if (is_name(type, "OCG") || is_name(type, "OCMD")) return "optional content group";
    return "dictionary";
}

}  // namespace quenz::pdf::integrity
