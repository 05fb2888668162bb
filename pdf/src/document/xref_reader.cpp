// The cross-reference reader: the sections of a document (classic tables,
// cross-reference streams, hybrid files) read through their Prev and
// XRefStm chains, from the newest, into the document's subsections and
// sections, with the trailer they decide.
#include "document/xref_reader.h"

#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "object/object_access.h"
#include "stream/stream_object.h"
#include "stream/stream_record.h"
#include "syntax/byte_source.h"
#include "syntax/char_class.h"
#include "syntax/parser.h"

namespace quenz::pdf {
namespace {

constexpr uint64_t k_max_object_number = 0x7FFFFFFFu;

// A classic entry takes at least 19 bytes (with a one-byte end of line); a
// subsection header fits in 64; the bytes passed over between the last
// entry and "trailer" stay within 1024.
constexpr uint64_t k_shortest_entry = 19;
constexpr uint32_t k_longest_header = 64;
constexpr size_t k_junk_window = 1024;

// Sections are visited depth first: a section, then what its trailer
// points to (XRefStm before Prev). A section already read through another
// path (a hybrid file's classic table and its stream share the older
// sections) is skipped; one that is still on the path from the newest
// section is a cycle and an error.
struct work_item {
    enum kind_t { visit, decide, leave } kind;
    uint64_t offset;
    bool from_prev;           // reached through a Prev entry
    object* classic_trailer;  // decide: the classic dictionary (counted)
    object** stream_dict;     // decide: where the XRefStm visit records its dictionary
    uint32_t head_section;    // visit through XRefStm: the classic section it belongs to
};

class xref_reader {
public:
    explicit xref_reader(document* doc)
        : doc_(doc), source_(doc->source), input_(doc->source.input()), frame_(doc->source.frame()) {}
    ~xref_reader() {
        for (work_item& w : stack_) release(w.classic_trailer);
        for (object** slot : slots_) lib_free(slot);
    }

    // Throws the first section's failure.
    void read_all(uint64_t start) {
        stack_.push_back({work_item::visit, start, false, nullptr, nullptr, 0});
        while (!stack_.empty()) {
            work_item w = stack_.back();
            stack_.pop_back();
            if (w.kind == work_item::leave) {
                on_path_.erase(w.offset);
                continue;
            }
            if (w.kind == work_item::decide) {
                obj_ref classic(w.classic_trailer);
                decide_trailer(classic.get(), w.stream_dict ? *w.stream_dict : nullptr);
                continue;
            }
            visit(w);
        }
    }

private:
    void visit(const work_item& w) {
        if (on_path_.count(w.offset)) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
        if (visited_.count(w.offset)) return;
        if (visited_.size() >= limits::max_xref_sections) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
        visited_.insert(w.offset);
        on_path_.insert(w.offset);
        stack_.push_back({work_item::leave, w.offset, false, nullptr, nullptr, 0});
        current_section_ =
            w.stream_dict ? source_.open_section(w.offset, w.head_section) : source_.open_section(w.offset);
        if (!w.from_prev) {
            read_section(w);
            return;
        }
        // A section reached through Prev that cannot be read breaks the
        // trailer chain: whatever its reader refuses it with becomes
        // BAD_TRAILER. Memory running out is no fault of the section and
        // passes on as it is, whether the entries were being taken in or the
        // stream's data decoded.
        try {
            read_section(w);
        } catch (const pdf_error& e) {
            if (e.code() == QUENZ_PDF_E_NO_MEMORY) throw;
            throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
        }
    }

    void read_section(const work_item& w) {
        const uint64_t at = past_white(w.offset);
        uint8_t head[4];
        int rc = stream_seek(input_, at);
        if (rc == 0) rc = stream_read_n(input_, head, 4);
        // Four bytes that cannot be read are no table: the stream reader's
        // parse then fails there with its own code.
        if (rc == 0 && std::memcmp(head, "xref", 4) == 0) {
            read_classic(at + 4);
            read_trailer_behind();
            return;
        }
        object* dict = read_xref_stream(at);
        if (w.stream_dict) *w.stream_dict = dict;
    }

    // Some writers point at the end of line in front of a section (the
    // one they put behind the previous "%%EOF"): every reader passes over
    // white space there, comments not included, to "xref" or the stream's
    // object. The section keeps the offset the file gives.
    uint64_t past_white(uint64_t offset) {
        if (stream_seek(input_, offset) < 0) return offset;
        byte_source src(input_);
        if (src.start() < 0) return offset;
        uint8_t c;
        while (src.get(&c) == 0) {
            if (!is_white(c)) {
                src.unget();
                break;
            }
        }
        return src.position();
    }

    // ---- classic tables -----------------------------------------------------------

    // Digits as a number, refusing more than the object number range.
    static uint64_t read_number(byte_source& src, uint64_t limit) {
        uint64_t v = 0;
        bool any = false;
        for (;;) {
            uint8_t c;
            if (src.get(&c) < 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            if (!is_digit(c)) {
                src.unget();
                break;
            }
            any = true;
            v = v * 10 + static_cast<unsigned>(c - '0');
            if (v > limit) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        }
        if (!any) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        return v;
    }

    // Whether bytes[0, n) begin with a subsection header: digits, one
    // space, digits, blanks and an end of line.
    static bool header_shape(const uint8_t* bytes, size_t n) {
        size_t p = 0;
        auto digits = [&] {
            const size_t from = p;
            while (p < n && is_digit(bytes[p])) ++p;
            return p > from;
        };
        if (!digits() || p >= n || bytes[p++] != ' ' || !digits()) return false;
        while (p < n && (bytes[p] == 0 || bytes[p] == '\t' || bytes[p] == '\f' || bytes[p] == ' ')) ++p;
        return p < n && is_eol(bytes[p]);
    }

    // White space ends the keyword: most writers end its line there, some
    // put the first subsection header on the same line ("xref 0 60").
    void read_classic(uint64_t after_keyword) {
        check(stream_seek(input_, after_keyword));
        byte_source src(input_);
        check(src.start());
        uint8_t c;
        if (src.get(&c) < 0 || !is_white(c)) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        size_t added = 0;
        for (;;) {
            if (skip_white(src) < 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            if (src.peek(&c) < 0 || !is_digit(c) || !at_header(src)) break;
            const uint64_t first = read_number(src, k_max_object_number);
            if (src.get(&c) < 0 || c != ' ') throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            const uint64_t count = read_number(src, k_max_object_number + 1);
            if (count && first + count - 1 > k_max_object_number) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            for (;;) {
                if (src.get(&c) < 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
                if (c == 0 || c == '\t' || c == '\f' || c == ' ') continue;
                break;
            }
            if (!is_eol(c)) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            if (c == '\r') {
                if (src.get(&c) == 0 && c != '\n') src.unget();
            }
            // Never allocate more entries than the rest of the file can hold.
            const uint64_t length = doc_->update.document_length();
            if (count > (length - std::min(src.position(), length)) / k_shortest_entry)
                throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            if (total_entries_ + count > limits::max_xref_entries) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            xref_subsection sub;
            sub.first = first;
            sub.entries.reserve(static_cast<size_t>(count));
            for (uint64_t i = 0; i < count; ++i) sub.entries.push_back(read_entry(src, frame_));
            total_entries_ += count;
            sub.section = current_section_;
            source_.add_subsection(std::move(sub));
            ++added;
        }
        if (added == 0 && source_.subsections().empty()) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        source_.add_xref_kind(xref_kind_classic);
        skip_junk(src);
        trailer_position_ = src.position();
    }

    // Whether the bytes ahead have the shape of a subsection header. One
    // that does is read as one (and refused when its numbers are out of
    // range); one that does not is no subsection, whatever digits it
    // starts with.
    static bool at_header(byte_source& src) {
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        // A header is short: the window holds it unless it is about to
        // run out, and then a fresh one starting here does.
        if (src.unread(&bytes, &n) < 0) return false;
        if (n < k_longest_header) {
            src.invalidate();
            if (src.unread(&bytes, &n) < 0) return false;
        }
        return header_shape(bytes, n);
    }

    // Leaves src at "trailer". Bytes behind the last entry that are neither
    // a subsection nor the trailer: other readers pass over them to
    // "trailer", and so does this one, over a short stretch of lines that
    // hold nothing of a file's structure (no header, object, table,
    // trailer or end of file) and when "trailer" begins a line behind
    // them. Otherwise the trailer is missing.
    static void skip_junk(byte_source& src) {
        const uint64_t start = src.position();
        uint8_t bytes[k_junk_window];
        size_t n = 0;
        uint8_t c;
        while (n < sizeof bytes && src.get(&c) == 0) bytes[n++] = c;
        size_t line = 0;
        while (line < n) {
            size_t p = line;
            while (p < n && is_white(bytes[p]) && !is_eol(bytes[p])) ++p;
            if (n - p >= 7 && std::memcmp(bytes + p, "trailer", 7) == 0) {
                src.seek(start + p);
                return;
            }
            size_t end = p;
            while (end < n && !is_eol(bytes[end])) ++end;
            if (end == n || header_shape(bytes + p, n - p)) break;
            bool structure = false;
            for (const char* word : {"obj", "xref", "trailer", "stream", "%%EOF"}) {
                const size_t w = std::strlen(word);
                for (size_t k = p; k + w <= end && !structure; ++k)
                    structure = std::memcmp(bytes + k, word, w) == 0;
            }
            if (structure) break;
            line = end;
            while (line < n && is_eol(bytes[line])) ++line;
        }
        throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
    }

    // One entry: ten digits, a space, five digits, a space and the type
    // letter, then an end of line in any form: the two bytes the standard
    // asks for, or a lone CR or LF as some writers end them. Blanks alone
    // do not end an entry. The offset of an object in use is counted from
    // the start of the input, `frame` being where the file counts from.
    static xref_entry read_entry(byte_source& src, uint64_t frame) {
        uint8_t line[18];
        for (uint8_t& b : line) {
            if (src.get(&b) < 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        }
        xref_entry e{0, 0, 0};
        for (int k = 0; k < 10; ++k) {
            if (!is_digit(line[k])) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            e.value = e.value * 10 + static_cast<unsigned>(line[k] - '0');
        }
        if (line[10] != ' ' || line[16] != ' ') throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        for (int k = 11; k < 16; ++k) {
            if (!is_digit(line[k])) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            e.second = e.second * 10 + static_cast<unsigned>(line[k] - '0');
        }
        e.type = line[17] == 'n' ? xref_in_use : line[17] == 'f' ? xref_free : xref_unknown;
        if (e.type == xref_in_use) e.value += frame;
        bool ended = false;
        uint8_t c;
        for (;;) {
            int rc = src.get(&c);
            if (rc == QUENZ_PDF_E_END_OF_STREAM) break;
            if (rc < 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
            if (!is_white(c)) {
                src.unget();
                break;
            }
            ended = ended || is_eol(c);
        }
        if (!ended) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        return e;
    }

    // The trailer behind a classic table; it becomes the document's trailer
    // when there is none yet, or (with XRefStm) when the one there lacks Root.
    void read_trailer_behind() {
        if (stream_seek(input_, trailer_position_) < 0) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
        {
            byte_source src(input_);
            if (src.start() < 0 || skip_white(src) < 0) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
            uint8_t word[7];
            for (uint8_t& b : word) {
                if (src.get(&b) < 0) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
            }
            if (std::memcmp(word, "trailer", 7) != 0) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
            if (skip_white(src) < 0 || src.sync() < 0) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
        }
        object* parsed = nullptr;
        if (parse_object(false, doc_, input_, nullptr, &parsed) < 0) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
        obj_ref dict(parsed);
        if (!is_direct(parsed) || kind_of(parsed) != k_dictionary) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
        note_section_end(parsed, QUENZ_PDF_E_BAD_TRAILER);

        // Prev: absent or null ends the chain.
        object* prev_value = dict_find(parsed->dict, "Prev");
        uint64_t prev = 0;
        if (prev_value && !object_is_null(prev_value)) {
            int64_t v = 0;
            if (is_reference(prev_value) || object_get_integer(prev_value, &v) < 0 || v < 1)
                throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
            prev = static_cast<uint64_t>(v) + frame_;
        }

        object* stm_value = dict_find(parsed->dict, "XRefStm");
        if (stm_value) {
            int64_t v = 0;
            const int rc = dictionary_get_int_value(doc_, parsed, "XRefStm", &v);
            if (rc == QUENZ_PDF_E_NOT_INTEGER || (rc == 0 && v < 1)) throw pdf_error(QUENZ_PDF_E_BAD_XREFSTM);
            check(rc);
            source_.add_xref_kind(xref_kind_stream);
            // The classic trailer is the document's, as every reader takes
            // it: the stream only adds entries.
            if (!source_.trailer()) source_.replace_trailer(parsed);
            // Prev after the decision, the decision after the stream's
            // whole chain: the order in which a recursive reader meets them.
            if (prev) stack_.push_back({work_item::visit, prev, true, nullptr, nullptr, 0});
            auto** slot = static_cast<object**>(lib_alloc(sizeof(object*)));
            *slot = nullptr;
            slots_.push_back(slot);
            stack_.push_back({work_item::decide, 0, false, dup(parsed), slot, 0});
            stack_.push_back({work_item::visit, static_cast<uint64_t>(v) + frame_, false, nullptr, slot,
                              current_section_});
            return;
        }
        if (!source_.trailer()) source_.replace_trailer(parsed);
        if (prev) stack_.push_back({work_item::visit, prev, true, nullptr, nullptr, 0});
    }

    // A classic trailer with XRefStm, after its stream has been read. The
    // classic trailer of the newest section is the document's already; only
    // one that names no catalog gives way to the stream's dictionary (when
    // that names one), which then takes what else the classic trailer
    // gives, so an encrypted hybrid file is not taken for an unencrypted
    // one. An older section's trailers decide nothing.
    void decide_trailer(object* classic, object* stream_dict) {
        if (source_.trailer() != classic || dict_find(classic->dict, "Root")) return;
        if (!stream_dict || !dict_find(stream_dict->dict, "Root")) return;
        for (const char* key : {"Encrypt", "Info", "ID"}) {
            object* v = dict_find(classic->dict, key);
            if (v && !dict_find(stream_dict->dict, key)) dict_set(stream_dict->dict, key, v);
        }
        source_.replace_trailer(stream_dict);
    }

    // ---- cross-reference streams ------------------------------------------------------

    static bool direct_integer(object* v, int64_t* out) {
        return v && is_direct(v) && kind_of(v) == k_integer && object_get_integer(v, out) == 0;
    }

    // Reads the stream section at `offset`; returns its dictionary (held by
    // the document's sections).
    object* read_xref_stream(uint64_t offset) {
        if (stream_seek(input_, offset) < 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        object* parsed = nullptr;
        if (parse_object(false, doc_, input_, nullptr, &parsed) < 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        obj_ref holder(parsed);
        if (!is_indirect(parsed) || kind_of(parsed) != k_stream) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        object* stream = parsed->ind.value;
        object* dict = stream->stream->dict;
        if (!dict || kind_of(dict) != k_dictionary) throw pdf_error(QUENZ_PDF_E_BAD_XREF);
        note_section_end(dict, QUENZ_PDF_E_BAD_XREF);
        dict_record* d = dict->dict;
        object* type = dict_find(d, "Type");
        if (!type || kind_of(type) != k_name || !is_direct(type) || std::strcmp(type->name.text, "XRef") != 0)
            throw pdf_error(QUENZ_PDF_E_NOT_XREF);

        object* w = dict_find(d, "W");
        if (!w || !is_direct(w) || kind_of(w) != k_array || w->array->count != 3)
            throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
        uint32_t width[3];
        for (int i = 0; i < 3; ++i) {
            int64_t v = 0;
            if (!direct_integer(w->array->items[i], &v) || v < 0 || v > 8)
                throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
            width[i] = static_cast<uint32_t>(v);
        }
        int64_t size = 0;
        if (!direct_integer(dict_find(d, "Size"), &size) || size < 1 ||
            static_cast<uint64_t>(size) > k_max_object_number + 1)
            throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
        if (width[1] == 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
        pdf_vector<std::pair<uint64_t, uint64_t>> ranges;
        object* index = dict_find(d, "Index");
        if (index) {
            if (!is_direct(index) || kind_of(index) != k_array || index->array->count == 0 ||
                index->array->count % 2)
                throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
            for (uint32_t i = 0; i < index->array->count; i += 2) {
                int64_t first = 0, count = 0;
                if (!direct_integer(index->array->items[i], &first) ||
                    !direct_integer(index->array->items[i + 1], &count))
                    throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
                if (first < (i == 0 ? 0 : 1) || count < 1) throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
                if (static_cast<uint64_t>(first) > k_max_object_number ||
                    static_cast<uint64_t>(count) > k_max_object_number + 1 - static_cast<uint64_t>(first))
                    throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
                ranges.emplace_back(static_cast<uint64_t>(first), static_cast<uint64_t>(count));
            }
        } else {
            ranges.emplace_back(0, static_cast<uint64_t>(size));
        }

        uint8_t* data = nullptr;
        uint64_t length = 0;
        // The decoding answers a code for whatever it fails with: this
        // section's refusal (memory running out keeps its own code).
        check(object_stream_decode_all(doc_, stream, &data, &length));
        lib_unique<uint8_t> held(data);
        uint64_t row = uint64_t{width[0]} + width[1] + width[2];
        uint64_t rows = 0;
        for (const auto& r : ranges) {
            rows += r.second;
            if (rows > limits::max_xref_entries) throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
        }
        if (total_entries_ + rows > limits::max_xref_entries) throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
        if (length % row != 0 || length / row < rows) throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);

        const uint8_t* p = data;
        auto field = [&](uint32_t n) {
            uint64_t v = 0;
            for (uint32_t k = 0; k < n; ++k) v = (v << 8) | *p++;
            return v;
        };
        pdf_vector<xref_subsection> read;
        read.reserve(ranges.size());
        for (const auto& r : ranges) {
            xref_subsection sub;
            sub.first = r.first;
            sub.section = current_section_;
            sub.entries.reserve(static_cast<size_t>(r.second));
            for (uint64_t i = 0; i < r.second; ++i) {
                uint64_t row_type = width[0] ? field(width[0]) : 1;
                uint64_t second = field(width[1]);
                uint64_t third = field(width[2]);
                // An offset in the input's frame; one beyond any input stays
                // beyond it.
                if (row_type == 1) second = second > UINT64_MAX - frame_ ? UINT64_MAX : second + frame_;
                xref_entry e{second, 0, at_most(row_type, uint32_t{0xFFFFFFFEu})};
                if (row_type == 0) {
                    if (width[2] == 0) {
                        if (second != 0) throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
                        third = 65535;
                    }
                }
                if (third > UINT32_MAX) throw pdf_error(QUENZ_PDF_E_BAD_XREF_STREAM);
                e.second = static_cast<uint32_t>(third);
                sub.entries.push_back(e);
            }
            read.push_back(std::move(sub));
        }
        for (auto& sub : read) source_.add_subsection(std::move(sub));
        total_entries_ += rows;
        source_.add_xref_kind(xref_kind_stream);
        if (!source_.trailer()) source_.replace_trailer(dict);

        object* prev_value = dict_find(d, "Prev");
        if (prev_value && !object_is_null(prev_value)) {
            int64_t v = 0;
            if (object_get_integer(prev_value, &v) < 0 || v < 1) throw pdf_error(QUENZ_PDF_E_BAD_TRAILER);
            stack_.push_back(
                {work_item::visit, static_cast<uint64_t>(v) + frame_, true, nullptr, nullptr, 0});
        }
        return dict;
    }

    // The section being read ends here, behind its trailer or stream
    // object: where its startxref line must follow. `refusal` when the
    // input cannot tell where that is.
    void note_section_end(object* trailer, int refusal) {
        uint64_t at = 0;
        if (stream_tell(input_, &at) < 0) throw pdf_error(refusal);
        source_.end_section(current_section_, at, trailer);
    }

    document* doc_;
    xref_source& source_;
    input_stream* input_;
    // Added to the offsets the file gives (document/xref_source.h).
    uint64_t frame_;
    pdf_vector<work_item> stack_;
    pdf_vector<object**> slots_;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>>
        visited_;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>>
        on_path_;
    uint64_t trailer_position_ = 0;
    uint64_t total_entries_ = 0;
    uint32_t current_section_ = 0;
};

}  // namespace

void read_xref_sections(document* doc, uint64_t start) {
    xref_reader reader(doc);
    reader.read_all(start);
}

}  // namespace quenz::pdf
