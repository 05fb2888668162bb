// Big texts of a response (the page images, some 2.7 MB of base64 each, a
// sealed document) kept out of the response tree until the response is
// written.
//
// Held in the tree, each text would be in memory twice at the end: once in
// the tree and once in the written response, and again in the host's copy.
// Instead the tree holds a placeholder per text, and the written response
// is assembled straight into the host's buffer: each text is copied once
// (or, kept as the bytes it encodes, encoded once, there) and its memory (a
// mapping of its own, so it goes back to the system at once) released
// block by block as it is copied. The peak is then about the response
// itself.
//
// A placeholder carries a random mark drawn for its store, so no text of a
// request echoed in the response can pass for one. Placeholders go where
// the writer lays a text out the same whatever its length: as the value of
// an object member (an array of texts alone is put on one line when its
// texts are short, so a placeholder could be laid out otherwise than its
// text).
#ifndef QUENZ_JSONRPC_DETACHED_TEXT_H
#define QUENZ_JSONRPC_DETACHED_TEXT_H

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenz::jsonrpc {

// The texts of one response passed the longest response a host can be
// given: the request ends without a response.
class response_too_long : public std::length_error {
public:
    using std::length_error::length_error;
};

class detached_texts {
public:
    // `limit`: the most bytes the texts may hold together.
    explicit detached_texts(std::size_t limit);
    ~detached_texts();
    detached_texts(const detached_texts&) = delete;
    detached_texts& operator=(const detached_texts&) = delete;

    // Takes a copy of `text`, which must hold only characters that a JSON
    // text carries as they are (base64: letters, digits, "+" and "/"), and
    // answers the placeholder to put in the tree in its place. Throws
    // response_too_long when the texts would pass the limit,
    // std::invalid_argument for a character that JSON escapes,
    // std::bad_alloc when no memory is left.
    std::string add(const std::string& text);
    // The base64 text (no padding) of `size` bytes. The bytes are kept (a
    // copy) and encoded when the response is written, straight into the
    // host's buffer. Throws as add() does.
    std::string add_base64(const void* bytes, std::size_t size);
    // The same for the bytes of a regular file, read once now (later
    // changes to the file do not reach the response): `placeholder` gets
    // its placeholder. false, with nothing added, when the file cannot be
    // read whole. Throws as add() does.
    bool add_base64_of_file(const std::string& path, std::string& placeholder);

    std::size_t count() const noexcept { return texts_.size(); }
    std::size_t bytes() const noexcept { return bytes_; }

private:
    friend class written_response;
    // A text, or the bytes whose base64 text (no padding) it is: those are
    // encoded only when the response is written, straight into the host's
    // buffer.
    struct mapped_text {
        void* base = nullptr;
        std::size_t mapped = 0;  // bytes mapped (whole pages)
        std::size_t size = 0;    // characters of text
        std::size_t bytes = 0;   // bytes held, when `encode`
        bool encode = false;
    };
    // Unmaps a reserved text that never got its placeholder.
    struct reserved_guard {
        mapped_text& text;
        ~reserved_guard() { release(text); }
    };
    static void release(mapped_text& text) noexcept;
    // Releases the whole pages of the mapping before `end` that an earlier
    // call left (`released` bytes from the start are gone already).
    static void release_front(mapped_text& text, std::size_t end, std::size_t& released) noexcept;
    // A new mapping of `room` bytes for a text of `size` characters
    // (checked against the limit); commit() then hands it its placeholder.
    mapped_text reserve(std::size_t size, std::size_t room);
    std::string commit(mapped_text& text);

    std::string mark_;  // "quenz-detached-" and the random mark, then "-"
    std::vector<mapped_text> texts_;
    std::size_t bytes_ = 0;
    std::size_t limit_;
};

// A written response: the tree's text and the detached texts its
// placeholders stand for.
class written_response {
public:
    // `text` as written from the tree; `texts` may be null. Throws
    // std::logic_error when the placeholders found are not exactly one per
    // detached text.
    written_response(std::string text, std::shared_ptr<detached_texts> texts);

    // The bytes of the whole response.
    std::size_t size() const noexcept { return size_; }
    // Writes the whole response into `out` (size() bytes; no NUL added),
    // releasing each detached text as it is copied, a block at a time, so
    // that the texts and `out` are not both whole in memory. Once only.
    void copy_to(char* out);
    // The whole response as a text (copy_to into a string).
    std::string str();

private:
    struct piece {
        std::size_t at;    // where the placeholder starts in the tree's text
        std::size_t text;  // which detached text replaces it
    };
    std::string text_;
    std::shared_ptr<detached_texts> texts_;
    std::vector<piece> pieces_;  // in the order of the text
    std::size_t placeholder_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quenz::jsonrpc

#endif
