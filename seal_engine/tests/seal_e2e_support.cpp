/*
 * Drives one seal from a filled request to a result code, and supplies the helpers that prepare
 * its files and interfere with it. A request passes through a fresh signing handle whose setters
 * run in sequence, and the seal call comes last. The hook object plugs into the PDF library's
 * image handler list, so its action runs on the sealing thread, inside that last call.
 */
#include "seal_e2e_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "QUENZ_APP_SEAL_ptr.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace seal_test {

int seal(const seal_request& r) {
    quenz_app_seal_ptr::sign_ptr sign(QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF));
    if (!sign) return QuenzAppSealGetLastError();
    QUENZ_APP_SEAL_SIGN_st* h = sign.get();
    // These structs only point into the strings of `r`, which outlives the handle.
    QUENZ_APP_SEAL_IO_st in{r.memory_input ? QUENZ_APP_SEAL_IO_MEMORY : QUENZ_APP_SEAL_IO_FILE,
                            r.input.size(), r.input.data()};
    QUENZ_APP_SEAL_IO_st out{QUENZ_APP_SEAL_IO_FILE, r.output.size(), r.output.data()};
    QUENZ_APP_SEAL_STAMP_st stamp{r.stamp_type, r.stamp.size(), r.stamp.data()};
    int rc = QuenzAppSealSignSetInputDocument(h, &in, nullptr);
    if (rc == 1) rc = QuenzAppSealSignSetOutputDocument(h, &out);
    if (rc == 1) rc = QuenzAppSealSignSetSignAlgorithm(h, 4);
    if (rc == 1)
        rc = QuenzAppSealSignSetSignCertificate(h,
                                                reinterpret_cast<const unsigned char*>(r.certificate.data()),
                                                static_cast<unsigned>(r.certificate.size()), r.pin);
    // Page 0 skips the call, so a test can seal with no page chosen; a negative page is still
    // passed on to be refused.
    if (rc == 1 && r.page != 0) rc = QuenzAppSealSignAddSignPage(h, r.page);
    if (rc == 1 && r.width != 0) rc = QuenzAppSealSignSetFieldSize(h, r.width, r.height);
    if (rc == 1) rc = QuenzAppSealSignSetStamp(h, &stamp);
    if (rc != 1) return rc;
    const unsigned name_length = r.field_name ? static_cast<unsigned>(std::strlen(r.field_name)) : 0;
    if (r.by_name) return QuenzAppSealSignSealField(h, r.field_name, name_length);
    return QuenzAppSealSignSealPosition(h, r.x, r.y, r.field_name, name_length);
}

seal_request picture_seal(const std::string& input, const std::string& output,
                          const std::string& certificate) {
    seal_request r;
    r.input = input;
    r.output = output;
    r.certificate = certificate;
    r.stamp = solid_bmp(40, kRed);
    return r;
}

std::string store_certificate(const std::string& store, const std::string& serial, int key) {
    return quenz::test::read_file(store + "/devices/" + serial + "/keys/" + std::to_string(key) +
                                  "/certs/0.der");
}

at_picture_time::at_picture_time(std::function<void()> action) : action_(std::move(action)) {
    // The library keeps `this` as the handler's context, so the object must stay at one address
    // until it is unregistered.
    QuenzPdfRegisterImageHandler(1, this, &is_support, &to_pdf_stream, &id_);
}

at_picture_time::~at_picture_time() {
    QuenzPdfUnregisterImageHandler(id_);
}

int at_picture_time::is_support(void* self, QuenzPdfInputStream_st*) {
    auto* hook = static_cast<at_picture_time*>(self);
    if (!hook->done_) {
        // Set before the action runs, so a nested call cannot start it again.
        hook->done_ = true;
        hook->action_();
    }
    return 0;
}

int at_picture_time::to_pdf_stream(void*, QuenzPdfFile_st*, QuenzPdfInputStream_st*, QuenzPdfObject_st**) {
    return -1;
}

void write_sparse(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    constexpr size_t kBlock = 64 * 1024;
    const std::string zeros(kBlock, '\0');
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += kBlock) {
        const size_t n = std::min(kBlock, bytes.size() - at);
        if (bytes.compare(at, n, zeros, 0, n) == 0) continue;
        // Writing at an absolute offset leaves skipped blocks as holes; a short write counts as
        // failure and ends the loop.
        ok = ::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }
    // Sets the full length when the tail was skipped: with 150000 bytes and a zero last block
    // (18928 bytes at 131072), the file would otherwise end at 131072 or earlier.
    ok = ok && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

int run_as_nobody(const std::string& command) {
    return quenz::test::run("setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c " +
                            quenz::test::quote(command) + " 2>/dev/null")
        .status;
}

}  // namespace seal_test
