/*
 * Holds a path as a list of components, split at either slash and joined again by to_string in the
 * style asked for. The queries read the ends of that list, and parent and join return new paths,
 * leaving the original as it was.
 */
#include "qv/base/path.h"

namespace qv::base {

namespace {
bool is_separator(char c) {
    return c == '/' || c == '\\';
}
}  // namespace

void path::split_into(const std::string& text, components_t& out) {
    // Empty text still adds one empty component, so joining "" to a path makes it end in a
    // separator.
    if (text.empty()) {
        out.emplace_back();
        return;
    }
    size_t p = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!is_separator(text[i])) continue;
        // A separator at the start of a component is kept as part of it: "/usr//lib" gives "/usr"
        // and "/lib", which is how a leading root survives. A single trailing separator is
        // dropped.
        if (i > p) {
            out.push_back(text.substr(p, i - p));
            p = i + 1;
        }
        // i == p: the separator starts the next component.
    }
    if (p < text.size()) out.push_back(text.substr(p));
}

path::path(const std::string& text) {
    split_into(text, components_);
}

path::path(const char* text) {
    split_into(text != nullptr ? std::string(text) : std::string(), components_);
}

path::path(const_iterator first, const_iterator last) : components_(first, last) {}

std::string path::to_string(const style_t& style) const {
    const char separator = style == style_posix ? '/' : '\\';
    std::string text;
    bool first = true;
    for (const auto& component : components_) {
        if (!first) text.push_back(separator);
        text += component;
        first = false;
    }
    return text;
}

std::string path::root_name() const {
    return components_.empty() ? std::string() : components_.front();
}

std::string path::base_name() const {
    return components_.empty() ? std::string() : components_.back();
}

std::string path::suffix() const {
    std::string name = base_name();
    size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz"; no dot, or a dot at the end, gives an empty string.
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

path path::parent() const {
    if (components_.size() <= 1) return path();
    return path(components_.begin(), std::prev(components_.end()));
}

std::string path::dir_name() const {
    return parent().base_name();
}

bool path::has_parent() const {
    return components_.size() > 1;
}

path path::join(const std::string& text) const {
    path joined(*this);
    split_into(text, joined.components_);
    return joined;
}

}  // namespace qv::base
