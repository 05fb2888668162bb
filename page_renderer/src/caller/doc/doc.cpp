#include "doc.h"

#include <algorithm>
#include <iterator>

namespace quenz_app_docrender {
namespace {

const int kKnownTypes[] = {0, 1};

}  // namespace

doc::~doc() = default;

bool doc::is_doc_support_type(int type) {
    // A constant table: nothing to build, nothing destroyed at exit.
    return std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) != std::end(kKnownTypes);
}

}  // namespace quenz_app_docrender
