// An ordered list of name/value pairs of byte texts (HTTP headers and form
// parameters): duplicates are kept, and names are looked up without regard
// to case, the first match winning.
#ifndef QUENZ_URL_NAME_VALUE_LIST_H
#define QUENZ_URL_NAME_VALUE_LIST_H

#include <string_view>

#include "url_text.h"

namespace quenz::url {

struct name_value {
    text name;
    text value;
};

class name_value_list {
public:
    // With `replace` the value of the first pair of that name is replaced
    // when there is one; otherwise the pair is appended.
    void add(std::string_view name, std::string_view value, bool replace) {
        if (replace) {
            for (name_value& item : items_) {
                if (iequals(view(item.name), name)) {
                    item.value.assign(value.data(), value.size());
                    return;
                }
            }
        }
        items_.push_back(name_value{text(name.data(), name.size()), text(value.data(), value.size())});
    }

    // The first pair of that name, or NULL.
    const name_value* find(std::string_view name) const noexcept {
        for (const name_value& item : items_) {
            if (iequals(view(item.name), name)) return &item;
        }
        return nullptr;
    }

    int count() const noexcept { return static_cast<int>(items_.size()); }
    const name_value& operator[](int index) const { return items_.at(static_cast<std::size_t>(index)); }
    void clear() noexcept { items_.clear(); }
    bool empty() const noexcept { return items_.empty(); }

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    list<name_value> items_;
};

}  // namespace quenz::url

#endif
