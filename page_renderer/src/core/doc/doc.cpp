#include "doc.h"

#include <set>

namespace quenz_app_docrender {
namespace {

const int kKnownTypes[] = {0, 1};

// Built on first use so no static initialiser order matters.
const std::set<int>& support_type_set() {
    static const std::set<int> _support_type_set(std::begin(kKnownTypes), std::end(kKnownTypes));
    return _support_type_set;
}

}  // namespace

doc::~doc() = default;

bool doc::is_doc_support_type(int type) {
    return support_type_set().count(type) != 0;
}

}  // namespace quenz_app_docrender
