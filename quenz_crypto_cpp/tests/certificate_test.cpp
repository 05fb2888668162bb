// Certificates and the exception type, over the real cryptographic library
// stand-in and a fresh copy of the standard store per test.
#include "quenz/crypto/certificate.h"

#include <gtest/gtest.h>

#include <string>

#include "quenz/crypto/exception.h"
#include "wrapper_test_support.h"

namespace {

using quenz::crypto::certificate;
using quenz::test::read_file;

// The full text of a thrown exception: the library's text, the code in brackets, then the raising
// place. Code -7 raised at F, 24 gives the library text followed by "(-7). (at F:24)".
std::string what_for(int code, const char* file, unsigned line) {
    return std::string(QuenzPKIGetErrorMsg(code)) + "(" + std::to_string(code) + "). (at " + file + ":" +
           std::to_string(line) + ")";
}

// The text an exception for `code` thrown anywhere starts with.
std::string text_of(int code) {
    // This is what_for without its raising place, so the tests can compare exceptions raised
    // inside the wrappers without knowing the file and line there.
    return std::string(QuenzPKIGetErrorMsg(code)) + "(" + std::to_string(code) + ")";
}

// compare() cuts the range to the length of s, so a text shorter than the prefix is unequal and
// does not throw.
bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

class CertificateTest : public wrapper_test::fresh_store {
protected:
    // Key pairs and certificates are counted from 0: key 1 with the default index names
    // keys/1/certs/0.der below the device's directory.
    std::string cert_file(const char* serial, int key = 0, int index = 0) const {
        return device_dir(serial) + "/keys/" + std::to_string(key) + "/certs/" + std::to_string(index) +
               ".der";
    }
    certificate from_file(const char* serial, int key = 0) const {
        // The buffer dies when this returns, so the certificate must not depend on it. Pointer and
        // size are passed because DER holds zero bytes and has no terminator.
        const std::string der = read_file(cert_file(serial, key));
        return certificate(der.data(), der.size());
    }
};

TEST(CryptoException, TextNamesTheLibraryTextCodeAndPlace) {
    const quenz::crypto::exception e("F", 24, -7);
    EXPECT_EQ(std::string(e.what()), std::string(QuenzPKIGetErrorMsg(-7)) + "(-7). (at F:24)");
    EXPECT_EQ(quenz::crypto::exception::get_error_message(1), text_of(1));
    EXPECT_EQ(quenz::crypto::exception::get_error_message(-99), text_of(-99));

    // The code of the one-place constructor is the thread's last error.
    EXPECT_EQ(QuenzPKICryptoGetType(nullptr), -1);
    // The null handle above makes the library fail and record a code. The expectations below
    // compare with this value, so no call between them may replace the thread's last error; a
    // value of 1 would mean that nothing was recorded.
    const int last = QuenzPKIGetLastError();
    ASSERT_NE(last, 1);
    EXPECT_EQ(std::string(quenz::crypto::exception("G", 7).what()), what_for(last, "G", 7));
    EXPECT_EQ(quenz::crypto::exception::get_last_error_code(), last);
    EXPECT_EQ(quenz::crypto::exception::get_last_error_message(), text_of(last));
    EXPECT_EQ(quenz::crypto::exception::get_error_message(), text_of(last));

    // The throw and the expectation must stay two lines apart, because the expected place is
    // computed as __LINE__ - 2. A line added between them fails the test although the macro still
    // works.
    try {
        QUENZ_CRYPTO_THROW(-8);
    } catch (const std::runtime_error& thrown) {
        EXPECT_EQ(std::string(thrown.what()), what_for(-8, __FILE__, __LINE__ - 2)) << "the raising place";
    }
}

TEST_F(CertificateTest, AttributesOfTheStandardCertificates) {
    // The valid column of the table depends on this clock: at this time the certificate of
    // QZ-OLD-0004 must be reported as not valid and the other three as valid.
    QuenzStubSetNow(1735689600, 0);  // 2025-01-01
    struct row {
        const char* serial;
        int key;
        const char* cn;
        const char* sn;
        bool sm2, rsa, sign, enc, valid;
        int bits;
    };
    // The serial column names the device directory and sn the certificate's own number. On
    // QZ-SM2-0001 key 0 signs and key 1 encrypts, so the two rows must differ in sign and enc
    // while the holder's name is the same.
    const row rows[] = {
        {"QZ-SM2-0001", 0, "张三", "1001", true, false, true, false, true, 256},
        {"QZ-SM2-0001", 1, "张三", "1002", true, false, false, true, true, 256},
        {"QZ-RSA-0002", 0, "李四", "2001", false, true, true, false, true, 2048},
        {"QZ-OLD-0004", 0, "赵六", "4001", true, false, true, false, false, 256},
    };
    for (const row& r : rows) {
        const certificate c = from_file(r.serial, r.key);
        // This has to stop the test: the text getters below throw on a null handle.
        ASSERT_NE(c.handle(), nullptr) << r.serial;
        EXPECT_EQ(c.get_cn(), r.cn) << r.serial;
        EXPECT_EQ(c.get_o(), "测试单位") << r.serial;
        EXPECT_EQ(c.get_dn(), std::string("CN=") + r.cn + ",O=测试单位,C=CN") << r.serial;
        EXPECT_EQ(c.get_sn(), r.sn) << r.serial;
        EXPECT_EQ(c.is_sm2(), r.sm2) << r.serial;
        EXPECT_EQ(c.is_rsa(), r.rsa) << r.serial;
        EXPECT_EQ(c.is_sign(), r.sign) << r.serial;
        EXPECT_EQ(c.is_enc(), r.enc) << r.serial;
        EXPECT_EQ(c.is_validity(), r.valid) << r.serial;
        EXPECT_EQ(c.get_bits(), r.bits) << r.serial;
        EXPECT_FALSE(c.get_issuer().empty()) << r.serial;
        EXPECT_FALSE(c.get_subject().empty()) << r.serial;
    }
    const certificate c = from_file("QZ-SM2-0001");
    // The first 14 characters are year, month, day, hour, minute and second; whatever the library
    // appends after them is left out of the comparison.
    EXPECT_EQ(c.get_validity_start().substr(0, 14), "20240101000000");
    EXPECT_EQ(c.get_validity_end().substr(0, 14), "20341231235959");
    // The same object was valid at the 2025 clock, so validity is worked out at the call and not
    // kept from construction. This time is larger than a signed 32-bit value can hold.
    QuenzStubSetNow(2208988800, 0);  // 2040-01-01
    EXPECT_FALSE(c.is_validity()) << "after the end of validity";
}

TEST_F(CertificateTest, NullHandleCertificate) {
    wrapper_test::log_capture log;
    const std::string junk = "this is not a certificate";
    const certificate c(junk.data(), junk.size());
    // Bytes that cannot be decoded do not make the constructor throw; they leave an object with a
    // null handle, and the failure shows in the later calls.
    ASSERT_EQ(c.handle(), nullptr);

    char* text = nullptr;
    // The expected code is taken from the library itself, so the test does not fix which code a
    // null handle gives.
    const int null_code = QuenzPKICertGetCertStringAttribute(nullptr, QUENZ_PKI_CERT_ATTR_CN, &text);
    ASSERT_NE(null_code, QUENZ_PKI_OK);
    try {
        c.get_cn();
        ADD_FAILURE() << "get_cn on a null handle must throw";
    } catch (const quenz::crypto::exception& e) {
        EXPECT_TRUE(starts_with(e.what(), text_of(null_code) + ". (at ")) << e.what();
    }
    // Text attributes throw, while the yes/no, encoding and number getters below fall back to a
    // value. A caller cannot tell such a fallback from a real "no" without looking at the handle.
    EXPECT_THROW(c.get_validity_end(), quenz::crypto::exception);
    EXPECT_FALSE(c.is_sm2());
    EXPECT_FALSE(c.is_rsa());
    EXPECT_FALSE(c.is_sign());
    EXPECT_EQ(c.get_encode(certificate::der), "");
    EXPECT_EQ(c.get_bits(), 1) << "integer attributes answer 1 when they cannot be read";
    EXPECT_FALSE(c.is_validity()) << "unknown validity is not offered as valid";
    EXPECT_EQ(log.matching("[WARN]").size(), 1u) << log.all();

    const std::string other_junk = "x";
    const certificate d(other_junk.data(), other_junk.size());
    EXPECT_TRUE(c.equals(d)) << "two null handles compare equal";
    EXPECT_TRUE(c != from_file("QZ-SM2-0001"));
    // c and d are still in scope here but own nothing, and the temporary certificate compared
    // above released its handle at the end of its statement.
    EXPECT_EQ(handle_census::live_handles(), 0);
}

TEST_F(CertificateTest, FailedReadsThroughTheFaultSwitch) {
    wrapper_test::log_capture log;
    const certificate c = from_file("QZ-SM2-0001");
    // With 0 as its second argument the fault hits call after call, as the two integer reads below
    // show under a single setting; it is not used up by the first one.
    QuenzStubSetFault("QuenzPKICertGetCertStringAttribute", 0, QUENZ_PKI_ERR_DEVICE);
    try {
        c.get_dn();
        ADD_FAILURE() << "a failed text attribute must throw";
    } catch (const quenz::crypto::exception& e) {
        EXPECT_TRUE(starts_with(e.what(), text_of(QUENZ_PKI_ERR_DEVICE) + ". (at ")) << e.what();
    }
    QuenzStubSetFault("QuenzPKICertGetCertIntegerAttribute", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(c.get_bits(), 1);
    EXPECT_FALSE(c.is_validity());
    // Both integer reads failed, yet there is one warning, and it carries the name of is_validity:
    // get_bits falls back to 1 without a warning.
    const auto warnings = log.matching("[WARN]");
    ASSERT_EQ(warnings.size(), 1u) << log.all();
    EXPECT_EQ(warnings[0], "[WARN]    [is_validity] QuenzPKICertGetCertIntegerAttribute fail, error(-6) : " +
                               std::string(QuenzPKIGetErrorMsg(-6)));
    // The SM2 answer comes from this match call, so a failed match turns a certificate that is SM2
    // into a "no".
    QuenzStubSetFault("QuenzPKICertMatch", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_FALSE(c.is_sm2());
    QuenzStubSetFault("QuenzPKICertGetCertEncode", 0, QUENZ_PKI_ERR_NO_MEMORY);
    EXPECT_EQ(c.get_encode(certificate::base64), "");
}

TEST_F(CertificateTest, EncodingsComeBackWhole) {
    const std::string der = read_file(cert_file("QZ-SM2-0001"));
    // Without a zero byte in the sample, a getter that stops at the first NUL would still pass the
    // comparison below.
    ASSERT_NE(der.find('\0'), std::string::npos) << "the DER certificate holds zero bytes";
    const certificate c(der.data(), der.size());
    EXPECT_EQ(c.get_encode(certificate::der), der) << "zero bytes kept, full length";
    const std::string text = c.get_encode(certificate::base64);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // The constructor gets no format flag: it takes the base64 text here as it took the DER bytes
    // above.
    const certificate again(text.data(), text.size());
    EXPECT_TRUE(again.equals(c)) << "the callers' encoding decodes to the same certificate";
    const std::string pem = c.get_encode(certificate::pem);
    // rfind with position 0 tests the start of the text alone, so the header must be the very
    // first thing in it.
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}

TEST_F(CertificateTest, EqualityAndDuplicates) {
    const certificate a = from_file("QZ-SM2-0001");
    const certificate b = from_file("QZ-SM2-0001");
    const certificate other = from_file("QZ-RSA-0002");
    EXPECT_TRUE(a == b) << "same certificate, two handles";
    EXPECT_TRUE(a != other);
    const certificate copy = a;
    EXPECT_EQ(copy.handle(), a.handle()) << "copies share the handle";

    // The reset also takes a, b and other out of the live count: they still hold their handles
    // when 0 is expected at the end of the test.
    handle_census::reset();
    EXPECT_TRUE(a.equals(a));
    EXPECT_TRUE(a.equals(copy));
    EXPECT_EQ(handle_census::calls("QuenzPKICertEqual"), 0) << "same object or handle needs no library call";

    // The duplicate flag: the object releases only its own duplicate.
    const std::string der = read_file(cert_file("QZ-RSA-0002"));
    QUENZ_CERT_st* mine = QuenzPKICertNewCert(der.data(), static_cast<unsigned>(der.size()));
    ASSERT_NE(mine, nullptr);
    {
        certificate dup(mine, true);
        EXPECT_EQ(dup.get_cn(), "李四");
    }
    char* cn = nullptr;
    // The read works on mine after dup is gone, which shows that dup released another handle. The
    // text belongs to the caller and goes back through the library's own release call.
    ASSERT_EQ(QuenzPKICertGetCertStringAttribute(mine, QUENZ_PKI_CERT_ATTR_CN, &cn), QUENZ_PKI_OK)
        << "the caller's handle stays valid";
    QuenzPKICryptoFreeMemory(cn);
    { certificate taken(mine, false); }
    // Without the flag the object takes the handle over and releases it, so mine must not be used
    // or released from here on. A second release would show in bad_releases.
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}

TEST_F(CertificateTest, StringExtensions) {
    quenz::test::temp_dir dir;
    const std::string pem = dir.path() + "/ext.pem";
    // Makes a self-signed certificate whose extension 1.2.3.4.5 holds a UTF8String. It needs an
    // openssl command that knows -addext; its error output is joined to r.out so that the
    // assertion below can show it.
    const auto r = quenz::test::run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
        quenz::test::quote(dir.path() + "/key.pem") + " -out " + quenz::test::quote(pem) +
        " -subj /CN=ext -days 1 -addext '1.2.3.4.5=ASN1:FORMAT:UTF8,UTF8String:印章扩展' 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string bytes = read_file(pem);
    const certificate c(bytes.data(), bytes.size());
    ASSERT_NE(c.handle(), nullptr);
    // The last argument is the ASN.1 string tag asked for: 12 is UTF8String and 19
    // PrintableString, while 0 sets no particular type.
    EXPECT_EQ(c.get_extension("1.2.3.4.5", 0), "印章扩展");
    EXPECT_EQ(c.get_extension("1.2.3.4.5", 12), "印章扩展") << "exactly a UTF8String";
    try {
        c.get_extension("1.2.3.4.5", 19);
        ADD_FAILURE() << "a PrintableString was asked for";
    } catch (const quenz::crypto::exception& e) {
        // A present extension of another string type gives the malformed code and an absent one
        // the not-found code, so callers can tell the two apart.
        EXPECT_TRUE(starts_with(e.what(), text_of(QUENZ_PKI_ERR_MALFORMED))) << e.what();
    }
    try {
        c.get_extension("1.2.3.4.6", 0);
        ADD_FAILURE() << "an absent extension";
    } catch (const quenz::crypto::exception& e) {
        EXPECT_TRUE(starts_with(e.what(), text_of(QUENZ_PKI_ERR_NOT_FOUND))) << e.what();
    }
}

}  // namespace
