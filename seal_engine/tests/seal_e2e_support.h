// Sealing through the exported interface, for the end-to-end tests.
#ifndef QUENZ_APP_SEAL_TESTS_SEAL_E2E_SUPPORT_H
#define QUENZ_APP_SEAL_TESTS_SEAL_E2E_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>

#include "QUENZ_APP_SEAL.h"
#include "quenz_pdf_handler.h"

namespace seal_test {

struct seal_request {
    std::string input;  // path (or bytes when memory_input)
    bool memory_input = false;
    std::string output;
    std::string certificate;  // DER
    const char* pin = nullptr;
    int page = 1;
    int x = 100, y = 200;
    unsigned width = 150, height = 150;  // 0: no size set
    int stamp_type = QUENZ_APP_SEAL_STAMP_PICTURE;
    std::string stamp;
    const char* field_name = nullptr;  // position seal with this name
    bool by_name = false;              // seal the existing field `field_name`
};

// The result code of the seal (the code of the first call that fails).
int seal(const seal_request& r);

// A position seal of `input` into `output` with `certificate` and a red
// 40-pixel picture.
seal_request picture_seal(const std::string& input, const std::string& output,
                          const std::string& certificate);

// A certificate of the standard store (DER), from a store directory.
std::string store_certificate(const std::string& store, const std::string& serial, int key = 0);

// Runs `action` once, inside a seal, when the PDF library first looks at
// the seal picture: after the input was parsed and the output file made,
// before anything is written to it. It is an image handler at the front of
// the library's list for the object's life, which declines every picture
// (the built-in handlers still read it). A deterministic moment to change
// the files under a running seal.
class at_picture_time {
public:
    explicit at_picture_time(std::function<void()> action);
    ~at_picture_time();
    at_picture_time(const at_picture_time&) = delete;
    at_picture_time& operator=(const at_picture_time&) = delete;

private:
    static int is_support(void* self, QuenzPdfInputStream_st* picture);
    static int to_pdf_stream(void* self, QuenzPdfFile_st* document, QuenzPdfInputStream_st* picture,
                             QuenzPdfObject_st** image);

    std::function<void()> action_;
    bool done_ = false;
    uint32_t id_ = 0;
};

// Writes `bytes` to a new file, leaving holes where they hold only zero
// bytes: a big document costs no disk space.
void write_sparse(const std::string& path, const std::string& bytes);

// Runs a shell command as the user nobody (root only): its exit status, -1
// when it could not be run.
int run_as_nobody(const std::string& command);

}  // namespace seal_test

#endif
