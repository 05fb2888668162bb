#include "value_extent.h"

#include <cstddef>
#include <cstring>

#include "lenient_lexer.h"

namespace quenz_app_docrender {
namespace {

using namespace lenient;

// PDFium's parser reads values nested no deeper than this.
constexpr int kMaxNesting = 64;

// A word as PDFium's parser cuts the bytes into them.
struct word {
    const unsigned char* at = nullptr;
    std::size_t size = 0;
    bool is(const char* text) const { return size == std::strlen(text) && std::memcmp(at, text, size) == 0; }
    bool is_number() const {
        for (std::size_t i = 0; i < size; ++i)
            if (!is_numeric(at[i])) return false;
        return size > 0;
    }
};

class value_reader {
public:
    value_reader(const unsigned char* from, const unsigned char* stop) : at_(from), stop_(stop) {}

    // What reading one value gave: a value, nothing (a word that is none,
    // which ends the array or key it stood for), or the end of the bytes.
    enum class outcome { value, nothing, end };
    outcome value(int depth) {
        if (depth > kMaxNesting) return outcome::end;
        word w;
        if (!next(&w)) return outcome::end;
        if (w.is_number()) {
            // "a b R" is one value; otherwise the number alone.
            const unsigned char* after = at_;
            word generation, r;
            if (!(next(&generation) && generation.is_number() && next(&r) && r.is("R"))) at_ = after;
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
                if (!next(&key)) return outcome::end;
                if (key.is(">>")) return outcome::value;
                if (key.is("endobj")) {
                    at_ = key.at;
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
        if (w.is(">>")) at_ = w.at;
        return outcome::nothing;
    }

    const unsigned char* position() const { return at_; }

private:
    bool next(word* w) {
        for (;;) {
            if (at_ >= stop_) return false;
            if (is_white(*at_)) {
                ++at_;
            } else if (*at_ == '%') {
                while (at_ < stop_ && *at_ != '\r' && *at_ != '\n') ++at_;
            } else {
                break;
            }
        }
        const unsigned char* start = at_;
        const unsigned char c = *at_++;
        if (c == '/') {
            while (at_ < stop_ && is_regular(*at_)) ++at_;
        } else if (c == '<' || c == '>') {
            if (at_ < stop_ && *at_ == c) ++at_;
        } else if (!is_delimiter(c)) {
            while (at_ < stop_ && is_regular(*at_)) ++at_;
        }
        *w = {start, static_cast<std::size_t>(at_ - start)};
        return true;
    }

    // After "(": to its ")", nested parentheses and escapes read.
    bool skip_string() {
        int depth = 0;
        for (; at_ < stop_; ++at_) {
            if (*at_ == '\\') {
                ++at_;
            } else if (*at_ == '(') {
                ++depth;
            } else if (*at_ == ')' && depth-- == 0) {
                ++at_;
                return true;
            }
        }
        at_ = stop_;
        return false;
    }

    // After "<": to its ">".
    bool skip_hex() {
        while (at_ < stop_ && *at_ != '>') ++at_;
        if (at_ == stop_) return false;
        ++at_;
        return true;
    }

    const unsigned char* at_;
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
