// Static file functions. Paths are texts; failures answer false, 0 or an
// empty result, never an exception.
#ifndef QV_BASE_FILE_SYSTEM_H
#define QV_BASE_FILE_SYSTEM_H

#include <list>
#include <string>

namespace qv::base {

class file_system {
public:
    // Which entries walk() lists (bit flags).
    enum walk_filter_t { walk_files = 1, walk_directories = 2, walk_all = 3 };
    // Receives each chunk that load() reads.
    using load_callback_t = void (*)(void* context, const unsigned char* chunk, unsigned long length);

    static bool exists(const std::string& path);
    // One level, mode 0777 less the umask.
    static bool mkdir(const std::string& path);
    static bool remove(const std::string& path);
    static bool rename(const std::string& from, const std::string& to);
    // Writes data to path (created or truncated): the bytes written, 0 when
    // it cannot be opened.
    static unsigned long save(const std::string& path, const void* data, const unsigned long& length);
    // Reads at most size bytes from offset in chunks of up to 1024 bytes and
    // hands each to callback: the bytes read, 0 when it cannot be opened.
    static unsigned long load(const std::string& path, const unsigned long& size, const unsigned long& offset,
                              load_callback_t callback, void* context);
    static std::string load(const std::string& path, const unsigned long& size, const unsigned long& offset);
    // The whole file; empty when it cannot be opened.
    static std::string load(const std::string& path);
    // Copies from into to (created or truncated): the bytes written; 0 when
    // a name is empty, from cannot be read, to cannot be written, or both
    // name the same file (which is then left untouched).
    static unsigned long copy(const std::string& from, const std::string& to);
    // The entries below path (names starting with "." skipped, links not
    // followed), each directory's contents after its own entry, down to
    // depth further levels (0: the directory itself only).
    static std::list<std::string> walk(const std::string& path, walk_filter_t filter, int depth);

private:
    static void walk_into(const std::string& path, walk_filter_t filter, int depth,
                          std::list<std::string>& out);
};

}  // namespace qv::base

#endif
