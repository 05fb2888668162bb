// A document sent inline for verification, decoded into a file that lives
// in memory only (memfd_create) and handed to the seal engine by the path
// /proc/self/fd/N, as any document by path.
//
// The seal engine copies a document it is given as bytes: an ordinary
// caller may free them as soon as the document is set, while a field handle
// may outlive its verify handle and still read them. A document it opens by
// path it reads through a descriptor of its own, which its parsed document
// keeps. The memory file is therefore shared: the library holds it for the
// request, the engine for as long as any of its handles needs the bytes,
// and the last one to let go frees it. The decoded bytes are the only copy
// of the document, written once, straight from the request's base64 text.
//
// The bytes are written into the file a piece at a time from one small
// buffer (base64 decodes in pieces): the kernel fills the file's pages and
// the process never maps them, which saves a page fault for each of the
// document's pages. The file is sealed once written: nothing, this library
// included, can change or shorten it under the engine.
#ifndef QUENZ_JSONRPC_DOCUMENT_MEMORY_FILE_H
#define QUENZ_JSONRPC_DOCUMENT_MEMORY_FILE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quenz::jsonrpc {

class memory_file {
public:
    enum class outcome {
        made,        // the file holds what `fill` wrote
        refused,     // `fill` refused its input
        unavailable  // no memory file can be made here: keep the bytes in memory
    };
    // Appends bytes to the file; false when it takes no more.
    using writer = std::function<bool(const unsigned char* bytes, std::size_t length)>;

    // A new memory file with what `fill` writes through the writer it is
    // given; `fill` answers false to refuse its input.
    static outcome make(const std::function<bool(const writer&)>& fill, std::unique_ptr<memory_file>& made);

    ~memory_file();
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    // The path the seal engine opens it by.
    const std::string& path() const noexcept { return path_; }
    std::size_t size() const noexcept { return size_; }

private:
    memory_file(int fd, std::size_t size);

    int fd_;
    std::size_t size_;
    std::string path_;
};

}  // namespace quenz::jsonrpc

#endif
