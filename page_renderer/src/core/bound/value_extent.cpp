#include "value_extent.h"

#include "lenient_lexer.h"

namespace quenz_app_docrender {
namespace {

using namespace lenient;

// PDFium's parser reads values nested no deeper than this.
constexpr int kMaxNesting = 64;

class value_reader {
public:
    value_reader(const unsigned char* from, const unsigned char* stop) : words_(from, stop), stop_(stop) {}

    // What reading one value gave: a value, nothing (a word that is none,
    // which ends the array or key it stood for), or the end of the bytes.
    enum class outcome { value, nothing, end };
    outcome value(int depth) {
        if (depth > kMaxNesting) return outcome::end;
        word w;
        if (!words_.next_word(&w)) return outcome::end;
        if (w.is_number()) {
            // "a b R" is one value; otherwise the number alone.
            const unsigned char* after = words_.position();
            word generation, r;
            if (!(words_.next_word(&generation) && generation.is_number() && words_.next_word(&r) &&
                  r.is("R")))
                go_to(after);
            return outcome::value;
        }
        if (w.is("(")) return skip_string() ? outcome::value : outcome::end;
        if (w.is("<")) return skip_hex() ? outcome::value : outcome::end;
        if (w.is("[")) {
            for (;;) {
                const outcome element = value(depth + 1);
                if (element == outcome::end) return outcome::end;
                if (element == outcome::nothing) return outcome::value;
            }
        }
        if (w.is("<<")) {
            for (;;) {
                word key;
                if (!words_.next_word(&key)) return outcome::end;
                if (key.is(">>")) return outcome::value;
                if (key.is("endobj")) {
                    go_to(key.at);
                    return outcome::value;
                }
                // Anything but a name is stepped over; "/" alone is an
                // empty key, which takes no value.
                if (*key.at != '/' || key.size == 1) continue;
                if (value(depth + 1) == outcome::end) return outcome::end;
            }
        }
        if (*w.at == '/' || w.is("true") || w.is("false") || w.is("null")) return outcome::value;
        // ">>" is left for the dictionary it closes; any other word is
        // taken and stands for nothing.
        if (w.is(">>")) go_to(w.at);
        return outcome::nothing;
    }

    const unsigned char* position() const { return words_.position(); }

private:
    void go_to(const unsigned char* at) { words_ = lexer(at, stop_); }

    // After "(": to its ")", nested parentheses and escapes read.
    bool skip_string() {
        int depth = 0;
        for (const unsigned char* at = words_.position(); at < stop_; ++at) {
            if (*at == '\\') {
                ++at;
            } else if (*at == '(') {
                ++depth;
            } else if (*at == ')' && depth-- == 0) {
                go_to(at + 1);
                return true;
            }
        }
        go_to(stop_);
        return false;
    }

    // After "<": to its ">".
    bool skip_hex() {
        const unsigned char* at = words_.position();
        while (at < stop_ && *at != '>') ++at;
        go_to(at < stop_ ? at + 1 : stop_);
        return at < stop_;
    }

    lexer words_;
    const unsigned char* stop_;
};

}  // namespace

const unsigned char* value_extent(const unsigned char* from, const unsigned char* end,
                                  std::uint64_t* budget) {
    const auto left = static_cast<std::uint64_t>(end - from);
    const unsigned char* stop = left > *budget ? from + *budget : end;
    value_reader reader(from, stop);
    if (reader.value(1) == value_reader::outcome::end) {
        *budget -= static_cast<std::uint64_t>(stop - from);
        return end;
    }
    *budget -= static_cast<std::uint64_t>(reader.position() - from);
    return reader.position();
}

}  // namespace quenz_app_docrender
