// A path held as its list of component texts. Both "/" and "\" separate
// components on input; the text form is rebuilt from the components with
// the separator of the chosen style.
#ifndef QV_BASE_PATH_H
#define QV_BASE_PATH_H

#include <list>
#include <string>

namespace qv::base {

class path {
public:
    using components_t = std::list<std::string>;
    using const_iterator = components_t::const_iterator;

    // 0: "/" between components; any other value: a backslash.
    enum style_t { style_posix = 0, style_windows = 1 };

    path() = default;
    // Splitting rule: a separator at the start of the text or right after
    // another separator stays on the next component ("/var/log" gives
    // "/var" and "log"; "a//b" gives "a" and "/b"); a trailing separator
    // adds nothing; the empty text gives one empty component.
    path(const std::string& text);  // NOLINT: a path is made from its text
    path(const char* text);         // NOLINT
    path(const path&) = default;
    path(path&&) noexcept = default;
    path(const_iterator first, const_iterator last);
    path& operator=(const path&) = default;
    path& operator=(path&&) noexcept = default;

    std::string to_string(const style_t& style = style_posix) const;
    operator std::string() const { return to_string(style_posix); }  // NOLINT

    std::string root_name() const;  // the first component
    std::string base_name() const;  // the last component
    std::string suffix() const;     // base_name() after its last "."
    path parent() const;            // all components but the last
    std::string dir_name() const;   // base_name() of parent(): a name, not a path
    bool has_parent() const;        // more than one component

    // A new path: these components followed by those of the split text.
    path join(const std::string& text) const;

    const components_t& components() const { return components_; }

    bool operator==(const path& other) const { return components_ == other.components_; }
    bool operator!=(const path& other) const { return !(*this == other); }

private:
    static void split_into(const std::string& text, components_t& out);
    components_t components_;
};

}  // namespace qv::base

#endif
