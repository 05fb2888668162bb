/*
 * Builds an in-memory PDF-like document with a fixed-size gap for a signature and fills that gap
 * in different ways for tests. Each signing function starts from unsigned_document(), signs the
 * signed_bytes() on both sides of the gap, and writes the result in with place(). sign_cms and
 * sign_seal get their value from the QuenzPKI library and carry its result in rc and where, while
 * sign_seal_by_hand assembles the seal signature through platform::ses and OpenSSL. make_test_seal
 * separately builds a seal, signed with the key of a CA in the test store.
 */
#include "pdf_signing_fixture.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>

#include "gm_sm2.h"
#include "ossl_ptr.h"
#include "stub_clock.h"

namespace quenz::test {
namespace {

// A page or so of text in front of and behind the signature, more than one
// 8192-byte block on either side.
std::string filler(const char* tag, int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += std::string(tag) + " line " + std::to_string(i) + " 0 0 612 792 re f\n";
    return s;
}

platform::evp_pkey_ptr read_key(const std::string& file) {
    const std::string pem = read_file(file);
    // The BIO reads straight from pem without copying it, so pem must outlive the BIO. A key that
    // can't be parsed comes back as null.
    platform::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return platform::evp_pkey_ptr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

// range holds two offset and length pairs. The bytes between them, the angle brackets and the hex
// digits, are left out, so place() can change the digits without changing what was signed.
std::string signed_document::signed_bytes() const {
    return bytes.substr(0, range[1]) + bytes.substr(range[2], range[3]);
}

// A value that is too long returns false and leaves the document untouched. A shorter one is
// padded with zero bytes to the full capacity, so the hex overwrites the whole placeholder and no
// later offset moves. signature keeps the padded form, not the bare DER.
bool signed_document::place(const std::string& der) {
    if (der.size() > kSignatureCapacity) return false;
    signature = der + std::string(kSignatureCapacity - der.size(), '\0');
    const std::string h = hex(signature);
    bytes.replace(range[1] + 1, h.size(), h);
    return true;
}

signed_document unsigned_document() {
    signed_document d;
    const std::string prefix = "%PDF-1.7\n" + filler("before", 400) + "1 0 obj\n<< /Type /Sig /Contents ";
    const std::string suffix = " /ByteRange [ ] >>\nendobj\n" + filler("after", 300) + "%%EOF\n";
    d.bytes = prefix + "<" + std::string(2 * kSignatureCapacity, '0') + ">" + suffix;
    // The second offset skips the digits and both brackets, hence the extra 2. Here prefix is
    // 13131 bytes and suffix 9522, so 22653 bytes get signed.
    d.range = {0, prefix.size(), prefix.size() + 2 * kSignatureCapacity + 2, suffix.size()};
    d.signature.assign(kSignatureCapacity, '\0');
    return d;
}

signature_value library_cms(const std::string& data, QUENZ_CERT_st* cert, int sign_alg) {
    signature_value v;
    signed_data_ptr b(QuenzPKIMsgNewSignedData(1));
    // v.rc stays 0 while the calls return 1. Another nonzero result is stored with its step name
    // and makes step return false, which ends the || chain before the next call runs.
    auto step = [&](const char* where, int rc) {
        if (v.rc == 0 && rc != 1) {
            v.rc = rc;
            v.where = where;
        }
        return v.rc == 0;
    };
    std::string der;
    unsigned char* out = nullptr;
    unsigned int n = 0;
    // The hash must follow the signature algorithm: SM3 for SM2, SHA-256 for the others.
    const int ess = sign_alg == QUENZ_PKI_SIGN_ALG_SM2 ? QUENZ_PKI_HASH_SM3 : QUENZ_PKI_HASH_SHA256;
    if (!step("new", b ? 1 : QuenzPKIGetLastError()) ||
        !step("detached", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 2, -1, 1)) ||
        !step("cert", QuenzPKIMsgSignedDataSetSignCert(b.get(), cert, nullptr)) ||
        !step("alg", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 3, 0, sign_alg)) ||
        !step("time", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 4, 0, 0)) ||
        !step("ess", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 10, 0, ess)) ||
        !step("init", QuenzPKIMsgSignedDataSignInit(b.get(), &out, &n)))
        return v;
    // Init, update and final can each hand back a piece of the encoding through the same out and
    // n, so each piece is appended before the next call overwrites them.
    der += take(out, n);
    // The 22653 bytes of the test document go in as 8192, 8192 and 6269.
    for (size_t pos = 0; pos < data.size(); pos += 8192) {
        const auto k = static_cast<unsigned int>(std::min<size_t>(8192, data.size() - pos));
        if (!step("update", QuenzPKIMsgSignedDataSignUpdate(b.get(), data.data() + pos, k, &out, &n)))
            return v;
        der += take(out, n);
    }
    if (!step("final", QuenzPKIMsgSignedDataSignFinal(b.get(), &out, &n))) return v;
    v.der = der + take(out, n);
    // Success is set only here, because step reads 0 as no failure so far.
    v.rc = 1;
    return v;
}

signature_value library_seal_signature(const std::string& data, const std::string& seal_der,
                                       QUENZ_CERT_st* cert, int sign_alg, const char* time) {
    signature_value v;
    const int hash_alg = QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(sign_alg);
    unsigned char* digest = nullptr;
    unsigned int digest_length = 0;
    QuenzPKICryptoHash(hash_alg, data.data(), static_cast<unsigned int>(data.size()), &digest,
                       &digest_length);
    const std::string hash = take(digest, digest_length);
    stamp_ptr stamp(QuenzPKISESStampDecode(seal_der.data(), static_cast<unsigned int>(seal_der.size())));
    // The new seal takes its format from the decoded stamp, so the two agree. Without a stamp no
    // seal is created and the check below reports "decode".
    seal_ptr seal(stamp ? QuenzPKISESNewSeal(QuenzPKISESStampGetFormat(stamp.get())) : nullptr);
    if (!seal || !stamp) {
        v.rc = QuenzPKIGetLastError();
        v.where = "decode";
        return v;
    }
    unsigned char* out = nullptr;
    unsigned int n = 0;
    v.rc = QuenzPKISESSealSetStamp(seal.get(), stamp.get());
    // Each call runs only if the one before returned 1, so v.rc ends up as the first failing
    // result. All of these failures share the name "seal".
    if (v.rc == 1) v.rc = QuenzPKISESSealSetTime(seal.get(), time);
    if (v.rc == 1)
        v.rc = QuenzPKISESSealSetDataHash(seal.get(), reinterpret_cast<const unsigned char*>(hash.data()),
                                          static_cast<unsigned int>(hash.size()));
    if (v.rc == 1) v.rc = QuenzPKISESSealSetProperty(seal.get(), "sign pdf");
    if (v.rc == 1) v.rc = QuenzPKISESSealSign(seal.get(), cert, sign_alg, 0, &out, &n);
    if (v.rc != 1) {
        v.where = "seal";
        return v;
    }
    v.der = take(out, n);
    return v;
}

namespace {

// The document with the value placed, or the step that failed.
signed_document placed(signed_document d, const signature_value& v) {
    d.rc = v.rc;
    d.where = v.where;
    if (d.rc == 1 && !d.place(v.der)) {
        // The value was made but exceeds the capacity; sign_seal_by_hand uses the same code for
        // this.
        d.rc = -85;
        d.where = "place";
    }
    return d;
}

}  // namespace

signed_document sign_cms(QUENZ_CERT_st* cert, int sign_alg) {
    const signed_document d = unsigned_document();
    return placed(d, library_cms(d.signed_bytes(), cert, sign_alg));
}

signed_document sign_seal(const std::string& seal_der, QUENZ_CERT_st* cert, int sign_alg, const char* time) {
    const signed_document d = unsigned_document();
    return placed(d, library_seal_signature(d.signed_bytes(), seal_der, cert, sign_alg, time));
}

signed_document sign_seal_by_hand(const std::string& seal_der, const std::string& cert_der,
                                  const std::string& key_pem_file, const char* time, int format) {
    namespace ses = platform::ses;
    signed_document d = unsigned_document();
    platform::evp_pkey_ptr key = read_key(key_pem_file);
    int64_t t = 0;
    // This and the later early return hand back the unsigned document with rc as
    // unsigned_document() left it.
    if (!key || !platform::parse_utc_text(time, &t)) return d;
    const std::string data = d.signed_bytes();
    const EVP_MD* md = platform::is_sm2_key(key.get()) ? EVP_sm3() : EVP_sha256();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, md, nullptr);
    const std::string algorithm = ses::sign_algorithm_for(key.get());
    const ses::bytes seal(seal_der.begin(), seal_der.end()), cert(cert_der.begin(), cert_der.end());
    const ses::bytes to_sign =
        ses::encode_to_sign(format, seal, t, ses::bytes(digest, digest + n), "sign pdf", cert, algorithm);
    ses::bytes signature;
    if (to_sign.empty() || !ses::sign_for_algorithm(key.get(), to_sign.data(), to_sign.size(), &signature))
        return d;
    // The signature covers exactly the to_sign bytes, so the same buffer, certificate and
    // algorithm must go into the final encoding.
    const ses::bytes der = ses::encode_seal_signature(format, to_sign, cert, algorithm, signature);
    d.rc = d.place(std::string(der.begin(), der.end())) ? 1 : -85;
    return d;
}

std::string make_test_seal(const char* ca, const std::vector<std::string>& certs_der, int64_t from,
                           int64_t to, int format) {
    namespace ses = platform::ses;
    const std::string dir = std_store_root() + "/ca/" + ca;
    platform::evp_pkey_ptr key = read_key(dir + "/ca.key");
    // The certificate comes from the same directory as the key, because the seal names it as maker
    // and is signed with that key.
    cert_ptr maker = cert_from_bytes(read_file(dir + "/ca.pem"));
    unsigned char* der = nullptr;
    unsigned int n = 0;
    QuenzPKICertGetCertEncode(maker.get(), QUENZ_PKI_CERT_ENCODE_DER, &der, &n);
    ses::seal_spec spec;
    spec.format = format;
    spec.es_id = "QZ-TEST-0002";
    spec.vid = "QUENZ";
    spec.name = "测试电子印章";
    for (const auto& c : certs_der) spec.certificates.emplace_back(c.begin(), c.end());
    spec.create_date = from;
    spec.valid_start = from;
    spec.valid_end = to;
    spec.picture_type = "gif";
    const std::string picture = read_file(std_store_root() + "/files/seal_picture.gif");
    spec.picture.assign(picture.begin(), picture.end());
    spec.width_mm = 42;
    spec.height_mm = 42;
    const std::string maker_der = take(der, n);
    spec.maker_certificate.assign(maker_der.begin(), maker_der.end());
    std::string error;
    const ses::bytes seal = ses::make_seal(spec, key.get(), &error);
    // Drops errors left in this thread's OpenSSL queue so later checks don't pick them up.
    ERR_clear_error();
    return std::string(seal.begin(), seal.end());
}

}  // namespace quenz::test
