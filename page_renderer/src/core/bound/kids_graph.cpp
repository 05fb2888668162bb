#include "kids_graph.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "lenient_lexer.h"
#include "value_extent.h"

namespace quenz_app_docrender {
namespace {

using namespace lenient;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
    return a > cap || b > cap - std::min(a, cap) ? cap + 1 : a + b;
}

// The value after `key` in [from, to): whole number, or false.
bool integer_after(const unsigned char* from, const unsigned char* to, const char* key,
                   std::uint64_t* value) {
    const unsigned char* at = find(from, to, key);
    if (at == to) return false;
    lexer l(at + std::strlen(key), to);
    l.skip_white();
    return l.number(value);
}

// Inflates `data` leniently: what decodes before a fault is kept. False
// when the budget runs out.
bool inflate_into(const unsigned char* data, std::size_t size, std::uint64_t* budget, std::string* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 0x7FFFFFFF));
    unsigned char chunk[16384];
    int rc = Z_OK;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = sizeof chunk - z.avail_out;
        if (made > *budget) {
            inflateEnd(&z);
            return false;
        }
        *budget -= made;
        out->append(reinterpret_cast<const char*>(chunk), made);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return true;
}

// Every "a b R" in [from, to).
void all_references(const unsigned char* from, const unsigned char* to, std::vector<std::uint64_t>* out) {
    for (const unsigned char* p = from; p < to;) {
        if (!is_numeric(*p) || (p > from && is_regular(p[-1]))) {
            ++p;
            continue;
        }
        lexer l(p, to);
        std::uint64_t number = 0;
        if (l.reference(&number)) {
            out->push_back(number);
            p = l.position();
        } else {
            while (p < to && is_numeric(*p)) ++p;
        }
    }
}

// The references the values of one object's text may hold, read as
// leniently as any reader may read them: one reference, or the elements of
// an array that holds only references, numbers and names, up to its "]".
// Anything else (a string, a comment, a dictionary, bytes no token starts
// with, an array left open) may be read otherwise: then every reference up
// to the end of the text, and `rest` (0: none), what stands for the text
// after it. However many keys a text holds, each of its bytes is looked
// at a bounded number of times: a clean array's end is found once for all
// the keys inside the same run, and the values read otherwise give every
// reference from the first of them on, once per list.
class value_reader {
public:
    value_reader(const unsigned char* to, std::uint64_t rest) : to_(to), rest_(rest) {}

    void read(const unsigned char* at, std::vector<std::uint64_t>* out) {
        lexer l(at, to_);
        std::uint64_t number = 0;
        if (l.reference(&number)) {
            out->push_back(number);
            return;
        }
        if (at < to_ && *at == '[') {
            const unsigned char* p = at + 1;
            if (p >= run_from_ && p <= run_stop_) {
                p = run_stop_;
            } else {
                run_from_ = p;
                while (p < to_ && *p != ']' && (is_regular(*p) || is_white(*p) || *p == '/')) ++p;
                run_stop_ = p;
            }
            if (p < to_ && *p == ']') return all_references(at + 1, p, out);
        }
        for (auto& [list, from] : read_otherwise_)
            if (list == out) {
                from = std::min(from, at);
                return;
            }
        read_otherwise_.push_back({out, at});
    }

    // The values read otherwise, into their lists.
    void finish() {
        for (const auto& [list, from] : read_otherwise_) {
            all_references(from, to_, list);
            if (rest_ != 0) list->push_back(rest_);
        }
        read_otherwise_.clear();
    }

private:
    const unsigned char* to_;
    std::uint64_t rest_;
    // The last run of clean array bytes looked through, and where it ends.
    const unsigned char* run_from_ = nullptr;
    const unsigned char* run_stop_ = nullptr;
    std::vector<std::pair<std::vector<std::uint64_t>*, const unsigned char*>> read_otherwise_;
};

}  // namespace

kids_graph::kids_graph(const unsigned char* bytes, std::uint64_t size) {
    // Every "N G obj" in the bytes, wherever it stands: a reader that
    // rebuilds its table finds objects there. The text of each runs to
    // the next one.
    struct header {
        std::uint64_t number;
        std::uint32_t generation;
        const unsigned char* body;
        const unsigned char* start;
    };
    std::vector<header> headers;
    const unsigned char* end = bytes + size;
    // An encrypted document's stream data is read by the PDF library.
    encrypted_ = find(bytes, end, "/Encrypt") != end;
    for (const unsigned char* p = bytes; p + 3 <= end;) {
        p = static_cast<const unsigned char*>(std::memchr(p, 'o', static_cast<std::size_t>(end - p)));
        if (p == nullptr || p + 3 > end) break;
        const unsigned char* obj = p++;
        if (obj[1] != 'b' || obj[2] != 'j') continue;
        const unsigned char* q = obj;
        auto back_white = [&] {
            const unsigned char* s = q;
            while (q > bytes && is_white(q[-1])) --q;
            return q != s;
        };
        auto back_digits = [&] {
            const unsigned char* s = q;
            while (q > bytes && is_digit(q[-1])) --q;
            return q != s;
        };
        if (!back_white()) continue;
        const unsigned char* generation_end = q;
        if (!back_digits()) continue;
        const unsigned char* generation_start = q;
        if (!back_white()) continue;
        const unsigned char* number_end = q;
        if (!back_digits()) continue;
        std::uint64_t number = 0, generation = 0;
        lexer n(q, number_end), g(generation_start, generation_end);
        if (!n.number(&number) || !g.number(&generation) || generation > 65535) continue;
        headers.push_back({number, static_cast<std::uint32_t>(generation), obj + 3, q});
    }
    // The text of an object runs on into the next one where it has no
    // endobj before the next header, or where a reader's reading of it
    // does not end there (value_extent.h); and on for as long as the
    // reading of any object before it reads on.
    std::vector<bool> runs_on(headers.size(), false);
    extent_budget_ = std::uint64_t{16} * size + (std::uint64_t{1} << 20);
    texts_ = headers.size();
    std::size_t reach = 0;  // the last text a reading so far reads into
    for (std::size_t i = 0; i + 1 < headers.size(); ++i) {
        const unsigned char* next = headers[i + 1].start;
        if (find(headers[i].body, next, "endobj") == next) reach = std::max(reach, i + 1);
        const unsigned char* stop = value_extent(headers[i].body, end, &extent_budget_);
        if (stop > next) {
            // The last header before the reading's end.
            const auto after =
                std::lower_bound(headers.begin() + static_cast<std::ptrdiff_t>(i) + 1, headers.end(), stop,
                                 [](const header& h, const unsigned char* at) { return h.start < at; });
            reach = std::max(reach, static_cast<std::size_t>(after - headers.begin()) - 1);
        }
        runs_on[i] = reach > i;
    }
    for (std::size_t i = 0; i < headers.size(); ++i) {
        text t{headers[i].body, i + 1 < headers.size() ? headers[i + 1].start : end};
        if (runs_on[i]) t.next = i + 1;
        read_object(headers[i].number, headers[i].generation, t, i > 0 && runs_on[i - 1] ? i : 0);
    }
}

// Stand-ins for the text of object `index` and what follows it, for the
// objects whose text runs on into it: its keys' kids, and all its
// references. The top bit keeps them apart from object numbers.
std::uint64_t kids_graph::keyed_rest(std::size_t index) {
    return (std::uint64_t{1} << 63) | (std::uint64_t{index} << 1);
}
std::uint64_t kids_graph::all_rest(std::size_t index) {
    return keyed_rest(index) | 1;
}
bool kids_graph::is_stand_in(std::uint64_t number) {
    return (number >> 63) != 0;
}

void kids_graph::read_object(std::uint64_t number, std::uint32_t generation, const text& t,
                             std::size_t continued) {
    const unsigned char* from = t.from;
    const unsigned char* to = t.to;
    // What the text after this one holds, where this one runs on into it.
    const std::uint64_t keyed = t.next != 0 ? keyed_rest(t.next) : 0;
    const std::uint64_t all = t.next != 0 ? all_rest(t.next) : 0;
    std::vector<std::uint64_t> kids;
    value_reader values(to, all);
    lexer l(from, to);
    l.skip_white();
    // An array object: its elements are the kids of whoever names it as
    // Kids.
    if (!l.at_end() && *l.position() == '[') values.read(l.position(), &kids);
    // The keys wherever they stand, strings and all: a reader that meets
    // a "(" where a key belongs takes it for one more byte and reads the
    // key behind it. An "endobj" or "stream" inside a string ends nothing.
    for (const unsigned char* p = from; p < to; ++p) {
        p = static_cast<const unsigned char*>(std::memchr(p, '/', static_cast<std::size_t>(to - p)));
        if (p == nullptr) break;
        const lexer key(p, to);
        std::vector<std::uint64_t>* into = nullptr;
        if (key.name_here("/Kids"))
            into = &kids;
        else if (key.name_here("/Pages"))
            into = &page_roots_;
        else if (key.name_here("/Fields") || key.name_here("/Annots"))
            into = &form_roots_;
        else if (key.name_here("/Root"))
            into = &catalogs_;
        if (into == nullptr) continue;
        lexer value(p, to);
        value.skip_token();
        value.skip_white();
        values.read(value.position(), into);
    }
    values.finish();
    if (keyed != 0) kids.push_back(keyed);
    if (continued != 0) {
        // The object before runs on into this text.
        definitions_[keyed_rest(continued)].push_back(kids);
        std::vector<std::uint64_t> every;
        all_references(from, to, &every);
        if (all != 0) every.push_back(all);
        definitions_[all_rest(continued)].push_back(std::move(every));
    }
    definitions_[number].push_back(std::move(kids));
    if (t.member) return;
    const unsigned char* stream = find(from, to, "stream");
    if (stream != to && find(from, stream, "/ObjStm") != stream)
        read_object_stream(number, generation, from, to);
}

void kids_graph::read_object_stream(std::uint64_t number, std::uint32_t generation, const unsigned char* from,
                                    const unsigned char* to) {
    const unsigned char* dictionary_end = find(from, to, "stream");
    const unsigned char* data = dictionary_end + 6;
    if (data < to && *data == '\r') ++data;
    if (data < to && *data == '\n') ++data;
    const unsigned char* data_end = find(data, to, "endstream");
    auto unread = [&] {
        unread_.push_back({number, generation, data, static_cast<std::uint64_t>(data_end - data)});
        unread_added_.push_back(false);
    };
    std::uint64_t count = 0, first = 0;
    // Encrypted data, or a filter other than FlateDecode without
    // parameters, is left to the PDF library.
    if (encrypted_ || !integer_after(from, dictionary_end, "/N", &count) ||
        !integer_after(from, dictionary_end, "/First", &first))
        return unread();
    const unsigned char* filter = find(from, dictionary_end, "/Filter");
    if (filter == dictionary_end)
        return read_members(data, static_cast<std::uint64_t>(data_end - data), count, first);
    lexer l(filter + 7, dictionary_end);
    l.skip_white();
    const bool in_array = !l.at_end() && *l.position() == '[';
    if (in_array) {
        l = lexer(l.position() + 1, dictionary_end);
        l.skip_white();
    }
    const bool flate = l.name_here("/FlateDecode") || l.name_here("/Fl");
    if (!flate) return unread();
    l.skip_token();
    l.skip_white();
    // In an array, FlateDecode alone: "]" follows it.
    std::string decoded;
    if ((in_array && (l.at_end() || *l.position() != ']')) ||
        find(from, dictionary_end, "/DecodeParms") != dictionary_end ||
        !inflate_into(data, static_cast<std::size_t>(data_end - data), &inflate_budget_, &decoded))
        return unread();
    read_members(reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size(), count, first);
}

void kids_graph::add_object_stream(std::size_t index, const unsigned char* data, std::uint64_t size,
                                   std::uint64_t count, std::uint64_t first) {
    if (index >= unread_.size() || unread_added_[index]) return;
    unread_added_[index] = true;
    read_members(data, size, count, first);
}

bool kids_graph::complete() const {
    return std::all_of(unread_added_.begin(), unread_added_.end(), [](bool added) { return added; });
}

// The members of an object stream's data, as PDFium reads them: `count`
// pairs "number offset" from the data's start, one word each (a word
// that is no number reads as 0, and a pair of number 0 names nothing),
// each member's text from `first` plus its offset to the next offset
// above it. A member whose reading runs past that (value_extent.h) runs
// on into the members after it, as an object's text does; their texts
// are numbered after the headers' and the streams' before.
void kids_graph::read_members(const unsigned char* data, std::uint64_t size, std::uint64_t count,
                              std::uint64_t first) {
    if (first > size) return;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> members;
    lexer l(data, data + size);
    for (std::uint64_t i = 0; i < count && !l.at_end(); ++i) {
        const std::uint64_t number = l.direct_number();
        const std::uint64_t offset = l.direct_number();
        if (number != 0 && offset < size - first) members.push_back({first + offset, number});
    }
    std::sort(members.begin(), members.end());
    const std::size_t base = texts_;
    texts_ += members.size();
    extent_budget_ += std::uint64_t{16} * size;
    const unsigned char* end = data + size;
    auto start_of = [&](std::size_t i) { return i < members.size() ? data + members[i].first : end; };
    std::size_t reach = 0;  // the last member a reading so far reads into
    bool continued = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Members at the same offset share their text.
        std::size_t above = i + 1;
        while (above < members.size() && members[above].first == members[i].first) ++above;
        const unsigned char* from = start_of(i);
        const unsigned char* stop = value_extent(from, end, &extent_budget_);
        if (stop > start_of(above)) {
            // The last member before the reading's end.
            const auto after = std::lower_bound(members.begin() + static_cast<std::ptrdiff_t>(above),
                                                members.end(), static_cast<std::uint64_t>(stop - data),
                                                [](const std::pair<std::uint64_t, std::uint64_t>& member,
                                                   std::uint64_t at) { return member.first < at; });
            reach = std::max(reach, static_cast<std::size_t>(after - members.begin()) - 1);
        }
        // A member is never a stream: none is read as an object stream.
        text t{from, start_of(above)};
        t.member = true;
        const bool runs_on = reach > i && i + 1 < members.size();
        if (runs_on) t.next = base + i + 1;
        read_object(members[i].second, 0, t, continued ? base + i : 0);
        continued = runs_on;
    }
}

// Paths from each root to every node below it, summed: for a number, one
// (itself) and the paths of the kids of whichever of its definitions
// reaches the most. A kid met again on the way down is a loop: it adds
// nothing, and `*loop` (when given) is set, unless the kid is the object
// whose text lists it (itself, or the object whose text runs on into a
// stand-in's), which every reader steps over. Walked with a stack of its
// own, so that no depth of nesting costs the call stack.
std::uint64_t kids_graph::paths_from(const std::vector<std::uint64_t>& roots, std::uint64_t cap,
                                     bool* undefined, bool* loop) const {
    std::unordered_map<std::uint64_t, std::uint64_t> paths;  // done
    std::unordered_set<std::uint64_t> on_path;
    struct frame {
        std::uint64_t number;
        std::uint64_t owner;  // the object whose text it reads: a stand-in's is its walker's
        const std::vector<std::vector<std::uint64_t>>* definitions;
        std::size_t definition = 0, kid = 0;
        std::uint64_t sum = 0, best = 0;
    };
    std::vector<frame> stack;
    std::uint64_t total = 0;
    std::unordered_set<std::uint64_t> counted_roots;
    for (const std::uint64_t root : roots) {
        if (!counted_roots.insert(root).second) continue;
        // The paths of `number`: known, a loop (0), or a frame to walk.
        auto enter = [&](std::uint64_t number, std::uint64_t* known) {
            const auto done = paths.find(number);
            if (done != paths.end()) {
                *known = done->second;
                return false;
            }
            const std::uint64_t walker = stack.empty() ? number : stack.back().owner;
            if (on_path.count(number) != 0) {
                if (loop != nullptr && number != walker) *loop = true;
                *known = 0;
                return false;
            }
            const auto defined = definitions_.find(number);
            if (defined == definitions_.end()) {
                if (undefined != nullptr) *undefined = true;
                *known = 1;  // an object no reader finds: at most a leaf
                return false;
            }
            on_path.insert(number);
            stack.push_back({number, is_stand_in(number) ? walker : number, &defined->second});
            return true;
        };
        std::uint64_t result = 0;
        if (enter(root, &result)) {
            while (!stack.empty()) {
                frame& f = stack.back();
                const auto& kids = (*f.definitions)[f.definition];
                if (f.kid < kids.size()) {
                    std::uint64_t known = 0;
                    const std::uint64_t kid = kids[f.kid++];
                    if (!enter(kid, &known)) f.sum = saturating_add(f.sum, known, cap);
                    continue;
                }
                f.best = std::max(f.best, f.sum);
                if (++f.definition < f.definitions->size()) {
                    f.kid = 0;
                    f.sum = 0;
                    continue;
                }
                const std::uint64_t mine = saturating_add(1, f.best, cap);
                const std::uint64_t number = f.number;
                paths[number] = mine;
                on_path.erase(number);
                stack.pop_back();
                if (stack.empty()) {
                    result = mine;
                } else {
                    frame& parent = stack.back();
                    parent.sum = saturating_add(parent.sum, mine, cap);
                }
            }
        }
        total = saturating_add(total, result, cap);
    }
    return total;
}

}  // namespace quenz_app_docrender
