// What the checks of one document's signatures read alike, kept with the
// document so that checking every signature of a document of many signed
// revisions reads each of them once, not once per signature: the objects
// of the signed revisions as their own entries give them, and the newest
// revisions that only sign a field each (signing_chain.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/allocator.h"
#include "document/document.h"
#include "object/object.h"

namespace quenz::pdf::integrity {

// Where in the object that holds it a reference was met: the first keys
// of the dictionaries it lies in (exact only while no array or deeper
// level was passed). The keys are names of an object the document keeps.
struct reference_place {
    const char* keys[3] = {nullptr, nullptr, nullptr};
    uint8_t depth = 0;
    bool exact = true;
};

// What the strict reading of a revision after a signed one found
// (later_revision_reader.h).
struct strict_reading {
    uint64_t end = 0;      // just behind the revision's "%%EOF"
    uint64_t section = 0;  // where its cross-reference section begins
    pdf_string fault;      // why it cannot be read alike by every reader; empty when it can
    // It and every revision after it were read alike by every reader, each
    // in its place on the file's chain of sections: a check that reaches
    // it has nothing left to read.
    bool rest_sound = false;
};

class revision_facts {
public:
    // The facts kept with doc, gathered afresh when its sections changed
    // since they were gathered.
    static revision_facts& of(document* doc);
    static void free(revision_facts* facts) noexcept;

    // An object of a signed revision read from the bytes the entry `e` of
    // `number` gives; for a member of an object stream, the entry of the
    // stream in the same revision is `container` (the member's entry alone
    // leaves open which definition of the stream holds it). nullptr when
    // not kept yet.
    object* signed_object(uint64_t number, const xref_entry* e, const xref_entry* container) const;
    // Keeps o (a new reference) as that object; returns it.
    object* keep_signed_object(uint64_t number, const xref_entry* e, const xref_entry* container, object* o);

    // The sections that open a revision, newest first, and whether their
    // offsets fall from each to the next, as a file appended to has them;
    // the revision (1 for the first) of each section.
    const pdf_vector<uint32_t>& heads() const { return heads_; }
    bool heads_fall() const { return heads_fall_; }
    const pdf_vector<uint64_t>& revision_of_sections() const { return revision_of_section_; }
    // Whether no section comes after one of an older revision.
    bool sections_fall() const { return sections_fall_; }

    // The subsections read from each section, in the order read, and the
    // sections that begin at `offset`.
    const pdf_vector<uint32_t>& subsections_of(uint32_t section) const { return subsections_of_.at(section); }
    template <class F>
    void for_each_section_at(uint64_t offset, F&& f) const {
        auto at =
            std::lower_bound(section_offsets_.begin(), section_offsets_.end(), std::make_pair(offset, 0u));
        for (; at != section_offsets_.end() && at->first == offset; ++at) f(at->second);
    }

    // The strict readings of the revisions after signed ones, by where
    // each revision begins: every check of the document reads the
    // revisions after its own, and each is read once for all of them.
    const strict_reading* strict_reading_at(uint64_t start) const {
        auto found = strict_readings_.find(start);
        return found != strict_readings_.end() ? &found->second : nullptr;
    }
    const strict_reading& keep_strict_reading(uint64_t start, strict_reading&& reading) {
        return strict_readings_[start] = std::move(reading);
    }
    void mark_rest_sound(uint64_t start) {
        auto found = strict_readings_.find(start);
        if (found != strict_readings_.end()) found->second.rest_sound = true;
    }

    // The newest revision with a trailer (or cross-reference stream
    // dictionary) that gives a key twice with different values, 0 for
    // none, once a check has read them all.
    struct doubled_trailers {
        bool read = false;
        uint64_t newest = 0;
    } trailers;

    // What a reader that rebuilds the file by scanning it would read
    // (rebuild_agreement.cpp), once a check has learnt it: the oldest
    // revision whose cross-reference table the lenient reading had to
    // repair (0: none), and where a rebuild of the whole file reads an
    // object reachable from the catalog otherwise than the sections do,
    // why (empty: it reads them alike).
    struct rebuild_reading {
        bool repaired_learnt = false;
        uint64_t oldest_repaired = 0;
        bool compared = false;
        pdf_string difference;
    } rebuild;
    // The first section of a revision after a signed one (in the order
    // the sections are kept) that lists an object number twice, with the
    // lowest such number, once a check has read every section's entries.
    struct doubled_listing {
        uint32_t section;
        uint64_t number;
    };
    struct doubled_listings {
        bool read = false;
        pdf_vector<doubled_listing> sections;  // each section that lists one twice, in order
    } listings;

    // What a check learns of an object a later revision added, as the
    // document has it now: read once for all the document's checks (a
    // revision may add millions of them, and every check after it reads
    // them all), kept in a byte by the place of the object's newest entry
    // in the document's index. Only objects read without fault are kept:
    // one that a check refuses is read again by the next, which refuses
    // it alike.
    struct added_object {
        bool passed_over = false;      // a cross-reference or object stream
        bool signature_field = false;  // a dictionary with FT /Sig
    };
    bool added_object_at(size_t slot, added_object* out) const {
        if (slot >= added_objects_.size() || (added_objects_[slot] & k_read) == 0) return false;
        out->passed_over = (added_objects_[slot] & k_passed_over) != 0;
        out->signature_field = (added_objects_[slot] & k_signature_field) != 0;
        return true;
    }
    void keep_added_object(size_t slot, size_t slots, const added_object& o) {
        if (added_objects_.size() < slots) added_objects_.resize(slots, 0);
        added_objects_.at(slot) = static_cast<uint8_t>(k_read | (o.passed_over ? k_passed_over : 0) |
                                                       (o.signature_field ? k_signature_field : 0));
    }

    // The newest revisions that each only sign one signature field of the
    // revision before them (signature_checks::learn_signing_chain), below
    // the tail of revisions that follow them and do anything else: the
    // oldest and newest of them (0 when no revision only signs), and for
    // each number they write, the revision that writes it.
    struct signing_chain {
        bool learnt = false;
        uint64_t oldest = 0;
        uint64_t newest = 0;
        std::unordered_map<uint64_t, uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                           hook_allocator<std::pair<const uint64_t, uint64_t>>>
            written_in;
        // What lies below the fields that hold a value in a revision from
        // the one before the oldest on (the same for each: the chain's
        // fields have no Kids), once a check of one of them learnt it: the
        // newest revision whose field lies there (0: none).
        bool kids_learnt = false;
        uint64_t newest_kid = 0;

        // The revision of the chain that writes number, or 0.
        uint64_t revision_writing(uint64_t number) const {
            auto found = written_in.find(number);
            return found != written_in.end() ? found->second : 0;
        }

        // The tail: each number its sections list (in the order of the
        // numbers, object 0 left out), with its newest entry and the
        // newest entry before the tail, which is the one every signed
        // revision of the chain has (the chain writes none of them).
        struct tail_entry {
            uint64_t number;
            const xref_entry* later;
            const xref_entry* before;
        };
        bool tail_learnt = false;
        pdf_vector<tail_entry> tail;
        // What the signed revisions of the chain refer to among the numbers
        // the tail lists: each reference, in the order a walk over a
        // signed revision meets it (the trailers of the sections before
        // the chain, then the objects in the order of their numbers), once
        // a check learnt it. The chain's own objects and trailers refer
        // to none of them, so every signed revision of the chain has the
        // same.
        struct tail_reference {
            uint64_t referrer;  // 0 for a trailer
            bool trailer;
            reference_place place;
            uint64_t number;
            uint32_t generation;
        };
        bool tail_references_learnt = false;
        pdf_vector<tail_reference> tail_references;
    };
    // A name kept for as long as the facts are: the keys of a place kept
    // in them outlive the objects they were read from.
    const char* keep_name(const char* text) { return names_.emplace(text).first->c_str(); }

    // Nullptr while the document has an update of this handle's: the
    // document now is then not the one its bytes give.
    signing_chain* chain() { return shared_now_ ? &chain_ : nullptr; }

private:
    struct key {
        uint64_t number;
        const xref_entry* entry;
        const xref_entry* container;
        bool operator==(const key& k) const noexcept {
            return number == k.number && entry == k.entry && container == k.container;
        }
    };
    struct key_hash {
        size_t operator()(const key& k) const noexcept {
            return std::hash<uint64_t>()(k.number) ^ std::hash<const void*>()(k.entry) * 31 ^
                   std::hash<const void*>()(k.container) * 131;
        }
    };

    uint64_t layout_ = 0;
    bool shared_now_ = false;
    pdf_vector<uint32_t> heads_;
    bool heads_fall_ = true;
    pdf_vector<uint64_t> revision_of_section_;
    bool sections_fall_ = true;
    signing_chain chain_;
    pdf_vector<pdf_vector<uint32_t>> subsections_of_;
    pdf_vector<std::pair<uint64_t, uint32_t>> section_offsets_;
    std::map<uint64_t, strict_reading, std::less<>, hook_allocator<std::pair<const uint64_t, strict_reading>>>
        strict_readings_;
    std::unordered_map<key, obj_ref, key_hash, std::equal_to<key>,
                       hook_allocator<std::pair<const key, obj_ref>>>
        signed_objects_;
    static constexpr uint8_t k_read = 1, k_passed_over = 2, k_signature_field = 4;
    pdf_vector<uint8_t> added_objects_;
    std::set<pdf_string, std::less<>, hook_allocator<pdf_string>> names_;
};

}  // namespace quenz::pdf::integrity
