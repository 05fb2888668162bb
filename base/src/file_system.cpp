/*
 * Wraps C stdio and POSIX calls for whole-file and directory work, reporting failure as false, 0
 * or an empty result. The string forms of load go through the callback form, which reads in
 * chunks, and walk gathers its list through the recursive walk_into. No state is kept between
 * calls, and open files and directories are closed by their owning pointers on each way out.
 */
#include "qv/base/file_system.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "qv/base/path.h"

namespace qv::base {

namespace {

struct file_closer {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(FILE* f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// `context` must be the std::string that collects the bytes; load passes it through untouched.
void append_chunk(void* context, const unsigned char* chunk, unsigned long length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(chunk), length);
}

}  // namespace

bool file_system::exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Creates one level only, with 0777 narrowed by the process's umask; a path that already exists
// gives false.
bool file_system::mkdir(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool file_system::remove(const std::string& path) {
    if (!exists(path)) return false;
    return ::remove(path.c_str()) == 0;
}

bool file_system::rename(const std::string& from, const std::string& to) {
    if (!exists(from)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

unsigned long file_system::save(const std::string& path, const void* data, const unsigned long& length) {
    file_ptr f(fopen(path.c_str(), "wb"));
    if (!f) return 0;
    // The file has been created or truncated by now, so null or empty data leaves it empty.
    if (data == nullptr || length == 0) return 0;
    return fwrite(data, 1, length, f.get());
}

unsigned long file_system::load(const std::string& path, const unsigned long& size,
                                const unsigned long& offset, load_callback_t callback, void* context) {
    file_ptr f(fopen(path.c_str(), "rb"));
    if (!f) return 0;
    // A larger offset would turn negative as an off_t. One merely past the end seeks well enough,
    // and the first read then gives nothing.
    if (offset > static_cast<unsigned long>(LONG_MAX) ||
        fseeko(f.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
        return 0;
    unsigned char chunk[1024];
    unsigned long total = 0;
    while (total < size) {
        // The last request is cut to what remains: a size of 2500 is read as 1024, 1024 and 452.
        unsigned long want = size - total < sizeof chunk ? size - total : sizeof chunk;
        size_t got = fread(chunk, 1, want, f.get());
        if (got == 0) break;
        if (callback != nullptr) callback(context, chunk, got);
        total += got;
        if (got < want) break;
    }
    return total;
}

std::string file_system::load(const std::string& path, const unsigned long& size,
                              const unsigned long& offset) {
    std::string bytes;
    load(path, size, offset, append_chunk, &bytes);
    return bytes;
}

std::string file_system::load(const std::string& path) {
    return load(path, ~0ul, 0);
}

unsigned long file_system::copy(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || !exists(from)) return 0;
    // Opening the target "wb" would truncate a source that is the same file.
    struct stat source {
    }, target{};
    // Device and inode together identify a file, so links and different spellings of a path are
    // caught. A target that does not exist yet fails its stat and the copy goes ahead.
    if (stat(from.c_str(), &source) == 0 && stat(to.c_str(), &target) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino)
        return 0;
    file_ptr in(fopen(from.c_str(), "rb"));
    if (!in) return 0;
    file_ptr out(fopen(to.c_str(), "wb"));
    if (!out) return 0;
    unsigned char block[256];
    unsigned long total = 0;
    for (;;) {
        size_t got = fread(block, 1, sizeof block, in.get());
        total += fwrite(block, 1, got, out.get());
        if (got < sizeof block) break;
    }
    return total;
}

// Depth 0 lists the directory itself, and each further step goes one level deeper. A directory is
// listed before its contents.
std::list<std::string> file_system::walk(const std::string& path, walk_filter_t filter, int depth) {
    std::list<std::string> out;
    walk_into(path, filter, depth, out);
    return out;
}

void file_system::walk_into(const std::string& dir_path, walk_filter_t filter, int depth,
                            std::list<std::string>& out) {
    std::unique_ptr<DIR, dir_closer> dir(opendir(qv::base::path(dir_path).to_string().c_str()));
    if (!dir) return;
    const qv::base::path base(dir_path);
    while (struct dirent* entry = readdir(dir.get())) {
        // Skips hidden entries and also "." and "..", which would send the recursion round in
        // circles.
        if (entry->d_name[0] == '.') continue;
        std::string entry_path = base.join(entry->d_name).to_string();
        struct stat st {};
        // lstat does not follow links, so a link to a directory counts as a file and is not
        // entered.
        if (lstat(entry_path.c_str(), &st) != 0) continue;
        bool is_dir = S_ISDIR(st.st_mode);
        if ((is_dir && (filter & walk_directories)) || (!is_dir && (filter & walk_files)))
            out.push_back(entry_path);
        if (is_dir && depth >= 1) walk_into(entry_path, filter, depth - 1, out);
    }
}

}  // namespace qv::base
