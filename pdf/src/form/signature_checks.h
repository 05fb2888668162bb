// The checks behind check_signature_place, as one class whose parts live in
// files of their own: the framing of the signature dictionary
// (signature_framing.cpp), the revision the signed bytes end with
// (revision_tail.cpp), the objects of the signed revision and of the
// document now (signed_revision.cpp), the comparison of the revisions with
// its allow-list (revision_diff.cpp) and the walk over what refers to the
// objects let through (referrer_walk.cpp), what a signature added later
// may draw (added_annotations.cpp), the certification a signature makes
// (certification.cpp) and what may follow one that allows no changes
// (no_change_certification.cpp); values are compared in object_compare.cpp,
// and syntax of later revisions that readers read in different ways is
// refused in later_syntax.cpp. What the checks of one document's
// signatures read alike is kept with the document (revision_facts.h), and
// revisions that only sign a field each are judged once for all of them
// (signing_chain.cpp). A check refuses through `refuse`.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/allocator.h"
#include "core/edge.h"
#include "document/document.h"
#include "form/byte_range.h"
#include "form/revision_facts.h"
#include "object/object.h"
#include "stream/stream_record.h"
#include "syntax/parser.h"

namespace quenz::pdf::integrity {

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
// Annotation flags that decide whether a widget is seen at all.
constexpr int64_t k_flag_hidden = 2;
constexpr int64_t k_flag_print = 4;
constexpr int64_t k_flag_no_view = 32;
constexpr int64_t k_flag_toggle_no_view = 256;
constexpr int64_t k_flag_locked = 128;

// The largest annotation flags every reader reads alike. Readers keep F
// in 32 bits, signed or not, in 64 bits, or read a larger number as a
// real and then as no flags at all: past 2^31 - 1 (and below 0) the same
// number hides the annotation for one and shows it for another.
constexpr int64_t k_max_flags = 0x7fffffff;

// The views a signature widget is seen in. Readers differ on NoView: one
// that keeps it off the screen, as the standard says, and one that draws
// form fields' signature widgets whatever NoView says. Paper knows only
// Hidden and Print.
constexpr unsigned k_on_screen = 1;
constexpr unsigned k_in_form_view = 2;
constexpr unsigned k_on_paper = 4;
constexpr unsigned k_every_view = k_on_screen | k_in_form_view | k_on_paper;

// The views that annotation flags `f`, as one reader reads them, keep a
// signature widget out of. No view keeps it off the screen only while
// neither pointing at it (toggle-no-view) brings it back.
constexpr unsigned views_hidden_by(int64_t f) {
    if ((f & k_flag_hidden) != 0) return k_every_view;
    unsigned hidden = 0;
    if ((f & k_flag_no_view) != 0 && (f & k_flag_toggle_no_view) == 0) hidden |= k_on_screen;
    if ((f & k_flag_print) == 0) hidden |= k_on_paper;
    return hidden;
}

// The readings of the stored flags `v` (direct; null: none) by the
// readers measured, into out (at most 2); returns how many. A 31-bit
// integer reads alike everywhere. Other numbers read as no flags for one
// reader, and as the low 32 bits taken as a signed number for others:
// from -2^31 to 2^32 - 1, and for a real, truncated first. Beyond that
// range only "no flags" was seen; the low bits are kept as a reading too,
// as a reader nobody measured may take them.
int flag_readings(const object* v, int64_t out[2]);

// Entries of Fields and Kids arrays one walk of a field tree reads: an
// array is read again for every node that lists it, and a node's Kids in
// both revisions count what either lists, an entry both keep in its place
// once. A walk is bounded by what it reads, not by levels: a widget any
// depth below a signed field is the field's, and a tree that shares Kids
// arrays reads far more than it holds. Past the bound the check refuses
// rather than judge a tree it has not seen whole.
constexpr size_t k_max_field_entries = 1u << 18;

// Throws a pdf_error with the code and the formatted reason: a check that
// refuses the signature.
[[noreturn]] __attribute__((format(printf, 2, 3))) void refuse(int code, const char* format, ...);

constexpr int k_framing = QUENZ_PDF_E_BYTERANGE_MISMATCH;
constexpr int k_changed = QUENZ_PDF_E_CHANGED_AFTER_SIGNING;
constexpr int k_unreadable = QUENZ_PDF_E_REVISION_UNREADABLE;

inline bool in_use(const xref_entry* e) {
    return e && e->type == xref_in_use;
}
inline bool compressed(const xref_entry* e) {
    return e && e->type == xref_compressed;
}
inline bool present(const xref_entry* e) {
    return in_use(e) || compressed(e);
}
inline bool same_entry(const xref_entry* a, const xref_entry* b) {
    return a->type == b->type && a->value == b->value && a->second == b->second;
}

// The dictionary of a direct dictionary or stream value.
inline const dict_record* dictionary_of(const object* v) {
    if (!v || !is_direct(v)) return nullptr;
    if (kind_of(v) == k_dictionary) return v->dict;
    if (kind_of(v) == k_stream && v->stream->dict && kind_of(v->stream->dict) == k_dictionary)
        return v->stream->dict->dict;
    return nullptr;
}

// An entry as stored (a reference stays a reference); a null value counts
// as no entry, as readers take it.
inline object* entry(const object* v, const char* key) {
    const dict_record* d = dictionary_of(v);
    if (!d) return nullptr;
    object* e = dict_find(d, key);
    return e && is_direct(e) && kind_of(e) == k_null ? nullptr : e;
}

inline bool is_name(const object* v, const char* text) {
    return v && is_direct(v) && kind_of(v) == k_name && std::strcmp(v->name.text, text) == 0;
}

inline bool has_type(const object* v, const char* type) {
    return is_name(entry(v, "Type"), type);
}

inline bool integer_of(const object* v, int64_t* out) {
    return v && is_direct(v) && kind_of(v) == k_integer && v->integer.exact &&
           (*out = v->integer.value, true);
}

inline bool same_reference(const object* a, const object* b) {
    return a && b && is_reference(a) && is_reference(b) && a->ref.number == b->ref.number &&
           a->ref.generation == b->ref.generation;
}

inline bool same_text(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// Values of the two revisions compared as stored (object_compare.cpp).
class byte_compare {
public:
    explicit byte_compare(document* doc) : doc_(doc) {}

    // Whether two stream objects hold the same raw data.
    bool same_data(const object* a, const object* b);

    // Values as stored: references compare by number and generation; a
    // value holding, at any depth, a dictionary that gave a key twice with
    // different values equals no other.
    bool same(const object* a, const object* b, unsigned depth = 0);

private:
    // Whether `take` (a library call handing out bytes the caller frees)
    // gives the same bytes for both objects; false when it fails for either.
    template <class Length>
    bool same_taken(const object* a, const object* b,
                    int (*take)(QuenzPdfFile_st*, QuenzPdfObject_st*, uint8_t**, Length*));

    bool same_plain_text(const object* a, const object* b);

    // Stream data of an encrypted document written again: the decoded
    // data decides.
    bool same_plain_data(const object* a, const object* b);

    bool same_dictionary(const dict_record* x, const dict_record* y, unsigned depth);

    document* doc_;
    lib_unique<uint8_t> left_, right_;
};

// What an object is, for a reason text.
const char* describe(const object* v);

// Tells the parser that the gap of the ranges holds "<", digit pairs and
// ">" (verification checked it before the checks begin): a string that
// begins there is not read again, but taken as an empty string.
class known_gap : public parse_observer {
public:
    explicit known_gap(const byte_range& range) : range_(range) {}
    void on_value(const object*, uint64_t, uint64_t) override {}
    bool known_hex_string(uint64_t open, uint64_t* end) const override {
        if (open != range_.gap_begin()) return false;
        *end = range_.gap_end();
        return true;
    }

private:
    const byte_range& range_;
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

class signature_checks {
public:
    signature_checks(document* doc, const byte_range& range) : doc_(doc), range_(range), bytes_(doc) {}

    // The signature dictionary is the object whose Contents the ranges
    // frame, and it starts in the signed bytes.
    void place(object* field_dict);

    // The revision the ranges end with, and what came after it.
    int coverage();

    // Finds the revision the ranges end with and the revisions after it;
    // false when nothing follows the signed bytes. The signed revision's
    // objects can be read from then on.
    bool split_revisions();

    // The certification the signature makes, as its signed revision has
    // it: the P of the DocMDP transform its dictionary names (1 to 3), when
    // the catalog's Perms /DocMDP names that dictionary and no other
    // signature came before it; else 0, and where a DocMDP transform is
    // named all the same, *ignored says why it counts for nothing.
    int certification(const char** ignored);

private:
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
        extensions,   // the catalog's Extensions, an object of its own
    };

    // Where an appearance object may be referred to from: the widget's AP
    // entry (the AP dictionary when it is an object of its own), an N, R
    // or D entry (or one of its states) of the widget's direct AP, or of
    // the AP dictionary.
    enum class appearance_place : uint8_t { widget_ap, widget_face, dictionary_face };
    struct appearance_use {
        uint64_t referrer;
        appearance_place place;
    };
    struct appearance_object {
        uint32_t generation = 0;
        pdf_vector<appearance_use> uses;
    };

    // Where in its referrer a reference was met: the first keys of the
    // dictionaries it lies in (exact only while no array or deeper level
    // was passed).
    struct reference_place {
        const char* keys[3] = {nullptr, nullptr, nullptr};
        uint8_t depth = 0;
        bool exact = true;
    };

    // One reference to an object whose referrers matter.
    struct reference_use {
        uint64_t referrer = 0;  // 0 for a trailer
        bool trailer = false;
        bool allowed = false;  // in the one place its rule allows
        char key[32] = "";     // the referrer's entry it lies under
    };

    struct slots {
        const xref_entry* later = nullptr;
        const xref_entry* signed_ = nullptr;
    };
    enum class role { none, catalog, info, metadata, acroform, fields, resources, dss, extensions };
    enum class view { signed_revision, now };

    uint64_t offset_of_head(size_t i) const { return doc_->source.sections()[heads_[i]].offset; }

    bool later_order(uint32_t order) const {
        return later_section_[doc_->source.subsections()[order].section] != 0;
    }

    // The newest entry of number among later revisions and among the
    // signed one: in the signed revision, a free entry deletes the object.
    slots find(uint64_t number);

    bool existed(uint64_t number) { return present(find(number).signed_); }

    // The last "%%EOF" of the file: what parsing accepted there, with only
    // white space behind it.
    uint64_t final_eof(uint64_t length);

    section_tail tail_of(uint32_t section);

    // The indirect object number/generation as the signed revision has it
    // (nullptr when it had none), read afresh and kept for the check.
    object* signed_object(uint64_t number, uint32_t generation);

    // The object the signed revision's entry e gives number: a new reference.
    object* read_signed(uint64_t number, const xref_entry* e);

    // An object stream of the signed revision, valid until the next
    // lookup (the document's cache may evict it then).
    const objstm_cache_entry* signed_objstm(uint64_t number);

    // The object as the document has it now, or nullptr.
    object* current_object(uint64_t number, uint32_t generation);

    // The same, read for the caller alone (a new reference) and not kept:
    // for the objects a later revision added that are read once each.
    object* read_now_once(uint64_t number, uint32_t generation);

    // Whether a later revision added number (added_).
    bool was_added(uint64_t number) const;

    // A stored value followed through a reference, in one of the views.
    object* value_in(view which, object* stored);

    // A signature field or one of its widgets: FT Sig on it or up its
    // Parent chain.
    bool is_signature_annotation(view which, object* v);

    void compare_later_revisions();

    // Whether every revision after the signed one only signs a field of
    // the revision before it (signing_chain.cpp; learnt once for the
    // document), and whether this check may then take the chain's
    // judgement: its own certification, roles and signed kids allow it.
    // After a full comparison of a check the chain follows passed,
    // note_chain_kids keeps what lies below its signed fields.
    bool only_signings_follow();
    bool judged_with_the_chain();
    void learn_signing_chain(revision_facts::signing_chain& chain);
    void note_chain_kids();

    void let_through(uint64_t number, uint32_t generation, side why);

    // Objects added after signing that are reached from what a later
    // revision was allowed to add or change take its side: a new field's
    // widget, appearance, fonts and signature dictionary are part of the
    // signature; what new Info, Metadata or validation data name must
    // still be nothing the signed revision refers to.
    void explain(object* value, side why = side::signature);

    // What is left are objects nothing allowed refers to. Other writers
    // leave such objects behind (appearances they made and replaced); they
    // are harmless while nothing of the signed revision refers to them.
    void account_for_added();

    // Whether the signed revision's object `referrer` may refer to an
    // object let through for `why` (metadata or validation data).
    bool may_refer(uint64_t referrer, side why);

    // Whether the reference to `target` at `place` of object `referrer`
    // is the one an appearance or the Extensions is allowed.
    bool allowed_place(uint64_t referrer, const reference_place& place, uint64_t target) const;

    // One object let through as Info, Metadata or validation data while
    // also serving as content, or an added one filling a reference that
    // the signed revision made to nothing, changes what the document
    // shows. So does an appearance rewritten in place, or the catalog's
    // Extensions, that anything but its own place reaches: an appearance
    // stream is judged through the AP dictionary above it too, whether or
    // not that dictionary was written again. Only then is the signed
    // revision read whole: a later revision that only adds signatures
    // needs none of it.
    void check_referrers();

    // What the signed revision's catalog, trailer and AcroForm name.
    void learn_roles(object* signed_trailer, object* root);

    void compare(uint64_t number, uint32_t generation);

    // The objects an object stream of the signed revision held, now that
    // the stream itself was defined again.
    void compare_members(uint64_t stream_number);

    template <class F>
    void for_each_key(object* a, object* b, F&& f);

    void compare_catalog(object* before, object* now);

    void compare_acroform(object* before, object* now);

    // An AcroForm the signed revision did not have: made for signatures.
    void compare_new_acroform(object* now);

    // Default resources may gain entries; the ones there stay as they were.
    void compare_resources(object* before, object* now, const char* what, unsigned depth);

    static bool kind_of_dictionary(const object* v) {
        return v && is_direct(v) && kind_of(v) == k_dictionary;
    }

    // An array may only gain signature fields or widgets added after
    // signing; what it held stays, in its order.
    void compare_growth(object* before, object* now, const char* what);

    void check_added_signature(object* item, const char* what);

    // Whether the widget v (object number), which names no signature field
    // as its Parent, is listed in the Kids of a signature field that a
    // later revision added or signed.
    bool is_later_signature_widget(uint64_t number, object* v);

    // A field as it is now, with its object number.
    struct field_of {
        uint64_t number = 0;
        object* value = nullptr;
    };

    // Learns the signature fields added after signing, and those of the
    // signed revision that were empty then and hold a value now, with the
    // widgets their Kids list.
    void learn_later_kids();

    // The signature field an annotation added after signing belongs to:
    // itself, or the first field with FT up its Parent chain when that is a
    // signature field, or the later field whose Kids list it; else none.
    field_of signature_field_of(uint64_t number, object* v);

    // Whether annotation `number` (value v, as it is now) is vouched for by
    // a signature: it, a field up its Parent chain, or the later field
    // whose Kids list it, is one the verification lists and its value
    // signs bytes that hold the annotation's newest definition. A value
    // that signs nothing, or that verification never reads, vouches for
    // nothing.
    bool signed_later(uint64_t number, object* v);

    // Whether widget `number` (v, as it is now) was written by the
    // revision that gives its signature field its value.
    bool written_with_its_signature(uint64_t number, object* v);

    // The signature fields verification lists (listed_signature_fields),
    // each with the end of the bytes its value's ranges sign (0: none).
    void learn_listed_signatures();

    // The end of the bytes a signature value's ranges sign, when it has
    // ranges and Contents; else 0.
    uint64_t signed_end(object* value);

    // Where the newest definition of object number begins: for one in an
    // object stream, where that stream's newest definition begins, also
    // when only the stream was written again. UINT64_MAX, which no value
    // signs, when it cannot be found.
    uint64_t newest_definition(uint64_t number);

    // What comes with a signature field added after signing (the field, a
    // widget of it, a kid it lists): an annotation only as a widget without
    // actions; drawing only once its field is signed, and then not after a
    // certification that allows no new visible signature field. A kid is
    // judged with the field that lists it.
    void check_added_annotation(uint64_t number, object* v, uint64_t listed_by = 0);

    // The refusal of an annotation of signature field `field` (0: none)
    // that draws while unsigned: added after signing, or given an
    // appearance after signing.
    [[noreturn]] static void refuse_unsigned_drawing(uint64_t number, uint64_t field, bool added);

    // Whether an annotation shows anything as it is now: not hidden, a
    // rectangle with an area, and an appearance whose streams draw or,
    // without one, colours its MK gives a viewer to build one from.
    bool draws(object* annotation);

    // The views in which some reader shows an annotation, read in `which`
    // revision, and those in which some reader hides it, whatever its
    // appearance: its flags as each reader reads them (flag_readings,
    // views_hidden_by), direct or indirect; a rectangle without area hides
    // it everywhere. Every rule that asks whether a widget shows asks here.
    struct sight {
        unsigned shown = 0;
        unsigned hidden = 0;
    };
    sight sight_of(object* annotation, view which);

    // Out of sight for every reader in every view.
    bool shows_nothing(object* annotation, view which = view::now) {
        return sight_of(annotation, which).shown == 0;
    }

    // The field of the signed revision that held a value then and that
    // widget `number` belongs to, or 0: a field up its Parent chain (read
    // in the signed revision and now, past fields with FT of their own, to
    // the top), or one whose Kids list it, below as many levels as it has,
    // whatever the widget's Parent names. Such a widget is as signed as
    // that field.
    uint64_t signed_field_above(uint64_t number, object* widget, view which);

    // The widgets and fields below the signed revision's signed fields, in
    // the Kids of either revision at any depth, each with the signed field
    // on top.
    void learn_signed_kids();

    // Counts `count` more entries read by one walk of a field tree into
    // *read; refuses once they pass k_max_field_entries.
    static void read_field_entries(size_t* read, size_t count);

    // A later revision's dictionary that gives a key twice with different
    // values reads as two objects: some readers take the first value, the
    // check the last. Refuses `v` (object `number`) when it, or a
    // dictionary at any depth inside it, does.
    void check_doubled_keys(uint64_t number, const object* v);

    // The same for the trailers of the later revisions and the
    // dictionaries of their cross-reference streams: a reader that takes
    // the first /Root or /Prev reads another document.
    void check_later_trailers();

    // Syntax of the later revisions that readers read in different ways
    // (later_syntax.cpp). A cross-reference section that lists an object
    // number twice: some readers take the first entry, one the last.
    void check_later_sections();

    // Every later revision, read in the standard's form only
    // (later_revision_reader.h), from the end of the signed one; each is
    // read once for all the document's signatures.
    void read_later_revisions();

    // What the check reads of the document now, the first time it reads
    // object number (gen. `generation`) as `o`: when a later revision
    // defines it, the references it holds must name the generations the
    // objects they reach have; when it is kept in an object stream that a
    // later revision defines or names, the stream must be laid out as
    // every reader reads it (object_stream_layout.h).
    void check_read_now(uint64_t number, uint32_t generation, object* o);

    // Every reference `v` (object number) holds, at any depth, names the
    // generation of what its number's newest entry gives: 0 for an object
    // kept in an object stream. Readers that resolve by number alone read
    // an object there, one that honours the generation reads nothing.
    void check_references(uint64_t number, const object* v);

    // After a certification that allows no changes (no_change_certification.cpp).
    bool no_changes() const { return certified_ == 1; }

    // The revision (1 for the document's first) that section belongs to,
    // and the first later revision that defines object number (0: none).
    uint64_t revision_of_section(uint32_t section) const;
    uint64_t first_revision_defining(uint64_t number) const;

    // Refuses the certification: `revision` (0: the first after the signed
    // one) changed the document, as the formatted detail says.
    [[noreturn]] __attribute__((format(printf, 3, 4))) void refuse_no_changes(uint64_t revision,
                                                                              const char* format, ...);

    // The same, naming the first revision that defines the object being
    // compared.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void refuse_in_comparison(const char* format, ...);

    // What both refuse with, once the detail is formatted.
    [[noreturn]] void refuse_with_detail(uint64_t revision, const char* detail);

    // Whether a field's value is a document timestamp's dictionary.
    bool holds_document_timestamp(object* field);

    // A signature field, or a widget of one, added or changed after the
    // certification: its field holds a document timestamp, and neither it
    // nor the field's kids show anything.
    void check_document_timestamp(uint64_t number, object* v);

    // A later trailer may name the same document information, no other.
    void check_no_change_information();

    // Whether an appearance (a stream, or a dictionary of state streams)
    // holds nothing but white space.
    bool empty_appearance(object* face);
    bool blank_stream(object* face);

    // A name the AcroForm's default resources gained after signing, in the
    // resource dictionary `what`, must be one no DA of the signed revision
    // uses: a viewer that makes the appearances again from a DA would draw
    // the signed values in a font the signer never saw.
    void check_gained_resource(const char* what, const char* name);

    // Every name of the resource dictionary `now` gained after signing, at
    // the level of resource kinds (depth 0) or of one kind (depth 1).
    void check_gained_resources(object* before, object* now, const char* what, unsigned depth);

    void learn_da_names();

    // The trailer of the signed revision.
    object* signed_trailer();

    // Whether the signed revision holds a signature other than this one.
    bool signed_revision_holds_another_signature(object* catalog);

    // Visits the nodes of the signed revision's field tree under the
    // AcroForm `form` (its Fields and their Kids at any depth, each object
    // once; refused past k_max_field_entries) with their object number and
    // whether they are signature fields (FT is inherited down the tree);
    // stops where `visit` answers false.
    template <class Visit>
    void for_each_signed_field(object* form, Visit&& visit);

    // The same walk, each node visited with what it inherits: its field
    // type (FT, nullptr when no node up to it gives one) and whether it or
    // a node above it gives a DA.
    template <class Visit>
    void for_each_signed_node(object* form, Visit&& visit);

    // The AcroForm's DA after signing (default_resources.cpp): one may be
    // added that no field of the signed revision takes; none changed.
    void compare_form_appearance(object* before, object* now);

    void compare_page(uint64_t number, object* before, object* now);

    // A signature field of the signed revision: one that was signed then
    // stays as it was, and so do the widgets it keeps apart as its kids;
    // an unsigned one may be signed.
    void compare_field(uint64_t number, object* before, object* now);

    // Whether the only change from `before` to `now` adds Locked to flags
    // every reader reads alike.
    bool only_locked(object* before, object* now);

    // The catalog's Version may be raised, never lowered or taken away.
    void compare_version(object* before, object* now);

    // A version name "M.m" as 100 M + m.
    static bool version_of(const object* v, unsigned* out);

    // The catalog's Extensions may be added or extended: developer
    // extension dictionaries (one, or an array of them, per prefix) that
    // say nothing but a base version, a level, a revision and a URL. Every
    // prefix it had stays, at a level no lower.
    void compare_extensions(object* before, object* now);

    // The highest ExtensionLevel of one prefix's entry; refuses an entry
    // that is anything else.
    int64_t extension_level(const char* prefix, object* value);

    // The fields of the signed revision that a later revision signs, and
    // the appearance objects their widgets named then (the AP dictionary
    // when it is an object of its own, and the streams of its N, R and D
    // entries and their states): a writer may rewrite these in place under
    // the same numbers, as long as nothing else of the signed revision
    // refers to them. Each is noted with the objects that may.
    void learn_signed_appearances();

    void note_appearance_of(uint64_t widget, object* widget_value);

    // Whether number belongs to the signed revision's DSS (its VRI
    // dictionaries, certificate, CRL and OCSP arrays and streams).
    bool in_signed_dss(uint64_t number);

    document* doc_;
    const byte_range range_;
    byte_compare bytes_;
    uint64_t holder_ = 0;
    uint32_t holder_generation_ = 0;
    pdf_vector<uint32_t> heads_;
    size_t later_heads_ = 0;
    // Just behind the "%%EOF" that closes the signed revision.
    uint64_t signed_eof_end_ = 0;
    pdf_vector<uint8_t> later_section_;
    pdf_vector<std::pair<uint64_t, uint32_t>> changed_;
    // Numbers later revisions define that the signed revision did not have
    // (with the generation they have now), in the order of their numbers,
    // and those of them that belong to an allowed addition. Those that
    // belong to nothing are leftovers (in the same order), the others that
    // were let through are exempt: a revision may leave millions of
    // leftovers, each kept in 16 bytes.
    pdf_vector<std::pair<uint64_t, uint32_t>> added_;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>>
        explained_;
    std::map<std::pair<uint64_t, uint32_t>, side, std::less<>,
             hook_allocator<std::pair<const std::pair<uint64_t, uint32_t>, side>>>
        exempt_;
    pdf_vector<std::pair<uint64_t, uint32_t>> leftovers_;
    uint64_t root_ = 0;
    std::unordered_map<uint64_t, role, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, role>>>
        roles_;
    std::unordered_map<uint64_t, obj_ref, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, obj_ref>>>
        signed_cache_;
    pdf_vector<obj_ref> current_held_;
    // The objects whose syntax check_read_now looked at, and the object
    // streams whose layout it did.
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>>
        syntax_checked_, layouts_checked_;
    object* signed_catalog_ = nullptr;
    // Appearance objects of fields signed later, and the places of the
    // signed revision that may refer to each.
    std::unordered_map<uint64_t, appearance_object, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, appearance_object>>>
        appearance_objects_;
    // The catalog's Extensions when it is an object of its own (0: not).
    uint64_t extensions_ = 0;
    bool later_kids_learnt_ = false;
    bool listed_learnt_ = false;
    // The signature fields verification lists, with the end of what each
    // one's value signs (0: nothing).
    std::unordered_map<uint64_t, uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, uint64_t>>>
        listed_;
    bool signed_kids_learnt_ = false;
    // What lies below each field that held a value in the signed revision.
    std::unordered_map<uint64_t, uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, uint64_t>>>
        signed_kids_;
    // The widgets those fields list as their Kids, with the field listing
    // each.
    std::unordered_map<uint64_t, field_of, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       hook_allocator<std::pair<const uint64_t, field_of>>>
        later_kids_;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>>
        later_fields_;
    bool dss_learnt_ = false;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>> dss_;
    // The signature's dictionary is written inside its field (holder_ is
    // the field).
    bool value_in_field_ = false;
    // The P of the certification the signature makes, or 0.
    int certified_ = 0;
    // The object compare() is looking at.
    uint64_t comparing_ = 0;
    // The names the signed revision's DA strings use, each with the first
    // field that uses it (0: the AcroForm itself).
    bool da_names_learnt_ = false;
    std::map<pdf_string, uint64_t, std::less<>, hook_allocator<std::pair<const pdf_string, uint64_t>>>
        da_names_;
};

template <class Visit>
void signature_checks::for_each_signed_field(object* form, Visit&& visit) {
    for_each_signed_node(form, [&](uint64_t number, object* v, object* type, bool) {
        return visit(number, v, is_name(type, "Sig"));
    });
}

template <class Visit>
void signature_checks::for_each_signed_node(object* form, Visit&& visit) {
    struct node {
        object* stored;
        object* type;
        bool da;
    };
    pdf_vector<node> work;
    size_t read = 0;
    // The items of `list` (an array or nothing), pushed so that the first
    // is visited first.
    auto push_items = [&](object* list, object* type, bool da) {
        if (!list || kind_of(list) != k_array) return;
        read_field_entries(&read, list->array->count);
        for (uint32_t i = list->array->count; i > 0; --i)
            work.push_back({list->array->items[i - 1], type, da});
    };
    push_items(value_in(view::signed_revision, entry(form, "Fields")), nullptr, false);
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>> seen;
    while (!work.empty()) {
        const node n = work.back();
        work.pop_back();
        if (!is_reference(n.stored) || !seen.insert(n.stored->ref.number).second) continue;
        object* v = value_in(view::signed_revision, n.stored);
        if (!v || !is_direct(v) || kind_of(v) != k_dictionary) continue;
        object* ft = entry(v, "FT");
        object* type = ft ? ft : n.type;
        const bool da = n.da || entry(v, "DA") != nullptr;
        if (!visit(n.stored->ref.number, v, type, da)) return;
        push_items(value_in(view::signed_revision, entry(v, "Kids")), type, da);
    }
}

}  // namespace quenz::pdf::integrity
