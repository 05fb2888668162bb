// What still may follow a certification that allows no changes (P 1):
// validation data and document timestamps, the updates that keep a
// signature verifiable once its certificates expire. The catalog may gain
// or change its DSS (judged as after any signature) and the Extensions and
// Version that declare it; a revision may add a signature field whose value
// is a document timestamp and whose widgets show nothing (hidden in every
// view by every reader, or a rectangle without area), listed in the
// AcroForm's Fields and a page's Annots, with SigFlags. Everything a later signature may otherwise
// bring - another signature, an unsigned field, default resources,
// document information, metadata - changes the certified document.
#include <cstdarg>
#include <cstdio>

#include "form/signature_checks.h"

namespace quenz::pdf::integrity {

uint64_t signature_checks::revision_of_section(uint32_t section) const {
    const uint32_t head = doc_->source.sections()[section].head;
    for (size_t i = 0; i < heads_.size(); ++i)
        if (heads_[i] == head) return heads_.size() - i;
    return 0;
}

uint64_t signature_checks::first_revision_defining(uint64_t number) const {
    // The sections come newest first: the last later one that lists the
    // number is the revision that first wrote it after signing.
    uint64_t revision = 0;
    for (uint32_t order = 0; order < doc_->source.subsections().size(); ++order) {
        if (!later_order(order)) continue;
        const xref_subsection& sub = doc_->source.subsections()[order];
        if (number < sub.first || number - sub.first >= sub.entries.size()) continue;
        const uint64_t r = revision_of_section(sub.section);
        if (revision == 0 || (r != 0 && r < revision)) revision = r;
    }
    return revision;
}

void signature_checks::refuse_no_changes(uint64_t revision, const char* format, ...) {
    char detail[240];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    refuse_with_detail(revision, detail);
}

void signature_checks::refuse_in_comparison(const char* format, ...) {
    char detail[240];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    refuse_with_detail(first_revision_defining(comparing_), detail);
}

void signature_checks::refuse_with_detail(uint64_t revision, const char* detail) {
    // Without a revision to name, the first one after the signed one.
    if (revision == 0) revision = heads_.size() - later_heads_ + 1;
    refuse(k_changed, "the certification allows no changes (P 1); revision %llu changed the document: %s",
           static_cast<ull>(revision), detail);
}

bool signature_checks::holds_document_timestamp(object* field) {
    object* value = value_in(view::now, entry(field, "V"));
    return value && kind_of(value) == k_dictionary && has_type(value, "DocTimeStamp");
}

void signature_checks::check_document_timestamp(uint64_t number, object* v) {
    const field_of field = signature_field_of(number, v);
    const uint64_t revision = first_revision_defining(number);
    const ull shown = static_cast<ull>(field.number != 0 ? field.number : number);
    if (!field.value || !holds_document_timestamp(field.value))
        refuse_no_changes(revision, "signature field %llu is no document timestamp", shown);
    auto check_widget = [&](uint64_t widget, object* value) {
        const bool annotation = entry(value, "Subtype") || entry(value, "Rect") || entry(value, "AP");
        if (annotation && !shows_nothing(value)) {
            if (widget == field.number)
                refuse_no_changes(revision, "document timestamp field %llu is visible", shown);
            refuse_no_changes(revision, "widget %llu of document timestamp field %llu is visible",
                              static_cast<ull>(widget), shown);
        }
    };
    check_widget(number, v);
    if (field.number == number) {
        object* kids = value_in(view::now, entry(v, "Kids"));
        if (kids && kind_of(kids) == k_array)
            for (uint32_t i = 0; i < kids->array->count; ++i) {
                object* kid = kids->array->items[i];
                if (!is_reference(kid)) continue;
                object* kid_value = value_in(view::now, kid);
                if (kind_of_dictionary(kid_value)) check_widget(kid->ref.number, kid_value);
            }
    }
}

void signature_checks::check_no_change_information() {
    object* signed_info = entry(signed_trailer(), "Info");
    for (uint32_t section = 0; section < doc_->source.sections().size(); ++section) {
        if (!later_section_[section]) continue;
        object* info = entry(doc_->source.sections()[section].trailer, "Info");
        if (info && !bytes_.same(info, signed_info))
            refuse_no_changes(revision_of_section(section), "the trailer names other document information");
    }
}

}  // namespace quenz::pdf::integrity
