// How many forks this process has made, counting those of the processes
// it was forked from: a fork handler counts each one as it begins, so the
// parent and the child both see the count go up. What the library handed
// out before the count last went up may be held by a child too (its copy
// of an image maps the same pixel file).
#ifndef QUENZ_APP_DOCRENDER_FORK_COUNT_H
#define QUENZ_APP_DOCRENDER_FORK_COUNT_H

#include <cstdint>

namespace quenz_app_docrender {

std::uint64_t forks_so_far() noexcept;

}  // namespace quenz_app_docrender

#endif
