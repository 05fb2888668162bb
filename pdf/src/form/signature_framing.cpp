// The framing of a signature: its dictionary is the object whose Contents
// is the gap of the ranges, stored in the signed bytes, with the same
// ByteRange numbers.
#include <algorithm>

#include "form/signature_checks.h"
#include "object/object_access.h"
#include "syntax/parser.h"

namespace quenz::pdf::integrity {

namespace {

// Collects where the parser put each string value.
class string_spans final : public known_gap {
public:
    explicit string_spans(const byte_range& range) : known_gap(range) {}
    void on_value(const object* o, uint64_t begin, uint64_t end) override {
        if (is_direct(o) && kind_of(o) == k_string) spans.push_back({o, begin, end});
    }
    // The value itself was compared with the gap's digits already.
    bool skips_hex_values() const override { return true; }
    // Matches by address, not by content, so another string with the same bytes is not mistaken
    // for this one. The objects must still be alive when this is asked.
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
    // Borrowed from the parsed tree, which the caller keeps alive; begin and end are positions in
    // the file.
    struct span {
        const object* o;
        uint64_t begin, end;
    };
    pdf_vector<span> spans;
};

}  // namespace

// Finds the object that holds the signature dictionary, checks where it is stored, then parses it
// again at that place and compares it with the gap. Each refuse has to leave the function, since
// the lines after it rely on what was tested.
void signature_checks::place(object* field_dict) {
    object* field = nullptr;
    if (target_of(field_dict, &field) < 0 || !dictionary_of(field))
        refuse(k_framing, "the signature field cannot be read");
    object* v = entry(field, "V");
    bool v_is_holder = v && is_reference(v);
    // The holder is the object whose bytes contain the dictionary: the target of V when it is a
    // reference, otherwise the field itself.
    if (v_is_holder) {
        holder_ = v->ref.number;
        holder_generation_ = v->ref.generation;
    } else if (v && is_direct(v) && kind_of(v) == k_dictionary &&
               get_object_number(field_dict, &holder_, &holder_generation_) == 0) {
        // A signature dictionary written inside its field.
        value_in_field_ = true;
    } else {
        refuse(k_framing, "the signature dictionary is not an object of the file");
    }
    const xref_slot* deciding = document_deciding_slot(doc_, holder_, holder_generation_);
    const xref_entry* e = deciding ? deciding->entry : nullptr;
    if (!in_use(e))
        refuse(k_framing, "the signature dictionary is not stored in the file as an object of its own");
    // With a ByteRange of [0 1000 3000 500] the signed bytes end at 3500 and the gap runs from
    // 1000 to 3000. An object at 3600 was added later, one at 1200 is badly framed, and one at 900
    // passes.
    if (e->value >= range_.end())
        refuse(k_changed, "the signature dictionary (object %llu) was written after the signed bytes",
               static_cast<ull>(holder_));
    if (e->value >= range_.gap_begin())
        refuse(k_framing, "the signature dictionary does not begin in the signed bytes");

    // Parsing at the stored offset, not using the object already in memory, gives the string
    // positions in the file, which spans collects on the way.
    string_spans spans(range_);
    object* parsed = nullptr;
    if (document_read_at(doc_, holder_, holder_generation_, e->value, &parsed, &spans) < 0)
        refuse(k_framing, "the signature dictionary cannot be read where the file says it is");
    obj_ref held(parsed);
    // When the holder is the field, the dictionary lies one level deeper, under its V.
    object* sig = v_is_holder ? parsed->ind.value : entry(parsed->ind.value, "V");
    object* contents = entry(sig, "Contents");
    // Both ends must match exactly, so the gap covers the Contents string and nothing besides it.
    uint64_t begin = 0, end = 0;
    if (!contents || !is_direct(contents) || kind_of(contents) != k_string ||
        !spans.span_of(contents, &begin, &end) || begin != range_.gap_begin() || end != range_.gap_end())
        refuse(k_framing, "the gap of ByteRange is not the Contents of the signature dictionary");
    object* byte_range = entry(sig, "ByteRange");
    if (byte_range && is_direct(byte_range) && kind_of(byte_range) == k_array) {
        // The count is tested first so that a shorter array is never read past its end, and the
        // sign before the cast, as -1 would turn into a huge unsigned number.
        bool equal = byte_range->array->count == 4;
        for (uint32_t i = 0; equal && i < 4; ++i) {
            int64_t n = 0;
            equal = integer_of(byte_range->array->items[i], &n) && n >= 0 &&
                    static_cast<uint64_t>(n) == range_[i];
        }
        if (!equal) refuse(k_framing, "the signature dictionary in the file has other ByteRange numbers");
    }
}

}  // namespace quenz::pdf::integrity
