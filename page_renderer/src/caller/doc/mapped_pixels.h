// The pixel mappings the library holds in its host's process, noted so
// that a library unloaded with images still held (their handles go with
// it) takes their pixels down instead of leaving them mapped for good.
// A table of atomic entries, like the descriptors' (client/descriptor.h):
// neither a call on another thread nor a fork finds it locked or
// half-changed.
#ifndef QUENZ_APP_DOCRENDER_MAPPED_PIXELS_H
#define QUENZ_APP_DOCRENDER_MAPPED_PIXELS_H

#include <cstdint>

namespace quenz_app_docrender {

// Notes the mapping of `size` bytes at `rows`: its entry, or -1 when the
// table is full (about a million mappings) or no memory is left for it
// (the mapping is then not taken down at unload).
int note_mapping(const void* rows, std::uint64_t size) noexcept;
// Forgets the entry note_mapping gave (nothing for -1), before the
// mapping is taken down.
void forget_mapping(int entry) noexcept;
// For a library being unloaded while the process goes on: takes down every
// mapping still noted.
void unmap_all_at_unload() noexcept;

}  // namespace quenz_app_docrender

#endif
