// A document given to the engine: a file named by its path (file_io) or
// bytes in the caller's memory (memory_io). Signers and verifiers hold
// their documents in shared ownership.
#ifndef QUENZ_APP_SEAL_IO_BASIC_IO_H
#define QUENZ_APP_SEAL_IO_BASIC_IO_H

namespace quenz::app::seal {

class basic_io {
public:
    enum type_t { type_file = 0, type_memory = 1 };
    // Receives each chunk of a chunked read.
    using chunk_callback_t = void (*)(void* context, const unsigned char* chunk, unsigned long length);

    explicit basic_io(int type) noexcept : type_(type) {}
    virtual ~basic_io() = default;
    basic_io(const basic_io&) = delete;
    basic_io& operator=(const basic_io&) = delete;

    int get_type() const noexcept { return type_; }

    // At most `length` bytes from `offset`, handed to `callback` in chunks:
    // the bytes read.
    virtual unsigned long read(const unsigned long& length, const unsigned long& offset,
                               chunk_callback_t callback, void* context) = 0;
    // At most `length` bytes from `offset` into `buffer` (never more than
    // `buffer_size`): the bytes copied.
    virtual unsigned long read(void* buffer, const unsigned long& buffer_size, const unsigned long& length,
                               const unsigned long& offset) = 0;
    // Documents are never written through here: the PDF library writes the
    // output file itself. Answers 0.
    virtual unsigned long write(const void* data, const unsigned long& size, const unsigned long& offset) = 0;

private:
    int type_;
};

}  // namespace quenz::app::seal

#endif
