// Replays fuzz inputs without libFuzzer, so a g++ build can run the corpus
// in CTest: each argument is a file or a directory of files.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Hands each input's bytes to the linked fuzz entry point: main expands the arguments, run_file
// loads one file, and the exit status reflects inputs that could not be found or opened, not the
// entry point's result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int run_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    // The extra parentheses stop this from parsing as a function declaration. An empty file still
    // runs, with size 0.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0, runs = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "no such input %s\n", argv[i]);
            ++failures;
            continue;
        }
        // stat follows symbolic links, so a link to a directory is expanded too.
        if (!S_ISDIR(st.st_mode)) {
            failures += run_file(argv[i]);
            ++runs;
            continue;
        }
        DIR* d = opendir(argv[i]);
        while (dirent* e = d ? readdir(d) : nullptr) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            failures += run_file(std::string(argv[i]) + "/" + name);
            ++runs;
        }
        if (d) closedir(d);
    }
    std::printf("replayed %d inputs\n", runs);
    // Exit statuses keep only the low 8 bits, so returning a count of 256 would read as success.
    return failures ? 1 : 0;
}
