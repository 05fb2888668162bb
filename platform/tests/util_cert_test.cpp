// The utility library's certificate objects, and what it shares with the
// cryptographic library: the certificate object itself and the test
// controls. Judged by the certificates of the standard store and by
// OpenSSL's own reading of them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <set>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"
#include "quenz_util.h"

namespace quenz::test {
namespace {

// Releases certificates through the utility library, whereas cert_ptr stands for the crypto
// library's side; the tests below mix both on purpose.
struct util_cert_free {
    void operator()(QUENZ_CERT_st* c) const noexcept { quenz_cert_free(c); }
};
using util_cert_ptr = std::unique_ptr<QUENZ_CERT_st, util_cert_free>;

util_cert_ptr util_cert(const std::string& bytes) {
    return util_cert_ptr(quenz_cert_new(bytes.data(), static_cast<int>(bytes.size()), 0));
}

// The key-usage bits of a certificate as the utility library reads them
// (0..8), found the way the network client looks for them.
std::string key_usage_bits(QUENZ_CERT_st* cert) {
    QUENZ_CERT_EXTS* exts = quenz_cert_getexts(cert);
    // The result is "no list", "no key usage" or nine characters of 0 and 1, so a failed
    // comparison shows which step came up empty.
    if (exts == nullptr) return "no list";
    std::string bits = "no key usage";
    for (int i = 0; i < quenz_cert_exts_getitemcount(exts); ++i) {
        QUENZ_CERT_EXT* ext = quenz_cert_exts_getitem(exts, i);
        if (std::string(quenz_cert_ext_getextid(ext)) == "2.5.29.15") {
            QUENZ_BITSET* set = quenz_cert_ext_tobitstring(ext);
            bits.clear();
            // Character n stands for bit n, with bit 0 first, so 110000000 means that bits 0 and 1
            // are set.
            for (int n = 0; n < 9; ++n) bits += quenz_bitset_isset(set, n) ? '1' : '0';
            quenz_bitset_free(set);
        }
        // Each item is released by itself, on every pass and apart from the list, whether or not
        // it was the key usage.
        quenz_cert_ext_free(ext);
    }
    quenz_cert_exts_free(exts);
    return bits;
}

// Covers the round trip (the DER comes back byte for byte), a copy, the same certificate read from
// PEM, and the inputs that must yield null.
TEST(UtilCertificates, DecodeEncodeCompareAndRefuse) {
    const std::string der = read_file(std_cert_file("QZ-SM2-0001", 0));
    const std::string other = read_file(std_cert_file("QZ-RSA-0002", 0));
    util_cert_ptr a = util_cert(der);
    ASSERT_TRUE(a);
    QUENZ_DATA_BLOB* blob = quenz_cert_encode(a.get());
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob->data), blob->length), der);
    quenz_data_blob_free(blob);

    util_cert_ptr same(quenz_cert_dup(a.get()));
    util_cert_ptr b = util_cert(other);
    const std::string pem = run("openssl x509 -inform DER -in " + quote(std_cert_file("QZ-SM2-0001", 0))).out;
    util_cert_ptr from_pem = util_cert(pem);
    ASSERT_TRUE(same && b && from_pem);
    // As with strcmp, 0 means equal. The copy and the certificate decoded from PEM both count as
    // equal to the original, while a null argument counts as different.
    EXPECT_EQ(quenz_cert_cmp(a.get(), same.get()), 0);
    EXPECT_EQ(quenz_cert_cmp(a.get(), from_pem.get()), 0);
    EXPECT_NE(quenz_cert_cmp(a.get(), b.get()), 0);
    EXPECT_NE(quenz_cert_cmp(a.get(), nullptr), 0);

    // Refusals: a trailing byte, a cut certificate, flags, empty input.
    EXPECT_FALSE(util_cert(der + std::string(1, '\0') + "x"));
    // One byte short: the outer length no longer matches the data, so a partial certificate must
    // not decode.
    EXPECT_FALSE(util_cert(der.substr(0, der.size() - 1)));
    EXPECT_EQ(quenz_cert_new(der.data(), static_cast<int>(der.size()), 1), nullptr);
    EXPECT_EQ(quenz_cert_new(der.data(), 0, 0), nullptr);
    EXPECT_EQ(quenz_cert_new(der.data(), -1, 0), nullptr);
    EXPECT_EQ(quenz_cert_new(nullptr, 10, 0), nullptr);
    EXPECT_EQ(quenz_cert_dup(nullptr), nullptr);
    EXPECT_EQ(quenz_cert_encode(nullptr), nullptr);
    // Releasing null must do nothing; the test passes simply by getting past these two calls.
    quenz_cert_free(nullptr);
    quenz_data_blob_free(nullptr);
}

TEST(UtilCertificates, ExtensionsAndKeyUsageBits) {
    util_cert_ptr sign = util_cert(read_file(std_cert_file("QZ-SM2-0001", 0)));
    util_cert_ptr enc = util_cert(read_file(std_cert_file("QZ-SM2-0001", 1)));
    util_cert_ptr ca = util_cert(run("cat " + quote(std_store() + "/trust/ca-sm2.pem")).out);
    ASSERT_TRUE(sign && enc && ca);
    // bit 0 digitalSignature, 1 nonRepudiation, 2 keyEncipherment,
    // 3 dataEncipherment, 4 keyAgreement, 5 keyCertSign, 6 cRLSign.
    EXPECT_EQ(key_usage_bits(sign.get()), "110000000");
    EXPECT_EQ(key_usage_bits(enc.get()), "001110000");
    EXPECT_EQ(key_usage_bits(ca.get()), "000001100");

    // The OIDs as OpenSSL lists them, in the certificate's order.
    QUENZ_CERT_EXTS* exts = quenz_cert_getexts(sign.get());
    sign.reset();  // the list is a copy that outlives the certificate
    ASSERT_NE(exts, nullptr);
    std::vector<std::string> oids;
    for (int i = 0; i < quenz_cert_exts_getitemcount(exts); ++i) {
        QUENZ_CERT_EXT* ext = quenz_cert_exts_getitem(exts, i);
        oids.push_back(quenz_cert_ext_getextid(ext));
        if (oids.back() == "2.5.29.14") {
            EXPECT_EQ(quenz_cert_ext_tobitstring(ext), nullptr);  // an OCTET STRING
        }
        quenz_cert_ext_free(ext);
    }
    EXPECT_EQ(oids, (std::vector<std::string>{"2.5.29.19", "2.5.29.15", "2.5.29.14", "2.5.29.35"}));
    // Valid indexes run from 0 to count - 1; the calls try the nearest index outside at each end,
    // -1 and the count itself.
    EXPECT_EQ(quenz_cert_exts_getitem(exts, -1), nullptr);
    EXPECT_EQ(quenz_cert_exts_getitem(exts, static_cast<int>(oids.size())), nullptr);
    quenz_cert_exts_free(exts);
    EXPECT_EQ(quenz_cert_exts_getitemcount(nullptr), -1);
    EXPECT_EQ(quenz_cert_ext_getextid(nullptr), nullptr);
    EXPECT_EQ(quenz_cert_ext_tobitstring(nullptr), nullptr);
    EXPECT_EQ(quenz_bitset_isset(nullptr, 0), 0);
    EXPECT_EQ(quenz_privkey_list_init(), 1);
}

// Passes certificates back and forth between the libraries, so that each reads, compares and
// releases objects made by the other. This works only while both agree on the object's layout and
// on how it is counted and freed.
TEST(UtilCertificates, OneObjectForBothLibraries) {
    const std::string der = read_file(std_cert_file("QZ-SM2-0001", 0));
    // Made by the utility library, read and released by the crypto library.
    QUENZ_CERT_st* u = quenz_cert_new(der.data(), static_cast<int>(der.size()), 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(string_attribute(u, QUENZ_PKI_CERT_ATTR_CN), "张三");
    QUENZ_CERT_st* second = QuenzPKICertDupCert(u);
    // Releases the first handle while the duplicate is still needed; the comparisons below use the
    // duplicate and so show that it stands on its own.
    EXPECT_EQ(QuenzPKICertFreeCert(u), 1);
    // Made by the crypto library, compared and released by the utility
    // library.
    cert_ptr c = cert_from_bytes(der);
    EXPECT_EQ(quenz_cert_cmp(c.get(), second), 0);
    EXPECT_EQ(QuenzPKICertEqual(c.get(), second), 1);
    quenz_cert_free(second);
    QUENZ_CERT_st* third = quenz_cert_dup(c.get());
    // The crypto library's handle goes first, so the key usage is read from a duplicate whose
    // source has been released.
    c.reset();
    EXPECT_EQ(key_usage_bits(third), "110000000");
    quenz_cert_free(third);
}

// Calls the copy of a test control that one given library defines.
template <class Fn>
Fn control_of(const char* library, const char* name) {
    // RTLD_NOLOAD finds the library only if it is already in the process. Loading it here could
    // hide that the tests do not use it; null is returned instead, and the callers assert on that.
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    // Looking the name up through the handle starts at the given library. A plain call would
    // always bind to one definition, and the other library's copy would go untested.
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    // Gives back only the reference taken above. The library stays loaded through the program's
    // own reference, so the returned function remains callable.
    dlclose(handle);
    return fn;
}

// Returns -1 when the attribute cannot be read, which keeps a failed call apart from 0, not valid.
int valid_now(QUENZ_CERT_st* cert) {
    int v = -1;
    return QuenzPKICertGetCertIntegerAttribute(cert, QUENZ_PKI_CERT_ATTR_VALID_NOW, &v) == 1 ? v : -1;
}

int util_year() {
    QUENZ_TIME* t = quenz_time_nowutctime();
    const int year = quenz_time_getyear(t);
    quenz_time_free(t);
    return year;
}

// Sets the clock through each library's own copy of the control in turn, then reads it from both
// sides: the year from the utility library and the certificate's validity from the crypto library.
// In 2022 the certificate has not started yet, so the validity is 0; in March 2024 it is 1.
TEST(StubControls, OneCallOfEitherLibraryReachesBoth) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));  // valid 2024-2034
    using set_now = void (*)(int64_t, int32_t);
    for (const char* library : {"libquenz_util.so", "libquenz_crypto.so"}) {
        SCOPED_TRACE(library);
        set_now fn = control_of<set_now>(library, "QuenzStubSetNow");
        ASSERT_NE(fn, nullptr);
        fn(1640995200, 0);  // 2022-01-01
        EXPECT_EQ(util_year(), 2022);
        EXPECT_EQ(valid_now(cert.get()), 0);
        fn(1709774102, 0);  // 2024-03-07
        EXPECT_EQ(util_year(), 2024);
        EXPECT_EQ(valid_now(cert.get()), 1);
        fn(-1, 0);
    }
}

TEST(StubControls, FaultPointsOfTheUtilityLibrary) {
    const std::string der = read_file(std_cert_file("QZ-SM2-0001", 0));
    using set_fault = void (*)(const char*, int, int);
    using clear = void (*)();
    set_fault fn = control_of<set_fault>("libquenz_util.so", "QuenzStubSetFault");
    clear clear_fn = control_of<clear>("libquenz_util.so", "QuenzStubClearFaults");
    ASSERT_TRUE(fn && clear_fn);
    // The 2 selects the second call, so the three decodes below succeed, fail and succeed. Another
    // call of quenz_cert_new added before them would shift the failure.
    fn("quenz_cert_new", 2, -3);
    fn("QuenzPKICertNewCert", 0, -6);  // reaches the crypto library too
    EXPECT_TRUE(util_cert(der));
    EXPECT_FALSE(util_cert(der));  // the second call fails
    EXPECT_TRUE(util_cert(der));
    EXPECT_FALSE(cert_from_bytes(der));
    EXPECT_EQ(QuenzPKIGetLastError(), -6);
    clear_fn();
    EXPECT_TRUE(cert_from_bytes(der));
    {
        // The variable is set after the libraries have already been used, so they must look at it
        // again at later calls. The #1 limits the fault to the first call, which is why the second
        // stream is created.
        scoped_env faults("QUENZ_STUB_FAULTS", "quenz_ustring_newutf8=-3,quenz_stream_new_mem#1=-3");
        EXPECT_EQ(quenz_ustring_newutf8("abc", 3), nullptr);
        EXPECT_EQ(quenz_stream_new_mem(0), nullptr);
        QUENZ_STREAM* s = quenz_stream_new_mem(0);
        EXPECT_NE(s, nullptr);
        quenz_stream_free(s);
    }
    // The override ended with the block, so the call that failed inside it works again.
    QUENZ_USTRING* s = quenz_ustring_newutf8("abc", 3);
    EXPECT_NE(s, nullptr);
    quenz_ustring_free(s);
}

}  // namespace
}  // namespace quenz::test
