// Looking objects up by number: through the cross-reference entries to an
// offset in the input, or to an object stream whose decoded data and
// offset table stay in a cache bounded by the document's size. Every
// object is read once per document; all references to it share it.
#include <algorithm>
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "document/document.h"
#include "io/memory_streams.h"
#include "object/object_access.h"
#include "stream/stream_object.h"
#include "stream/stream_record.h"
#include "syntax/char_class.h"
#include "syntax/parser.h"
#include "syntax/type_peek.h"

namespace quenz::pdf {

namespace {

// The first slot of number in the index, the newest revision's first.
pdf_vector<xref_slot>::const_iterator first_slot(document* doc, uint64_t number) {
    const pdf_vector<xref_slot>& index = doc->cache.index(doc->source);
    return std::lower_bound(index.begin(), index.end(), number,
                            [](const xref_slot& s, uint64_t n) { return s.number < n; });
}

const xref_entry* find_entry(document* doc, uint64_t number, uint32_t generation) {
    const xref_slot* slot = document_deciding_slot(doc, number, generation);
    return slot ? slot->entry : nullptr;
}

}  // namespace

const xref_slot* document_deciding_slot(document* doc, uint64_t number, uint32_t generation) {
    const pdf_vector<xref_slot>& index = doc->cache.index(doc->source);
    for (auto it = first_slot(doc, number); it != index.end() && it->number == number; ++it) {
        const xref_entry* e = it->entry;
        if (e->type == xref_in_use && e->second == generation) return &*it;
        if (e->type == xref_compressed && generation == 0) return &*it;
    }
    return nullptr;
}

const xref_slot* document_newest_slot(document* doc, uint64_t number) {
    const pdf_vector<xref_slot>& index = doc->cache.index(doc->source);
    auto it = first_slot(doc, number);
    if (it == index.end() || it->number != number) return nullptr;
    // A hybrid file's classic table may list as free what the stream its
    // XRefStm names keeps compressed: one revision, which decides as a whole.
    const auto& subsections = doc->source.subsections();
    const auto& sections = doc->source.sections();
    auto revision = [&](const xref_slot& s) { return sections[subsections[s.order].section].head; };
    const uint32_t head = revision(*it);
    for (auto next = it; next != index.end() && next->number == number && revision(*next) == head; ++next)
        if (next->entry->type == xref_in_use || next->entry->type == xref_compressed) return &*next;
    return &*it;
}

bool document_newest_entry_drops(document* doc, uint64_t number, uint32_t generation) {
    const xref_slot* slot = document_newest_slot(doc, number);
    if (!slot) return false;
    const xref_entry* e = slot->entry;
    if (e->type == xref_in_use) return e->second != generation;
    return !(e->type == xref_compressed && generation == 0);
}

namespace {

// The in-use entry of an object stream: an object stream must not itself be
// kept in an object stream.
const xref_entry* find_objstm_entry(document* doc, uint64_t number) {
    const xref_entry* e = find_entry(doc, number, 0);
    return e && e->type == xref_in_use ? e : nullptr;
}

// The indirect object number/generation at `offset` of the input. Throws
// UNRESOLVED for anything else there.
object* load_in_use(document* doc, uint64_t number, uint32_t generation, uint64_t offset,
                    parse_observer* observer = nullptr) {
    input_stream* input = doc->source.input();
    if (!input || stream_seek(input, offset) < 0) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    object* o = nullptr;
    if (parse_object(false, doc, input, nullptr, &o, observer) < 0) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    obj_ref held(o);
    if (!is_indirect(o) || o->ind.number != number || o->ind.generation != generation || !o->ind.value)
        throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    return held.release_ownership();
}

// Reads the header pairs: two unsigned integers each, separated by white
// space or comments.
void read_pairs(objstm_cache_entry* c) {
    const uint8_t* p = c->bytes;
    const uint8_t* end = c->bytes + std::min<uint64_t>(c->first, c->length);
    auto skip = [&] {
        while (p < end) {
            if (is_white(*p)) {
                ++p;
            } else if (*p == '%') {
                while (p < end && *p != '\r' && *p != '\n') ++p;
            } else {
                break;
            }
        }
    };
    auto number = [&](uint64_t* v) {
        skip();
        if (p >= end || !is_digit(*p)) return false;
        uint64_t x = 0;
        while (p < end && is_digit(*p)) {
            if (x > (UINT64_MAX - 9) / 10) return false;
            x = x * 10 + static_cast<unsigned>(*p++ - '0');
        }
        if (p < end && !is_white(*p) && !is_delimiter(*p)) return false;
        *v = x;
        return true;
    };
    for (int64_t i = 0; i < c->n; ++i) {
        uint64_t number_value = 0, offset = 0;
        if (!number(&number_value) || !number(&offset)) break;
        c->pairs.emplace_back(number_value, offset);
    }
}

// Parses the index-th object of a decoded object stream, as the indirect
// object `number`. Throws UNRESOLVED when it is not there.
object* member_of(document* doc, const objstm_cache_entry* c, uint64_t number, uint32_t index) {
    if (static_cast<int64_t>(index) >= c->n || index >= c->pairs.size())
        throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    const auto& pair = c->pairs[index];
    if (pair.first != number) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    if (pair.second > UINT64_MAX - c->first || c->first + pair.second >= c->length)
        throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    // The parse may look other objects up and evict a cached entry: the
    // data stays alive through our reference to its stream.
    input_stream_ref data(stream_dup(c->data));
    if (stream_seek(data.get(), c->first + pair.second) < 0) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    object* value = nullptr;
    if (parse_object(true, doc, data.get(), nullptr, &value) < 0) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    obj_ref held(value);
    // Object streams hold only direct objects other than streams.
    if (!is_direct(value) || kind_of(value) == k_stream) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    return new_indirect(number, 0, value);
}

// The decoded data and offset table of the object stream `holder` (an
// indirect stream object numbered `number`, defined at `offset`), in a new
// entry of its own. Throws QUENZ_PDF_E_UNRESOLVED for what is no readable
// object stream, a filter's refusal as it is.
objstm_cache_entry* decode_objstm(document* doc, uint64_t number, uint64_t offset, object* holder) {
    object* stream = holder->ind.value;
    if (kind_of(stream) != k_stream || !stream->stream->dict) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    const char* type = nullptr;
    if (dictionary_get_name_value(doc, stream->stream->dict, "Type", &type) < 0 ||
        std::strcmp(type, "ObjStm") != 0)
        throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    int64_t n = 0, first = 0;
    if (dictionary_get_int_value(doc, stream->stream->dict, "N", &n) < 0 || n < 0)
        throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    if (dictionary_get_int_value(doc, stream->stream->dict, "First", &first) < 0 || first < 0)
        throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    uint8_t* data = nullptr;
    uint64_t length = 0;
    int rc = code_of([&] { return object_stream_decode_all(doc, stream, &data, &length); });
    if (rc == QUENZ_PDF_E_FILTER_REFUSED || rc == QUENZ_PDF_E_NO_FILTER_HANDLER) throw pdf_error(rc);
    if (rc < 0) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    input_stream* memory = new_memory_input_stream_attach(data, 0, length);
    if (!memory) {
        lib_free(data);
        throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    }
    auto* c = make_record<objstm_cache_entry>();
    c->number = number;
    c->offset = offset;
    c->data = memory;
    c->bytes = data;
    c->length = length;
    c->first = static_cast<uint64_t>(first);
    c->n = n;
    try {
        read_pairs(c);
    } catch (...) {
        document_free_objstm(c);
        throw;
    }
    return c;
}

}  // namespace

uint64_t document_objstm_budget(document* doc) {
    uint64_t length = 0;
    input_stream* input = doc->source.input();
    if (!input || stream_length(input, &length) < 0) length = 0;
    const uint64_t scaled = length > UINT64_MAX / limits::objstm_cache_per_input_byte
                                ? UINT64_MAX
                                : length * limits::objstm_cache_per_input_byte;
    return std::max(limits::objstm_cache_floor, scaled);
}

namespace {

objstm_cache_entry* keep_decoded(document* doc, uint64_t number, uint64_t offset, object* holder) {
    objstm_cache_entry* c = decode_objstm(doc, number, offset, holder);
    doc->cache.keep_objstm(c, document_objstm_budget(doc));
    return c;
}

// A cached stream, held when its reader holds what it reads.
objstm_cache_entry* cached_objstm(document* doc, uint64_t number, uint64_t offset) {
    objstm_cache_entry* cached = doc->cache.find_objstm(number, offset);
    if (cached) doc->cache.hold_objstm(cached, document_objstm_budget(doc));
    return cached;
}

// The object stream lookups read (its newest definition) from the cache,
// else decoded and kept there.
objstm_cache_entry* load_objstm(document* doc, uint64_t number) {
    const xref_entry* e = find_objstm_entry(doc, number);
    if (!e) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    const uint64_t offset = e->value;
    if (objstm_cache_entry* cached = cached_objstm(doc, number, offset)) return cached;
    object* holder = nullptr;
    if (document_lookup(doc, number, 0, &holder) < 0) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    obj_ref held(holder);
    return keep_decoded(doc, number, offset, holder);
}

object* load_compressed(document* doc, uint64_t number, uint64_t stream_number, uint32_t index) {
    return member_of(doc, load_objstm(doc, stream_number), number, index);
}

}  // namespace

namespace {

// Reads number/generation through the entry that decides it; nullptr when
// there is none. Throws what the read fails with.
object* load_deciding(document* doc, uint64_t number, uint32_t generation) {
    if (doc->source.subsections().empty()) return nullptr;
    const xref_entry* e = find_entry(doc, number, generation);
    if (!e) return nullptr;
    // A load that needs itself (a stream whose Length is itself, an
    // object stream listed inside itself) fails instead of recursing.
    xref_entry entry = *e;  // the index may be rebuilt meanwhile
    if (!doc->cache.begin_load(number)) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    object* o;
    try {
        o = entry.type == xref_in_use ? load_in_use(doc, number, generation, entry.value)
                                      : load_compressed(doc, number, entry.value, entry.second);
    } catch (...) {
        doc->cache.end_load(number);
        throw;
    }
    doc->cache.end_load(number);
    return o;
}

}  // namespace

int document_lookup(document* doc, uint64_t number, uint32_t generation, object** out) noexcept {
    if (!doc || !out) return QUENZ_PDF_E_ARGUMENT;
    try {
        if (object* loaded = doc->cache.loaded(number, generation)) {
            *out = dup(loaded);
            return QUENZ_PDF_OK;
        }
        obj_ref held(load_deciding(doc, number, generation));
        if (!held) return QUENZ_PDF_E_NOT_FOUND;
        doc->cache.keep(number, generation, held.get());
        *out = held.release_ownership();
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

int document_read_once(document* doc, uint64_t number, uint32_t generation, object** out) noexcept {
    if (!doc || !out) return QUENZ_PDF_E_ARGUMENT;
    try {
        if (object* loaded = doc->cache.loaded(number, generation)) {
            *out = dup(loaded);
            return QUENZ_PDF_OK;
        }
        *out = load_deciding(doc, number, generation);
        return *out ? QUENZ_PDF_OK : QUENZ_PDF_E_NOT_FOUND;
    } catch (...) {
        return exception_code();
    }
}

void document_prefetch(document* doc, object* const* items, uint32_t count) noexcept {
    struct wanted {
        uint64_t stream;
        uint32_t index;
        uint64_t number;
    };
    try {
        if (doc->source.subsections().empty()) return;
        pdf_vector<wanted> members;
        for (uint32_t i = 0; i < count; ++i) {
            const object* item = items[i];
            if (!item || !is_reference(item) || doc->cache.loaded(item->ref.number, item->ref.generation))
                continue;
            const xref_entry* e = find_entry(doc, item->ref.number, item->ref.generation);
            if (e && e->type == xref_compressed) members.push_back({e->value, e->second, item->ref.number});
        }
        std::sort(members.begin(), members.end(), [](const wanted& a, const wanted& b) {
            return a.stream != b.stream ? a.stream < b.stream : a.index < b.index;
        });
        for (const wanted& m : members) {
            object* o = nullptr;
            if (document_lookup(doc, m.number, 0, &o) == QUENZ_PDF_OK) release(o);
        }
    } catch (...) {
        // Without memory for the list the walk reads in its own order.
    }
}

bool document_peek_type(document* doc, uint64_t number, uint32_t generation, char (&type)[32]) noexcept {
    try {
        if (!doc || doc->cache.loaded(number, generation) || doc->source.subsections().empty()) return false;
        const xref_entry* e = find_entry(doc, number, generation);
        if (!e) return false;
        if (e->type == xref_in_use) {
            input_stream* input = doc->source.input();
            if (!input || stream_seek(input, e->value) < 0) return false;
            byte_source src(input);
            return peek_dictionary_type(src, true, number, generation, type);
        }
        // A member of an object stream, found as member_of finds it.
        const uint32_t index = e->second;
        const objstm_cache_entry* c = load_objstm(doc, e->value);
        if (static_cast<int64_t>(index) >= c->n || index >= c->pairs.size()) return false;
        const auto& pair = c->pairs[index];
        if (pair.first != number || pair.second > UINT64_MAX - c->first ||
            c->first + pair.second >= c->length)
            return false;
        return peek_member_type(c->bytes, c->length, c->first + pair.second, type);
    } catch (...) {
        return false;
    }
}

int document_read_at(document* doc, uint64_t number, uint32_t generation, uint64_t offset, object** out,
                     parse_observer* observer) noexcept {
    if (!doc || !out) return QUENZ_PDF_E_ARGUMENT;
    try {
        *out = load_in_use(doc, number, generation, offset, observer);
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

int document_objstm_at(document* doc, uint64_t number, uint32_t generation, uint64_t offset,
                       const objstm_cache_entry** out) noexcept {
    if (!doc || !out) return QUENZ_PDF_E_ARGUMENT;
    *out = nullptr;
    try {
        if (objstm_cache_entry* cached = cached_objstm(doc, number, offset)) {
            *out = cached;
            return QUENZ_PDF_OK;
        }
        obj_ref holder(load_in_use(doc, number, generation, offset));
        *out = keep_decoded(doc, number, offset, holder.get());
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

int document_objstm_member(document* doc, const objstm_cache_entry* objstm, uint64_t number, uint32_t index,
                           object** out) noexcept {
    if (!doc || !objstm || !out) return QUENZ_PDF_E_ARGUMENT;
    try {
        *out = member_of(doc, objstm, number, index);
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

void document_free_objstm(objstm_cache_entry* objstm) noexcept {
    if (!objstm) return;
    stream_release(objstm->data);
    free_record(objstm);
}

}  // namespace quenz::pdf
