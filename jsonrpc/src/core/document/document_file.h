// The files a request names, as the library may touch them: a path with a
// NUL character inside, or one that exists and is not a regular file (a
// FIFO would block the host, "/dev/zero" would exhaust it, a device or
// directory is no document), is refused before anything opens it.
#ifndef QUENZ_JSONRPC_DOCUMENT_FILE_H
#define QUENZ_JSONRPC_DOCUMENT_FILE_H

#include <string>

namespace quenz::jsonrpc {

// Whether `path` may name a document: no NUL inside, and, when something
// exists there (links followed), a regular file. `reason` says why not.
bool acceptable_document_path(const std::string& path, std::string& reason);

// The whole content of a regular file (never blocking on a FIFO); false
// with `bytes` empty when the file cannot be opened, is not regular or
// cannot be read to its end.
bool read_regular_file(const std::string& path, std::string& bytes);

}  // namespace quenz::jsonrpc

#endif
