/*
 * Defines the virtual destructor through which pages are deleted as page.
 */
#include "page.h"

namespace quenz_app_docrender {

page::~page() = default;

}  // namespace quenz_app_docrender
