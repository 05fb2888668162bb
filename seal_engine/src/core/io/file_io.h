// A document named by its file path.
#ifndef QUENZ_APP_SEAL_IO_FILE_IO_H
#define QUENZ_APP_SEAL_IO_FILE_IO_H

#include <string>

#include "io/basic_io.h"
#include "qv/base/path.h"

namespace quenz::app::seal {

class file_io : public basic_io {
public:
    // The path from `length` bytes at `text`, ended early by a zero byte
    // inside them; a NULL text gives an empty path.
    file_io(const char* text, const unsigned long& length);
    explicit file_io(const std::string& text);

    // The path as components (for callers that work with paths)...
    qv::base::path get_path() const { return qv::base::path(text_); }
    // ...and as the exact bytes given, which is what opens the file: the
    // component form would turn a backslash inside a file name into "/".
    const std::string& get_path_text() const noexcept { return text_; }

    unsigned long read(const unsigned long& length, const unsigned long& offset, chunk_callback_t callback,
                       void* context) override;
    unsigned long read(void* buffer, const unsigned long& buffer_size, const unsigned long& length,
                       const unsigned long& offset) override;
    unsigned long write(const void* data, const unsigned long& size, const unsigned long& offset) override;

private:
    std::string text_;
};

}  // namespace quenz::app::seal

#endif
