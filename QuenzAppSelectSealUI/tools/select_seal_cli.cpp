// select_seal_cli: shows the seal chooser and prints the choice.
//
//   select_seal_cli [--save-picture FILE] [--save-cert FILE]
//
// Calls the library as its hosts do, with no Qt application of its own (the
// library makes one): the window handle, the dialog, then the type,
// picture, seal, certificate, width and height of the choice, and the
// handle's release. Prints
//   code: 1 成功
//   type: 1
//   width: 119
//   height: 119
//   picture: 43254 bytes
//   seal: 43254 bytes
//   certificate: MIIB...
// a getter that fails printing its code and text in place of its value.
// --save-picture and --save-cert write the picture bytes and the
// certificate (one line of base64 of the DER, no newline) to FILE.
// Exit status 0 when the dialog closed with a choice (code 1) and every
// value could be read; 1 otherwise; 2 for a bad command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "QuenzAppSelectSealUI.h"

namespace {

void usage(FILE* to) {
    std::fputs("usage: select_seal_cli [--save-picture FILE] [--save-cert FILE]\n", to);
}

void print_code(const char* what, int code) {
    std::printf("%s: %d %s\n", what, code, QuenzAppSelectSealUIGetErrorMessage(code));
}

// Copies a getter's buffer and releases it with the library's FreeMemory.
template <class Getter>
bool read_bytes(void* handle, Getter getter, const char* what, std::string& bytes) {
    unsigned char* data = nullptr;
    int length = 0;
    const int code = getter(handle, &data, &length);
    if (code != QUENZ_SELECT_SEAL_OK) {
        print_code(what, code);
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(data), data != nullptr ? static_cast<std::size_t>(length) : 0);
    if (data != nullptr) QuenzAppSelectSealUIFreeMemory(data);
    return true;
}

bool read_number(void* handle, int (*getter)(void*, int*), const char* what) {
    int value = 0;
    const int code = getter(handle, &value);
    if (code != QUENZ_SELECT_SEAL_OK) {
        print_code(what, code);
        return false;
    }
    std::printf("%s: %d\n", what, value);
    return true;
}

bool save(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "select_seal_cli: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "select_seal_cli: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string picture_file;
    std::string cert_file;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            usage(stdout);
            return 0;
        }
        if ((argument == "--save-picture" || argument == "--save-cert") && i + 1 < argc) {
            (argument == "--save-picture" ? picture_file : cert_file) = argv[++i];
            continue;
        }
        usage(stderr);
        return 2;
    }

    void* handle = QuenzAppSelectSealUIGetWindowHandle(nullptr);
    if (handle == nullptr) {
        const int code = QuenzAppSelectSealUIGetLastError();
        std::printf("no window handle: last error %d %s\n", code, QuenzAppSelectSealUIGetErrorMessage(code));
        return 1;
    }
    const int code = QuenzAppSelectSealUIShowWindow(handle);
    print_code("code", code);
    bool complete = code == QUENZ_SELECT_SEAL_OK;
    if (complete) {
        std::string picture;
        std::string seal;
        std::string cert;
        complete = read_number(handle, QuenzAppSelectSealUIGetType, "type");
        complete = read_number(handle, QuenzAppSelectSealUIGetWidth, "width") && complete;
        complete = read_number(handle, QuenzAppSelectSealUIGetHeight, "height") && complete;
        const bool have_picture =
            read_bytes(handle, QuenzAppSelectSealUIGetPictureEncode, "picture", picture);
        if (have_picture) std::printf("picture: %zu bytes\n", picture.size());
        const bool have_seal = read_bytes(handle, QuenzAppSelectSealUIGetStampEncode, "seal", seal);
        if (have_seal) std::printf("seal: %zu bytes\n", seal.size());
        const bool have_cert = read_bytes(handle, QuenzAppSelectSealUIGetCertificate, "certificate", cert);
        if (have_cert) std::printf("certificate: %s\n", cert.c_str());
        complete = complete && have_picture && have_seal && have_cert;
        // Only what was read is written.
        if (!picture_file.empty() && !(have_picture && save(picture_file, picture))) complete = false;
        if (!cert_file.empty() && !(have_cert && save(cert_file, cert))) complete = false;
    }
    QuenzAppSelectSealUICloseWindowHandle(handle);
    std::fflush(stdout);
    return complete ? 0 : 1;
}
