// A signed revision that the lenient reading had to repair (an entry of 19
// or 21 bytes, a subsection header ending in blanks, noise in front of
// "trailer") is one that some readers cannot read either: they rebuild the
// whole file by scanning it (rebuild_scan.h), whatever revisions follow.
// For them the later revisions show what the last body of each number
// says, not what the sections list, so the check holds the two readings
// of what the document shows against each other: the catalog the last
// trailer names, and every object reachable from it, object by object.
// Where the sections are read alike by every reader, a body no section
// lists stays unseen, and nothing of this is asked (later_revision_reader.h
// keeps later revisions from sending a reader to rebuild).
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "form/later_revision_reader.h"
#include "form/rebuild_scan.h"
#include "form/revision_facts.h"
#include "form/signature_checks.h"
#include "object/nested_values.h"

namespace quenz::pdf::integrity {
namespace {

// The last body of a number the scan found.
struct last_body {
    uint64_t number;
    uint64_t offset;
    uint64_t generation;
};

// The object parsed at `offset` (a new reference), or nullptr.
object* parsed_at(document* doc, uint64_t offset) {
    input_stream* input = doc->source.input();
    if (stream_seek(input, offset) < 0) return nullptr;
    object* parsed = nullptr;
    const int rc = parse_object(false, doc, input, nullptr, &parsed);
    if (rc == QUENZ_PDF_E_NO_MEMORY) throw std::bad_alloc();
    return rc < 0 ? nullptr : parsed;
}

}  // namespace

void signature_checks::check_rebuild_agreement() {
    revision_facts& facts = revision_facts::of(doc_);
    auto& rebuild = facts.rebuild;
    if (!rebuild.repaired_learnt) {
        const auto& sections = doc_->source.sections();
        const pdf_vector<uint64_t>& revisions = facts.revision_of_sections();
        for (uint32_t s = 0; s < sections.size(); ++s) {
            if (rebuild.oldest_repaired && revisions[s] >= rebuild.oldest_repaired) continue;
            if (!table_in_standard_form(doc_, facts, sections[s].offset))
                rebuild.oldest_repaired = revisions[s];
        }
        rebuild.repaired_learnt = true;
    }
    const uint64_t signed_revision = heads_.size() - later_heads_;
    if (!rebuild.oldest_repaired || rebuild.oldest_repaired > signed_revision) return;
    if (!rebuild.compared) {
        rebuild.difference = rebuild_difference(rebuild.oldest_repaired);
        rebuild.compared = true;
    }
    if (!rebuild.difference.empty()) refuse(k_changed, "%s", rebuild.difference.c_str());
}

pdf_string signature_checks::rebuild_difference(uint64_t repaired) {
    input_stream* input = doc_->source.input();
    uint64_t length = 0;
    if (stream_length(input, &length) < 0) refuse(k_unreadable, "the document's length cannot be read");
    pdf_vector<last_body> bodies;
    uint64_t last_trailer = UINT64_MAX;
    const bool read = scan_for_rebuild(input, 0, length, [&](const rebuild_mark& m) {
        if (m.kind == rebuild_mark::object_header) bodies.push_back({m.number, m.offset, m.generation});
        if (m.kind == rebuild_mark::trailer) last_trailer = m.offset;
        return true;
    });
    if (!read) refuse(k_unreadable, "the document's bytes cannot be read");
    // The last body of each number, as the scan met them.
    std::stable_sort(bodies.begin(), bodies.end(),
                     [](const last_body& a, const last_body& b) { return a.number < b.number; });
    size_t kept = 0;
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (kept && bodies[kept - 1].number == bodies[i].number)
            bodies[kept - 1] = bodies[i];
        else
            bodies[kept++] = bodies[i];
    }
    bodies.resize(kept);
    auto body_of = [&](uint64_t number) -> const last_body* {
        auto at = std::lower_bound(bodies.begin(), bodies.end(), number,
                                   [](const last_body& b, uint64_t n) { return b.number < n; });
        return at != bodies.end() && at->number == number ? &*at : nullptr;
    };

    char detail[240];
    auto differs = [&] {
        char text[400];
        std::snprintf(
            text, sizeof text,
            "revision %llu is read by repairing its cross-reference table, and readers that rebuild "
            "the file by scanning it read %s",
            static_cast<ull>(repaired), detail);
        return pdf_string(text);
    };

    // The catalog: the one the last trailer names, where there is one.
    const object* root = entry(doc_->source.trailer(), "Root");
    if (!is_reference(root)) return {};
    if (last_trailer != UINT64_MAX) {
        obj_ref trailer(parsed_at(doc_, last_trailer + 7));
        const object* named = entry(trailer.get(), "Root");
        if (!same_reference(named, root)) {
            std::snprintf(detail, sizeof detail,
                          "another catalog than the sections' object %llu, from the trailer at byte %llu",
                          static_cast<ull>(root->ref.number),
                          static_cast<ull>(last_trailer - doc_->source.frame()));
            return differs();
        }
    }

    // Every object reachable from it, each read both ways.
    pdf_vector<std::pair<uint64_t, uint32_t>> work{{root->ref.number, root->ref.generation}};
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>> seen;
    while (!work.empty()) {
        const auto [number, generation] = work.back();
        work.pop_back();
        if (!seen.insert(number).second) continue;
        obj_ref now;
        {
            object* o = nullptr;
            const int rc = document_read_once(doc_, number, generation, &o);
            if (rc == QUENZ_PDF_E_NO_MEMORY) throw std::bad_alloc();
            if (rc == 0) now.reset(o);
        }
        const xref_slot* slot = document_newest_slot(doc_, number);
        const xref_entry* e = slot ? slot->entry : nullptr;
        const last_body* body = body_of(number);
        bool same;
        if (!body) {
            // No body to scan for: what an object stream holds is read
            // from it alike, and nothing reads as nothing.
            same = !in_use(e);
        } else if (in_use(e) && e->value == body->offset && e->second == body->generation) {
            same = true;
        } else {
            obj_ref scanned(parsed_at(doc_, body->offset));
            same = now && scanned && is_indirect(scanned.get()) && scanned->ind.generation == generation &&
                   bytes_.same(now.get(), scanned.get());
        }
        if (!same) {
            if (body)
                std::snprintf(detail, sizeof detail,
                              "object %llu from the body at byte %llu, which the sections do not give it",
                              static_cast<ull>(number),
                              static_cast<ull>(body->offset - doc_->source.frame()));
            else
                std::snprintf(detail, sizeof detail, "no body of object %llu", static_cast<ull>(number));
            return differs();
        }
        if (!now) continue;
        for_each_nested_value(now->ind.value, [&](const object* v) {
            if (is_reference(v) && !seen.count(v->ref.number))
                work.emplace_back(v->ref.number, v->ref.generation);
            return true;
        });
    }
    return {};
}

}  // namespace quenz::pdf::integrity
