// Replays inputs through a fuzz target in builds without libFuzzer:
//
//   runner [--mutate] FILE...
//
// With --mutate every file is also replayed truncated at each length and
// with each single byte inverted, a cheap sweep over near-valid inputs.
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
    // A copy of exactly the input's size, so memory checkers see overreads.
    std::vector<uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

}  // namespace

int main(int argc, char** argv) {
    bool mutate = false;
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutate") == 0) {
            mutate = true;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    return 0;
}
