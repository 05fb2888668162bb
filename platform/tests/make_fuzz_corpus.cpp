// Writes the seed corpora of the platform's fuzz targets:
//
//   make_fuzz_corpus OUTPUT_DIRECTORY
//
//   cert/       the certificates of the key pairs of the standard store
//               (SM2 signing and encryption, RSA 2048, a TLS server
//               certificate with host names, P-256) and of an RSA 3072 key
//               pair made here, the store's further certificates, the CAs
//               as PEM, one certificate as base64 text; the public-key blob
//               the library exports for each key pair; a DER string value
//               of each type the string decoder reads
//   seal/       seals made by the token tool with the standard CAs (both
//               formats, SM2 and RSA makers, certificate and digest lists,
//               an expired one) and seal signatures with them, of both
//               formats, by SM2 and RSA signers
//   signature/  signature values over the document of the verification
//               handler's target (signature_verify_document.h): detached
//               CMS of each algorithm the handler verifies, through the
//               library (SM2, RSA) and as other programs make it (RSA with
//               and without signed attributes and with SHA3-256, RSA-PSS,
//               ECDSA on three curves, Ed25519, Ed448, DSA), each also
//               with a signature time-stamp token; one in BER form; the
//               seal signatures; a document time stamp (a bare time-stamp
//               token)
//
// The standard store (make_std_store.sh) must have been made. The further
// keys are made here, new each run, in a directory removed at the end: no
// seed holds a private key. Every seed is checked to pass its target's
// first checks (a certificate, blob or string decodes, a seal decodes, a
// signature verifies at the target's level), so that the fuzzers start deep
// in the code and a seed that has gone stale fails here, not silently.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_test_util.h"
#include "outside_signers.h"
#include "pdf_signing_fixture.h"
#include "ses_structures.h"
#include "signature_verify_document.h"
#include "verifier.h"

namespace {

using namespace quenz::test;
namespace fuzz = quenz::pdf_crypto::fuzz;

constexpr char kSigningTime[] = "20240307011502Z";

// The bytes the target document's ranges sign.
std::string signed_bytes() {
    const std::string document = fuzz::kDocument;
    return document.substr(0, fuzz::kByteRange[1]) +
           document.substr(fuzz::kByteRange[2], fuzz::kByteRange[3]);
}

// Counts what was written; refuses (throws) at the first seed that is not
// what its target should read, so that the scratch directories still go.
class corpus {
public:
    explicit corpus(std::string dir) : dir_(std::move(dir)) {}

    void add(const std::string& sub, const std::string& name, const std::string& bytes) {
        if (bytes.empty()) refuse(sub + "/" + name, "not made");
        ::mkdir(dir_.c_str(), 0755);
        ::mkdir((dir_ + "/" + sub).c_str(), 0755);
        const std::string path = dir_ + "/" + sub + "/" + name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) refuse(sub + "/" + name, "cannot be written to " + path);
        ++written_;
    }

    [[noreturn]] static void refuse(const std::string& seed, const std::string& why) {
        throw std::runtime_error(seed + ": " + why);
    }

    int written() const { return written_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    int written_ = 0;
};

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool ends_with(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

std::string encoded(QUENZ_CERT_st* cert, int format) {
    unsigned char* out = nullptr;
    unsigned int n = 0;
    QuenzPKICertGetCertEncode(cert, format, &out, &n);
    return take(out, n);
}

// A device serial as the library gives it.
std::string serial_of(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    char* text = nullptr;
    return QuenzPKICryptoGetSerialNumber(device, &text) == QUENZ_PKI_OK ? take_text(text) : std::string();
}

// Certificates and public-key blobs of every key pair on the devices of
// the current store.
void add_key_pairs(corpus& out) {
    device_set_ptr set(QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 0));
    const int devices = set ? QuenzPKICryptoGetDeviceCount(set.get()) : 0;
    if (devices <= 0) corpus::refuse("cert", "no key devices in the store");
    for (int d = 0; d < devices; ++d) {
        device_ptr device(QuenzPKICryptoGetDevice(set.get(), d));
        const std::string serial = serial_of(device.get());
        const int pairs = QuenzPKICryptoGetKeypairCount(device.get());
        for (int k = 0; k < pairs; ++k) {
            keypair_ptr pair(QuenzPKICryptoGetKeypair(device.get(), k));
            const std::string name = serial + "-" + std::to_string(k);
            for (int c = 0; c < QuenzPKICryptoGetCertificateCount(pair.get()); ++c) {
                QUENZ_CERT_st* raw = nullptr;
                QuenzPKICryptoGetCertificate(pair.get(), c, &raw);
                cert_ptr cert(raw);
                out.add("cert", name + "-" + std::to_string(c) + ".der",
                        encoded(cert.get(), QUENZ_PKI_CERT_ENCODE_DER));
            }
            pubkey_ptr key(QuenzPKICryptoGetPublicKeyFromKeypair(pair.get()));
            unsigned char* blob = nullptr;
            unsigned int length = 0;
            if (!key || QuenzPKICryptoExportPublicKey(key.get(), &blob, &length,
                                                      QUENZ_PKI_PUBKEY_EXPORT_BLOB) != QUENZ_PKI_OK)
                corpus::refuse("cert/" + name, "no public-key blob");
            out.add("cert", "blob-" + name + ".bin", take(blob, length));
        }
    }
}

// The certificate target reads a seed as a certificate, a string value and
// a public-key blob: one of them must take it.
void check_cert_seeds(const corpus& out) {
    for (const std::string& file : files_below(out.dir() + "/cert")) {
        const std::string bytes = read_file(file);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto length = static_cast<unsigned int>(bytes.size());
        unsigned char *a = nullptr, *b = nullptr;
        unsigned int al = 0, bl = 0;
        char* text = nullptr;
        int curve = 0;
        bool read = false;
        if (cert_from_bytes(bytes)) read = true;
        if (QuenzPKIDecodeStringExtension(0, data, length, &text, &al) == QUENZ_PKI_OK) {
            QuenzPKICryptoFreeMemory(text);
            read = true;
        }
        if (QuenzPKICryptoRSAPubKeyToDER(data, length, &a, &al) == QUENZ_PKI_OK) {
            QuenzPKICryptoFreeMemory(a);
            read = true;
        }
        if (QuenzPKICryptoDecodeECCPubKey(data, length, &curve, &a, &al, &b, &bl) == QUENZ_PKI_OK) {
            QuenzPKICryptoFreeMemory(a);
            QuenzPKICryptoFreeMemory(b);
            read = true;
        }
        if (!read)
            corpus::refuse(file, "read neither as a certificate, a string value nor a public-key blob");
    }
}

// `store` is the library's store, a copy of the standard one.
void make_cert_seeds(corpus& out, const store_copy& store) {
    // The store's own kinds (SM2, RSA 2048, P-256), and RSA 3072, whose
    // blob is laid out differently, on a device of its own.
    const std::string tool = quote(token_tool()) + " --dir " + quote(store.store()) + " ";
    const std::string ca = quote(std_store_root() + "/ca/ca-rsa");
    if (run(tool + "create-device --serial QZ-FUZZ-0005 --type 1 --pin 123456 >/dev/null && " + tool +
            "gen-key --device QZ-FUZZ-0005 --alg rsa3072 --usage sign >/dev/null && " + tool +
            "issue-cert --device QZ-FUZZ-0005 --key 0 --ca " + ca +
            " --subject '/C=CN/O=测试单位/CN=钱七' --usage sign --serial 5001 --not-before 20240101000000Z"
            " --not-after 20341231235959Z >/dev/null")
            .status != 0)
        corpus::refuse("cert/QZ-FUZZ-0005", "the token tool could not make an RSA 3072 key pair");
    add_key_pairs(out);

    for (const std::string& file : files_below(std_store_root() + "/extra"))
        out.add("cert", "extra-" + base_name(file), read_file(file));
    for (const std::string& file : files_below(std_store() + "/trust"))
        if (ends_with(file, ".pem")) out.add("cert", "trust-" + base_name(file), read_file(file));
    cert_ptr sm2 = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    out.add("cert", "base64-sm2-sign.txt", encoded(sm2.get(), QUENZ_PKI_CERT_ENCODE_BASE64));

    // String values: UTF8String, PrintableString, IA5String, BMPString,
    // T61String.
    static const std::pair<const char*, std::string> kStrings[] = {
        {"utf8", std::string("\x0c\x06\xe5\xbc\xa0\xe4\xb8\x89", 8)},
        {"printable", std::string("\x13\x02", 2) + "CN"},
        {"ia5", std::string("\x16\x09localhost", 11)},
        {"bmp", std::string("\x1e\x04\x6d\x4b\x8b\xd5", 6)},
        {"t61", std::string("\x14\x05Quenz", 7)},
    };
    for (const auto& [name, der] : kStrings) out.add("cert", std::string("string-") + name + ".der", der);
    check_cert_seeds(out);
}

// Seals of each kind the tool makes, with an 8-pixel picture: pictures
// are carried, never read, and a big one would only spread the fuzzer's
// mutations thin. Each is also signed, over the target document's bytes,
// by a certificate it lists, in its format. Returns the seal signatures.
std::vector<std::pair<std::string, std::string>> make_seal_seeds(corpus& out, const store_copy& store,
                                                                 const std::string& scratch) {
    struct row {
        const char* name;
        const char* maker;   // the standard CA that makes the seal
        const char* device;  // whose signing certificate it lists
        int format;
        const char* options;  // further options of make-seal
        const char* valid_to;
        bool signed_too;  // also a seal signature with it
    };
    static const row kRows[] = {
        {"v4-sm2", "ca-sm2", "QZ-SM2-0001", 2, "", "20341231235959Z", true},
        {"v4-sm2-sm3-digests", "ca-sm2", "QZ-SM2-0001", 2, "--cert-list-type 2 --digest-name SM3",
         "20341231235959Z", true},
        {"v4-sm2-sha256-digests", "ca-sm2", "QZ-SM2-0001", 2, "--cert-list-type 2 --digest-name SHA256",
         "20341231235959Z", true},
        {"v4-sm2-signs-sequence", "ca-sm2", "QZ-SM2-0001", 2, "--maker-signs-sequence", "20341231235959Z",
         true},
        {"v4-rsa", "ca-rsa", "QZ-RSA-0002", 2, "", "20341231235959Z", true},
        {"v1-sm2", "ca-sm2", "QZ-SM2-0001", 1, "", "20341231235959Z", true},
        {"v1-rsa", "ca-rsa", "QZ-RSA-0002", 1, "", "20341231235959Z", true},
        // Ends before the time the seal target checks seals at; a signature
        // with it would not verify at the signature target's level.
        {"v4-sm2-expired", "ca-sm2", "QZ-SM2-0001", 2, "", "20240131235959Z", false},
    };
    const std::string root = std_store_root();
    std::vector<std::pair<std::string, std::string>> signatures;
    for (const row& r : kRows) {
        const std::string ca = root + "/ca/" + r.maker;
        const std::string file = scratch + "/seal-" + r.name + ".der";
        const std::string cert_file = std_cert_file(r.device, 0);
        if (run(quote(token_tool()) + " --dir " + quote(store.store()) + " make-seal --maker-key " +
                quote(ca + "/ca.key") + " --maker-cert " + quote(ca + "/ca.pem") + " --picture " +
                quote(root + "/files/tiny.gif") + " --created 20240101000000Z --valid-from 20240101000000Z" +
                " --valid-to " + r.valid_to + " --signer-cert " + quote(cert_file) + " --format " +
                std::to_string(r.format) + " " + r.options + " --out " + quote(file) + " >/dev/null")
                .status != 0)
            corpus::refuse(std::string("seal/") + r.name, "the token tool could not make it");
        const std::string seal = read_file(file);
        stamp_ptr stamp(QuenzPKISESStampDecode(seal.data(), static_cast<unsigned int>(seal.size())));
        if (!stamp || QuenzPKISESStampGetFormat(stamp.get()) != r.format)
            corpus::refuse(std::string("seal/") + r.name, "does not decode as a seal of its format");
        out.add("seal", std::string("seal-") + r.name + ".der", seal);

        if (!r.signed_too) continue;
        const std::string name = std::string("seal-signature-") + r.name;
        cert_ptr cert = cert_from_file(cert_file);
        const int alg = std::strcmp(r.maker, "ca-rsa") == 0 ? QUENZ_PKI_SIGN_ALG_RSA : QUENZ_PKI_SIGN_ALG_SM2;
        const signature_value v = library_seal_signature(signed_bytes(), seal, cert.get(), alg, kSigningTime);
        if (v.rc != 1)
            corpus::refuse(name, "signing failed at " + v.where + " (" + std::to_string(v.rc) + ")");
        quenz::platform::ses::seal_signature decoded;
        if (!quenz::platform::ses::decode_seal_signature(reinterpret_cast<const uint8_t*>(v.der.data()),
                                                         v.der.size(), &decoded) ||
            decoded.format != r.format)
            corpus::refuse(name, "does not decode as a seal signature of its format");
        out.add("seal", name + ".der", v.der);
        signatures.emplace_back(name, v.der);
    }
    return signatures;
}

// Outer SEQUENCE of indefinite length around the DER's content, as a
// streaming encoder writes it.
std::string as_ber(const std::string& der) {
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return "";
    const auto first = static_cast<unsigned char>(der[1]);
    const size_t header = first < 0x80 ? 2 : 2 + (first & 0x7f);
    return std::string("\x30\x80", 2) + der.substr(header) + std::string(2, '\0');
}

void make_signature_seeds(corpus& out, const std::string& scratch,
                          const std::vector<std::pair<std::string, std::string>>& seal_signatures) {
    std::vector<std::pair<std::string, std::string>> cms;

    struct library_row {
        const char* name;
        const char* device;
        int alg;
    };
    static const library_row kLibrary[] = {
        {"library-sm2", "QZ-SM2-0001", QUENZ_PKI_SIGN_ALG_SM2},
        {"library-rsa", "QZ-RSA-0002", QUENZ_PKI_SIGN_ALG_RSA},
    };
    for (const library_row& r : kLibrary) {
        cert_ptr cert = cert_from_file(std_cert_file(r.device, 0));
        const signature_value v = library_cms(signed_bytes(), cert.get(), r.alg);
        if (v.rc != 1)
            corpus::refuse(r.name, "signing failed at " + v.where + " (" + std::to_string(v.rc) + ")");
        cms.emplace_back(r.name, v.der);
    }

    struct outside_row {
        const char* name;
        key_kind kind;
        const char* digest;  // "" for the kind's usual one
        bool signed_attributes;
    };
    static const outside_row kOutside[] = {
        {"rsa", key_kind::rsa, "", true},
        {"rsa-no-attributes", key_kind::rsa, "", false},
        {"rsa-sha3-256", key_kind::rsa, "sha3-256", true},
        {"rsa-pss", key_kind::rsa_pss, "", true},
        {"ec-p256", key_kind::ec_p256, "", true},
        {"ec-p384", key_kind::ec_p384, "sha384", true},
        {"ec-p521", key_kind::ec_p521, "sha512", true},
        {"ed25519", key_kind::ed25519, "", true},
        {"ed448", key_kind::ed448, "", true},
        {"dsa", key_kind::dsa, "", true},
    };
    std::map<key_kind, outside_signer> signers;
    for (const outside_row& r : kOutside) {
        if (signers.count(r.kind) == 0) signers[r.kind] = make_outside_signer(scratch, r.kind);
        const outside_signer& signer = signers[r.kind];
        if (signer.certificate.empty()) corpus::refuse(r.name, "no key or certificate");
        cms_request request;
        request.digest = r.digest;
        request.signed_attributes = r.signed_attributes;
        cms.emplace_back(r.name, cms_sign(signed_bytes(), signer, request));
        if (cms.back().second.empty()) corpus::refuse(r.name, "signing failed");
    }

    const time_stamp_authority tsa(scratch);
    if (!tsa.ready()) corpus::refuse("signature", "no time-stamp authority");
    for (const auto& [name, der] : cms) {
        out.add("signature", "cms-" + name + ".der", der);
        out.add("signature", "cms-" + name + "-timestamp.der", with_signature_timestamp(der, tsa));
        if (name == "rsa") out.add("signature", "cms-rsa-ber.der", as_ber(der));
    }
    out.add("signature", "document-timestamp.der", tsa.token_for(signed_bytes()));
    for (const auto& [name, der] : seal_signatures) out.add("signature", name + ".der", der);

    // The target reads each value both as a signature and as a document
    // time stamp; each seed must verify as what it is.
    for (const std::string& file : files_below(out.dir() + "/signature")) {
        const std::string bytes = read_file(file);
        quenz::pdf_crypto::memory_source source(fuzz::kDocument);
        quenz::pdf_crypto::signature_context stamp;
        stamp.document_timestamp = base_name(file) == "document-timestamp.der";
        const quenz::pdf_crypto::verification v = quenz::pdf_crypto::verify_signature(
            source, fuzz::kLevel, fuzz::kByteRange, 4, reinterpret_cast<const uint8_t*>(bytes.data()),
            static_cast<uint32_t>(bytes.size()), stamp);
        if (v.code != 0) corpus::refuse(file, "does not verify: " + v.error);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    try {
        corpus out(argv[1]);
        const store_copy store;
        temp_dir scratch("quenz-fuzz-corpus");
        make_cert_seeds(out, store);
        make_signature_seeds(out, scratch.path(), make_seal_seeds(out, store, scratch.path()));
        std::printf("%d seeds written to %s\n", out.written(), argv[1]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fuzz_corpus: %s\n", e.what());
        return 1;
    }
}
