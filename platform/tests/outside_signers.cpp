/*
 * Makes test signers and, with them, detached CMS signatures and time-stamp tokens, partly through
 * OpenSSL's API and partly by running the openssl command. A signer is a self-signed certificate
 * in memory plus key and certificate PEM files, so its directory must outlast every signature made
 * with it. cms_sign sends EdDSA kinds to eddsa_cms, which builds the CMS by hand, and the others
 * to the command, with a further pass through with_pss_hash on request. The functions after that
 * change or read finished DER. Failures of OpenSSL steps come back as a null pointer or an empty
 * string, which the caller has to test for.
 */
#include "outside_signers.h"

#include <openssl/cms.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ts.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cms_slices.h"
#include "ossl_ptr.h"
#include "test_support.h"

namespace quenz::test {
namespace {

using platform::bio_ptr;
using platform::evp_pkey_ptr;
using platform::x509_ptr;

// The SignerInfo and algorithm pointers that the get0 calls below return belong to this structure:
// they are valid only while the cms_ptr lives, and are not freed on their own.
struct cms_free {
    void operator()(CMS_ContentInfo* p) const noexcept { CMS_ContentInfo_free(p); }
};
using cms_ptr = std::unique_ptr<CMS_ContentInfo, cms_free>;

// DSA has no one-call key generation: its domain parameters come first
// (under a second for 2048 bits, fresh each time).
evp_pkey_ptr new_dsa_key() {
    using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)>;
    // Two contexts are needed: the first yields an EVP_PKEY that holds only the domain parameters,
    // and the second, built from that object, generates the key pair.
    pkey_ctx_ptr param_ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!param_ctx || EVP_PKEY_paramgen_init(param_ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_dsa_paramgen_bits(param_ctx.get(), 2048) != 1 ||
        EVP_PKEY_paramgen(param_ctx.get(), &raw) != 1)
        return nullptr;
    evp_pkey_ptr params(raw);
    // EVP_PKEY_keygen allocates a key only when the pointer it gets is null. Without this reset it
    // would write into the object that params owns, and two owners would free it.
    raw = nullptr;
    pkey_ctx_ptr key_ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params.get(), nullptr), EVP_PKEY_CTX_free);
    if (!key_ctx || EVP_PKEY_keygen_init(key_ctx.get()) != 1 || EVP_PKEY_keygen(key_ctx.get(), &raw) != 1)
        return nullptr;
    return evp_pkey_ptr(raw);
}

// Returns null when generation fails. Both RSA kinds get a plain RSA key: PSS is chosen only at
// signing, by the padding options.
evp_pkey_ptr new_key(key_kind kind) {
    switch (kind) {
        case key_kind::rsa:
        case key_kind::rsa_pss:
            // The size is read as a variadic size_t, so a bare int literal would have the wrong
            // type.
            return evp_pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
        case key_kind::ec_p256:
            return evp_pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        case key_kind::ec_p384:
            return evp_pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
        case key_kind::ec_p521:
            return evp_pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521"));
        case key_kind::ed25519:
            return evp_pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        case key_kind::ed448:
            return evp_pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448"));
        case key_kind::dsa:
            return new_dsa_key();
    }
    return nullptr;
}

// These schemes hash the message themselves, so signing contexts for them are set up with a null
// digest.
bool is_eddsa(key_kind kind) {
    return kind == key_kind::ed25519 || kind == key_kind::ed448;
}

// A self-signed certificate valid 2020-2040 with the given extensions
// ("critical,digitalSignature" and the like, by NID).
x509_ptr self_signed(EVP_PKEY* key, const std::string& common_name,
                     const std::vector<std::pair<int, const char*>>& extensions, bool eddsa) {
    // Every step below runs only while the ones before it succeeded, and one failure makes the
    // result null.
    x509_ptr cert(X509_new());
    if (!cert) return nullptr;
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Version value 2 means X.509 v3, which extensions need. The issuer is a copy of the subject
    // name, so it is set after both name entries. The dates are given with four-digit years, and
    // the X509 variant stores them in the form certificates require: 20400101000000Z becomes the
    // UTCTime 400101000000Z.
    bool ok =
        X509_set_version(cert.get(), 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Outside Test"), -1, -1, 0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(cert.get(), name) == 1 &&
        ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "20200101000000Z") == 1 &&
        ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "20400101000000Z") == 1 &&
        X509_set_pubkey(cert.get(), key) == 1;
    for (const auto& [nid, value] : extensions) {
        // X509_add_ext stores a copy, so the extension made here is freed in each round whether or
        // not it was added. After a failure ext is null, which the free call accepts.
        X509_EXTENSION* ext = ok ? X509V3_EXT_conf_nid(nullptr, nullptr, nid, value) : nullptr;
        ok = ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1;
        X509_EXTENSION_free(ext);
    }
    platform::evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    // Signing comes last because the signature covers the public key, names, dates and extensions
    // set above. X509_sign_ctx returns the signature's length, hence the test for more than 0
    // rather than for 1.
    ok = ok && ctx &&
         EVP_DigestSignInit(ctx.get(), nullptr, eddsa ? nullptr : EVP_sha256(), nullptr, key) == 1 &&
         X509_sign_ctx(cert.get(), ctx.get()) > 0;
    ERR_clear_error();
    // An operand of a conditional expression is not moved implicitly as a plainly returned local
    // is, so the move is written out.
    return ok ? std::move(cert) : nullptr;
}

// Given a null output pointer, i2d allocates the buffer, which is freed here after copying. A
// failed encoding gives an empty string.
std::string der_of(X509* cert) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    std::string der =
        n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(out);
    return der;
}

// Encodes the structure in its present state; eddsa_cms relies on this and calls it once before
// the signature is set and once after.
std::string der_of(CMS_ContentInfo* cms) {
    unsigned char* out = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &out);
    std::string der =
        n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(out);
    return der;
}

// Parsing advances the pointer it is given, hence the local p. The result is null when the bytes
// do not parse; it holds its own data and does not depend on der afterwards.
cms_ptr cms_of(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return cms_ptr(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
}

// The null cipher leaves the key unencrypted, so that the openssl command can read it without
// asking for a passphrase. Both files are closed when the BIOs go out of scope, so they are
// complete once this returns.
bool write_pem(const std::string& key_file, EVP_PKEY* key, const std::string& cert_file, X509* cert) {
    bio_ptr k(BIO_new_file(key_file.c_str(), "w"));
    bio_ptr c(BIO_new_file(cert_file.c_str(), "w"));
    return k && c && PEM_write_bio_PrivateKey(k.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
           PEM_write_bio_X509(c.get(), cert) == 1;
}

evp_pkey_ptr read_key(const std::string& file) {
    bio_ptr bio(BIO_new_file(file.c_str(), "r"));
    return evp_pkey_ptr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// EdDSA in CMS (RFC 8419), which OpenSSL 3.0's CMS code refuses to sign:
// its signed attributes filled and encoded by OpenSSL, their DER signed
// with EdDSA here. Without signed attributes the content is signed itself.
std::string eddsa_cms(const std::string& content, const outside_signer& signer, const cms_request& request) {
    // The key comes from the signer's file but the certificate from its in-memory DER, so the two
    // must stem from the same make_outside_signer call.
    evp_pkey_ptr key = read_key(signer.key_file);
    const auto* p = reinterpret_cast<const unsigned char*>(signer.certificate.data());
    x509_ptr cert(d2i_X509(nullptr, &p, static_cast<long>(signer.certificate.size())));
    // The defaults are the digests RFC 8419 pairs with each curve. The choice sets the algorithm
    // the SignerInfo names and the messageDigest attribute; the EdDSA signature itself does not
    // use it.
    const std::string digest = !request.digest.empty()            ? request.digest
                               : signer.kind == key_kind::ed25519 ? "SHA512"
                                                                  : "SHAKE256";
    const EVP_MD* md = EVP_get_digestbyname(digest.c_str());
    if (!key || !cert || md == nullptr) return "";
    // CMS_PARTIAL keeps CMS_sign from finalizing a structure that has neither signer nor content
    // yet. CMS_final is not called later either, which is why the contentType and messageDigest
    // attributes are added by hand below.
    const unsigned flags =
        CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | (request.signed_attributes ? 0 : CMS_NOATTR);
    cms_ptr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    CMS_SignerInfo* si = cms ? CMS_add1_signer(cms.get(), cert.get(), key.get(), md, flags) : nullptr;
    if (!si) return "";
    X509_ALGOR* signature_alg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_alg);
    // V_ASN1_UNDEF leaves the parameters field out altogether, as the EdDSA algorithm identifiers
    // require; V_ASN1_NULL would write an explicit NULL.
    X509_ALGOR_set0(signature_alg, OBJ_nid2obj(signer.kind == key_kind::ed25519 ? NID_ED25519 : NID_ED448),
                    V_ASN1_UNDEF, nullptr);
    std::string to_sign = content;
    if (request.signed_attributes) {
        // Room for a messageDigest longer than the digest: its first bytes
        // are the digest, the rest 0xA5.
        unsigned char digest_value[128];
        std::memset(digest_value, 0xA5, sizeof digest_value);
        // SHAKE256 has no fixed output length, so the 64 bytes used with Ed448 are stated here and
        // the digest is finished with the XOF call.
        size_t digest_length =
            EVP_MD_get_type(md) == NID_shake256 ? 64 : static_cast<size_t>(EVP_MD_get_size(md));
        // A negative request means the digest's own length. With SHA-512, a request of 20 keeps
        // the first 20 digest bytes, 70 gives the 64 digest bytes and six of 0xA5, and 500 is cut
        // to the buffer's 128.
        const size_t attribute_length =
            request.message_digest_length >= 0
                ? std::min(sizeof digest_value, static_cast<size_t>(request.message_digest_length))
                : digest_length;
        platform::evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
        const bool xof = EVP_MD_get_type(md) == NID_shake256;
        unsigned int n = 0;
        if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
            EVP_DigestUpdate(ctx.get(), content.data(), content.size()) != 1 ||
            (xof ? EVP_DigestFinalXOF(ctx.get(), digest_value, digest_length)
                 : EVP_DigestFinal_ex(ctx.get(), digest_value, &n)) != 1)
            return "";
        platform::asn1_time_ptr now(X509_gmtime_adj(nullptr, 0));
        // Length -1 tells OpenSSL that the pointer is an ASN.1 object to copy; the digest is raw
        // bytes and so needs its real length. The time's own type is passed on because it may be
        // UTCTime or GeneralizedTime.
        if (CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data),
                                        -1) != 1 ||
            CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, now->type, now.get(), -1) != 1 ||
            CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest_value,
                                        static_cast<int>(attribute_length)) != 1)
            return "";
        // The attributes are taken from an encoding made before the signature exists. The
        // signature is not one of them, so their bytes stay the same in the final DER. An
        // attribute added after this point would not be covered by the signature.
        const std::string unsigned_der = der_of(cms.get());
        std::vector<uint8_t> set;
        bool present = false;
        if (!platform::cms_signed_attributes(reinterpret_cast<const uint8_t*>(unsigned_der.data()),
                                             unsigned_der.size(), &set, &present) ||
            !present)
            return "";
        // From here on the content is bound to the signature only through the messageDigest
        // attribute.
        to_sign.assign(set.begin(), set.end());
    }
    platform::evp_md_ctx_ptr sign_ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // EdDSA signs in one shot, so there is no update and final pair. The first call, with a null
    // buffer, only asks for the size: 64 bytes for Ed25519, 114 for Ed448.
    if (!sign_ctx || EVP_DigestSignInit(sign_ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(sign_ctx.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(to_sign.data()), to_sign.size()) != 1)
        return "";
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(sign_ctx.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(to_sign.data()), to_sign.size()) != 1 ||
        ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), signature.data(), static_cast<int>(length)) != 1)
        return "";
    ERR_clear_error();
    return der_of(cms.get());
}

// The RSA-PSS CMS `der` with PSS parameters that name `hash` (for the
// signature and for MGF1) instead of its digest, its signed attributes
// signed again over that hash.
std::string with_pss_hash(const std::string& der, const outside_signer& signer, const std::string& hash) {
    // The SignerInfo's digest algorithm and the messageDigest attribute stay as they were. For a
    // CMS made with sha256 and hash sha384, the content is still digested with SHA-256 while the
    // signature is over the SHA-384 hash of the attributes.
    cms_ptr cms = cms_of(der);
    evp_pkey_ptr key = read_key(signer.key_file);
    const EVP_MD* md = EVP_get_digestbyname(hash.c_str());
    STACK_OF(CMS_SignerInfo)* infos = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
    // The stack count of a null stack is -1, so a CMS that did not parse ends up with a null
    // signer here, as does one without exactly one signer.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_num(infos) == 1 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
    if (!si || !key || md == nullptr) return "";
    std::vector<uint8_t> set;
    bool present = false;
    // Without signed attributes there is nothing to sign again, so a request that combines
    // pss_hash with no attributes gives an empty result.
    if (!platform::cms_signed_attributes(reinterpret_cast<const uint8_t*>(der.data()), der.size(), &set,
                                         &present) ||
        !present)
        return "";
    platform::evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    size_t length = 0;
    // pctx belongs to ctx and exists only after the init call. The padding has to be set first,
    // since the MGF1 hash and salt length are accepted only for a padding that uses them. The salt
    // length must equal the 32 written into the parameters below.
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) <= 0 || EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32) <= 0 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, set.data(), set.size()) != 1)
        return "";
    std::vector<unsigned char> value(length);
    if (EVP_DigestSign(ctx.get(), value.data(), &length, set.data(), set.size()) != 1) return "";
    // The parameters: hash, MGF1 over the same hash, salt length 32.
    std::unique_ptr<RSA_PSS_PARAMS, void (*)(RSA_PSS_PARAMS*)> pss(RSA_PSS_PARAMS_new(), RSA_PSS_PARAMS_free);
    X509_ALGOR* mgf_hash = X509_ALGOR_new();
    ASN1_STRING* mgf_param = nullptr;
    // Each part is assigned straight into pss, which then frees it on every path. The trailer
    // field is left unset, which in DER stands for its default.
    bool ok = pss && mgf_hash && (pss->hashAlgorithm = X509_ALGOR_new()) != nullptr &&
              (pss->maskGenAlgorithm = X509_ALGOR_new()) != nullptr &&
              (pss->saltLength = ASN1_INTEGER_new()) != nullptr && ASN1_INTEGER_set(pss->saltLength, 32) == 1;
    if (ok) {
        X509_ALGOR_set_md(pss->hashAlgorithm, md);
        X509_ALGOR_set_md(mgf_hash, md);
        // MGF1 takes as its parameter the whole algorithm identifier of its hash, so that is
        // packed to DER and carried as a SEQUENCE.
        ok = ASN1_item_pack(mgf_hash, ASN1_ITEM_rptr(X509_ALGOR), &mgf_param) != nullptr &&
             X509_ALGOR_set0(pss->maskGenAlgorithm, OBJ_nid2obj(NID_mgf1), V_ASN1_SEQUENCE, mgf_param) == 1;
        // On success the algorithm has taken over the string; clearing the pointer keeps the free
        // below from releasing it a second time.
        if (ok) mgf_param = nullptr;
    }
    X509_ALGOR_free(mgf_hash);
    ASN1_STRING_free(mgf_param);
    ASN1_STRING* params = nullptr;
    X509_ALGOR* signature_alg = nullptr;
    // signature_alg points into the SignerInfo, so setting it changes the CMS that is encoded at
    // the end.
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_alg);
    if (!ok || ASN1_item_pack(pss.get(), ASN1_ITEM_rptr(RSA_PSS_PARAMS), &params) == nullptr ||
        X509_ALGOR_set0(signature_alg, OBJ_nid2obj(NID_rsassaPss), V_ASN1_SEQUENCE, params) != 1 ||
        ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(), static_cast<int>(length)) != 1) {
        ASN1_STRING_free(params);
        return "";
    }
    ERR_clear_error();
    return der_of(cms.get());
}

}  // namespace

// The name serves make_outside_signer as a directory name and as part of the certificate's common
// name, so it has to be distinct for each kind and usable in a path.
const char* key_kind_name(key_kind kind) {
    switch (kind) {
        case key_kind::rsa:
            return "rsa";
        case key_kind::rsa_pss:
            return "rsa-pss";
        case key_kind::ec_p256:
            return "ec-p256";
        case key_kind::ec_p384:
            return "ec-p384";
        case key_kind::ec_p521:
            return "ec-p521";
        case key_kind::ed25519:
            return "ed25519";
        case key_kind::ed448:
            return "ed448";
        case key_kind::dsa:
            return "dsa";
    }
    return "?";
}

// On failure the certificate stays empty while the file paths are set all the same, so callers
// test the certificate. The parent directory must exist, as mkdir makes one level only. A second
// call with the same directory and kind overwrites the files, leaving an earlier signer's
// certificate without its key.
outside_signer make_outside_signer(const std::string& dir, key_kind kind) {
    outside_signer s;
    s.kind = kind;
    const std::string sub = dir + "/" + key_kind_name(kind);
    ::mkdir(sub.c_str(), 0700);
    s.key_file = sub + "/key.pem";
    s.cert_file = sub + "/cert.pem";
    evp_pkey_ptr key = new_key(kind);
    x509_ptr cert =
        key ? self_signed(key.get(), std::string(key_kind_name(kind)) + " signer",
                          {{NID_key_usage, "critical,digitalSignature,nonRepudiation"}}, is_eddsa(kind))
            : nullptr;
    if (cert && write_pem(s.key_file, key.get(), s.cert_file, cert.get())) s.certificate = der_of(cert.get());
    return s;
}

// The request's message_digest_length takes effect only on the EdDSA path, and its pss_hash only
// on the other one.
std::string cms_sign(const std::string& content, const outside_signer& signer, const cms_request& request) {
    if (is_eddsa(signer.kind)) return eddsa_cms(content, signer, request);
    temp_dir work;
    write_file(work.path() + "/content", content);
    std::string options = " -md " + (request.digest.empty() ? std::string("sha256") : request.digest);
    if (!request.signed_attributes) options += " -noattr";
    // Key options follow the signer they are for.
    std::string key_options;
    // A salt of 32 bytes matches the length of the default SHA-256 digest and the value
    // with_pss_hash uses.
    if (signer.kind == key_kind::rsa_pss)
        key_options = " -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:32";
    // Without -binary the command would turn line ends into CRLF before digesting: "a\nb" would be
    // signed as "a\r\nb", and the signature would not fit the content. The result is detached, the
    // command's default for signing.
    const run_result r =
        run("openssl cms -sign -binary -outform DER" + options + " -signer " + quote(signer.cert_file) +
            " -inkey " + quote(signer.key_file) + key_options + " -in " + quote(work.path() + "/content") +
            " -out " + quote(work.path() + "/signature") + " 2>&1");
    if (r.status != 0) return "";
    const std::string der = read_file(work.path() + "/signature");
    return request.pss_hash.empty() ? der : with_pss_hash(der, signer, request.pss_hash);
}

// certificate_ is assigned last, so it stays empty if the key, the certificate or its files could
// not be made.
time_stamp_authority::time_stamp_authority(const std::string& dir) : dir_(dir + "/tsa") {
    ::mkdir(dir_.c_str(), 0700);
    // P-256: quick to make, also under valgrind.
    evp_pkey_ptr key = new_key(key_kind::ec_p256);
    // A time-stamping certificate must have timeStamping as its only extended key usage, marked
    // critical; openssl ts refuses a signer certificate without that purpose.
    x509_ptr cert = key ? self_signed(key.get(), "Test Time-Stamp Authority",
                                      {{NID_key_usage, "critical,digitalSignature"},
                                       {NID_ext_key_usage, "critical,timeStamping"}},
                                      false)
                        : nullptr;
    if (!cert || !write_pem(dir_ + "/tsa.key", key.get(), dir_ + "/tsa.pem", cert.get())) return;
    // The openssl command advances this number with each token, so token_for changes the file even
    // though it is const.
    write_file(dir_ + "/serial", "01\n");
    // The digests list names the request hashes the authority accepts, and must keep sha256, which
    // token_for asks with. The default policy applies because those requests name none.
    write_file(dir_ + "/ts.cnf",
               "[ tsa ]\n"
               "default_tsa = test_tsa\n"
               "[ test_tsa ]\n"
               "dir = " +
                   dir_ +
                   "\n"
                   "serial = $dir/serial\n"
                   "crypto_device = builtin\n"
                   "signer_cert = $dir/tsa.pem\n"
                   "signer_key = $dir/tsa.key\n"
                   "signer_digest = sha256\n"
                   "default_policy = 1.2.3.4.1\n"
                   "digests = sha256, sha384, sha512\n"
                   "accuracy = secs:1\n"
                   "ordering = yes\n"
                   "tsa_name = yes\n"
                   "ess_cert_id_chain = no\n"
                   "ess_cert_id_alg = sha256\n");
    certificate_ = der_of(cert.get());
}

// Asks for and answers a request in one go; the reply runs only if the query was made. The -cert
// option has the authority's certificate put into the token, and -token_out writes the bare token
// instead of a whole response. Any failure gives an empty string.
std::string time_stamp_authority::token_for(const std::string& data) const {
    temp_dir work;
    const std::string w = work.path();
    write_file(w + "/data", data);
    const run_result r = run(
        "openssl ts -query -data " + quote(w + "/data") + " -sha256 -cert -no_nonce -out " +
        quote(w + "/request.tsq") + " 2>&1 && openssl ts -reply -config " + quote(dir_ + "/ts.cnf") +
        " -queryfile " + quote(w + "/request.tsq") + " -token_out -out " + quote(w + "/token.der") + " 2>&1");
    return r.status == 0 ? read_file(w + "/token.der") : std::string();
}

// The token covers the SignerInfo's signature value, not the content. It goes in as an unsigned
// attribute, which the signature does not cover, so the existing signature still verifies. The
// result is empty when the CMS does not parse, has not exactly one signer, or gets no token.
std::string with_signature_timestamp(const std::string& cms_der, const time_stamp_authority& tsa,
                                     bool stamp_other_bytes) {
    cms_ptr cms = cms_of(cms_der);
    STACK_OF(CMS_SignerInfo)* infos = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
    CMS_SignerInfo* si = sk_CMS_SignerInfo_num(infos) == 1 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
    if (!si) return "";
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    std::string stamped(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        ASN1_STRING_length(value));
    // Flipping the lowest bit of the last byte, say 0x3c to 0x3d, gives a well-formed token whose
    // imprint does not match the signature it is attached to.
    if (stamp_other_bytes) stamped.back() ^= 0x01;
    const std::string token = tsa.token_for(stamped);
    // For V_ASN1_SEQUENCE the bytes are written out as given, so they must be the token's complete
    // DER, outer tag and length included.
    if (token.empty() || CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                       token.data(), static_cast<int>(token.size())) != 1)
        return "";
    return der_of(cms.get());
}

// Overwrites the last byte of each SHA-256 identifier found, 0x01 becoming 0x7f. The size does not
// change, so the enclosing DER lengths still hold. The search covers the whole encoding, embedded
// certificates and attributes too; input without the identifier comes back unchanged.
std::string with_unknown_digest(std::string cms) {
    const std::string sha256("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", 11);
    for (size_t at = cms.find(sha256); at != std::string::npos; at = cms.find(sha256, at + 1))
        cms[at + sha256.size() - 1] = 0x7f;
    return cms;
}

std::string token_time(const std::string& token) {
    const auto* p = reinterpret_cast<const unsigned char*>(token.data());
    // OpenSSL's time-stamp functions take a token as PKCS7, not as CMS, hence the different type
    // here. The TSTInfo drawn from it is a separate object with its own owner.
    std::unique_ptr<PKCS7, void (*)(PKCS7*)> pkcs7(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())),
                                                   PKCS7_free);
    std::unique_ptr<TS_TST_INFO, void (*)(TS_TST_INFO*)> info(
        pkcs7 ? PKCS7_to_TS_TST_INFO(pkcs7.get()) : nullptr, TS_TST_INFO_free);
    if (!info) return "";
    struct tm t = {};
    if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(info.get()), &t) != 1) return "";
    char text[32];
    // struct tm counts years from 1900 and months from 0: year 124, month 2, day 7 at 01:15:02
    // gives 20240307011502Z. An unreadable token or time has already returned an empty string.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace quenz::test
