// Key devices, key pairs, public keys and certificate searches of
// libquenz_crypto over the standard store.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"

namespace quenz::test {
namespace {

// Any failure becomes the text "<error>", which equals none of the serial numbers in the tests, so
// a broken call shows up as a plain mismatch in the comparing line.
std::string serial_of(QUENZ_PKI_DEVICE_HANDLE_st* d) {
    char* text = nullptr;
    if (QuenzPKICryptoGetSerialNumber(d, &text) != QUENZ_PKI_OK) return "<error>";
    return take_text(text);
}

// Every call enumerates the store anew, so a test can compare the list before and after a change
// on disk. The result keeps the set's index order. "<no set>" stands for a null set, which keeps a
// failed enumeration apart from an empty one.
std::vector<std::string> serials(int type) {
    std::vector<std::string> out;
    device_set_ptr set(QuenzPKICryptoGetAllDevices(type, 0));
    if (!set) return {"<no set>"};
    const int n = QuenzPKICryptoGetDeviceCount(set.get());
    for (int i = 0; i < n; ++i) {
        // The set hands out a separate device handle for each index, and the wrapper releases it
        // at the end of the turn. The set keeps its own lifetime.
        device_ptr d(QuenzPKICryptoGetDevice(set.get(), i));
        out.push_back(serial_of(d.get()));
    }
    return out;
}

// Null means either that the device was not found or that it has no key pair at this index.
// Callers check the result before use. The device handle ends with this function while the key
// pair goes on, so the tests built on it also rely on a key pair that does not need its device
// handle.
keypair_ptr keypair_of(const std::string& serial, int index) {
    device_ptr d = device_by_serial(serial);
    if (!d) return nullptr;
    return keypair_ptr(QuenzPKICryptoGetKeypair(d.get(), index));
}

// The reference value for the public key tests: the openssl command line turns the stored PEM file
// into a DER SubjectPublicKeyInfo without going through the library. Only the output is kept, not
// the exit status, so callers notice a failed run by the size or the bytes.
std::string spki_of_pub_pem(const std::string& serial, int key) {
    return run("openssl pkey -pubin -in " +
               quote(std_store() + "/devices/" + serial + "/keys/" + std::to_string(key) + "/pub.pem") +
               " -outform DER")
        .out;
}

// Comparing whole vectors pins the order as well as the members, so a new device in the standard
// store means changing these lists and the count of 4 below.
TEST(Devices, EnumerationOrderTypesAndThePseudoDevice) {
    EXPECT_EQ(serials(QUENZ_PKI_DEVICE_TYPE_ALL),
              (std::vector<std::string>{"QZ-SM2-0001", "QZ-RSA-0002", "QZ-HW-0003", "QZ-OLD-0004"}));
    EXPECT_EQ(serials(QUENZ_PKI_DEVICE_TYPE_HARDWARE), (std::vector<std::string>{"QZ-HW-0003"}));
    // An empty vector, not "<no set>": asking for the pseudo type is a valid request that yields a
    // set with nothing in it.
    EXPECT_EQ(serials(QUENZ_PKI_DEVICE_TYPE_PSEUDO), (std::vector<std::string>{}));  // never listed

    device_ptr hw = device_by_serial("QZ-HW-0003");
    ASSERT_TRUE(hw);
    EXPECT_EQ(QuenzPKICryptoGetType(hw.get()), QUENZ_PKI_DEVICE_TYPE_HARDWARE);

    device_set_ptr with_flags(
        QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 1));  // flags are not used
    ASSERT_TRUE(with_flags);
    EXPECT_EQ(QuenzPKICryptoGetDeviceCount(with_flags.get()), 4);

    // The pseudo device has its own maker because enumeration leaves it out. It answers like other
    // devices, with a serial number and a type, but it holds zero key pairs, so index 0 is already
    // out of range and gives null.
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    ASSERT_TRUE(pseudo);
    EXPECT_EQ(serial_of(pseudo.get()), "PSEUDO");
    EXPECT_EQ(QuenzPKICryptoGetType(pseudo.get()), QUENZ_PKI_DEVICE_TYPE_PSEUDO);
    EXPECT_EQ(QuenzPKICryptoGetKeypairCount(pseudo.get()), 0);
    EXPECT_EQ(QuenzPKICryptoGetKeypair(pseudo.get(), 0), nullptr);
}

// A store directory that does not exist counts as a store with no devices: the caller gets a real
// set with count 0, not a null one.
TEST(Devices, AMissingStoreHasNoDevices) {
    temp_dir dir;
    // The path lies inside a fresh temporary directory, so nothing can exist there. Being declared
    // after dir, the variable is undone before dir goes away.
    scoped_env store("QUENZ_SOFTTOKEN_DIR", (dir.path() + "/nothing-here").c_str());
    device_set_ptr set(QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 0));
    ASSERT_TRUE(set);
    EXPECT_EQ(QuenzPKICryptoGetDeviceCount(set.get()), 0);
    // With a count of 0 the valid range is empty, so index 0 is refused as a bad argument and not
    // as a missing object.
    EXPECT_EQ(QuenzPKICryptoGetDevice(set.get(), 0), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_INVALID_ARGUMENT);
}

// Raw handles are used here because the order of the releases is the thing tested. Owning wrappers
// would fix that order themselves.
TEST(Devices, SetsDevicesAndDuplicatesAreReleasedOnTheirOwn) {
    QUENZ_PKI_DEVICE_SET_st* set = QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 0);
    ASSERT_NE(set, nullptr);
    QUENZ_PKI_DEVICE_HANDLE_st* d = QuenzPKICryptoGetDevice(set, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(QuenzPKICryptoFreeDeviceSet(set), 1);
    // The device taken from the set outlives it.
    EXPECT_EQ(serial_of(d), "QZ-SM2-0001");
    // The duplicate must stay usable after the original is released, so each of the two handles
    // needs exactly one release of its own.
    QUENZ_PKI_DEVICE_HANDLE_st* dup = QuenzPKICryptoDupDevice(d);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(QuenzPKICryptoFreeDevice(d), 1);
    EXPECT_EQ(serial_of(dup), "QZ-SM2-0001");
    EXPECT_EQ(QuenzPKICryptoFreeDevice(dup), 1);
    EXPECT_EQ(QuenzPKICryptoFreeDeviceSet(nullptr), 1);

    // A set that is never released does not stay a leak: the library frees
    // what is left at unload (valgrind's run checks it).
    ASSERT_NE(QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 0), nullptr);
}

// Each row names one key of the standard store and what every layer should say about it: the
// device's key pair count, the certificate's owner, and the algorithm and curve of the public key.
TEST(Devices, KeyPairsCertificatesAndPublicKeys) {
    struct {
        const char* serial;
        int keypairs;
        int key;
        int algorithm;
        int curve;  // or the code for a key that is not ECC
        const char* cn;
    } rows[] = {
        {"QZ-SM2-0001", 2, 0, QUENZ_PKI_PUBKEY_ECC, QUENZ_PKI_CURVE_SM2, "张三"},
        {"QZ-SM2-0001", 2, 1, QUENZ_PKI_PUBKEY_ECC, QUENZ_PKI_CURVE_SM2, "张三"},
        {"QZ-RSA-0002", 2, 0, QUENZ_PKI_PUBKEY_RSA, QUENZ_PKI_ERR_UNSUPPORTED, "李四"},
        {"QZ-HW-0003", 1, 0, QUENZ_PKI_PUBKEY_ECC, QUENZ_PKI_CURVE_SM2, "王五"},
        {"QZ-OLD-0004", 2, 1, QUENZ_PKI_PUBKEY_ECC, QUENZ_PKI_CURVE_P256, "赵六 P-256"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.serial) + " key " + std::to_string(row.key));
        device_ptr d = device_by_serial(row.serial);
        ASSERT_TRUE(d);
        EXPECT_EQ(QuenzPKICryptoGetKeypairCount(d.get()), row.keypairs);
        keypair_ptr kp(QuenzPKICryptoGetKeypair(d.get(), row.key));
        ASSERT_TRUE(kp);
        ASSERT_EQ(QuenzPKICryptoGetCertificateCount(kp.get()), 1);
        // The output pointer is reused for the failing call below, so the wrapper has to take the
        // certificate over before that call overwrites raw.
        QUENZ_CERT_st* raw = nullptr;
        ASSERT_EQ(QuenzPKICryptoGetCertificate(kp.get(), 0, &raw), 1);
        cert_ptr cert(raw);
        EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_CN), row.cn);
        // A certificate read from a device knows its device.
        EXPECT_EQ(QuenzPKICertMatch(cert.get(), ("DeviceSN='" + std::string(row.serial) + "'").c_str()), 1);
        // The count is 1, so index 1 is one past the end. At this point raw still holds the
        // address of the first certificate. Finding it null afterwards shows that a failing call
        // clears its output and does not leave the old value.
        EXPECT_EQ(QuenzPKICryptoGetCertificate(kp.get(), 1, &raw), QUENZ_PKI_ERR_NOT_FOUND);
        EXPECT_EQ(raw, nullptr);

        pubkey_ptr pk(QuenzPKICryptoGetPublicKeyFromKeypair(kp.get()));
        ASSERT_TRUE(pk);
        EXPECT_EQ(QuenzPKICryptoGetPublicKeyAlgorithm(pk.get()), row.algorithm);
        // For the RSA row the call returns an error code in the place of a curve, so callers must
        // be ready for either in the same integer.
        EXPECT_EQ(QuenzPKICryptoGetPublicKeyECCCurve(pk.get()), row.curve);
        pubkey_ptr dup(QuenzPKICryptoDupPublicKey(pk.get()));
        EXPECT_EQ(QuenzPKICryptoPublicKeyEqual(pk.get(), dup.get()), 1);
    }
    // Both keys sit on one device under the same common name, so only the key material can make
    // them differ.
    keypair_ptr a = keypair_of("QZ-SM2-0001", 0), b = keypair_of("QZ-SM2-0001", 1);
    ASSERT_TRUE(a && b);
    pubkey_ptr pa(QuenzPKICryptoGetPublicKeyFromKeypair(a.get())),
        pb(QuenzPKICryptoGetPublicKeyFromKeypair(b.get()));
    EXPECT_EQ(QuenzPKICryptoPublicKeyEqual(pa.get(), pb.get()), 0);
    // A second handle to the same key compares equal to the first, which shows that equality goes
    // by the key and not by the handle.
    keypair_ptr again = keypair_of("QZ-SM2-0001", 0);
    pubkey_ptr pa2(QuenzPKICryptoGetPublicKeyFromKeypair(again.get()));
    EXPECT_EQ(QuenzPKICryptoPublicKeyEqual(pa.get(), pa2.get()), 1);
}

// Gives the exported bytes of the key pair's public key, or an empty string if the key cannot be
// had or exported. The size checks in the export tests turn that empty string into a clear
// failure.
std::string export_blob(QUENZ_PrivKey_Handle_st* kp) {
    pubkey_ptr pk(QuenzPKICryptoGetPublicKeyFromKeypair(kp));
    unsigned char* out = nullptr;
    unsigned int length = 0;
    if (!pk || QuenzPKICryptoExportPublicKey(pk.get(), &out, &length, 0) != 1) return "";
    return take(out, length);
}

// The blob is split into coordinates by the library and put together again as a standard point,
// which is then compared with what OpenSSL reads from the same key file. An error in either export
// or decode breaks the match.
TEST(PublicKeys, EccExportDecodesToThePointOpenSslSees) {
    struct {
        const char* serial;
        int key;
        int curve;
    } rows[] = {{"QZ-SM2-0001", 0, QUENZ_PKI_CURVE_SM2}, {"QZ-OLD-0004", 1, QUENZ_PKI_CURVE_P256}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        keypair_ptr kp = keypair_of(row.serial, row.key);
        ASSERT_TRUE(kp);
        const std::string blob = export_blob(kp.get());
        // 132 bytes are a 4-byte bit length and 128 bytes for the two coordinates. The size is the
        // same for SM2 and P-256, so the decoder has to tell the curve without help from the
        // length.
        ASSERT_EQ(blob.size(), 132u);
        int curve = 0;
        unsigned char *x = nullptr, *y = nullptr;
        unsigned int xl = 0, yl = 0;
        ASSERT_EQ(
            QuenzPKICryptoDecodeECCPubKey(reinterpret_cast<const unsigned char*>(blob.data()),
                                          static_cast<unsigned int>(blob.size()), &curve, &x, &xl, &y, &yl),
            1);
        EXPECT_EQ(curve, row.curve);
        // The byte 04 marks an uncompressed point. Together with X and Y that makes 1 + 32 + 32 =
        // 65 bytes, which holds only if the decoder drops the padding of the wider blob fields.
        const std::string point = "\x04" + take(x, xl) + take(y, yl);
        EXPECT_EQ(point.size(), 65u);
        // The SubjectPublicKeyInfo ends with the uncompressed point.
        const std::string spki = spki_of_pub_pem(row.serial, row.key);
        // Guards the subtraction on the next line: the size is unsigned, so an empty output from a
        // failed openssl run would wrap around and make substr throw.
        ASSERT_GT(spki.size(), 65u);
        // A P-256 SubjectPublicKeyInfo has 91 bytes, for example, so the cut starts at offset 91 -
        // 65 = 26. Hex keeps a mismatch readable in the test log.
        EXPECT_EQ(hex(point), hex(spki.substr(spki.size() - 65)));
    }
}

// Checks the blob's layout field by field first, then the conversion, so a failure tells which of
// the two steps went wrong.
TEST(PublicKeys, RsaExportBecomesTheStandardForm) {
    keypair_ptr kp = keypair_of("QZ-RSA-0002", 0);
    ASSERT_TRUE(kp);
    const std::string blob = export_blob(kp.get());
    // An 8-byte header, a modulus of 2048 / 8 = 256 bytes and a 4-byte exponent, 268 in all.
    ASSERT_EQ(blob.size(), 8u + 256u + 4u);
    EXPECT_EQ(hex(blob.substr(0, 8)), "0000010000080000");  // AlgID, 2048 bits, little-endian
    // The exponent is big-endian, unlike the header: 00 01 00 01 is 65537.
    EXPECT_EQ(hex(blob.substr(blob.size() - 4)), "00010001");
    unsigned char* der = nullptr;
    unsigned int der_length = 0;
    ASSERT_EQ(QuenzPKICryptoRSAPubKeyToDER(reinterpret_cast<const unsigned char*>(blob.data()),
                                           static_cast<unsigned int>(blob.size()), &der, &der_length),
              1);
    // The expected DER is the full SubjectPublicKeyInfo with its algorithm identifier, not the
    // bare pair of modulus and exponent.
    EXPECT_EQ(hex(take(der, der_length)), hex(spki_of_pub_pem("QZ-RSA-0002", 0)));
}

// Starts from good blobs and damages one thing at a time, so each refusal can be traced to a
// single cause.
TEST(PublicKeys, MalformedBlobsAreRefused) {
    keypair_ptr sm2 = keypair_of("QZ-SM2-0001", 0), rsa = keypair_of("QZ-RSA-0002", 0);
    ASSERT_TRUE(sm2 && rsa);
    const std::string ecc = export_blob(sm2.get());
    const std::string rsa_blob = export_blob(rsa.get());
    std::string off_curve = ecc;
    // Index 131 is the last byte of Y. Flipping its lowest bit moves Y by one while X stays, and
    // an X has only two matching Y values on a curve, so the size and header stay right but the
    // point does not fit.
    off_curve[131] = static_cast<char>(off_curve[131] ^ 1);
    std::string bad_alg = rsa_blob;
    // The AlgID bytes are 00 00 01 00, little-endian 0x00010000. Setting byte 2 to 2 makes
    // 0x00020000 and leaves the rest of the blob valid.
    bad_alg[2] = 2;
    std::string even_exponent = rsa_blob;
    // Turns the big-endian exponent 65537 into 65538. An RSA exponent must be odd, so this can be
    // refused without looking at the modulus.
    even_exponent[even_exponent.size() - 1] = 2;
    // The cut blobs keep 100 of 132 and 200 of 268 bytes. The bytes ff 00 00 00 read as 255 bits
    // in little-endian order while the size stays 132. The RSA blob given as ECC is wrong both in
    // size and in its first four bytes.
    struct {
        const char* what;
        std::string blob;
        bool ecc;
    } rows[] = {
        {"a point on no curve", off_curve, true},
        {"a short ECC blob", ecc.substr(0, 100), true},
        {"an ECC blob of 255 bits", std::string("\xff\x00\x00\x00", 4) + ecc.substr(4), true},
        {"an RSA blob as ECC", rsa_blob, true},
        {"another AlgID", bad_alg, false},
        {"a short RSA blob", rsa_blob.substr(0, 200), false},
        {"an even exponent", even_exponent, false},
    };
    for (const auto& row : rows) {
        const auto* p = reinterpret_cast<const unsigned char*>(row.blob.data());
        const auto n = static_cast<unsigned int>(row.blob.size());
        unsigned char *a = nullptr, *b = nullptr;
        unsigned int al = 0, bl = 0;
        int curve = -1;
        // On the ECC path a and b receive X and Y. On the RSA path a receives the DER and b is not
        // passed at all, so its check below holds from the initial null.
        const int rc = row.ecc ? QuenzPKICryptoDecodeECCPubKey(p, n, &curve, &a, &al, &b, &bl)
                               : QuenzPKICryptoRSAPubKeyToDER(p, n, &a, &al);
        EXPECT_EQ(rc, QUENZ_PKI_ERR_MALFORMED) << row.what;
        EXPECT_EQ(a, nullptr) << row.what;
        EXPECT_EQ(b, nullptr) << row.what;
    }
}

// The library must see the change, so the file is removed from a copy of the store. The key pair
// itself still opens, the public key is reported as not found, and the certificate next to it
// stays countable: one missing file spoils only the call that needs it.
TEST(Devices, AKeyPairWithoutAPublicKey) {
    store_copy store;
    std::remove((store.device_dir("QZ-SM2-0001") + "/keys/1/pub.pem").c_str());
    keypair_ptr kp = keypair_of("QZ-SM2-0001", 1);
    ASSERT_TRUE(kp);
    EXPECT_EQ(QuenzPKICryptoGetPublicKeyFromKeypair(kp.get()), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_NOT_FOUND);
    EXPECT_EQ(QuenzPKICryptoGetCertificateCount(kp.get()), 1);
}

// Handles opened before the device went away must notice its absence on the next call, so a handle
// may not answer from values it remembered earlier.
TEST(Devices, ARemovedDeviceAnswersUnavailable) {
    store_copy store;
    device_ptr d = device_by_serial("QZ-RSA-0002");
    ASSERT_TRUE(d);
    keypair_ptr kp(QuenzPKICryptoGetKeypair(d.get(), 0));
    ASSERT_TRUE(kp);
    // Moving the directory aside takes the whole device away in one step. The target lies in the
    // same store, since rename does not cross file systems.
    ASSERT_EQ(std::rename(store.device_dir("QZ-RSA-0002").c_str(), (store.store() + "/removed").c_str()), 0);

    char* text = nullptr;
    EXPECT_EQ(QuenzPKICryptoGetSerialNumber(d.get(), &text), QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(text, nullptr);
    // The type call reports failure as -1 and leaves the reason in the last error, while the count
    // calls return the error code itself. A caller that loops up to a count must therefore expect
    // a negative one.
    EXPECT_EQ(QuenzPKICryptoGetType(d.get()), -1);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(QuenzPKICryptoGetKeypairCount(d.get()), QUENZ_PKI_ERR_DEVICE);
    int length = 0;
    EXPECT_EQ(QuenzPKICryptoGetDataLength(d.get(), 8127, &length), QUENZ_PKI_ERR_DEVICE);
    // The key pair handle is cut off as well, although it was opened separately from the device
    // handle and is still held.
    EXPECT_EQ(QuenzPKICryptoGetCertificateCount(kp.get()), QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(serials(QUENZ_PKI_DEVICE_TYPE_ALL),
              (std::vector<std::string>{"QZ-SM2-0001", "QZ-HW-0003", "QZ-OLD-0004"}));
}

// The loop of a caller that skips certificates it cannot read.
int readable_certificates(QUENZ_PrivKey_Handle_st* kp) {
    int readable = 0;
    const int count = QuenzPKICryptoGetCertificateCount(kp);
    for (int i = 0; i < count; ++i) {
        QUENZ_CERT_st* cert = nullptr;
        if (QuenzPKICryptoGetCertificate(kp, i, &cert) != QUENZ_PKI_OK) continue;
        ++readable;
        QuenzPKICertFreeCert(cert);
    }
    return readable;
}

// Key 0 starts with one certificate and the two imported CA certificates make three, so there is
// one before and one after the failing read.
TEST(Faults, TheSecondCertificateOfThreeCannotBeRead) {
    store_copy store;
    for (const char* ca : {"ca-sm2", "ca-rsa"})
        ASSERT_EQ(run(quote(token_tool()) + " import-cert --device QZ-SM2-0001 --key 0 --file " +
                      quote(std_store_root() + "/ca/" + ca + "/ca.pem"))
                      .status,
                  0);
    keypair_ptr kp = keypair_of("QZ-SM2-0001", 0);
    ASSERT_TRUE(kp);
    EXPECT_EQ(readable_certificates(kp.get()), 3);
    {
        // The rule fails the second call only. The loop reads indexes 0, 1 and 2, so index 1 is
        // lost and 2 remain. The next loop makes calls 4 to 6, which the rule does not touch, so
        // all 3 come back.
        scoped_env faults("QUENZ_STUB_FAULTS", "QuenzPKICryptoGetCertificate#2=-6");
        EXPECT_EQ(readable_certificates(kp.get()), 2);
        // The count starts again only when the rule changes.
        EXPECT_EQ(readable_certificates(kp.get()), 3);
    }
    // A call number of 0 fails every call. The count function is not named in the rule, so the
    // loop still tries all three certificates and gets none.
    QuenzStubSetFault("QuenzPKICryptoGetCertificate", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(readable_certificates(kp.get()), 0);
    // A fault set in the process is not bound to a scope as the environment variable is, so
    // without this line it would stay on for later tests.
    QuenzStubClearFaults();
    EXPECT_EQ(readable_certificates(kp.get()), 3);
}

// Two rules share one text, separated by a comma. The first fails every read of a serial number,
// the second only the second enumeration, so the set on the next lines can still be made.
TEST(Faults, ADeviceWhoseSerialNumberCannotBeRead) {
    scoped_env faults("QUENZ_STUB_FAULTS",
                      "QuenzPKICryptoGetSerialNumber=-6, QuenzPKICryptoGetAllDevices#2=-6");
    device_set_ptr set(QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 0));
    ASSERT_TRUE(set);
    // The device is taken by its index, because its serial number is the very thing that cannot be
    // read here.
    device_ptr d(QuenzPKICryptoGetDevice(set.get(), 0));
    char* text = nullptr;
    EXPECT_EQ(QuenzPKICryptoGetSerialNumber(d.get(), &text), QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(QuenzPKICryptoGetKeypairCount(d.get()), 2);  // the rest of the device still answers
    // This is the second enumeration, the one the rule names. A call that returns a handle can
    // only answer null, so the code from the rule arrives through the last error.
    EXPECT_EQ(QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 0), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_DEVICE);
}

// Puts both outcomes into one string, so a table needs a single column: "2001" is a certificate's
// serial number, "-17" a return code. The minus sign keeps the two apart.
std::string select(const char* type, const char* condition) {
    QUENZ_CERT_st* out = nullptr;
    const int rc = QuenzPKISelectCert(type, condition, &out);
    if (rc != QUENZ_PKI_OK) return std::to_string(rc);
    cert_ptr cert(out);
    return string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_SERIAL);
}

// The type and the condition narrow the certificates down, then the environment variable picks one
// of the matches, counting from 1; without it the first is taken. RSA matches 2001 and 2002, so
// "2" gives 2002 and "3" runs past the end and gives -17. An unknown type or a condition without a
// value is -4, which keeps a bad request apart from an empty result.
TEST(Selection, TypesConditionsAndTheNthMatch) {
    struct {
        const char* type;
        const char* condition;
        const char* nth;     // QUENZ_SOFTTOKEN_SELECT, or null
        std::string expect;  // serial number of the certificate, or the code
    } rows[] = {
        {"", nullptr, nullptr, "1001"},
        {"Any", nullptr, nullptr, "1001"},
        {"Signature", nullptr, nullptr, "1001"},
        {"Encrypt", nullptr, nullptr, "1002"},
        {"encrypt", nullptr, nullptr, "1002"},
        {"RSA", nullptr, nullptr, "2001"},
        {"SM2", "CN='王五'", nullptr, "3001"},
        {"Signature", "DeviceSN='QZ-OLD-0004'", nullptr, "4001"},
        {"Signature", "Algorithm='ECC'", "2", "3001"},  // SM2 keys are ECC keys too
        {"Signature", "Algorithm='ECC'", "4", "4002"},
        {"RSA", nullptr, "2", "2002"},
        {"RSA", nullptr, "3", "-17"},
        {"Signature", "CN='nobody'", nullptr, "-17"},
        {"Certificate", nullptr, nullptr, "-4"},
        {"SM2", "CN=", nullptr, "-4"},
    };
    for (const auto& row : rows) {
        // Set anew for each row and undone at the end of the turn, so a number from one row cannot
        // reach the next.
        scoped_env nth("QUENZ_SOFTTOKEN_SELECT", row.nth);
        EXPECT_EQ(select(row.type, row.condition), row.expect)
            << row.type << " / " << (row.condition ? row.condition : "(none)") << " / "
            << (row.nth ? row.nth : "");
    }
    QUENZ_CERT_st* out = nullptr;
    // A missing output pointer is refused as a bad argument, even though "Any" would have found a
    // match.
    EXPECT_EQ(QuenzPKISelectCert("Any", nullptr, nullptr), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKISelectCert("Any", "CN='nobody'", &out), QUENZ_PKI_ERR_NO_MATCH);
    EXPECT_EQ(out, nullptr);
}

// The certificates come from files and not from a device, so the library has to search for the
// key. The third argument decides which keys count: 2 finds the signing key but not the encryption
// key, 1 and 0 find the encryption key, and 3 is refused.
TEST(KeyPairSearch, ByCertificateByPublicKeyAndByUsage) {
    cert_ptr sign = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    cert_ptr enc = cert_from_file(std_cert_file("QZ-SM2-0001", 1));
    ASSERT_TRUE(sign && enc);

    // Takes over the key pair and names it by the serial number of its first certificate. For null
    // it gives the last error as text, which has to be read before another library call replaces
    // it.
    auto found_key = [](QUENZ_PrivKey_Handle_st* kp) {
        if (kp == nullptr) return std::to_string(QuenzPKIGetLastError());
        keypair_ptr owned(kp);
        QUENZ_CERT_st* c = nullptr;
        if (QuenzPKICryptoGetCertificate(kp, 0, &c) != 1) return std::string("no certificate");
        cert_ptr cert(c);
        return string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_SERIAL);
    };
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(sign.get(), QUENZ_PKI_SEARCH_BY_CERT, 2, nullptr)),
              "1001");
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(sign.get(), QUENZ_PKI_SEARCH_BY_PUBKEY, 2, nullptr)),
              "1001");
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(enc.get(), QUENZ_PKI_SEARCH_BY_CERT, 2, nullptr)), "-11");
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(enc.get(), QUENZ_PKI_SEARCH_BY_CERT, 1, nullptr)), "1002");
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(enc.get(), QUENZ_PKI_SEARCH_BY_CERT, 0, "")), "1002");
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(sign.get(), 0x60000000, 2, nullptr)), "1001");
    // The pseudo device holds no key pairs, so a search limited to it ends in the code for a
    // missing private key and not in a bad-argument code.
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(sign.get(), QUENZ_PKI_SEARCH_PSEUDO, 2, nullptr)), "-11");
    // The three refusals differ on purpose: an unknown search flag is unsupported, a key usage out
    // of range is a bad argument, and a null certificate is a bad handle.
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(sign.get(), 0x01000000, 2, nullptr)), "-4");
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(sign.get(), QUENZ_PKI_SEARCH_BY_CERT, 3, nullptr)), "-1");
    EXPECT_EQ(found_key(QuenzPKICertGetCertKeyPair(nullptr, QUENZ_PKI_SEARCH_BY_CERT, 2, nullptr)), "-2");
}

// Shows the difference between the two searches: one needs the certificate itself on the device,
// the other only a key that matches the certificate's public key.
TEST(KeyPairSearch, ACertificateNotOnTheDeviceIsFoundByItsKey) {
    store_copy store;
    // A second certificate for QZ-RSA-0002's key 0, then taken off the device.
    ASSERT_EQ(
        run(quote(token_tool()) + " issue-cert --device QZ-RSA-0002 --key 0 --ca " +
            quote(std_store_root() + "/ca/ca-rsa") + " --subject /CN=renewed --usage sign --serial 2009")
            .status,
        0);
    const std::string file = store.device_dir("QZ-RSA-0002") + "/keys/0/certs/1.der";
    // The certificate has to be in memory before its file is removed below. From then on only this
    // handle knows it.
    cert_ptr renewed = cert_from_file(file);
    ASSERT_TRUE(renewed);
    ASSERT_EQ(std::remove(file.c_str()), 0);
    EXPECT_EQ(QuenzPKICertGetCertKeyPair(renewed.get(), QUENZ_PKI_SEARCH_BY_CERT, 2, nullptr), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_NO_PRIVATE_KEY);
    keypair_ptr kp(QuenzPKICertGetCertKeyPair(renewed.get(), QUENZ_PKI_SEARCH_BY_PUBKEY, 2, nullptr));
    ASSERT_TRUE(kp);
    // Key 0 had its first certificate and the renewed one. With the renewed one removed, 1 is
    // left, so the key was found although its stored certificate is a different one.
    EXPECT_EQ(QuenzPKICryptoGetCertificateCount(kp.get()), 1);
}

// The same search runs with a wrong and then with the right PIN, so the first null can only come
// from the PIN and not from a missing key.
TEST(KeyPairSearch, APinIsCheckedOnTheDeviceThatHoldsTheKey) {
    store_copy store;
    cert_ptr hw = cert_from_file(store.device_dir("QZ-HW-0003") + "/keys/0/certs/0.der");
    ASSERT_TRUE(hw);
    EXPECT_EQ(QuenzPKICertGetCertKeyPair(hw.get(), QUENZ_PKI_SEARCH_BY_CERT, 2, "000000"), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_PIN_INCORRECT);
    device_ptr d = device_by_serial("QZ-HW-0003");
    // Starts at 0 so that the 6 checked below must have been written by the call.
    int retries = 0;
    EXPECT_EQ(QuenzPKICryptoVerifyPwd(d.get(), QUENZ_PKI_USER_NORMAL, "123456", &retries), 1);
    EXPECT_EQ(retries, 6);  // the right PIN restores the counter
    keypair_ptr kp(QuenzPKICertGetCertKeyPair(hw.get(), QUENZ_PKI_SEARCH_BY_CERT, 2, "123456"));
    EXPECT_TRUE(kp);
}

// Walks through who owns the key pair at each step. Attaching it gives the certificate a reference
// of its own, so the caller still has to release the one it got from the search.
TEST(KeyPairSearch, AnAttachedKeyPairLivesAsLongAsTheCertificate) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    ASSERT_TRUE(cert);
    QUENZ_PrivKey_Handle_st* kp =
        QuenzPKICertGetCertKeyPair(cert.get(), QUENZ_PKI_SEARCH_BY_CERT, 2, nullptr);
    ASSERT_NE(kp, nullptr);
    EXPECT_EQ(QuenzPKICertSetCertKeyPair(cert.get(), kp), 1);
    EXPECT_EQ(QuenzPKICryptoFreeKeypair(kp), 1);  // the certificate keeps its own reference
    // The duplicate is made while a key pair is attached. Releasing it must not take away the
    // reference that the first certificate still holds.
    QUENZ_CERT_st* dup = QuenzPKICertDupCert(cert.get());
    EXPECT_EQ(QuenzPKICertFreeCert(dup), 1);
    EXPECT_EQ(QuenzPKICertSetCertKeyPair(cert.get(), nullptr), 1);
    // After the null above detached the first key pair, a second one is attached and left in
    // place, so the certificate is released at the end of the test with a key pair still on it.
    kp = QuenzPKICertGetCertKeyPair(cert.get(), QUENZ_PKI_SEARCH_BY_CERT, 2, nullptr);
    EXPECT_EQ(QuenzPKICertSetCertKeyPair(cert.get(), kp), 1);
    QuenzPKICryptoFreeKeypair(kp);
    // Released together with the certificate (valgrind's run checks it).
}

}  // namespace
}  // namespace quenz::test
