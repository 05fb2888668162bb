#include "pdf_signing_fixture.h"

#include <openssl/err.h>
#include <openssl/pem.h>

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
    platform::bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return platform::evp_pkey_ptr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

std::string signed_document::signed_bytes() const {
    return bytes.substr(0, range[1]) + bytes.substr(range[2], range[3]);
}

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
    d.range = {0, prefix.size(), prefix.size() + 2 * kSignatureCapacity + 2, suffix.size()};
    d.signature.assign(kSignatureCapacity, '\0');
    return d;
}

signed_document sign_cms(QUENZ_CERT_st* cert, int sign_alg) {
    signed_document d = unsigned_document();
    signed_data_ptr b(QuenzPKIMsgNewSignedData(1));
    auto step = [&](const char* where, int rc) {
        if (d.rc == 0 && rc != 1) {
            d.rc = rc;
            d.where = where;
        }
        return d.rc == 0;
    };
    std::string der;
    unsigned char* out = nullptr;
    unsigned int n = 0;
    const int ess = sign_alg == QUENZ_PKI_SIGN_ALG_SM2 ? QUENZ_PKI_HASH_SM3 : QUENZ_PKI_HASH_SHA256;
    if (!step("new", b ? 1 : QuenzPKIGetLastError()) ||
        !step("detached", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 2, -1, 1)) ||
        !step("cert", QuenzPKIMsgSignedDataSetSignCert(b.get(), cert, nullptr)) ||
        !step("alg", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 3, 0, sign_alg)) ||
        !step("time", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 4, 0, 0)) ||
        !step("ess", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 10, 0, ess)) ||
        !step("init", QuenzPKIMsgSignedDataSignInit(b.get(), &out, &n)))
        return d;
    der += take(out, n);
    const std::string data = d.signed_bytes();
    for (size_t pos = 0; pos < data.size(); pos += 8192) {
        const auto k = static_cast<unsigned int>(std::min<size_t>(8192, data.size() - pos));
        if (!step("update", QuenzPKIMsgSignedDataSignUpdate(b.get(), data.data() + pos, k, &out, &n)))
            return d;
        der += take(out, n);
    }
    if (!step("final", QuenzPKIMsgSignedDataSignFinal(b.get(), &out, &n))) return d;
    der += take(out, n);
    if (!step("place", d.place(der) ? 1 : -85)) return d;
    d.rc = 1;
    return d;
}

signed_document sign_seal(const std::string& seal_der, QUENZ_CERT_st* cert, int sign_alg, const char* time) {
    signed_document d = unsigned_document();
    const std::string data = d.signed_bytes();
    const int hash_alg = QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(sign_alg);
    unsigned char* digest = nullptr;
    unsigned int digest_length = 0;
    QuenzPKICryptoHash(hash_alg, data.data(), static_cast<unsigned int>(data.size()), &digest,
                       &digest_length);
    const std::string hash = take(digest, digest_length);
    seal_ptr seal(QuenzPKISESNewSeal(2));
    stamp_ptr stamp(QuenzPKISESStampDecode(seal_der.data(), static_cast<unsigned int>(seal_der.size())));
    if (!seal || !stamp) {
        d.rc = QuenzPKIGetLastError();
        d.where = "decode";
        return d;
    }
    unsigned char* out = nullptr;
    unsigned int n = 0;
    d.rc = QuenzPKISESSealSetStamp(seal.get(), stamp.get());
    if (d.rc == 1) d.rc = QuenzPKISESSealSetTime(seal.get(), time);
    if (d.rc == 1)
        d.rc = QuenzPKISESSealSetDataHash(seal.get(), reinterpret_cast<const unsigned char*>(hash.data()),
                                          static_cast<unsigned int>(hash.size()));
    if (d.rc == 1) d.rc = QuenzPKISESSealSetProperty(seal.get(), "sign pdf");
    if (d.rc == 1) d.rc = QuenzPKISESSealSign(seal.get(), cert, sign_alg, 0, &out, &n);
    if (d.rc != 1) {
        d.where = "seal";
        return d;
    }
    if (!d.place(take(out, n))) d.rc = -85;
    return d;
}

signed_document sign_seal_by_hand(const std::string& seal_der, const std::string& cert_der,
                                  const std::string& key_pem_file, const char* time) {
    namespace ses = platform::ses;
    signed_document d = unsigned_document();
    platform::evp_pkey_ptr key = read_key(key_pem_file);
    int64_t t = 0;
    if (!key || !platform::parse_utc_text(time, &t)) return d;
    const std::string data = d.signed_bytes();
    const EVP_MD* md = platform::is_sm2_key(key.get()) ? EVP_sm3() : EVP_sha256();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, md, nullptr);
    const std::string algorithm = ses::sign_algorithm_for(key.get());
    const ses::bytes seal(seal_der.begin(), seal_der.end()), cert(cert_der.begin(), cert_der.end());
    const ses::bytes to_sign = ses::encode_to_sign(ses::kFormatV4, seal, t, ses::bytes(digest, digest + n),
                                                   "sign pdf", cert, algorithm);
    ses::bytes signature;
    if (to_sign.empty() || !ses::sign_for_algorithm(key.get(), to_sign.data(), to_sign.size(), &signature))
        return d;
    const ses::bytes der = ses::encode_seal_signature(ses::kFormatV4, to_sign, cert, algorithm, signature);
    d.rc = d.place(std::string(der.begin(), der.end())) ? 1 : -85;
    return d;
}

std::string make_test_seal(const char* ca, const std::vector<std::string>& certs_der, int64_t from,
                           int64_t to) {
    namespace ses = platform::ses;
    const std::string dir = std_store_root() + "/ca/" + ca;
    platform::evp_pkey_ptr key = read_key(dir + "/ca.key");
    cert_ptr maker = cert_from_bytes(read_file(dir + "/ca.pem"));
    unsigned char* der = nullptr;
    unsigned int n = 0;
    QuenzPKICertGetCertEncode(maker.get(), QUENZ_PKI_CERT_ENCODE_DER, &der, &n);
    ses::seal_spec spec;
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
    ERR_clear_error();
    return std::string(seal.begin(), seal.end());
}

}  // namespace quenz::test
