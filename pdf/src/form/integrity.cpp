// What a signature signs, checked before its value is: a valid signature
// over the first revision of a document says nothing about what a later
// incremental update shows, so a verification that stopped at the hash
// would call a document changed after signing unchanged.
//
// The signature dictionary must be the object whose Contents is the gap of
// the ranges, stored in the signed bytes and not redefined later. The
// ranges must end where a revision ends, found through the startxref and
// Prev chain (never by searching the text for "%%EOF", which any stream can
// hold). Every object that a later revision defines again is then compared
// with the object of the signed revision: changes are allowed only where
// adding a signature (or validation data, Info, Metadata) makes them.
// Objects a later revision adds without anything changed referring to
// them are ignored, as other writers leave such objects behind.
#include "form/integrity.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/edge.h"
#include "core/limits.h"
#include "stream/stream_record.h"
#include "syntax/char_class.h"
#include "syntax/parser.h"

namespace quenz::pdf {
namespace {

using ull = unsigned long long;

// The startxref line behind a section is read from a window this large.
constexpr uint32_t k_tail_window = 160;
// Parent chains followed to find a field's type.
constexpr unsigned k_max_parent_walk = 32;
// Objects of the signed revision's DSS followed to learn what belongs to it.
constexpr size_t k_max_dss_objects = 4096;
constexpr uint32_t k_compare_block = 64u << 10;
// Annotation flags a signature may add to the widget it signs: print, no
// zoom, no rotate, locked, locked contents (never one that hides it).
constexpr int64_t k_signing_flags = 4 | 8 | 16 | 128 | 512;

// A refusal: the code and its reason, thrown inside the checks.
struct refusal {
    int code;
    pdf_string text;
};

[[noreturn]] __attribute__((format(printf, 2, 3))) void refuse(int code, const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw refusal{code, pdf_string(text)};
}

constexpr int k_framing = QUENZ_PDF_E_BYTERANGE_MISMATCH;
constexpr int k_changed = QUENZ_PDF_E_CHANGED_AFTER_SIGNING;
constexpr int k_unreadable = QUENZ_PDF_E_REVISION_UNREADABLE;

bool in_use(const xref_entry* e) { return e && e->type == xref_in_use; }
bool compressed(const xref_entry* e) { return e && e->type == xref_compressed; }
bool present(const xref_entry* e) { return in_use(e) || compressed(e); }
bool same_entry(const xref_entry* a, const xref_entry* b) {
    return a->type == b->type && a->value == b->value && a->second == b->second;
}

// ---- values ------------------------------------------------------------------------------

// The dictionary of a direct dictionary or stream value.
const dict_record* dictionary_of(const object* v) {
    if (!v || !is_direct(v)) return nullptr;
    if (kind_of(v) == k_dictionary) return v->dict;
    if (kind_of(v) == k_stream && v->stream->dict && kind_of(v->stream->dict) == k_dictionary)
        return v->stream->dict->dict;
    return nullptr;
}

// An entry as stored (a reference stays a reference); a null value counts
// as no entry, as readers take it.
object* entry(const object* v, const char* key) {
    const dict_record* d = dictionary_of(v);
    if (!d) return nullptr;
    object* e = dict_find(d, key);
    return e && is_direct(e) && kind_of(e) == k_null ? nullptr : e;
}

bool is_name(const object* v, const char* text) {
    return v && is_direct(v) && kind_of(v) == k_name && std::strcmp(v->name.text, text) == 0;
}

bool has_type(const object* v, const char* type) { return is_name(entry(v, "Type"), type); }

bool integer_of(const object* v, int64_t* out) {
    return v && is_direct(v) && kind_of(v) == k_integer && v->integer.exact && (*out = v->integer.value, true);
}

// Puts what a value holds on the work list of a walk: an indirect
// object's value, an array's items, a dictionary's values, a stream's
// dictionary. References are the walk's own business.
void push_held(object* v, pdf_vector<object*>& work) {
    if (is_indirect(v)) {
        if (v->ind.value) work.push_back(v->ind.value);
        return;
    }
    switch (kind_of(v)) {
        case k_array:
            for (uint32_t i = 0; i < v->array->count; ++i) work.push_back(v->array->items[i]);
            break;
        case k_dictionary:
            dict_for_each(v->dict, [&](object*, object* item) {
                work.push_back(item);
                return true;
            });
            break;
        case k_stream:
            if (v->stream->dict) work.push_back(v->stream->dict);
            break;
        default:
            break;
    }
}

bool same_text(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

bool same_real(const real_payload& a, const real_payload& b) {
    if (!a.exact || !b.exact) return same_text(a.text, b.text);
    auto normal = [](const real_payload& r, uint64_t* fraction, uint32_t* digits) {
        *fraction = r.fraction;
        *digits = r.digits;
        while (*digits > 1 && *fraction % 10 == 0) {
            *fraction /= 10;
            --*digits;
        }
        if (*fraction == 0) *digits = 1;
    };
    uint64_t fa = 0, fb = 0;
    uint32_t da = 0, db = 0;
    normal(a, &fa, &da);
    normal(b, &fb, &db);
    bool zero = a.int_part == 0 && fa == 0;
    return a.int_part == b.int_part && fa == fb && da == db && (zero || a.sign == b.sign);
}

class byte_compare {
public:
    explicit byte_compare(document* doc) : doc_(doc) {}

    // Whether two stream objects hold the same raw data.
    bool same_data(const object* a, const object* b) {
        const stream_record* x = a->stream;
        const stream_record* y = b->stream;
        if (x->end - x->start != y->end - y->start) return doc_->encrypted && same_plain_data(a, b);
        input_stream* sx = x->source ? x->source : doc_->input;
        input_stream* sy = y->source ? y->source : doc_->input;
        if (!sx || !sy) return false;
        if (!left_) {
            left_.reset(static_cast<uint8_t*>(lib_alloc(k_compare_block)));
            right_.reset(static_cast<uint8_t*>(lib_alloc(k_compare_block)));
        }
        for (uint64_t done = 0, total = x->end - x->start; done < total;) {
            uint32_t n = total - done > k_compare_block ? k_compare_block : static_cast<uint32_t>(total - done);
            if (stream_seek(sx, x->start + done) < 0 || stream_read_n(sx, left_.get(), n) < 0 ||
                stream_seek(sy, y->start + done) < 0 || stream_read_n(sy, right_.get(), n) < 0)
                refuse(k_unreadable, "stream data cannot be read for the comparison");
            if (std::memcmp(left_.get(), right_.get(), n) != 0) return doc_->encrypted && same_plain_data(a, b);
            done += n;
        }
        return true;
    }

    // Values as stored: references compare by number and generation.
    bool same(const object* a, const object* b, unsigned depth = 0) {
        if (a == b) return true;
        if (!a || !b || depth > limits::max_nesting_depth) return false;
        if (is_reference(a) || is_reference(b))
            return is_reference(a) && is_reference(b) && a->ref.number == b->ref.number &&
                   a->ref.generation == b->ref.generation;
        if (is_indirect(a)) a = a->ind.value;
        if (is_indirect(b)) b = b->ind.value;
        if (!a || !b || kind_of(a) != kind_of(b)) return false;
        switch (kind_of(a)) {
            case k_null:
                return true;
            case k_boolean:
                return a->boolean == b->boolean;
            case k_integer:
                if (a->integer.exact && b->integer.exact) return a->integer.value == b->integer.value;
                return same_text(a->integer.text, b->integer.text);
            case k_real:
                return same_real(a->real, b->real);
            case k_string:
                if (a->string.length == b->string.length &&
                    std::memcmp(a->string.bytes, b->string.bytes, a->string.length) == 0)
                    return true;
                // A writer that stores a string again encrypts it afresh
                // (AES with a new IV): what counts is the plaintext.
                return doc_->encrypted && (a->string.sealed || b->string.sealed) && same_plain_text(a, b);
            case k_name:
                return a->name.length == b->name.length && std::memcmp(a->name.text, b->name.text, a->name.length) == 0;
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
                return a->stream->dict && b->stream->dict &&
                       same(a->stream->dict, b->stream->dict, depth + 1) && same_data(a, b);
            default:
                return false;
        }
    }

private:
    // Whether `take` (a library call handing out bytes the caller frees)
    // gives the same bytes for both objects; false when it fails for either.
    template <class Length>
    bool same_taken(const object* a, const object* b,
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

    bool same_plain_text(const object* a, const object* b) {
        return same_taken(a, b, &QuenzPdfObjectGetStringValue);
    }

    // Stream data of an encrypted document written again: the decoded
    // data decides.
    bool same_plain_data(const object* a, const object* b) {
        return same_taken(a, b, &QuenzPdfObjectStreamDecodeAll);
    }

    bool same_dictionary(const dict_record* x, const dict_record* y, unsigned depth) {
        bool equal = true;
        auto covered = [&](const dict_record* from, const dict_record* other) {
            dict_for_each(from, [&](object* key, object* value) {
                if (is_direct(value) && kind_of(value) == k_null) return true;
                object* counterpart = dict_find(other, key->name.text, key->name.length);
                if (counterpart && is_direct(counterpart) && kind_of(counterpart) == k_null) counterpart = nullptr;
                if (!same(value, counterpart, depth + 1)) equal = false;
                return equal;
            });
        };
        covered(x, y);
        if (equal) covered(y, x);
        return equal;
    }

    document* doc_;
    lib_unique<uint8_t> left_, right_;
};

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

// Collects where the parser put each string value.
class string_spans : public parse_observer {
public:
    void on_value(const object* o, uint64_t begin, uint64_t end) override {
        if (is_direct(o) && kind_of(o) == k_string) spans.push_back({o, begin, end});
    }
    // The value itself was compared with the gap's digits already.
    bool skips_hex_values() const override { return true; }
    bool span_of(const object* o, uint64_t* begin, uint64_t* end) const {
        for (const auto& s : spans) {
            if (s.o != o) continue;
            *begin = s.begin;
            *end = s.end;
            return true;
        }
        return false;
    }

private:
    struct span {
        const object* o;
        uint64_t begin, end;
    };
    pdf_vector<span> spans;
};

// The "startxref N %%EOF" behind a section, and where the revision it
// closes may be said to end: just behind "%%EOF", or behind the end of
// line that follows it. That end of line is judged from the revision's
// own bytes: a revision that ends in CR is followed by one that may well
// begin with LF, and the CR LF they make together belongs to neither.
struct section_tail {
    bool found = false;
    uint64_t startxref = 0;
    uint64_t eof_end = 0;
    bool cr = false;  // "%%EOF" is followed by CR
    bool lf = false;  // ... by LF, or by CR LF

    bool ends_at(uint64_t end) const {
        if (!found) return false;
        if (end == eof_end) return true;
        if (end == eof_end + 1) return cr || lf;
        return end == eof_end + 2 && cr && lf;
    }
};

struct objstm_free {
    void operator()(objstm_cache_entry* c) const noexcept { document_free_objstm(c); }
};
using objstm_ptr = std::unique_ptr<objstm_cache_entry, objstm_free>;

// ---- the checks --------------------------------------------------------------------------

class signature_checks {
public:
    signature_checks(document* doc, const uint64_t range[4])
        : doc_(doc), b1_(range[1]), b2_(range[2]), end_(range[2] + range[3]), bytes_(doc) {
        for (int i = 0; i < 4; ++i) range_[i] = range[i];
    }

    // The signature dictionary is the object whose Contents the ranges
    // frame, and it starts in the signed bytes.
    void place(object* field_dict) {
        object* field = nullptr;
        if (target_of(field_dict, &field) < 0 || !dictionary_of(field))
            refuse(k_framing, "the signature field cannot be read");
        object* v = entry(field, "V");
        bool v_is_holder = v && is_reference(v);
        if (v_is_holder) {
            holder_ = v->ref.number;
            holder_generation_ = v->ref.generation;
        } else if (v && is_direct(v) && kind_of(v) == k_dictionary &&
                   QuenzPdfGetObjectNumber(field_dict, &holder_, &holder_generation_) == 0) {
            // A signature dictionary written inside its field.
        } else {
            refuse(k_framing, "the signature dictionary is not an object of the file");
        }
        const xref_entry* e = deciding_entry(holder_, holder_generation_);
        if (!in_use(e)) refuse(k_framing, "the signature dictionary is not stored in the file as an object of its own");
        if (e->value >= end_)
            refuse(k_changed, "the signature dictionary (object %llu) was written after the signed bytes",
                   static_cast<ull>(holder_));
        if (e->value >= b1_) refuse(k_framing, "the signature dictionary does not begin in the signed bytes");

        string_spans spans;
        object* parsed = nullptr;
        if (document_read_at(doc_, holder_, holder_generation_, e->value, &parsed, &spans) < 0)
            refuse(k_framing, "the signature dictionary cannot be read where the file says it is");
        obj_ref held(parsed);
        object* sig = v_is_holder ? parsed->ind.value : entry(parsed->ind.value, "V");
        object* contents = entry(sig, "Contents");
        uint64_t begin = 0, end = 0;
        if (!contents || !is_direct(contents) || kind_of(contents) != k_string ||
            !spans.span_of(contents, &begin, &end) || begin != b1_ || end != b2_)
            refuse(k_framing, "the gap of ByteRange is not the Contents of the signature dictionary");
        object* byte_range = entry(sig, "ByteRange");
        if (byte_range && is_direct(byte_range) && kind_of(byte_range) == k_array) {
            bool equal = byte_range->array->count == 4;
            for (uint32_t i = 0; equal && i < 4; ++i) {
                int64_t n = 0;
                equal = integer_of(byte_range->array->items[i], &n) && n >= 0 && static_cast<uint64_t>(n) == range_[i];
            }
            if (!equal) refuse(k_framing, "the signature dictionary in the file has other ByteRange numbers");
        }
    }

    // The revision the ranges end with, and what came after it.
    int coverage() {
        uint64_t length = 0;
        if (stream_length(doc_->input, &length) < 0) refuse(k_unreadable, "the document's length cannot be read");
        uint64_t last_eof = final_eof(length);
        // Everything up to the last %%EOF is signed: nothing came after.
        if (end_ >= last_eof) return QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT;

        for (uint32_t i = 0; i < doc_->sections.size(); ++i)
            if (doc_->sections[i].head == i) heads_.push_back(i);
        size_t later = 0;
        while (later < heads_.size() && offset_of_head(later) >= end_) ++later;
        for (size_t i = later; i < heads_.size(); ++i)
            if (offset_of_head(i) >= end_) refuse(k_framing, "the signed bytes do not end where a revision ends");
        if (later == heads_.size()) refuse(k_framing, "the signed bytes do not end where a revision ends");
        bool ends_here = false;
        for (size_t i = later; i < heads_.size() && !ends_here; ++i) {
            section_tail t = tail_of(heads_[i]);
            ends_here = t.found && t.startxref == offset_of_head(later) && t.ends_at(end_);
        }
        if (!ends_here) refuse(k_framing, "the signed bytes do not end where a revision ends");
        // The newest revision is signed, and yet the file goes on.
        if (later == 0) refuse(k_changed, "bytes that belong to no revision were added after the signed revision");
        bool closed = false;
        for (size_t i = 0; i < heads_.size() && !closed; ++i) {
            section_tail t = tail_of(heads_[i]);
            closed = t.found && t.startxref == offset_of_head(0) && t.eof_end == last_eof;
        }
        if (!closed) refuse(k_changed, "bytes were added after the end of the document's last revision");

        later_heads_ = later;
        later_section_.assign(doc_->sections.size(), 0);
        for (uint32_t s = 0; s < doc_->sections.size(); ++s) {
            uint32_t head = doc_->sections[s].head;
            for (size_t i = 0; i < later; ++i)
                if (heads_[i] == head) later_section_[s] = 1;
        }
        compare_later_revisions();
        return QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES;
    }

private:
    struct slots {
        const xref_entry* later = nullptr;
        const xref_entry* signed_ = nullptr;
    };
    enum class role { none, catalog, info, metadata, acroform, fields, resources, dss, extensions };
    enum class view { signed_revision, now };

    uint64_t offset_of_head(size_t i) const { return doc_->sections[heads_[i]].offset; }

    bool later_order(uint32_t order) const { return later_section_[doc_->subsections[order].section] != 0; }

    // The entry lookups take for number/generation (the first in use with
    // that generation, or compressed), free entries passed over.
    const xref_entry* deciding_entry(uint64_t number, uint32_t generation) {
        const auto& index = document_index(doc_);
        auto it = std::lower_bound(index.begin(), index.end(), number,
                                   [](const xref_slot& s, uint64_t n) { return s.number < n; });
        for (; it != index.end() && it->number == number; ++it) {
            const xref_entry* e = it->entry;
            if (in_use(e) && e->second == generation) return e;
            if (compressed(e) && generation == 0) return e;
        }
        return nullptr;
    }

    // The newest entry of number among later revisions and among the
    // signed one: in the signed revision, a free entry deletes the object.
    slots find(uint64_t number) {
        slots s;
        const auto& index = document_index(doc_);
        auto it = std::lower_bound(index.begin(), index.end(), number,
                                   [](const xref_slot& x, uint64_t n) { return x.number < n; });
        for (; it != index.end() && it->number == number && !(s.later && s.signed_); ++it) {
            if (later_order(it->order)) {
                if (!s.later) s.later = it->entry;
            } else if (!s.signed_) {
                s.signed_ = it->entry;
            }
        }
        return s;
    }

    bool existed(uint64_t number) { return present(find(number).signed_); }

    // The last "%%EOF" of the file: what parsing accepted there, with only
    // white space behind it.
    uint64_t final_eof(uint64_t length) {
        uint8_t window[64];
        uint32_t n = length < sizeof window ? static_cast<uint32_t>(length) : sizeof window;
        if (stream_seek(doc_->input, length - n) < 0 || stream_read_n(doc_->input, window, n) < 0)
            refuse(k_unreadable, "the end of the document cannot be read");
        uint32_t at = n;
        while (at > 0 && (window[at - 1] == 0 || window[at - 1] == '\t' || window[at - 1] == '\n' ||
                          window[at - 1] == '\r' || window[at - 1] == ' '))
            --at;
        if (at < 5 || std::memcmp(window + at - 5, "%%EOF", 5) != 0)
            refuse(k_changed, "bytes were added behind the document's last %%%%EOF");
        return length - n + at;
    }

    section_tail tail_of(uint32_t section) {
        section_tail t;
        uint64_t at = doc_->sections[section].tail;
        uint64_t length = 0;
        if (at == 0 || stream_length(doc_->input, &length) < 0 || at >= length) return t;
        uint8_t w[k_tail_window];
        uint32_t n = length - at < k_tail_window ? static_cast<uint32_t>(length - at) : k_tail_window;
        if (stream_seek(doc_->input, at) < 0 || stream_read_n(doc_->input, w, n) < 0) return t;
        uint32_t p = 0;
        auto eol = [](uint8_t c) { return c == '\r' || c == '\n'; };
        while (p < n && is_white(w[p])) ++p;
        if (n - p < 9 || std::memcmp(w + p, "startxref", 9) != 0) return t;
        p += 9;
        if (p >= n || !is_white(w[p])) return t;
        while (p < n && is_white(w[p])) ++p;
        uint64_t value = 0;
        uint32_t digits = 0;
        for (; p < n && is_digit(w[p]); ++p, ++digits) {
            if (digits == 19) return t;
            value = value * 10 + static_cast<unsigned>(w[p] - '0');
        }
        if (!digits || p >= n || !eol(w[p])) return t;
        if (w[p] == '\r' && p + 1 < n && w[p + 1] == '\n') ++p;
        ++p;
        if (n - p < 5 || std::memcmp(w + p, "%%EOF", 5) != 0) return t;
        p += 5;
        t.found = true;
        t.startxref = value;
        t.eof_end = at + p;
        t.cr = p < n && w[p] == '\r';
        t.lf = p + (t.cr ? 1 : 0) < n && w[p + (t.cr ? 1 : 0)] == '\n';
        return t;
    }

    // ---- objects of the two revisions ----

    // The indirect object number/generation as the signed revision has it
    // (nullptr when it had none), read afresh and kept for the check.
    object* signed_object(uint64_t number, uint32_t generation) {
        auto found = signed_cache_.find(number);
        if (found != signed_cache_.end()) return found->second.get();
        const xref_entry* e = find(number).signed_;
        if (!present(e) || (in_use(e) && e->second != generation) || (compressed(e) && generation != 0)) return nullptr;
        obj_ref o(read_signed(number, e));
        object* kept = o.get();
        signed_cache_.emplace(number, std::move(o));
        return kept;
    }

    // The object the signed revision's entry e gives number: a new reference.
    object* read_signed(uint64_t number, const xref_entry* e) {
        object* o = nullptr;
        int rc = QUENZ_PDF_E_UNRESOLVED;
        if (in_use(e)) {
            rc = document_read_at(doc_, number, e->second, e->value, &o);
        } else if (compressed(e)) {
            rc = document_objstm_member(doc_, signed_objstm(e->value), number, e->second, &o);
        }
        if (rc < 0) refuse(k_unreadable, "object %llu of the signed revision cannot be read", static_cast<ull>(number));
        return o;
    }

    // An object stream of the signed revision, decoded once per check.
    const objstm_cache_entry* signed_objstm(uint64_t number) {
        auto found = objstms_.find(number);
        if (found != objstms_.end()) return found->second.get();
        const xref_entry* container = find(number).signed_;
        object* holder = nullptr;
        int rc = in_use(container) ? document_read_at(doc_, number, container->second, container->value, &holder)
                                   : QUENZ_PDF_E_UNRESOLVED;
        obj_ref held(holder);
        objstm_cache_entry* decoded = nullptr;
        if (rc == 0) rc = document_decode_objstm(doc_, holder, &decoded);
        objstm_ptr kept(decoded);
        if (rc < 0)
            refuse(k_unreadable, "object stream %llu of the signed revision cannot be read", static_cast<ull>(number));
        return objstms_.emplace(number, std::move(kept)).first->second.get();
    }

    // The object as the document has it now, or nullptr.
    object* current_object(uint64_t number, uint32_t generation) {
        object* o = nullptr;
        int rc = document_lookup(doc_, number, generation, &o);
        if (rc == QUENZ_PDF_E_NOT_FOUND) return nullptr;
        if (rc < 0) refuse(k_unreadable, "object %llu of a later revision cannot be read", static_cast<ull>(number));
        current_held_.emplace_back(o);
        return o;
    }

    // A stored value followed through a reference, in one of the views.
    object* value_in(view which, object* stored) {
        if (!stored) return nullptr;
        if (is_reference(stored)) {
            object* o = which == view::now ? current_object(stored->ref.number, stored->ref.generation)
                                           : signed_object(stored->ref.number, stored->ref.generation);
            return o ? o->ind.value : nullptr;
        }
        if (is_indirect(stored)) return stored->ind.value;
        return kind_of(stored) == k_null ? nullptr : stored;
    }

    // A signature field or one of its widgets: FT Sig on it or up its
    // Parent chain.
    bool is_signature_annotation(view which, object* v) {
        for (unsigned depth = 0; v && depth < k_max_parent_walk; ++depth) {
            object* ft = entry(v, "FT");
            if (ft) return is_name(ft, "Sig");
            v = value_in(which, entry(v, "Parent"));
        }
        return false;
    }

    // ---- the comparison ----

    void compare_later_revisions() {
        object* signed_trailer = doc_->sections[heads_[later_heads_]].trailer;
        object* trailer = doc_->trailer;
        object* root = entry(signed_trailer, "Root");
        if (!root || !is_reference(root)) refuse(k_unreadable, "the signed revision's trailer names no catalog");
        if (!bytes_.same(root, entry(trailer, "Root")))
            refuse(k_changed, "the document's catalog was replaced after signing");
        if (!bytes_.same(entry(signed_trailer, "Encrypt"), entry(trailer, "Encrypt")))
            refuse(k_changed, "the document's encryption was changed after signing");
        learn_roles(signed_trailer, root);

        // Every number a later revision has an entry for.
        pdf_vector<uint64_t> numbers;
        for (uint32_t order = 0; order < doc_->subsections.size(); ++order) {
            if (!later_order(order)) continue;
            const xref_subsection& sub = doc_->subsections[order];
            for (size_t i = 0; i < sub.entries.size(); ++i) numbers.push_back(sub.first + i);
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

        slots holder = find(holder_);
        if (holder.later && !(holder.signed_ && same_entry(holder.later, holder.signed_)))
            refuse(k_changed, "the signature dictionary (object %llu) was redefined after signing",
                   static_cast<ull>(holder_));

        for (uint64_t number : numbers) {
            if (number == 0) continue;  // the head of the free list
            slots s = find(number);
            if (!present(s.later)) {
                if (present(s.signed_)) refuse(k_changed, "object %llu was freed after signing", static_cast<ull>(number));
                continue;
            }
            if (!present(s.signed_)) {
                added_.emplace(number, in_use(s.later) ? s.later->second : 0);
                continue;
            }
            if (same_entry(s.later, s.signed_)) continue;
            if (in_use(s.later) && in_use(s.signed_) && s.later->second != s.signed_->second)
                refuse(k_changed, "object %llu was given generation %u after signing", static_cast<ull>(number),
                       s.later->second);
            if (in_use(s.later) && s.later->value < end_)
                refuse(k_changed, "object %llu was pointed at other bytes of the signed revision after signing",
                       static_cast<ull>(number));
            changed_.push_back({number, in_use(s.signed_) ? s.signed_->second : 0});
        }
        learn_signed_appearances();
        for (size_t i = 0; i < changed_.size(); ++i) compare(changed_[i].first, changed_[i].second);

        // A later revision may name a new document information dictionary.
        for (uint32_t section = 0; section < doc_->sections.size(); ++section)
            if (later_section_[section]) explain(entry(doc_->sections[section].trailer, "Info"), side::information);
        account_for_added();
        check_referrers();
    }

    // ---- objects added, and objects let through for what they are ----

    // What an object changed or added after signing was allowed as, when
    // that holds only while nothing else of the signed revision refers to
    // it.
    enum class side {
        signature,    // part of a new signature: needs no more
        leftover,     // added, part of nothing allowed
        information,  // document information, or added for it
        metadata,     // the catalog's Metadata
        dss,          // the catalog's DSS
        dss_member,   // validation data reached from the DSS
        appearance,   // the appearance of a field signed later, rewritten in place
    };

    void let_through(uint64_t number, uint32_t generation, side why) {
        exempt_.emplace(std::make_pair(number, generation), why);
    }

    // Objects added after signing that are reached from what a later
    // revision was allowed to add or change take its side: a new field's
    // widget, appearance, fonts and signature dictionary are part of the
    // signature; what new Info, Metadata or validation data name must
    // still be nothing the signed revision refers to.
    void explain(object* value, side why = side::signature) {
        pdf_vector<object*> work;
        if (value) work.push_back(value);
        while (!work.empty()) {
            object* v = work.back();
            work.pop_back();
            if (is_reference(v)) {
                auto added = added_.find(v->ref.number);
                if (added == added_.end() || !explained_.insert(v->ref.number).second) continue;
                if (why != side::signature) let_through(v->ref.number, v->ref.generation, why);
                object* o = current_object(v->ref.number, v->ref.generation);
                if (o) work.push_back(o->ind.value);
                continue;
            }
            push_held(v, work);
        }
    }

    // What is left are objects nothing allowed refers to. Other writers
    // leave such objects behind (appearances they made and replaced); they
    // are harmless while nothing of the signed revision refers to them.
    void account_for_added() {
        for (const auto& [number, generation] : added_) {
            if (explained_.count(number)) continue;
            object* o = current_object(number, generation);
            object* v = o ? o->ind.value : nullptr;
            if (v && kind_of(v) == k_stream && (has_type(v, "XRef") || has_type(v, "ObjStm"))) continue;
            let_through(number, generation, side::leftover);
        }
    }

    // Whether the signed revision's object `referrer` may refer to the
    // object `target` let through for `why`.
    bool may_refer(uint64_t referrer, uint64_t target, side why) {
        switch (why) {
            case side::metadata:
            case side::dss: return referrer == root_;
            case side::dss_member: return in_signed_dss(referrer);
            case side::appearance: {
                auto it = appearance_referrers_.find(target);
                return it != appearance_referrers_.end() &&
                       std::find(it->second.begin(), it->second.end(), referrer) != it->second.end();
            }
            default: return false;
        }
    }

    // One object let through as Info, Metadata or validation data while
    // also serving as content, or an added one filling a reference that
    // the signed revision made to nothing, changes what the document
    // shows. Only then is the signed revision read whole: a later revision
    // that only adds signatures needs none of it.
    void check_referrers() {
        if (exempt_.empty()) return;
        pdf_vector<std::pair<std::pair<uint64_t, uint32_t>, side>> targets(exempt_.begin(), exempt_.end());
        std::sort(targets.begin(), targets.end());
        // The first object let through that value refers to against the rule.
        auto offending = [&](object* value, bool from_trailer, uint64_t referrer) -> const std::pair<std::pair<uint64_t, uint32_t>, side>* {
            pdf_vector<object*> work;
            if (value) work.push_back(value);
            while (!work.empty()) {
                object* v = work.back();
                work.pop_back();
                if (is_reference(v)) {
                    // A reference reaches an object only with its generation.
                    auto key = std::make_pair(v->ref.number, v->ref.generation);
                    auto it = std::lower_bound(targets.begin(), targets.end(), key,
                                               [](const auto& t, const auto& k) { return t.first < k; });
                    if (it == targets.end() || it->first != key) continue;
                    if (from_trailer ? it->second == side::information
                                     : may_refer(referrer, key.first, it->second))
                        continue;
                    return &*it;
                }
                push_held(v, work);
            }
            return nullptr;
        };
        auto refuse_for = [](const std::pair<std::pair<uint64_t, uint32_t>, side>& target, const char* where) {
            const ull number = static_cast<ull>(target.first.first);
            if (target.second == side::leftover)
                refuse(k_changed, "object %llu was added after signing where %s refers to it", number, where);
            const char* as = target.second == side::information  ? "document information"
                             : target.second == side::metadata   ? "the document's metadata"
                             : target.second == side::appearance ? "the signed field's appearance"
                                                                 : "validation data";
            refuse(k_changed, "object %llu was written after signing as %s, which %s also uses", number, as, where);
        };
        for (uint32_t section = 0; section < doc_->sections.size(); ++section) {
            if (later_section_[section]) continue;
            if (const auto* t = offending(doc_->sections[section].trailer, true, 0)) refuse_for(*t, "the signed trailer");
        }
        // Every object of the signed revision, each read once and let go.
        const auto& index = document_index(doc_);
        for (size_t i = 0; i < index.size();) {
            const uint64_t number = index[i].number;
            const xref_entry* signed_entry = nullptr;
            for (; i < index.size() && index[i].number == number; ++i)
                if (!signed_entry && !later_order(index[i].order)) signed_entry = index[i].entry;
            if (number == 0 || !present(signed_entry)) continue;
            obj_ref o(read_signed(number, signed_entry));
            // A cross-reference stream's dictionary is a trailer.
            const bool trailer = kind_of(o->ind.value) == k_stream && has_type(o->ind.value, "XRef");
            if (const auto* t = offending(o.get(), trailer, number)) {
                char where[64];
                std::snprintf(where, sizeof where, "object %llu of the signed revision", static_cast<ull>(number));
                refuse_for(*t, where);
            }
        }
    }

    // What the signed revision's catalog, trailer and AcroForm name.
    void learn_roles(object* signed_trailer, object* root) {
        roles_[root->ref.number] = role::catalog;
        root_ = root->ref.number;
        object* info = entry(signed_trailer, "Info");
        if (info && is_reference(info)) roles_.emplace(info->ref.number, role::info);
        signed_catalog_ = value_in(view::signed_revision, root);
        if (!dictionary_of(signed_catalog_)) refuse(k_unreadable, "the signed revision's catalog cannot be read");
        auto note = [&](object* stored, role r) {
            if (stored && is_reference(stored)) roles_.emplace(stored->ref.number, r);
        };
        note(entry(signed_catalog_, "Metadata"), role::metadata);
        note(entry(signed_catalog_, "DSS"), role::dss);
        note(entry(signed_catalog_, "Extensions"), role::extensions);
        object* acroform = entry(signed_catalog_, "AcroForm");
        note(acroform, role::acroform);
        object* form = value_in(view::signed_revision, acroform);
        note(entry(form, "Fields"), role::fields);
        note(entry(form, "DR"), role::resources);
    }

    void compare(uint64_t number, uint32_t generation) {
        object* before_holder = signed_object(number, generation);
        object* now_holder = current_object(number, generation);
        if (!before_holder) refuse(k_unreadable, "object %llu of the signed revision cannot be read", static_cast<ull>(number));
        if (!now_holder) refuse(k_changed, "object %llu was removed after signing", static_cast<ull>(number));
        object* before = before_holder->ind.value;
        object* now = now_holder->ind.value;
        if (bytes_.same(before, now)) return;

        auto r = roles_.find(number);
        switch (r == roles_.end() ? role::none : r->second) {
            case role::catalog: return compare_catalog(before, now);
            case role::info:
                let_through(number, generation, side::information);
                return explain(now, side::information);
            case role::metadata:
                let_through(number, generation, side::metadata);
                return explain(now, side::metadata);
            case role::dss:
                let_through(number, generation, side::dss);
                return explain(now, side::dss_member);
            case role::acroform: return compare_acroform(before, now);
            case role::fields: return compare_growth(before, now, "the AcroForm's Fields");
            case role::resources: return compare_resources(before, now, "the AcroForm's DR", 0);
            case role::extensions:
                return compare_extensions(before, now);
            case role::none: break;
        }
        if (appearance_referrers_.count(number) && kind_of(now) == kind_of(before) &&
            (kind_of(now) == k_stream || kind_of(now) == k_dictionary)) {
            let_through(number, generation, side::appearance);
            return explain(now);
        }
        if (kind_of(before) == k_stream) {
            if (has_type(before, "XRef") || has_type(before, "Metadata")) return;
            if (has_type(before, "ObjStm")) return compare_members(number);
        }
        if (kind_of(before) == k_dictionary) {
            if (has_type(before, "Sig") || has_type(before, "DocTimeStamp"))
                refuse(k_changed, "signature dictionary %llu was redefined after signing", static_cast<ull>(number));
            if (has_type(before, "Page")) return compare_page(number, before, now);
            if (is_signature_annotation(view::signed_revision, before)) return compare_field(number, before, now);
        }
        if (kind_of(before) == k_array) {
            char what[64];
            std::snprintf(what, sizeof what, "array %llu", static_cast<ull>(number));
            return compare_growth(before, now, what);
        }
        if (in_signed_dss(number)) {
            let_through(number, generation, side::dss_member);
            return explain(now, side::dss_member);
        }
        refuse(k_changed, "%s %llu was changed after signing", describe(before), static_cast<ull>(number));
    }

    // The objects an object stream of the signed revision held, now that
    // the stream itself was defined again.
    void compare_members(uint64_t stream_number) {
        const auto& index = document_index(doc_);
        for (const xref_slot& slot : index) {
            if (!compressed(slot.entry) || slot.entry->value != stream_number || later_order(slot.order)) continue;
            slots s = find(slot.number);
            if (s.signed_ != slot.entry || s.later) continue;
            changed_.push_back({slot.number, 0});
        }
    }

    template <class F>
    void for_each_key(object* a, object* b, F&& f) {
        pdf_vector<const char*> keys;
        for (object* v : {a, b}) {
            const dict_record* d = dictionary_of(v);
            if (!d) continue;
            dict_for_each(d, [&](object* key, object*) {
                keys.push_back(key->name.text);
                return true;
            });
        }
        std::sort(keys.begin(), keys.end(), [](const char* x, const char* y) { return std::strcmp(x, y) < 0; });
        keys.erase(std::unique(keys.begin(), keys.end(), [](const char* x, const char* y) { return std::strcmp(x, y) == 0; }),
                   keys.end());
        for (const char* key : keys) {
            object* x = entry(a, key);
            object* y = entry(b, key);
            if (!bytes_.same(x, y)) f(key, x, y);
        }
    }

    void compare_catalog(object* before, object* now) {
        if (!dictionary_of(now)) refuse(k_changed, "the catalog was replaced after signing");
        for_each_key(before, now, [&](const char* key, object* x, object* y) {
            if (std::strcmp(key, "DSS") == 0) return explain(y, side::dss_member);
            if (std::strcmp(key, "Metadata") == 0) return explain(y, side::metadata);
            if (std::strcmp(key, "Version") == 0) return compare_version(x, y);
            if (std::strcmp(key, "Extensions") == 0)
                return compare_extensions(value_in(view::signed_revision, x), value_in(view::now, y));
            if (std::strcmp(key, "AcroForm") != 0)
                refuse(k_changed, "the catalog's /%s was changed after signing", key);
            object* form_before = value_in(view::signed_revision, x);
            object* form_now = value_in(view::now, y);
            if (!dictionary_of(form_now)) refuse(k_changed, "the AcroForm was removed after signing");
            if (!form_before) return compare_new_acroform(form_now);
            compare_acroform(form_before, form_now);
        });
    }

    void compare_acroform(object* before, object* now) {
        if (!dictionary_of(now)) refuse(k_changed, "the AcroForm was replaced after signing");
        for_each_key(before, now, [&](const char* key, object* x, object* y) {
            if (std::strcmp(key, "Fields") == 0)
                return compare_growth(value_in(view::signed_revision, x), value_in(view::now, y), "the AcroForm's Fields");
            if (std::strcmp(key, "DR") == 0)
                return compare_resources(value_in(view::signed_revision, x), value_in(view::now, y), "the AcroForm's DR", 0);
            if (std::strcmp(key, "SigFlags") == 0) {
                int64_t old_flags = 0, new_flags = 0;
                if ((x && !integer_of(value_in(view::signed_revision, x), &old_flags)) ||
                    !integer_of(value_in(view::now, y), &new_flags) || (new_flags & old_flags) != old_flags)
                    refuse(k_changed, "the AcroForm's SigFlags lost a flag after signing");
                return;
            }
            refuse(k_changed, "the AcroForm's /%s was changed after signing", key);
        });
    }

    // An AcroForm the signed revision did not have: made for signatures.
    void compare_new_acroform(object* now) {
        for_each_key(nullptr, now, [&](const char* key, object*, object* y) {
            if (std::strcmp(key, "Fields") == 0) return compare_growth(nullptr, value_in(view::now, y), "the new AcroForm's Fields");
            if (std::strcmp(key, "SigFlags") == 0) return;
            if (std::strcmp(key, "DR") == 0) return explain(y);
            refuse(k_changed, "an AcroForm with /%s was added after signing", key);
        });
    }

    // Default resources may gain entries; the ones there stay as they were.
    void compare_resources(object* before, object* now, const char* what, unsigned depth) {
        if (!before) return explain(now);
        if (!dictionary_of(now)) refuse(k_changed, "%s was removed after signing", what);
        const dict_record* d = dictionary_of(before);
        if (!d) refuse(k_changed, "%s was changed after signing", what);
        dict_for_each(d, [&](object* key, object* value) {
            object* x = entry(before, key->name.text);
            object* y = entry(now, key->name.text);
            (void)value;
            if (!x || bytes_.same(x, y)) return true;
            object* inner_before = value_in(view::signed_revision, x);
            object* inner_now = value_in(view::now, y);
            if (depth == 0 && kind_of_dictionary(inner_before) && kind_of_dictionary(inner_now)) {
                char inner[96];
                std::snprintf(inner, sizeof inner, "%s /%s", what, key->name.text);
                compare_resources(inner_before, inner_now, inner, 1);
                return true;
            }
            refuse(k_changed, "%s /%s was changed after signing", what, key->name.text);
        });
        explain(now);
    }

    static bool kind_of_dictionary(const object* v) { return v && is_direct(v) && kind_of(v) == k_dictionary; }

    // An array may only gain signature fields or widgets added after
    // signing; what it held stays, in its order.
    void compare_growth(object* before, object* now, const char* what) {
        if (!now || !is_direct(now) || kind_of(now) != k_array) refuse(k_changed, "%s was replaced after signing", what);
        const array_record* old_items = before && is_direct(before) && kind_of(before) == k_array ? before->array : nullptr;
        if (before && !old_items) refuse(k_changed, "%s was replaced after signing", what);
        uint32_t kept = 0;
        const uint32_t old_count = old_items ? old_items->count : 0;
        for (uint32_t j = 0; j < now->array->count; ++j) {
            object* item = now->array->items[j];
            if (kept < old_count && bytes_.same(old_items->items[kept], item)) {
                ++kept;
                continue;
            }
            check_added_signature(item, what);
        }
        if (kept != old_count) refuse(k_changed, "%s lost an entry after signing", what);
    }

    void check_added_signature(object* item, const char* what) {
        if (!item || !is_reference(item)) refuse(k_changed, "%s gained an entry that is not a signature field", what);
        uint64_t number = item->ref.number;
        if (existed(number))
            refuse(k_changed, "%s gained object %llu of the signed revision after signing", what, static_cast<ull>(number));
        object* v = value_in(view::now, item);
        if (!dictionary_of(v) || kind_of(v) != k_dictionary || !is_signature_annotation(view::now, v))
            refuse(k_changed, "%s gained object %llu, which is not a signature field", what, static_cast<ull>(number));
        object* signature = entry(v, "V");
        if (signature && is_reference(signature) && existed(signature->ref.number))
            refuse(k_changed, "signature field %llu added after signing reuses signature dictionary %llu",
                   static_cast<ull>(number), static_cast<ull>(signature->ref.number));
        explain(item);
    }

    void compare_page(uint64_t number, object* before, object* now) {
        if (kind_of(now) != k_dictionary) refuse(k_changed, "page %llu was replaced after signing", static_cast<ull>(number));
        for_each_key(before, now, [&](const char* key, object* x, object* y) {
            if (std::strcmp(key, "Annots") != 0)
                refuse(k_changed, "page %llu was changed after signing (/%s)", static_cast<ull>(number), key);
            char what[64];
            std::snprintf(what, sizeof what, "the annotations of page %llu", static_cast<ull>(number));
            compare_growth(value_in(view::signed_revision, x), value_in(view::now, y), what);
        });
    }

    // A signature field of the signed revision: one that was signed then
    // stays as it was; an unsigned one may be signed.
    void compare_field(uint64_t number, object* before, object* now) {
        if (entry(before, "V"))
            refuse(k_changed, "signed field %llu was changed after signing", static_cast<ull>(number));
        if (kind_of(now) != k_dictionary)
            refuse(k_changed, "signature field %llu was replaced after signing", static_cast<ull>(number));
        for_each_key(before, now, [&](const char* key, object* x, object* y) {
            if (std::strcmp(key, "V") == 0) {
                if (!y || !is_reference(y) || existed(y->ref.number))
                    refuse(k_changed, "signature field %llu was given an earlier signature dictionary after signing",
                           static_cast<ull>(number));
                return;
            }
            if (std::strcmp(key, "AP") == 0 || std::strcmp(key, "AS") == 0 || std::strcmp(key, "Ff") == 0 ||
                std::strcmp(key, "DA") == 0 || std::strcmp(key, "MK") == 0)
                return;
            // A field signed with a widget of its own, kept apart as a kid.
            if (std::strcmp(key, "Kids") == 0) {
                char what[64];
                std::snprintf(what, sizeof what, "the kids of signature field %llu",
                              static_cast<ull>(number));
                return compare_growth(value_in(view::signed_revision, x), value_in(view::now, y), what);
            }
            if (std::strcmp(key, "F") == 0) {
                int64_t old_flags = 0, new_flags = 0;
                if ((x && !integer_of(value_in(view::signed_revision, x), &old_flags)) ||
                    !integer_of(value_in(view::now, y), &new_flags) || (new_flags & old_flags) != old_flags ||
                    (new_flags & ~old_flags & ~k_signing_flags) != 0)
                    refuse(k_changed, "the flags of signature field %llu were changed after signing", static_cast<ull>(number));
                return;
            }
            refuse(k_changed, "signature field %llu was changed after signing (/%s)", static_cast<ull>(number), key);
        });
        explain(now);
    }

    // The catalog's Version may be raised, never lowered or taken away.
    void compare_version(object* before, object* now) {
        unsigned old_version = 0, new_version = 0;
        if (!version_of(now, &new_version) || (before && !version_of(before, &old_version)))
            refuse(k_changed, "the catalog's /Version was changed after signing");
        if (new_version < old_version) refuse(k_changed, "the catalog's /Version was lowered after signing");
    }

    // A version name "M.m" as 100 M + m.
    static bool version_of(const object* v, unsigned* out) {
        if (!v || !is_direct(v) || kind_of(v) != k_name) return false;
        const char* t = v->name.text;
        if (v->name.length != 3 || !is_digit(static_cast<uint8_t>(t[0])) || t[1] != '.' ||
            !is_digit(static_cast<uint8_t>(t[2])))
            return false;
        *out = static_cast<unsigned>(t[0] - '0') * 100 + static_cast<unsigned>(t[2] - '0');
        return true;
    }

    // The catalog's Extensions may be added or extended: developer
    // extension dictionaries (one, or an array of them, per prefix) that
    // say nothing but a base version, a level, a revision and a URL. Every
    // prefix it had stays, at a level no lower.
    void compare_extensions(object* before, object* now) {
        const dict_record* d = dictionary_of(now);
        if (!d || kind_of(now) != k_dictionary)
            refuse(k_changed, "the catalog's /Extensions was changed after signing");
        dict_for_each(d, [&](object* key, object* value) {
            extension_level(key->name.text, value);
            return true;
        });
        const dict_record* old = before && kind_of(before) == k_dictionary ? dictionary_of(before) : nullptr;
        if (before && !old) refuse(k_changed, "the catalog's /Extensions was changed after signing");
        if (!old) return;
        dict_for_each(old, [&](object* key, object* value) {
            object* kept = entry(now, key->name.text);
            if (!kept) refuse(k_changed, "the catalog's /Extensions lost /%s after signing", key->name.text);
            if (extension_level(key->name.text, kept) < extension_level(key->name.text, value))
                refuse(k_changed, "the catalog's /Extensions /%s was lowered after signing", key->name.text);
            return true;
        });
    }

    // The highest ExtensionLevel of one prefix's entry; refuses an entry
    // that is anything else.
    int64_t extension_level(const char* prefix, object* value) {
        auto one = [&](object* v) -> int64_t {
            const dict_record* d =
                v && is_direct(v) && kind_of(v) == k_dictionary ? dictionary_of(v) : nullptr;
            if (!d) refuse(k_changed, "the catalog's /Extensions /%s is not a developer extension", prefix);
            int64_t level = 0;
            dict_for_each(d, [&](object* key, object* item) {
                const char* k = key->name.text;
                const bool direct = is_direct(item);
                const bool fits = std::strcmp(k, "Type") == 0          ? is_name(item, "DeveloperExtensions")
                                  : std::strcmp(k, "BaseVersion") == 0 ? direct && kind_of(item) == k_name
                                  : std::strcmp(k, "ExtensionLevel") == 0 ? integer_of(item, &level)
                                  : std::strcmp(k, "URL") == 0 || std::strcmp(k, "ExtensionRevision") == 0
                                      ? direct && kind_of(item) == k_string
                                      : false;
                if (!fits) refuse(k_changed, "the catalog's /Extensions /%s holds /%s", prefix, k);
                return true;
            });
            return level;
        };
        if (value && is_direct(value) && kind_of(value) == k_array) {
            int64_t highest = 0;
            for (uint32_t i = 0; i < value->array->count; ++i)
                highest = std::max(highest, one(value->array->items[i]));
            return highest;
        }
        return one(value);
    }

    // The fields of the signed revision that a later revision signs, and
    // the appearance objects their widgets named then (the AP dictionary
    // when it is an object of its own, and the streams of its N, R and D
    // entries and their states): a writer may rewrite these in place under
    // the same numbers, as long as nothing else of the signed revision
    // refers to them. Each is noted with the objects that may.
    void learn_signed_appearances() {
        for (const auto& [number, generation] : changed_) {
            object* before_holder = signed_object(number, generation);
            object* now_holder = current_object(number, generation);
            object* before = before_holder ? before_holder->ind.value : nullptr;
            object* now = now_holder ? now_holder->ind.value : nullptr;
            if (!before || !now || kind_of(before) != k_dictionary || !is_name(entry(before, "FT"), "Sig") ||
                entry(before, "V") || !entry(now, "V"))
                continue;
            note_appearance_of(number, before);
            object* kids = value_in(view::signed_revision, entry(before, "Kids"));
            if (!kids || kind_of(kids) != k_array) continue;
            for (uint32_t i = 0; i < kids->array->count; ++i) {
                object* kid = kids->array->items[i];
                if (is_reference(kid))
                    note_appearance_of(kid->ref.number, value_in(view::signed_revision, kid));
            }
        }
    }

    void note_appearance_of(uint64_t widget, object* widget_value) {
        auto note = [&](object* stored, uint64_t referrer) {
            if (stored && is_reference(stored)) appearance_referrers_[stored->ref.number].push_back(referrer);
        };
        object* ap_stored = entry(widget_value, "AP");
        note(ap_stored, widget);
        const uint64_t ap_holder = ap_stored && is_reference(ap_stored) ? ap_stored->ref.number : widget;
        object* ap = value_in(view::signed_revision, ap_stored);
        for (const char* key : {"N", "R", "D"}) {
            object* face = entry(ap, key);
            note(face, ap_holder);
            // Appearance states: a dictionary of streams.
            if (const dict_record* states =
                    face && is_direct(face) && kind_of(face) == k_dictionary ? face->dict : nullptr)
                dict_for_each(states, [&](object*, object* state) {
                    note(state, ap_holder);
                    return true;
                });
        }
    }

    // Whether number belongs to the signed revision's DSS (its VRI
    // dictionaries, certificate, CRL and OCSP arrays and streams).
    bool in_signed_dss(uint64_t number) {
        if (!dss_learnt_) {
            dss_learnt_ = true;
            pdf_vector<object*> work;
            object* dss = entry(signed_catalog_, "DSS");
            if (dss) work.push_back(dss);
            while (!work.empty() && dss_.size() < k_max_dss_objects) {
                object* v = work.back();
                work.pop_back();
                if (is_reference(v)) {
                    if (!dss_.insert(v->ref.number).second) continue;
                    object* o = nullptr;
                    try {
                        o = signed_object(v->ref.number, v->ref.generation);
                    } catch (const refusal&) {
                        o = nullptr;
                    }
                    if (o) work.push_back(o->ind.value);
                    continue;
                }
                if (kind_of(v) == k_array) {
                    for (uint32_t i = 0; i < v->array->count; ++i) work.push_back(v->array->items[i]);
                } else if (const dict_record* d = dictionary_of(v)) {
                    dict_for_each(d, [&](object*, object* value) {
                        work.push_back(value);
                        return true;
                    });
                }
            }
        }
        return dss_.count(number) != 0;
    }

    document* doc_;
    uint64_t range_[4];
    uint64_t b1_, b2_, end_;
    byte_compare bytes_;
    uint64_t holder_ = 0;
    uint32_t holder_generation_ = 0;
    pdf_vector<uint32_t> heads_;
    size_t later_heads_ = 0;
    pdf_vector<uint8_t> later_section_;
    pdf_vector<std::pair<uint64_t, uint32_t>> changed_;
    // Numbers later revisions define that the signed revision did not have
    // (with the generation they have now), and those of them that belong
    // to an allowed addition.
    std::unordered_map<uint64_t, uint32_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, uint32_t>>>
        added_;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>> explained_;
    std::map<std::pair<uint64_t, uint32_t>, side, std::less<>, hook_allocator<std::pair<const std::pair<uint64_t, uint32_t>, side>>>
        exempt_;
    uint64_t root_ = 0;
    std::unordered_map<uint64_t, role, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, role>>>
        roles_;
    std::unordered_map<uint64_t, obj_ref, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, obj_ref>>>
        signed_cache_;
    std::unordered_map<uint64_t, objstm_ptr, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, objstm_ptr>>>
        objstms_;
    pdf_vector<obj_ref> current_held_;
    object* signed_catalog_ = nullptr;
    // Appearance objects of fields signed later, and the objects of the
    // signed revision that may refer to each.
    std::unordered_map<uint64_t, pdf_vector<uint64_t>, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, pdf_vector<uint64_t>>>>
        appearance_referrers_;
    bool dss_learnt_ = false;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>> dss_;
};

int give_reason(char** reason, int code, const char* text) {
    *reason = lib_strdup(text, std::strlen(text));
    return code;
}

}  // namespace

namespace {
std::atomic<bool> revision_analysis{true};
}  // namespace

void set_revision_analysis(bool on) noexcept { revision_analysis.store(on, std::memory_order_relaxed); }

int check_signature_place(document* doc, object* field_dict, const uint64_t range[4], signed_source source,
                          int* coverage, char** reason) noexcept {
    *reason = nullptr;
    if (!revision_analysis.load(std::memory_order_relaxed)) {
        *coverage = QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT;
        return QUENZ_PDF_OK;
    }
    try {
        if (source == signed_source::output) {
            // Written by this handle and not parsed again: it has no later
            // revision of anyone else's, but only its whole can be judged.
            if (range[2] + range[3] == doc->written_end) {
                *coverage = QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT;
                return QUENZ_PDF_OK;
            }
            return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE,
                               "the signature is in an update this handle wrote before its last one: "
                               "parse the saved document to check it");
        }
        if (!doc->input) return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE, "the document has no input");
        signature_checks checks(doc, range);
        checks.place(field_dict);
        *coverage = checks.coverage();
        return QUENZ_PDF_OK;
    } catch (const refusal& r) {
        return give_reason(reason, r.code, r.text.c_str());
    } catch (const std::bad_alloc&) {
        return give_reason(reason, QUENZ_PDF_E_NO_MEMORY, "out of memory");
    } catch (...) {
        return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE, "the revisions cannot be read");
    }
}

}  // namespace quenz::pdf
