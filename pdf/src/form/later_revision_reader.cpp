// The strict reading of a revision after a signed one
// (later_revision_reader.h). The bytes are read token by token from where
// the previous revision ends; objects are parsed by the document's own
// parser, which takes a stream's data by its Length and wants "endobj"
// behind every value. What the tokens say is then held against what the
// document's lenient reading took from the same section, so the check
// goes on to judge the revision it has just read, and no other.
#include "form/later_revision_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/edge.h"
#include "object/object_access.h"
#include "stream/stream_record.h"
#include "syntax/byte_source.h"
#include "syntax/byte_tokens.h"
#include "syntax/char_class.h"
#include "syntax/parser.h"

namespace quenz::pdf::integrity {
namespace {

using ull = unsigned long long;

constexpr uint64_t k_max_object_number = 0x7FFFFFFFu;
constexpr size_t k_entry_length = 20;
// Bytes of what was found that a fault quotes.
constexpr size_t k_quoted = 20;

// Keys some readers take as other names of a stream's filter, its
// parameters or its data (an external file, and its decoded length).
constexpr const char* k_other_stream_keys[] = {"F", "DP", "FFilter", "FDecodeParms", "DL"};

// The keys of a hybrid revision's two trailers that decide what document
// a reader reads.
constexpr const char* k_deciding_keys[] = {"Root", "Info", "Encrypt", "ID", "Prev"};

// A fault found: the reading stops there.
struct fault_found {};

template <class V>
using number_map = std::unordered_map<uint64_t, V, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                      hook_allocator<std::pair<const uint64_t, V>>>;

struct scanned_object {
    uint64_t number;
    uint32_t generation;
    uint64_t offset;
    bool xref_stream;  // a stream of Type XRef
};

// Hexadecimal strings are checked, not read: a later signature's Contents
// is a mebibyte or more of digits.
class skip_hex : public parse_observer {
public:
    void on_value(const object*, uint64_t, uint64_t) override {}
    bool skips_hex_values() const override { return true; }
};

class reader {
public:
    reader(document* doc, const revision_facts& facts, uint64_t revision)
        : doc_(doc),
          facts_(facts),
          input_(doc->source.input()),
          frame_(doc->source.frame()),
          revision_(revision),
          src_(input_) {}

    strict_reading read(uint64_t start, uint64_t previous_section) {
        strict_reading r;
        try {
            start_ = start;
            read_tokens();
            match_sections(previous_section);
        } catch (const fault_found&) {
            r.fault = fault_;
        }
        r.end = end_;
        r.section = section_;
        return r;
    }

private:
    enum class section_kind { none, table, stream };

    // ---- faults -----------------------------------------------------------------

    [[noreturn]] __attribute__((format(printf, 3, 4))) void fault(uint64_t at, const char* format, ...) {
        char detail[300];
        va_list args;
        va_start(args, format);
        std::vsnprintf(detail, sizeof detail, format, args);
        va_end(args);
        char text[400];
        std::snprintf(
            text, sizeof text,
            "revision %llu is not in the standard's form, which every reader reads alike: at byte %llu, %s",
            static_cast<ull>(revision_), static_cast<ull>(at), detail);
        fault_.assign(text);
        throw fault_found{};
    }

    // Up to k_quoted bytes from `at`, quoted, for a fault's text.
    const char* quoted(uint64_t at) {
        uint8_t bytes[k_quoted];
        uint32_t n = 0;
        if (stream_seek(input_, at) == 0) {
            while (n < sizeof bytes && stream_read_n(input_, bytes + n, 1) == 0) ++n;
        }
        src_.invalidate();
        size_t p = 0;
        quoted_[p++] = '"';
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t c = bytes[i];
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
                quoted_[p++] = static_cast<char>(c);
            else
                p += static_cast<size_t>(std::snprintf(quoted_ + p, sizeof quoted_ - p, "\\x%02X", c));
        }
        if (n == 0) {
            std::strcpy(quoted_, "the end of the file");
            return quoted_;
        }
        quoted_[p++] = '"';
        quoted_[p] = '\0';
        return quoted_;
    }

    // ---- tokens -----------------------------------------------------------------

    void seek(uint64_t at) {
        if (stream_seek(input_, at) < 0 || src_.start() < 0) fault(at, "the bytes cannot be read");
    }

    // Whether the bytes ahead are `word`; the position stays.
    bool looking_at(const char* word) {
        const uint64_t at = src_.position();
        bool same = true;
        for (const char* w = word; *w && same; ++w) {
            uint8_t c;
            same = src_.get(&c) == 0 && c == static_cast<uint8_t>(*w);
        }
        src_.seek(at);
        return same;
    }

    bool token_ends() { return quenz::pdf::token_ends(src_); }

    // An end of line in any of its three forms; false, the position kept,
    // when none is there.
    bool end_of_line() {
        uint8_t c;
        if (src_.get(&c) < 0) return false;
        if (c == '\n') return true;
        if (c != '\r') {
            src_.unget();
            return false;
        }
        if (src_.get(&c) == 0 && c != '\n') src_.unget();
        return true;
    }

    bool number(uint64_t limit, uint64_t* v) { return read_digits(src_, limit, v); }

    // One space, as some writers end a subsection header with before its
    // end of line; every reader passes over one alike (two make some back
    // up into the entries). False, the position kept, when none is there.
    bool one_space() {
        uint8_t c;
        if (src_.get(&c) < 0) return false;
        if (c == ' ') return true;
        src_.unget();
        return false;
    }

    // White space without comments; false when there is none.
    bool white() {
        uint8_t c;
        bool any = false;
        while (src_.get(&c) == 0) {
            if (!is_white(c)) {
                src_.unget();
                break;
            }
            any = true;
        }
        return any;
    }

    void skip_white_and_comments() {
        const uint64_t at = src_.position();
        if (skip_white(src_) < 0) fault(at, "a comment runs to the end of the file");
    }

    // The revision's bytes: objects, the section, startxref and %%EOF.
    void read_tokens() {
        seek(start_);
        for (;;) {
            skip_white_and_comments();
            const uint64_t at = src_.position();
            uint8_t c;
            if (src_.peek(&c) < 0) fault(at, "the revision ends without startxref and %%%%EOF");
            if (is_digit(c)) {
                if (kind_ == section_kind::table)
                    fault(at, "%s behind the cross-reference table, where startxref must follow", quoted(at));
                read_object(at);
            } else if (looking_at("xref")) {
                read_table(at);
            } else if (looking_at("startxref")) {
                read_tail(at);
                return;
            } else {
                fault(at, "%s, where an object, the cross-reference section or startxref must begin",
                      quoted(at));
            }
        }
    }

    // One indirect object, "N G obj" to "endobj".
    void read_object(uint64_t at) {
        if (stream_seek(input_, at) < 0) fault(at, "the bytes cannot be read");
        object* parsed = nullptr;
        skip_hex observer;
        const int rc = parse_object(false, doc_, input_, nullptr, &parsed, &observer);
        if (rc == QUENZ_PDF_E_NO_MEMORY) throw std::bad_alloc();
        obj_ref held(parsed);
        if (rc < 0) fault(at, "%s begins an object that cannot be read", quoted(at));
        if (!is_indirect(parsed)) fault(at, "%s, where an object must begin", quoted(at));
        uint64_t behind = 0;
        if (stream_tell(input_, &behind) < 0) fault(at, "the bytes cannot be read");
        const object* value = parsed->ind.value;
        bool xref_stream = false;
        if (kind_of(value) == k_stream && value->stream->dict) {
            const dict_record* d = value->stream->dict->dict;
            for (const char* key : k_other_stream_keys)
                if (dict_find(d, key))
                    fault(at,
                          "the stream dictionary of object %llu gives /%s, which readers take as another "
                          "name of its filter or its data",
                          static_cast<ull>(parsed->ind.number), key);
            const object* type = dict_find(d, "Type");
            xref_stream = type && is_direct(type) && kind_of(type) == k_name &&
                          std::strcmp(type->name.text, "XRef") == 0;
        }
        objects_.push_back({parsed->ind.number, parsed->ind.generation, at, xref_stream});
        src_.seek(behind);
    }

    // "xref", its subsections and the trailer dictionary right behind them.
    void read_table(uint64_t at) {
        if (kind_ != section_kind::none) fault(at, "a second cross-reference section");
        src_.seek(at + 4);
        if (!end_of_line())
            fault(at, "%s, where the line of \"xref\" must end behind the keyword", quoted(at));
        for (;;) {
            const uint64_t line = src_.position();
            if (looking_at("trailer")) break;
            // Some writers leave an empty line in front of "trailer": white
            // space every reader passes over, unlike anything else there.
            if (!table_.empty() && white()) {
                if (looking_at("trailer")) break;
                fault(line,
                      "%s, where a subsection header must follow the entries without a blank, or "
                      "\"trailer\" behind white space only",
                      quoted(line));
            }
            uint64_t first = 0, count = 0;
            uint8_t c;
            if (!number(k_max_object_number, &first) || src_.get(&c) < 0 || c != ' ' ||
                !number(k_max_object_number + 1, &count) ||
                !(end_of_line() || (one_space() && end_of_line())))
                fault(line,
                      "%s, where a subsection header of two numbers and one space (and at most one space "
                      "behind), or \"trailer\", must follow",
                      quoted(line));
            if (count && first + count - 1 > k_max_object_number)
                fault(line, "a subsection of objects beyond the largest number");
            uint64_t length = 0;
            if (stream_length(input_, &length) < 0 || count > (length - src_.position()) / k_entry_length)
                fault(line, "a subsection of %llu entries, more than the rest of the file holds",
                      static_cast<ull>(count));
            xref_subsection sub;
            sub.first = first;
            sub.entries.reserve(static_cast<size_t>(count));
            for (uint64_t i = 0; i < count; ++i) sub.entries.push_back(read_entry(first + i));
            table_.push_back(std::move(sub));
        }
        if (table_.empty()) fault(at, "a cross-reference table without a subsection");
        src_.seek(src_.position() + 7);
        const uint64_t after = src_.position();
        if (!token_ends())
            fault(after - 7, "%s, where \"trailer\" must follow the entries", quoted(after - 7));
        skip_white_and_comments();
        const uint64_t dict_at = src_.position();
        if (stream_seek(input_, dict_at) < 0) fault(dict_at, "the bytes cannot be read");
        object* parsed = nullptr;
        const int rc = parse_object(false, doc_, input_, nullptr, &parsed);
        if (rc == QUENZ_PDF_E_NO_MEMORY) throw std::bad_alloc();
        trailer_.reset(parsed);
        if (rc < 0 || !is_direct(parsed) || kind_of(parsed) != k_dictionary)
            fault(dict_at, "%s, where the trailer dictionary must follow \"trailer\"", quoted(dict_at));
        uint64_t behind = 0;
        if (stream_tell(input_, &behind) < 0) fault(dict_at, "the bytes cannot be read");
        src_.seek(behind);
        kind_ = section_kind::table;
        section_ = at;
    }

    // One entry of 20 bytes: ten digits, a space, five digits, a space, n
    // or f, and SP CR, SP LF or CR LF.
    xref_entry read_entry(uint64_t number) {
        const uint64_t at = src_.position();
        uint8_t line[k_entry_length];
        for (uint8_t& b : line)
            if (src_.get(&b) < 0) fault(at, "an entry for object %llu cut short", static_cast<ull>(number));
        bool shaped = line[10] == ' ' && line[16] == ' ';
        xref_entry e{0, 0, 0};
        for (int k = 0; k < 10 && shaped; ++k) {
            shaped = is_digit(line[k]);
            e.value = e.value * 10 + static_cast<unsigned>(line[k] - '0');
        }
        for (int k = 11; k < 16 && shaped; ++k) {
            shaped = is_digit(line[k]);
            e.second = e.second * 10 + static_cast<unsigned>(line[k] - '0');
        }
        const bool ended = (line[18] == ' ' && (line[19] == '\r' || line[19] == '\n')) ||
                           (line[18] == '\r' && line[19] == '\n');
        if (!shaped || !ended)
            fault(at, "%s, where the 20-byte entry for object %llu must be", quoted(at),
                  static_cast<ull>(number));
        if (line[17] != 'n' && line[17] != 'f')
            fault(at, "an entry for object %llu of type \"%c\", where the standard has n or f",
                  static_cast<ull>(number), is_white(line[17]) ? ' ' : static_cast<char>(line[17]));
        e.type = line[17] == 'n' ? xref_in_use : xref_free;
        if (e.type == xref_in_use) e.value += frame_;
        return e;
    }

    // "startxref", white space, the section's offset, white space, "%%EOF"
    // and the end of its line.
    void read_tail(uint64_t at) {
        if (kind_ == section_kind::none) {
            // A revision of a cross-reference stream: its last object.
            if (objects_.empty() || !objects_.back().xref_stream)
                fault(at, "startxref, where no cross-reference section comes before it");
            kind_ = section_kind::stream;
            section_ = objects_.back().offset;
        }
        src_.seek(at + 9);
        uint64_t offset = 0;
        const bool formed = white() && number(UINT64_MAX, &offset) && white() && looking_at("%%EOF");
        if (!formed) fault(at, "%s, where startxref, a number and %%%%EOF must be", quoted(at));
        src_.seek(src_.position() + 5);
        end_ = src_.position();
        uint8_t c;
        if (src_.peek(&c) == 0 && !is_eol(c)) fault(end_, "%s behind %%%%EOF on its line", quoted(end_));
        if (offset > UINT64_MAX - frame_ || offset + frame_ != section_)
            fault(at,
                  "startxref names byte %llu, where the revision's cross-reference section is at byte %llu",
                  static_cast<ull>(offset), static_cast<ull>(section_ - frame_));
    }

    // ---- what the lenient reading took --------------------------------------------

    // The section the document's reading opened at `offset` as part of the
    // revision section `head` opens (head itself for UINT32_MAX).
    uint32_t section_at(uint64_t offset, uint32_t head) {
        const auto& sections = doc_->source.sections();
        uint32_t found = UINT32_MAX;
        facts_.for_each_section_at(offset, [&](uint32_t s) {
            const bool fits =
                head == UINT32_MAX ? sections[s].head == s : sections[s].head == head && s != head;
            if (fits && found == UINT32_MAX) found = s;
        });
        return found;
    }

    // The entries the document's reading took from section s.
    pdf_vector<const xref_subsection*> subsections_of(uint32_t s) {
        pdf_vector<const xref_subsection*> found;
        for (uint32_t order : facts_.subsections_of(s)) found.push_back(&doc_->source.subsections()[order]);
        return found;
    }

    static bool direct_integer(const object* v, int64_t* out) {
        return v && is_direct(v) && kind_of(v) == k_integer && v->integer.exact &&
               (*out = v->integer.value, true);
    }

    void match_sections(uint64_t previous_section) {
        const uint32_t head = section_at(section_, UINT32_MAX);
        if (head == UINT32_MAX)
            fault(section_, "a cross-reference section that the file's chain of sections does not reach");
        const object* trailer = doc_->source.sections()[head].trailer;
        if (kind_ == section_kind::table) {
            match_table(head);
            trailer = trailer_.get();
        } else {
            match_stream(head);
        }
        int64_t prev = 0;
        const object* prev_value = dict_find(trailer->dict, "Prev");
        if (!direct_integer(prev_value, &prev) || prev < 0 ||
            static_cast<uint64_t>(prev) + frame_ != previous_section)
            fault(section_,
                  "a section whose /Prev does not name the previous revision's section at byte %llu",
                  static_cast<ull>(previous_section - frame_));
        uint32_t stream = UINT32_MAX;
        if (kind_ == section_kind::table && dict_find(trailer->dict, "XRefStm")) stream = match_hybrid(head);
        check_listing(head, stream);
    }

    void match_table(uint32_t head) {
        const auto read = subsections_of(head);
        bool same = read.size() == table_.size();
        for (size_t i = 0; same && i < read.size(); ++i) {
            same = read[i]->first == table_[i].first && read[i]->entries.size() == table_[i].entries.size();
            for (size_t k = 0; same && k < read[i]->entries.size(); ++k) {
                const xref_entry& a = read[i]->entries[k];
                const xref_entry& b = table_[i].entries[k];
                same = a.type == b.type && a.value == b.value && a.second == b.second;
            }
        }
        if (!same) fault(section_, "a cross-reference table that a lenient reading reads otherwise");
    }

    // What a cross-reference stream's dictionary says of its own reading
    // is given directly (it names the catalog, the information and the
    // encryption dictionaries by reference), and its entries are of the
    // standard's three types.
    void match_stream(uint32_t s) {
        const uint64_t at = doc_->source.sections()[s].offset;
        const object* dict = doc_->source.sections()[s].trailer;
        dict_for_each(dict->dict, [&](object* key, object* value) {
            const char* name = key->name.text;
            const bool names_object =
                !std::strcmp(name, "Root") || !std::strcmp(name, "Info") || !std::strcmp(name, "Encrypt");
            if (!names_object && !is_direct(value))
                fault(at, "the cross-reference stream's /%s is not a direct value", name);
            return true;
        });
        for (const xref_subsection* sub : subsections_of(s))
            for (size_t i = 0; i < sub->entries.size(); ++i)
                if (sub->entries[i].type > xref_compressed)
                    fault(at, "the cross-reference stream gives object %llu an entry of type %llu",
                          static_cast<ull>(sub->first + i), static_cast<ull>(sub->entries[i].type));
    }

    // The stream a table's XRefStm adds: an object of this revision whose
    // dictionary names what the trailer names, and whose entries only add
    // objects kept in object streams to what the table lists. Every reader
    // takes the classic trailer; older ones never read the stream.
    uint32_t match_hybrid(uint32_t head) {
        int64_t v = 0;
        if (!direct_integer(dict_find(trailer_->dict, "XRefStm"), &v) || v < 0)
            fault(section_, "a trailer whose /XRefStm is not a number");
        const uint64_t at = static_cast<uint64_t>(v) + frame_;
        bool here = false;
        for (const scanned_object& o : objects_) here = here || (o.xref_stream && o.offset == at);
        if (!here)
            fault(section_,
                  "a trailer whose /XRefStm names byte %llu, where this revision has no cross-reference "
                  "stream",
                  static_cast<ull>(v));
        const uint32_t s = section_at(at, head);
        if (s == UINT32_MAX) fault(at, "a cross-reference stream that the document's reading did not take");
        match_stream(s);
        const object* dict = doc_->source.sections()[s].trailer;
        for (const char* key : k_deciding_keys) {
            const object* classic = dict_find(trailer_->dict, key);
            const object* own = dict_find(dict->dict, key);
            if (own && !(classic && same_parsed_value(classic, own)))
                fault(at, "the cross-reference stream's /%s differs from the trailer's", key);
        }
        number_map<xref_entry> listed;
        for (const xref_subsection& sub : table_)
            for (size_t i = 0; i < sub.entries.size(); ++i) listed.emplace(sub.first + i, sub.entries[i]);
        for (const xref_subsection* sub : subsections_of(s)) {
            for (size_t i = 0; i < sub->entries.size(); ++i) {
                const uint64_t number = sub->first + i;
                const xref_entry& e = sub->entries[i];
                auto it = listed.find(number);
                bool agrees;
                if (it == listed.end()) {
                    // Absent from the table: free, kept in an object
                    // stream, or the stream itself.
                    agrees = e.type != xref_in_use || e.value == at;
                } else {
                    const xref_entry& t = it->second;
                    agrees = (t.type == e.type && t.value == e.value && t.second == e.second) ||
                             (t.type == xref_free && e.type != xref_in_use);
                }
                if (!agrees)
                    fault(at, "the cross-reference stream's entry for object %llu conflicts with the table's",
                          static_cast<ull>(number));
            }
        }
        return s;
    }

    // Every object in the revision's bytes is listed by its section at its
    // offset (the section's own streams need not be), and every offset the
    // section lists is the header of that object.
    void check_listing(uint32_t head, uint32_t stream) {
        const uint64_t hybrid_stream =
            stream == UINT32_MAX ? UINT64_MAX : doc_->source.sections()[stream].offset;
        // The objects the section lists in use, by offset. A number it
        // lists twice is refused apart (check_later_sections).
        number_map<std::pair<uint64_t, uint32_t>> listed_at;
        for (const xref_subsection* sub : subsections_of(head))
            for (size_t i = 0; i < sub->entries.size(); ++i)
                if (sub->entries[i].type == xref_in_use)
                    listed_at.emplace(sub->entries[i].value,
                                      std::make_pair(sub->first + i, sub->entries[i].second));
        number_map<const scanned_object*> at_offset;
        for (const scanned_object& o : objects_) {
            at_offset.emplace(o.offset, &o);
            const bool section_stream = o.xref_stream && (o.offset == section_ || o.offset == hybrid_stream);
            auto it = listed_at.find(o.offset);
            const bool found = it != listed_at.end() && it->second == std::make_pair(o.number, o.generation);
            if (!found && !section_stream)
                fault(o.offset,
                      "object %llu %u, which the revision's cross-reference section does not list here",
                      static_cast<ull>(o.number), o.generation);
        }
        auto check = [&](uint32_t s) {
            for (const xref_subsection* sub : subsections_of(s)) {
                for (size_t i = 0; i < sub->entries.size(); ++i) {
                    const xref_entry& e = sub->entries[i];
                    if (e.type != xref_in_use) continue;
                    const uint64_t number = sub->first + i;
                    bool heads;
                    if (e.value >= start_) {
                        auto it = at_offset.find(e.value);
                        heads = it != at_offset.end() && it->second->number == number &&
                                it->second->generation == e.second;
                    } else {
                        heads = header_at(e.value, number, e.second);
                    }
                    if (!heads)
                        fault(
                            doc_->source.sections()[s].offset,
                            "the section lists object %llu %u at byte %llu, where that object does not begin",
                            static_cast<ull>(number), e.second, static_cast<ull>(e.value - frame_));
                }
            }
        };
        check(head);
        if (stream != UINT32_MAX) check(stream);
    }

    // Whether "number generation obj" begins at `offset`.
    bool header_at(uint64_t offset, uint64_t listed_number, uint32_t generation) {
        src_.seek(offset);
        uint64_t n = 0, g = 0;
        if (!number(k_max_object_number, &n) || !white() || !number(UINT32_MAX, &g) || !white() ||
            !looking_at("obj"))
            return false;
        src_.seek(src_.position() + 3);
        return n == listed_number && g == generation && token_ends();
    }

    document* doc_;
    const revision_facts& facts_;
    input_stream* input_;
    uint64_t frame_;
    uint64_t revision_;
    byte_source src_;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    uint64_t section_ = 0;
    section_kind kind_ = section_kind::none;
    pdf_vector<scanned_object> objects_;
    pdf_vector<xref_subsection> table_;
    obj_ref trailer_;
    pdf_string fault_;
    char quoted_[k_quoted * 4 + 24];
};

}  // namespace

strict_reading read_later_revision(document* doc, const revision_facts& facts, uint64_t start,
                                   uint64_t previous_section, uint64_t revision) {
    reader r(doc, facts, revision);
    return r.read(start, previous_section);
}

}  // namespace quenz::pdf::integrity
