/*
 * Gives tests a way to watch the library from outside and feed it extreme input. Some functions
 * read the state of the process from /proc and getrusage; two classes hook into the library, one
 * as a stream filter and one as its allocator; two builders make small data that decodes to
 * something large. The hook classes hand the library pointers to themselves or their members, so
 * each must outlive the library's use of it.
 */
#include "test_support.h"

#include <dirent.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>

namespace quenz::pdf::test {

int mappings_containing(const std::string& needle) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line)) {
        // An empty needle counts every line, which gives the total number of mappings.
        if (needle.empty() || line.find(needle) != std::string::npos) ++n;
    }
    return n;
}

int open_descriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    // The count takes in the entries . and .. and the descriptor opendir holds itself: with 0, 1
    // and 2 open it is 6. Compare two calls rather than reading one as exact.
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

long peak_rss_kib() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports this in KiB. It is a high-water mark that does not fall when memory is freed.
    return ru.ru_maxrss;
}

counted_filter::counted_filter() {
    EXPECT_EQ(QuenzPdfRegisterStreamFilterHandler(1, this, &supports, &make, &release, nullptr, nullptr,
                                                  nullptr, &decode, nullptr, nullptr, &id_),
              0);
}

counted_filter::~counted_filter() {
    QuenzPdfUnregisterStreamFilterHandler(id_);
}

int counted_filter::supports(void*, uint32_t mode, const char* name, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    return mode == QUENZ_PDF_FILTER_DECODE && std::strcmp(name, "QuenzCounted") == 0;
}

int counted_filter::decode(void* self, const uint8_t* data, uint64_t length, uint8_t** out,
                           uint64_t* out_length) {
    // Counted before the allocation, so a decode that runs out of memory counts too.
    ++static_cast<counted_filter*>(self)->decodes_;
    *out = static_cast<uint8_t*>(QuenzPdfMalloc(length ? length : 1));
    if (!*out) return QUENZ_PDF_E_NO_MEMORY;
    if (length) std::memcpy(*out, data, length);
    *out_length = length;
    return 0;
}

// 2 GiB of zeros in about 2 MiB: full flushes make every 1 MiB of input
// compress to the same bytes, so the data is stitched instead of deflated.
bytes zero_bomb(unsigned mebibytes) {
    bytes zeros(1 << 20, 0);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    bytes first(1 << 16), again(1 << 16);
    auto run = [&](bytes& out) {
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(zeros.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
        out.resize(out.size() - z.avail_out);
    };
    run(first);  // with the two-byte zlib header
    run(again);  // the repeating unit
    deflateEnd(&z);
    // A full flush forgets the earlier input, so both runs must match once the header is cut off.
    // The repetition below relies on this.
    EXPECT_EQ(bytes(first.begin() + 2, first.end()), again);
    bytes data(first.begin(), first.begin() + 2);
    for (unsigned i = 0; i < mebibytes; ++i) data.insert(data.end(), again.begin(), again.end());
    // A flush ends on a byte boundary, so the block can be appended as whole bytes: three header
    // bits and the seven zero bits of the end code, padded to two bytes.
    data.push_back(0x03);  // a final empty fixed-Huffman block
    data.push_back(0x00);
    uLong unit = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(zeros.size()));
    uLong sum = unit;
    // The sum already covers one unit, hence the start at 1; mebibytes must be at least 1 for the
    // checksum to fit the data.
    for (unsigned i = 1; i < mebibytes; ++i) sum = adler32_combine(sum, unit, zeros.size());
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(sum >> shift));
    return data;
}

std::string padded_object_stream(const quenz_test::numbered_texts& members, uint64_t decoded,
                                 const std::string& more_filters) {
    size_t first = 0;
    std::string data = quenz_test::object_stream_data(members, &first);
    // Padding only lengthens the data; a smaller target leaves it as it is.
    if (data.size() < decoded) data.append(decoded - data.size(), ' ');
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_BEST_SPEED),
              Z_OK);
    packed.resize(size);
    return "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(first) +
           " /Filter [/FlateDecode" + (more_filters.empty() ? "" : " " + more_filters) + "] /Length " +
           std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream";
}

namespace {

void* counting_allocate(void* user, uint64_t size) {
    ++*static_cast<long*>(user);
    return std::malloc(size ? size : 1);
}
void counting_free(void* user, void* p) {
    if (!p) return;
    --*static_cast<long*>(user);
    std::free(p);
}
void* plain_allocate(void*, uint64_t size) {
    return std::malloc(size ? size : 1);
}
void plain_free(void*, void* p) {
    std::free(p);
}

}  // namespace

counted_library_memory::counted_library_memory() {
    EXPECT_EQ(QuenzPdfSetMemoryAllocator(&live_, &counting_allocate, &counting_free), 0);
}

counted_library_memory::~counted_library_memory() {
    // The counter dies with this object, so the hooks must stop pointing at it. Both pairs use
    // malloc and free, so blocks still live can be freed through the plain pair.
    EXPECT_EQ(QuenzPdfSetMemoryAllocator(nullptr, &plain_allocate, &plain_free), 0);
}

}  // namespace quenz::pdf::test
