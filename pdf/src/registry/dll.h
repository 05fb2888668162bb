// Handler libraries loaded by file name. The path always comes from the
// caller that registers the handler, never from document content.
#pragma once

namespace quenz::pdf {

struct dll_handle {
    void* handle;
};

// nullptr for a NULL or empty path or when the loader refuses the file.
dll_handle* load_dll(const char* path) noexcept;
// Closes the library and frees the record; NULL accepted.
void free_dll(dll_handle* dll) noexcept;
// The symbol's address, or nullptr.
void* dll_symbol(dll_handle* dll, const char* name) noexcept;

}  // namespace quenz::pdf
