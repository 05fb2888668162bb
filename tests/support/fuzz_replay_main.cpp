// The main of every fuzz target's replay program: builds without libFuzzer
// link the target's LLVMFuzzerTestOneInput with this file, so that CTest
// runs the corpus in every build.
//
//   <replay> [--mutate] PATH...
//
// Each PATH is a file or a directory, whose files (those of its
// subdirectories too) are replayed in name order. With --mutate every file
// is also replayed truncated at each length and with each single byte
// inverted, a cheap sweep over near-valid inputs. Each input is handed over
// in a buffer of exactly its size, so memory checkers see overreads.
// Exit status 1 when a path cannot be read or no input was found.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void feed(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

// The files named by `path`, in name order; false when it cannot be read.
bool collect(const std::string& path, std::vector<std::string>& files) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return true;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) ok = collect(path + "/" + name, files) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool mutate = false;
    bool ok = true;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutate") == 0) {
            mutate = true;
        } else if (!collect(argv[i], files)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            ok = false;
        }
    }
    size_t inputs = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            ok = false;
            continue;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        feed(bytes);
        ++inputs;
        if (!mutate) continue;
        for (size_t n = 0; n < bytes.size(); ++n) {
            feed(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
            std::vector<uint8_t> flipped(bytes);
            flipped[n] = static_cast<uint8_t>(~flipped[n]);
            feed(flipped);
            inputs += 2;
        }
    }
    std::printf("%zu inputs replayed\n", inputs);
    if (inputs == 0) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    return ok ? 0 : 1;
}
