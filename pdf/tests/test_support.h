// Helpers shared by the PDF library tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pdf_writer.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "quenz_pdf_scopers.h"

namespace quenz::pdf::test {

using bytes = std::vector<uint8_t>;

inline bytes to_bytes(const std::string& s) {
    return bytes(s.begin(), s.end());
}
inline std::string to_string(const uint8_t* p, uint64_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// For its lifetime the library's memory goes through hooks that count the
// blocks live (malloc and free underneath); plain hooks of the same kind
// are set back when it goes.
class counted_library_memory {
public:
    counted_library_memory();
    ~counted_library_memory();
    counted_library_memory(const counted_library_memory&) = delete;
    counted_library_memory& operator=(const counted_library_memory&) = delete;
    long live() const { return live_; }

private:
    long live_ = 0;
};

// A memory stream over a copy of the text.
inline input_stream_ptr memory_stream(const std::string& text) {
    return input_stream_ptr(QuenzPdfNewMemoryInputStream(text.data(), 0, text.size(), 1));
}

// A caller's input stream over a text whose callbacks fail as told: a read
// from `unreadable_at` answers `read_code`; a seek anywhere but where the
// stream already is answers `seek_away_code` when that is set; tell answers
// `tell_code` when that is set.
struct failing_stream {
    std::string text;
    uint64_t unreadable_at = UINT64_MAX;
    int read_code = -7777;
    int seek_away_code = 0;
    int tell_code = 0;
    uint64_t position = 0;

    input_stream_ptr open() {
        return input_stream_ptr(QuenzPdfNewInputStream(this, read, seek, tell, length, close));
    }

    static int read(void* c, uint8_t* buffer, uint32_t count, uint32_t* got) {
        auto* s = static_cast<failing_stream*>(c);
        *got = 0;
        if (s->position == s->unreadable_at) return s->read_code;
        if (s->position >= s->text.size()) return 0;
        const uint64_t n = std::min<uint64_t>(count, s->text.size() - s->position);
        std::memcpy(buffer, s->text.data() + s->position, n);
        s->position += n;
        *got = static_cast<uint32_t>(n);
        return 0;
    }
    static int seek(void* c, uint64_t offset) {
        auto* s = static_cast<failing_stream*>(c);
        if (offset != s->position && s->seek_away_code) return s->seek_away_code;
        s->position = offset;
        return 0;
    }
    static int tell(void* c, uint64_t* offset) {
        auto* s = static_cast<failing_stream*>(c);
        *offset = s->position;
        return s->tell_code;
    }
    static int length(void* c, uint64_t* length) {
        *length = static_cast<failing_stream*>(c)->text.size();
        return 0;
    }
    static int close(void*) { return 0; }
};

struct parsed {
    int rc;
    object_ptr object;
    uint64_t position;  // where the stream was left
};

// Parses one object from text (file may be NULL).
inline parsed parse(const std::string& text, QuenzPdfFile_st* file = nullptr, int plain = 0) {
    input_stream_ptr in = memory_stream(text);
    QuenzPdfObject_st* o = nullptr;
    int rc = QuenzPdfReadObject(plain, file, in.get(), nullptr, &o);
    uint64_t pos = 0;
    QuenzPdfInputStreamTell(in.get(), &pos);
    return {rc, object_ptr(o), pos};
}

// What a library call that answered `rc` handed out (freed here), or
// "<error N>" when it failed.
template <class Byte>
std::string taken(int rc, Byte* data, uint64_t length) {
    if (rc < 0) return "<error " + std::to_string(rc) + ">";
    std::string s(reinterpret_cast<const char*>(data), length);
    QuenzPdfFreeMemory(data);
    return s;
}

// The written form of an object, or "<error N>".
inline std::string written(QuenzPdfObject_st* o, QuenzPdfFile_st* file = nullptr) {
    uint8_t* data = nullptr;
    uint64_t length = 0;
    int rc = QuenzPdfObjectEncode(file, o, &data, &length);
    return taken(rc, data, length);
}

inline std::string indirect_written(QuenzPdfObject_st* o, QuenzPdfFile_st* file = nullptr) {
    QuenzPdfBuffer b;
    QuenzPdfInitBuffer(&b);
    int rc = QuenzPdfWriteIndirectObjectInBuffer(&b, file, o);
    std::string s = rc < 0 ? "<error " + std::to_string(rc) + ">" : to_string(b.data, b.length);
    QuenzPdfClearBuffer(&b);
    return s;
}

inline uint32_t kind(QuenzPdfObject_st* o) {
    return QuenzPdfObjectGetType(o) & QUENZ_PDF_KIND_MASK;
}

// Random bytes that tests can predict (0xA0, 0xA1, ... from the start of
// each request), for as long as the object lives.
struct predictable_random {
    static int counting(void*, uint32_t count, void* buffer) {
        for (uint32_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(0xA0 + i);
        return 0;
    }
    uint32_t id = 0;
    predictable_random() { QuenzPdfRegisterRandomHandler(nullptr, &counting, &id); }
    ~predictable_random() { QuenzPdfUnregisterRandomHandler(id); }
    predictable_random(const predictable_random&) = delete;
    predictable_random& operator=(const predictable_random&) = delete;
};

// A stream filter named /QuenzCounted that hands its data back as it is
// and counts how often it decoded, registered for as long as the object
// lives: what a document decodes, seen from outside.
class counted_filter {
public:
    counted_filter();
    ~counted_filter();
    counted_filter(const counted_filter&) = delete;
    counted_filter& operator=(const counted_filter&) = delete;

    unsigned decodes() const { return decodes_; }
    void reset() { decodes_ = 0; }

private:
    static int supports(void*, uint32_t mode, const char* name, QuenzPdfFile_st*, QuenzPdfObject_st*);
    static void* make(void* self, uint32_t, const char*, QuenzPdfFile_st*, QuenzPdfObject_st*) {
        return self;
    }
    static int release(void*) { return 0; }
    static int decode(void* self, const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length);

    uint32_t id_ = 0;
    unsigned decodes_ = 0;
};

// Counts lines of /proc/self/maps naming `needle`, and open descriptors.
int mappings_containing(const std::string& needle);
int open_descriptors();

// A zlib stream of `mebibytes` MiB of zeros, about 1/1000 of that size.
bytes zero_bomb(unsigned mebibytes);

// The text of an object stream of `members`, laid out as
// quenz_test::object_stream lays them out, whose data is padded with white
// space to `decoded` bytes and deflated, then read through /FlateDecode
// and `more_filters`: a stream that decodes to far more than it takes in
// the file.
std::string padded_object_stream(const quenz_test::numbered_texts& members, uint64_t decoded,
                                 const std::string& more_filters = "");

// True in sanitizer builds: AddressSanitizer's quarantine and
// ThreadSanitizer's shadow memory inflate memory use. The build defines
// QUENZ_SANITIZER_BUILD; the compilers' own marks cover builds without it.
constexpr bool running_under_sanitizer() {
#if defined(QUENZ_SANITIZER_BUILD) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Peak resident set of this process in KiB.
long peak_rss_kib();

}  // namespace quenz::pdf::test
