// The C edge of libquenz_crypto: codes and texts, the last code per thread,
// handle checks, fault points and the operations still to come.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"

// Without C linkage the compiler would look for a mangled C++ name and a function defined in C
// would not be found at link time.
extern "C" int quenz_crypto_header_used_from_c(void);

namespace quenz::test {
namespace {

TEST(Edge, TheHeaderIsUsableFromC) {
    // The larger part of the check is done by the time this runs: the C side had to compile and
    // link. The value only shows that the call arrives.
    EXPECT_EQ(quenz_crypto_header_used_from_c(), 1);
}

// The codes run from 1 down to -20, with -99 standing apart. The last two rows probe numbers
// without a meaning: -21 lies just past the end of the run, so if a code is added there, its row
// needs the new text and the probe another number.
TEST(Edge, EveryCodeHasItsText) {
    struct {
        int code;
        const char* text;
    } rows[] = {
        {1, "success"},
        {0, "failure"},
        {-1, "invalid argument"},
        {-2, "invalid handle"},
        {-3, "out of memory"},
        {-4, "unsupported algorithm, attribute, format or option"},
        {-5, "malformed encoding"},
        {-6, "key device unavailable or store I/O error"},
        {-7, "object not found"},
        {-8, "PIN incorrect"},
        {-9, "PIN locked"},
        {-10, "login required"},
        {-11, "no private key for the certificate"},
        {-12, "signature invalid"},
        {-13, "certificate not valid at the given time"},
        {-14, "electronic seal not valid at the given time"},
        {-15, "length mismatch"},
        {-16, "call out of order"},
        {-17, "no certificate matches the selection"},
        {-18, "key device storage full"},
        {-19, "signer certificate not listed in the electronic seal"},
        {-20, "object already exists"},
        {-99, "not implemented in the stand-in"},
        {-21, "unknown error"},
        {12345, "unknown error"},
    };
    for (const auto& row : rows) EXPECT_STREQ(QuenzPKIGetErrorMsg(row.code), row.text) << row.code;
    // Static texts: the same pointer every time.
    EXPECT_EQ(QuenzPKIGetErrorMsg(-7), QuenzPKIGetErrorMsg(-7));
}

// A failure on one thread must not show on another, and looking at the code from elsewhere must
// not disturb it.
TEST(Edge, TheLastCodeBelongsToTheCallingThread) {
    // A single byte cannot be a certificate, so this leaves a known error code on the main thread.
    EXPECT_EQ(QuenzPKICertNewCert("x", 1), nullptr);
    ASSERT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_MALFORMED);
    // The start value 0 is itself a code, failure, and differs from the expected 1, so the result
    // must have come from the thread.
    int other = 0;
    // The new thread has made no other library call, so it reads the initial state, which is
    // success. The join makes the write visible before other is read.
    std::thread t([&] { other = QuenzPKIGetLastError(); });
    t.join();
    EXPECT_EQ(other, QUENZ_PKI_OK);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_MALFORMED);
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_OK);  // a successful call resets it
}

// A request for 0 bytes still yields a pointer that has to be released, so null from this function
// is left to mean failure.
TEST(Edge, LibraryMemory) {
    void* empty = QuenzPKICryptoAllocMemory(0);
    EXPECT_NE(empty, nullptr);
    QuenzPKICryptoFreeMemory(empty);
    auto* p = static_cast<unsigned char*>(QuenzPKICryptoAllocMemory(4096));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    // Index 4095 is the last of 4096 bytes. Touching both ends lets a memory checker notice a
    // block that is too short.
    p[4095] = 2;
    QuenzPKICryptoFreeMemory(p);
    QuenzPKICryptoFreeMemory(nullptr);
}

// The casts silence the compiler, so the library itself has to recognise what a handle points to.
// Null and a handle of another kind lead to the same code.
TEST(Edge, HandlesOfTheWrongKindAreRefused) {
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    hash_ptr hash(QuenzPKICryptoGetHashHandle(QUENZ_PKI_HASH_SM3));
    ASSERT_TRUE(pseudo && hash);
    auto* not_a_cert = reinterpret_cast<QUENZ_CERT_st*>(hash.get());
    auto* not_a_device = reinterpret_cast<QUENZ_PKI_DEVICE_HANDLE_st*>(hash.get());
    auto* not_a_keypair = reinterpret_cast<QUENZ_PrivKey_Handle_st*>(pseudo.get());
    auto* not_a_set = reinterpret_cast<QUENZ_PKI_DEVICE_SET_st*>(pseudo.get());
    char* text = nullptr;
    int value = 0;
    EXPECT_EQ(QuenzPKICertGetCertStringAttribute(not_a_cert, QUENZ_PKI_CERT_ATTR_CN, &text),
              QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICertGetCertIntegerAttribute(nullptr, QUENZ_PKI_CERT_ATTR_VALID_NOW, &value),
              QUENZ_PKI_ERR_INVALID_HANDLE);
    // A refused release must leave the object alone. The hash and the pseudo device are still
    // owned by their wrappers, so releasing them here as well would mean a double release at the
    // end of the test.
    EXPECT_EQ(QuenzPKICertFreeCert(not_a_cert), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoGetSerialNumber(not_a_device, &text), QUENZ_PKI_ERR_INVALID_HANDLE);
    // The return value carries a type, so failure is a plain -1 and the reason has to be fetched
    // from the last error.
    EXPECT_EQ(QuenzPKICryptoGetType(not_a_device), -1);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoFreeDevice(not_a_device), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoGetCertificateCount(not_a_keypair), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoFreeKeypair(not_a_keypair), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoGetDeviceCount(not_a_set), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoFreeDeviceSet(not_a_set), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoGetPublicKeyFromKeypair(nullptr), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(text, nullptr);
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and without a common one the list in this loop could not be deduced.
    for (auto release :
         {+[] { return QuenzPKICertFreeCert(nullptr); }, +[] { return QuenzPKICryptoFreeDevice(nullptr); },
          +[] { return QuenzPKICryptoFreeKeypair(nullptr); },
          +[] { return QuenzPKICryptoFreePublicKey(nullptr); },
          +[] { return QuenzPKICryptoFreeHash(nullptr); },
          +[] { return QuenzPKICryptoFreeDeviceSet(nullptr); }})
        EXPECT_EQ(release(), 1);
}

// The pseudo device is made before any rule is set, because one of the blocks below makes its
// maker fail.
TEST(Edge, FaultPointsFromTheEnvironmentAndInProcess) {
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    // One counted call per use. The text is released in either case: it is null after a failure,
    // and the release function accepts null.
    auto serial_rc = [&] {
        char* text = nullptr;
        const int rc = QuenzPKICryptoGetSerialNumber(pseudo.get(), &text);
        QuenzPKICryptoFreeMemory(text);
        return rc;
    };
    {
        // A rule with a call number strikes once: the results are 1, -6, 1, and the third call is
        // past it.
        scoped_env faults("QUENZ_STUB_FAULTS", "QuenzPKICryptoGetSerialNumber#2=-6");
        EXPECT_EQ(serial_rc(), 1);
        EXPECT_EQ(serial_rc(), QUENZ_PKI_ERR_DEVICE);
        EXPECT_EQ(serial_rc(), 1);
    }
    {
        // A library that fails every call of a kind, handles included.
        scoped_env faults("QUENZ_STUB_FAULTS",
                          "QuenzPKICryptoGetPseudoDevice=0,QuenzPKICryptoAllocMemory=-3");
        // The number in the rule becomes the last error, and the function answers with its own
        // failure value. Even the rule's 0 gives null together with the general failure code.
        EXPECT_EQ(QuenzPKICryptoGetPseudoDevice(), nullptr);
        EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_FAILURE);
        EXPECT_EQ(QuenzPKICryptoAllocMemory(8), nullptr);
        EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_NO_MEMORY);
    }
    {
        // A text that does not parse sets no fault at all.
        scoped_env faults("QUENZ_STUB_FAULTS", "QuenzPKICryptoGetSerialNumber#0=-6");
        // In the environment text calls are counted from 1, so #0 is not a rule. The in-process
        // function used below does accept 0, where it means every call.
        EXPECT_EQ(serial_rc(), 1);
    }
    // The count begins with the new rule, not with the calls made earlier in this test: two
    // succeed, the third fails, the fourth succeeds again.
    QuenzStubSetFault("QuenzPKICryptoGetSerialNumber", 3, QUENZ_PKI_ERR_NOT_FOUND);
    EXPECT_EQ(serial_rc(), 1);
    EXPECT_EQ(serial_rc(), 1);
    EXPECT_EQ(serial_rc(), QUENZ_PKI_ERR_NOT_FOUND);
    EXPECT_EQ(serial_rc(), 1);
    // Replaces the previous rule for the same function. It keeps failing until it is cleared,
    // which has to happen before the test ends.
    QuenzStubSetFault("QuenzPKICryptoGetSerialNumber", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(serial_rc(), QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(serial_rc(), QUENZ_PKI_ERR_DEVICE);
    QuenzStubClearFaults();
    EXPECT_EQ(serial_rc(), 1);
}

// Builders, seals and verification contexts: a NULL handle is refused with
// -2 and every output stays NULL; makers refuse what they cannot make.
TEST(Edge, NullHandlesOfTheBuildersAreRefused) {
    const int kNi = QUENZ_PKI_ERR_INVALID_HANDLE;
    unsigned char* out = nullptr;
    unsigned int length = 0;
    int status = 0;
    char* text = nullptr;
    int w = 0, h = 0;
    unsigned char key[32] = {0};
    // These calls need std::function, since many of them capture the outputs above by reference
    // and so cannot become plain function pointers.
    struct {
        const char* name;
        std::function<int()> call;
    } rows[] = {
        {"MsgSetIntegerAttribute",
         [] { return QuenzPKIMsgSignedDataSetIntegerAttribute(nullptr, 2, -1, 1); }},
        {"MsgSetSignCert", [] { return QuenzPKIMsgSignedDataSetSignCert(nullptr, nullptr, nullptr); }},
        {"MsgSignInit", [&] { return QuenzPKIMsgSignedDataSignInit(nullptr, &out, &length); }},
        {"MsgSignUpdate", [&] { return QuenzPKIMsgSignedDataSignUpdate(nullptr, "x", 1, &out, &length); }},
        {"MsgSignFinal", [&] { return QuenzPKIMsgSignedDataSignFinal(nullptr, &out, &length); }},
        {"SESStampGetFormat", [] { return QuenzPKISESStampGetFormat(nullptr); }},
        {"SESStampVerify", [] { return QuenzPKISESStampVerify(nullptr, "20240307011502Z"); }},
        {"SESStampGetCertCount", [] { return QuenzPKISESStampGetCertCount(nullptr); }},
        {"SESStampGetCertDigestCount", [] { return QuenzPKISESStampGetCertDigestCount(nullptr); }},
        {"SESStampGetCertDigest",
         [&] { return QuenzPKISESStampGetCertDigest(nullptr, 0, &text, &out, &length); }},
        {"SESStampGetPicture",
         [&] { return QuenzPKISESStampGetPicture(nullptr, &text, &out, &length, &w, &h); }},
        {"SESSealSetStamp", [] { return QuenzPKISESSealSetStamp(nullptr, nullptr); }},
        {"SESSealSetTime", [] { return QuenzPKISESSealSetTime(nullptr, "20240307011502Z"); }},
        {"SESSealSetDataHash", [] { return QuenzPKISESSealSetDataHash(nullptr, nullptr, 0); }},
        {"SESSealSetProperty", [] { return QuenzPKISESSealSetProperty(nullptr, "sign pdf"); }},
        {"SESSealSign", [&] { return QuenzPKISESSealSign(nullptr, nullptr, 25, 0, &out, &length); }},
        {"CertVerifySetVerifyTime",
         [] { return QuenzPKICertVerifySetVerifyTime(nullptr, "20240307011502Z"); }},
        {"CertVerifySetOption", [] { return QuenzPKICertVerifySetOption(nullptr, 72); }},
        {"CertVerifyAddRootCert", [] { return QuenzPKICertVerifyAddRootCert(nullptr, nullptr); }},
        {"CertVerifyAddCACert", [] { return QuenzPKICertVerifyAddCACert(nullptr, nullptr); }},
        {"CertVerifyAddIgnoreExtension",
         [] { return QuenzPKICertVerifyAddIgnoreExtension(nullptr, "2.5.29.37"); }},
        {"CertVerify", [&] { return QuenzPKICertVerify(nullptr, nullptr, &status, nullptr); }},
        {"SignHash", [&] { return QuenzPKICryptoSignHash(nullptr, 6, 0, key, 32, &out, &length); }},
        {"PrivateKeyDecrypt",
         [&] { return QuenzPKICryptoPrivateKeyDecrypt(nullptr, 16, 0, key, 32, &out, &length); }},
        {"MacUpdate", [] { return QuenzPKICryptoMacUpdate(nullptr, "x", 1); }},
        {"MacFinal", [&] { return QuenzPKICryptoMacFinal(nullptr, &out, &length); }},
        {"CipherSetPadding", [] { return QuenzPKICryptoCipherSetPadding(nullptr, 2); }},
        {"CipherUpdate", [&] { return QuenzPKICryptoCipherUpdate(nullptr, "x", 1, &out, &length); }},
        {"CipherFinal", [&] { return QuenzPKICryptoCipherFinal(nullptr, &out, &length); }},
    };
    for (auto& row : rows) {
        // Points the output at something that is not null before each call, so that a null
        // afterwards was written by the library. The address is not read through. The check after
        // the loop sees the state left by the last row, so that place must go to a call with this
        // output.
        out = reinterpret_cast<unsigned char*>(&w);
        EXPECT_EQ(row.call(), kNi) << row.name;
        EXPECT_EQ(QuenzPKIGetLastError(), kNi) << row.name;
    }
    EXPECT_EQ(out, nullptr);  // outputs are preset, so nothing dangles

    // Makers return a handle, so a refusal is null plus a code in the last error. The casts to
    // void* bring the different handle types into one table.
    struct {
        const char* name;
        std::function<void*()> call;
        int code;
    } makers[] = {
        {"MsgNewSignedData", [] { return static_cast<void*>(QuenzPKIMsgNewSignedData(2)); },
         QUENZ_PKI_ERR_UNSUPPORTED},
        {"SESStampDecode of a picture",
         [] { return static_cast<void*>(QuenzPKISESStampDecode("GIF89a", 6)); }, QUENZ_PKI_ERR_MALFORMED},
        {"SESStampGetCert", [] { return static_cast<void*>(QuenzPKISESStampGetCert(nullptr, 0)); }, kNi},
        {"SESNewSeal", [] { return static_cast<void*>(QuenzPKISESNewSeal(3)); }, QUENZ_PKI_ERR_UNSUPPORTED},
        {"GetMacHandle",
         [&] { return static_cast<void*>(QuenzPKICryptoGetMacHandle(0x80001, key, 32, nullptr)); },
         QUENZ_PKI_ERR_UNSUPPORTED},
        {"GetCipherHandle",
         [&] { return static_cast<void*>(QuenzPKICryptoGetCipherHandle(1, 0x2800001, key, 32, key)); },
         QUENZ_PKI_ERR_UNSUPPORTED},
        {"NewCipher",
         [&] { return static_cast<void*>(QuenzPKICryptoNewCipher(nullptr, 1, 0x4c00000, key, 32, key)); },
         QUENZ_PKI_ERR_LENGTH_MISMATCH},
    };
    for (auto& m : makers) {
        EXPECT_EQ(m.call(), nullptr) << m.name;
        // Read directly after the call, because the next successful library call would reset it.
        EXPECT_EQ(QuenzPKIGetLastError(), m.code) << m.name;
    }
    // Like the device type earlier, this value has no room for error codes, so -1 is returned and
    // the last error holds the reason.
    EXPECT_EQ(QuenzPKISESStampGetCertListType(nullptr), -1);
    EXPECT_EQ(QuenzPKIGetLastError(), kNi);

    // Their release functions accept NULL, as deleters must.
    EXPECT_EQ(QuenzPKIMsgFreeSignedData(nullptr), 1);
    EXPECT_EQ(QuenzPKISESFreeStamp(nullptr), 1);
    EXPECT_EQ(QuenzPKISESFreeSeal(nullptr), 1);
    EXPECT_EQ(QuenzPKICertFreeVerify(nullptr), 1);
    EXPECT_EQ(QuenzPKICertFreeRevokedCert(nullptr), 1);
    EXPECT_EQ(QuenzPKICryptoFreeMac(nullptr), 1);
    EXPECT_EQ(QuenzPKICryptoFreeCipher(nullptr), 1);

    // The digest that goes with a sign algorithm.
    EXPECT_EQ(QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(QUENZ_PKI_SIGN_ALG_SM2), QUENZ_PKI_HASH_SM3);
    EXPECT_EQ(QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(QUENZ_PKI_SIGN_ALG_RSA),
              QUENZ_PKI_HASH_SHA256);
    // A sign algorithm outside the known ones gives -1 and does not fall back to a default digest,
    // so callers have to check before they use the result.
    EXPECT_EQ(QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(7), -1);
}

}  // namespace
}  // namespace quenz::test
