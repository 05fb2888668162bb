// libQuenzPdfCryptoImpl.so as the PDF library loads it: registered by bare
// file name from the build tree (no LD_LIBRARY_PATH), then its exports
// called over the PDF library's memory streams, with outputs in PDF library
// memory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pdf_signing_fixture.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "quenz_stub_control.h"

namespace quenz::test {
namespace {

// The handler by its bare name, found through the PDF library's RUNPATH.
// The sanitizers' dlopen interceptor makes their own runtime the caller,
// whose RUNPATH is not ours, so their builds name the file by its path.
std::string handler_name() {
#if defined(QUENZ_SANITIZER_BUILD) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::string(QUENZ_TEST_LIB_DIR) + "/libQuenzPdfCryptoImpl.so";
#else
    return "libQuenzPdfCryptoImpl.so";
#endif
}

class Handler : public ::testing::Test {
protected:
    void SetUp() override {
        QuenzStubSetNow(1709774102, 0);
        // The loader must find the handler by RUNPATH, not by the
        // environment (valgrind sets LD_LIBRARY_PATH for itself).
        const char* path = std::getenv("LD_LIBRARY_PATH");
        ASSERT_TRUE(path == nullptr || std::string(path).find(QUENZ_TEST_LIB_DIR) == std::string::npos)
            << path;
        ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, handler_name().c_str(), &id_), 0);
        // The library the registry loaded, found again without loading.
        void* handle = dlopen("libQuenzPdfCryptoImpl.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << "registered, so loaded";
        is_support_ =
            reinterpret_cast<QuenzPdfVerifySignatureIsSupportFunc>(dlsym(handle, "VerifySignatureIsSupport"));
        verify_ = reinterpret_cast<QuenzPdfVerifySignatureFunc>(dlsym(handle, "VerifySignature"));
        dlclose(handle);
        ASSERT_TRUE(is_support_ && verify_);
    }
    void TearDown() override {
        EXPECT_EQ(QuenzPdfUnregisterVerifySignatureHandler(id_), 0);
        QuenzStubSetNow(-1, 0);
    }

    struct result {
        int code;
        std::string certificate, time, error;
        int kind;
        bool certificate_null, time_null;
    };

    result verify(const signed_document& d, uint32_t level) {
        QuenzPdfInputStream_st* stream =
            QuenzPdfNewMemoryInputStream(d.bytes.data(), 0, static_cast<uint32_t>(d.bytes.size()), 1);
        EXPECT_NE(stream, nullptr);
        uint8_t* cert = reinterpret_cast<uint8_t*>(1);
        uint32_t cert_length = 99;
        int kind = 99;
        char* time = reinterpret_cast<char*>(1);
        char* error = reinterpret_cast<char*>(1);
        result r{};
        r.code =
            verify_(nullptr, nullptr, nullptr, level, "adbe.pkcs7.detached", stream, d.range.data(), 4,
                    reinterpret_cast<const uint8_t*>(d.signature.data()),
                    static_cast<uint32_t>(d.signature.size()), &cert, &cert_length, &kind, &time, &error);
        r.certificate_null = cert == nullptr;
        r.time_null = time == nullptr;
        if (cert != nullptr) r.certificate.assign(reinterpret_cast<char*>(cert), cert_length);
        if (time != nullptr) r.time = time;
        if (error != nullptr) r.error = error;
        r.kind = kind;
        // The caller frees with the PDF library.
        QuenzPdfFreeMemory(cert);
        QuenzPdfFreeMemory(time);
        QuenzPdfFreeMemory(error);
        QuenzPdfFreeInputStream(stream);
        return r;
    }

    uint32_t id_ = 0;
    QuenzPdfVerifySignatureIsSupportFunc is_support_ = nullptr;
    QuenzPdfVerifySignatureFunc verify_ = nullptr;
};

TEST_F(Handler, VerifiesThroughTheRegisteredLibrary) {
    EXPECT_EQ(is_support_(nullptr, nullptr, nullptr, 2, "adbe.pkcs7.detached"), 1);
    EXPECT_EQ(is_support_(nullptr, nullptr, nullptr, 2, "ETSI.CAdES.detached"), 1);
    EXPECT_EQ(is_support_(nullptr, nullptr, nullptr, 2, "GM.sm2cms.detached"), 1);
    EXPECT_EQ(is_support_(nullptr, nullptr, nullptr, 2, "ETSI.RFC3161"), 1) << "document time stamps";
    EXPECT_EQ(is_support_(nullptr, nullptr, nullptr, 2, "adbe.x509.rsa_sha1"), 0);

    cert_ptr sm2 = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    const signed_document cms = sign_cms(sm2.get(), QUENZ_PKI_SIGN_ALG_SM2);
    const signed_document seal = sign_seal(read_file(std_store_root() + "/seals/seal_v4_list1.der"),
                                           sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, "20240307011502Z");
    for (const signed_document* d : {&cms, &seal}) {
        ASSERT_EQ(d->rc, 1) << d->where;
        const result ok = verify(*d, 4);
        EXPECT_EQ(ok.code, 0) << ok.error;
        EXPECT_EQ(ok.error, "");
        EXPECT_EQ(ok.kind, 2);
        EXPECT_EQ(ok.time, "20240307011502Z");
        cert_ptr signer = cert_from_bytes(ok.certificate);
        ASSERT_TRUE(signer);
        EXPECT_EQ(string_attribute(signer.get(), QUENZ_PKI_CERT_ATTR_DN), "CN=张三,O=测试单位,C=CN");

        // On failure only the error text is handed out.
        signed_document changed = *d;
        changed.bytes[200] ^= 1;
        const result bad = verify(changed, 0);
        EXPECT_EQ(bad.code, -1005);
        EXPECT_EQ(bad.error, "document digest mismatch: the signed bytes were changed");
        EXPECT_TRUE(bad.certificate_null);
        EXPECT_TRUE(bad.time_null);
        EXPECT_EQ(bad.kind, 0);
    }
}

TEST_F(Handler, BadArgumentsAnswerWithAText) {
    const signed_document d = unsigned_document();
    uint8_t* cert = nullptr;
    uint32_t length = 0;
    int kind = 0;
    char* time = nullptr;
    char* error = nullptr;
    EXPECT_EQ(verify_(nullptr, nullptr, nullptr, 0, "adbe.pkcs7.detached", nullptr, d.range.data(), 4,
                      reinterpret_cast<const uint8_t*>(d.signature.data()), 16, &cert, &length, &kind, &time,
                      &error),
              -1001);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "bad arguments");
    QuenzPdfFreeMemory(error);
    EXPECT_EQ(verify_(nullptr, nullptr, nullptr, 0, "adbe.pkcs7.detached", nullptr, d.range.data(), 4,
                      nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              -1001);
}

}  // namespace
}  // namespace quenz::test
