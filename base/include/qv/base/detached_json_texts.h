// Long string values taken out of a JSON text before a JSON reader sees it.
//
// A JSON reader copies a string character by character, then again into
// its tree and again for whoever asks the tree: for a document of a
// hundred megabytes sent as base64 that is seconds and several copies of
// the text. Instead the text is scanned once at memory speed, each chosen
// string value is replaced by a short placeholder, the reader reads what is
// left, and whoever wants the value asks find() with the placeholder it
// got from the tree: the answer points into the original text.
//
// A value is taken out as the text holds it between its quotes. One
// written with escapes (some writers escape "/" or "+", others wrap lines
// with "\n") is taken out only when each escape is one a JSON reader
// accepts, and unescape() gives its value. The scan knows strings,
// comments and nesting and nothing else: it never decides whether the text
// is valid JSON. Replacing one well-formed string by another changes no
// token's kind, so the reader accepts or refuses the rest exactly as it
// would have the whole. A placeholder carries a random mark drawn for its
// object, so no text of the input can pass for one.
#ifndef QV_BASE_DETACHED_JSON_TEXTS_H
#define QV_BASE_DETACHED_JSON_TEXTS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::base {

class detached_json_texts {
public:
    // The keys from the root to a value: an object's member adds its key
    // as written between its quotes, an array's item adds "[]".
    using key_path = std::vector<std::string_view>;
    // Whether to take a value out: its path, its length as written and
    // whether it holds escapes.
    using chooser = std::function<bool(const key_path& keys, std::size_t length, bool escaped)>;

    // A value as the text writes it (between its quotes).
    struct span {
        const char* data;
        std::size_t size;
        bool escaped;
    };

    // The value a span stands for, its escapes undone, for the characters
    // that matter to texts of base64 and ASCII: an escaped character below
    // U+0080 gives that character, any other gives the byte 0xFF (which is
    // in no alphabet and no ASCII text).
    static std::string unescape(const span& text);

    detached_json_texts();

    // `text` with every chosen value replaced by a placeholder. The spans
    // point into `text`, which must stay valid while they are used. Call
    // once per object.
    std::string detach(const char* text, std::size_t length, const chooser& choose);

    // What a value of the reduced text stands for: the span it replaced, or
    // nullptr when the value is no placeholder of this object.
    const span* find(const char* value, std::size_t length) const noexcept;
    const span* find(std::string_view value) const noexcept { return find(value.data(), value.size()); }

    std::size_t count() const noexcept { return spans_.size(); }

private:
    std::string mark_;
    std::vector<span> spans_;
};

}  // namespace qv::base

#endif
