// What the Kids arrays written in a document's bytes let a reader walk,
// whichever of the bytes' objects it takes.
//
// PDFium counts the pages of a tree whose root has no usable Count by
// walking every Kids array below it, and it keeps no count of a subtree
// that holds no page: a few KB whose every level lists its child twice
// and end in no page hold the document's loading for days. Its form
// loading walks field trees the same way. Which objects PDFium walks is
// its own reading: where the cross-reference table does not match the
// bytes it rebuilds the table from the objects it finds there, and a
// later definition of a number wins. So the graph here is read from the
// bytes themselves, before PDFium sees them: every definition of every
// object (those inside object streams too), leniently (an object without
// its endobj runs on into the ones after it), and a number's kids are
// those of whichever of its definitions reaches the most paths. The paths
// it counts are therefore never fewer than any reader's walk takes. Each
// byte is read a bounded number of times: what an object runs on into is
// a stand-in node for the text after it, not that text read again.
#ifndef QUENZ_APP_DOCRENDER_KIDS_GRAPH_H
#define QUENZ_APP_DOCRENDER_KIDS_GRAPH_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quenz_app_docrender {

// Paths from the page tree's root (any object a /Pages entry names) to
// its nodes: what counting the pages may walk. PDFium itself counts no
// more than about a million pages.
constexpr std::uint64_t kMaxPageTreePaths = std::uint64_t{1} << 21;

class kids_graph {
public:
    kids_graph(const unsigned char* bytes, std::uint64_t size);

    // An object stream whose data the bytes alone do not give (encrypted,
    // or in a filter other than FlateDecode): what it holds is not known
    // until its data is added. `data` and `size` are its data as written,
    // in the bytes the graph was read from (valid while they are).
    struct unread_stream {
        std::uint64_t number;
        std::uint32_t generation;
        const unsigned char* data;
        std::uint64_t size;
    };
    const std::vector<unread_stream>& unread_object_streams() const { return unread_; }
    // The decoded data of unread object stream `index`, read elsewhere (by
    // the PDF library, which decrypts and undoes every filter).
    void add_object_stream(std::size_t index, const unsigned char* data, std::uint64_t size,
                           std::uint64_t count, std::uint64_t first);
    bool added(std::size_t index) const { return index < unread_added_.size() && unread_added_[index]; }
    // Whether every object stream has been read.
    bool complete() const;

    // Paths from the objects /Pages entries name, summed over them (capped
    // just above `cap`). A loop adds nothing: counting pages, a reader
    // stops where a node lists one above it.
    std::uint64_t page_tree_paths(std::uint64_t cap) const {
        return paths_from(page_roots_, cap, nullptr, nullptr);
    }
    // Whether the page tree, or a catalog a /Root entry names, names an
    // object that no definition the graph holds gives: hidden, where an
    // object stream is unread.
    bool page_tree_names_undefined() const {
        bool undefined = false;
        paths_from(page_roots_, kMaxPageTreePaths, &undefined, nullptr);
        paths_from(catalogs_, kMaxPageTreePaths, &undefined, nullptr);
        return undefined;
    }
    // Paths from the objects listed by Fields and Annots arrays (capped).
    // Loading a form, a reader walks on through a loop down to its depth
    // limit, so these paths bound its walk only where `*loop` stays false.
    std::uint64_t form_paths(std::uint64_t cap, bool* loop) const {
        return paths_from(form_roots_, cap, nullptr, loop);
    }
    // Whether a header "N G obj" in the bytes (or an object stream's
    // member) defines `number`.
    bool defines(std::uint64_t number) const { return definitions_.count(number) != 0; }

private:
    // An object's text [from, to): the text between its header and the
    // next one, or an object stream's member. `next`, when not 0, is the
    // index of the header whose text this one runs on into.
    struct text {
        const unsigned char* from;
        const unsigned char* to;
        std::size_t next = 0;
        bool member = false;
    };
    // Reads one object's kids and the roots its keys name; `continued`,
    // when not 0, is this header's index where the text before runs on
    // into this one.
    void read_object(std::uint64_t number, std::uint32_t generation, const text& t, std::size_t continued);
    static std::uint64_t keyed_rest(std::size_t index);
    static std::uint64_t all_rest(std::size_t index);
    static bool is_stand_in(std::uint64_t number);
    void read_object_stream(std::uint64_t number, std::uint32_t generation, const unsigned char* from,
                            const unsigned char* to);
    void read_members(const unsigned char* data, std::uint64_t size, std::uint64_t count,
                      std::uint64_t first);
    // `*undefined` (when given) is set where the walk meets a number
    // without a definition, `*loop` where it meets a number below itself.
    std::uint64_t paths_from(const std::vector<std::uint64_t>& roots, std::uint64_t cap, bool* undefined,
                             bool* loop) const;

    // Per number, the kids of each of its definitions.
    std::unordered_map<std::uint64_t, std::vector<std::vector<std::uint64_t>>> definitions_;
    std::vector<std::uint64_t> page_roots_;
    std::vector<std::uint64_t> form_roots_;
    std::vector<std::uint64_t> catalogs_;
    std::vector<unread_stream> unread_;
    std::vector<bool> unread_added_;
    bool encrypted_ = false;

    // What object streams may still inflate to, in all: past it, the rest
    // is left unread.
    std::uint64_t inflate_budget_ = std::uint64_t{64} << 20;
    // What reading objects to their end (value_extent.h) may still read.
    std::uint64_t extent_budget_ = 0;
    // Texts numbered so far: the headers', then the members' of each
    // object stream read.
    std::size_t texts_ = 0;
};

}  // namespace quenz_app_docrender

#endif
