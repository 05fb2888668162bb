// Whether a password may open a document, read from its bytes as any
// reader may take them. The PDF library reads one Encrypt dictionary, the
// one its cross-reference data names; a reader that rebuilds its table
// from the bytes, or reads the entries otherwise, may take another. A
// password is only known not to open the document when it opens it with
// none of them.
#ifndef QUENZ_APP_DOCRENDER_ENCRYPT_ENTRIES_H
#define QUENZ_APP_DOCRENDER_ENCRYPT_ENTRIES_H

#include <cstdint>
#include <string>

namespace quenz_app_docrender {

// Whether `password` may open the document in `bytes` with any Encrypt
// dictionary the bytes hold (every definition of every object an /Encrypt
// entry names, and one written in place) and any ID (the first string of
// every /ID array), in any reading of the entries: those of revisions 2
// to 4 (md5_password_may_open) and those of AES-256 under either
// revision's hash. Also true where a dictionary keeps streams in the
// clear (a reader then checks no password), where the bytes hold no
// dictionary that can be read whole, or more of them (or a longer ID)
// than are worth trying.
bool password_may_open(const unsigned char* bytes, std::uint64_t size, const std::string& password);

}  // namespace quenz_app_docrender

#endif
