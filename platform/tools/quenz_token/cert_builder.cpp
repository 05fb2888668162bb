/*
 * Makes keys, X.509 names and signed certificates with OpenSSL, and converts certificates and
 * private keys to and from their file forms. build_certificate is the centre: it fills a new
 * certificate from a request whose pointers are borrowed, adds the extensions and signs last. The
 * other functions supply its inputs or encode its result. Failures become usage_error for bad user
 * input and command_error for the rest, often with the text of OpenSSL's error queue, which is why
 * the helpers empty that queue after parsing.
 */
#include "cert_builder.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "arguments.h"
#include "gm_sm2.h"
#include "store_files.h"
#include "time_text.h"

namespace quenz::token {
namespace {

std::string openssl_reason() {
    // Takes the oldest queued error and drops the rest, so that a later failure does not report a
    // leftover of this one.
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "unknown reason";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    // The context supplies the subject and issuer certificates that values such as "hash" and
    // "keyid:always" are computed from.
    platform::x509_ext_ptr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str()));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        throw command_error("cannot add extension " + std::string(OBJ_nid2sn(nid)) + "=" + value + ": " +
                            openssl_reason());
}

bool is_ip_address(const std::string& host) {
    platform::asn1_octet_ptr ip(a2i_IPADDRESS(host.c_str()));
    // A host name that fails to parse is a normal answer here, so anything it queued must not show
    // up in a later openssl_reason().
    ERR_clear_error();
    return ip != nullptr;
}

std::string join(const std::vector<std::string>& items, const std::string& prefix_a,
                 const std::string& prefix_b, bool (*pick_b)(const std::string&)) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ",";
        // A null pick_b means prefix_a for each item, so {"serverAuth", "clientAuth"} with empty
        // prefixes gives "serverAuth,clientAuth". For alternative names, is_ip_address chooses
        // between "DNS:" and "IP:" item by item.
        out += (pick_b != nullptr && pick_b(item) ? prefix_b : prefix_a) + item;
    }
    return out;
}

}  // namespace

evp_pkey_ptr generate_key(const std::string& algorithm) {
    EVP_PKEY* key = nullptr;
    if (algorithm == "sm2")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    else if (algorithm == "rsa2048")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    else if (algorithm == "rsa3072")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{3072});
    else if (algorithm == "p256")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    else
        throw usage_error("unknown key algorithm: " + algorithm + " (sm2, rsa2048, rsa3072, p256)");
    if (key == nullptr) throw command_error("key generation failed: " + openssl_reason());
    return evp_pkey_ptr(key);
}

x509_name_ptr parse_subject(const std::string& text) {
    if (text.empty() || text[0] != '/')
        throw usage_error("a subject looks like /CN=name/O=organisation/C=CN");
    x509_name_ptr name(X509_NAME_new());
    if (!name) throw command_error("out of memory");
    size_t i = 1;
    // The bound includes text.size() so that a trailing slash gets one more pass. With "/CN=a/"
    // that pass starts at i = 6, finds an empty item, moves i to 7 and leaves the loop, while
    // "//CN=a" still has text left after its empty item and is refused.
    while (i <= text.size()) {
        std::string item;
        while (i < text.size() && text[i] != '/') {
            // A backslash makes the next character literal, so "\/" does not end the entry. A
            // backslash at the very end of the text stays as it is.
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            item += text[i++];
        }
        ++i;  // the slash
        if (item.empty()) {
            if (i > text.size()) break;
            throw usage_error("empty entry in subject " + text);
        }
        const size_t eq = item.find('=');
        // The entry is split at its first '=', so a value may contain more of them, but the field
        // name may not be empty.
        if (eq == std::string::npos || eq == 0) throw usage_error("subject entry without '=': " + item);
        const std::string field = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        // Position -1 with set 0 appends each entry as its own component, which keeps the order of
        // the text.
        if (X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0) != 1)
            throw usage_error("bad subject entry " + item + ": " + openssl_reason());
    }
    // Reached with no entries when the text is just "/".
    if (X509_NAME_entry_count(name.get()) == 0) throw usage_error("empty subject");
    return name;
}

x509_ptr build_certificate(const certificate_request& r) {
    x509_ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) throw command_error("out of memory");

    platform::bignum_ptr serial(BN_new());
    if (!serial) throw command_error("out of memory");
    if (r.serial_hex.empty()) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw command_error("no random bytes");
        // The two masks put the first byte between 0x40 and 0x7F: 0xFF becomes 0x7F and 0x00
        // becomes 0x40. The number is then positive, and its DER form is exactly 16 bytes with no
        // padding byte.
        bytes[0] &= 0x7F;  // positive
        bytes[0] |= 0x40;  // and of full length
        BN_bin2bn(bytes, sizeof bytes, serial.get());
    } else {
        BIGNUM* p = serial.get();
        // BN_hex2bn returns how many characters it used, so "12xy" gives 2 instead of 4 and is
        // refused rather than cut short.
        if (BN_hex2bn(&p, r.serial_hex.c_str()) != static_cast<int>(r.serial_hex.size()) || BN_is_zero(p) ||
            BN_is_negative(p))
            throw usage_error("--serial needs a positive hexadecimal number");
    }
    if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr)
        throw command_error("out of memory");

    // Without an issuer the certificate stands in as its own, so the extension context has one in
    // both cases.
    X509* issuer = r.issuer != nullptr ? r.issuer : cert.get();
    // The public key has to be in place before the extensions, since the subject key identifier
    // below is a hash of it.
    if (X509_set_subject_name(cert.get(), r.subject) != 1 || X509_set_pubkey(cert.get(), r.public_key) != 1 ||
        X509_set_issuer_name(cert.get(), r.issuer != nullptr ? X509_get_subject_name(r.issuer) : r.subject) !=
            1)
        throw command_error("cannot fill the certificate: " + openssl_reason());
    // Equal times pass this test; an end before the start does not.
    if (r.not_after < r.not_before) throw usage_error("--not-after lies before --not-before");
    if (!platform::set_asn1_time(X509_getm_notBefore(cert.get()), r.not_before) ||
        !platform::set_asn1_time(X509_getm_notAfter(cert.get()), r.not_after))
        throw command_error("cannot set the validity");

    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert.get(), nullptr, nullptr, 0);
    if (r.ca) {
        add_extension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), &ctx, NID_basic_constraints, "CA:FALSE");
        // A usage other than "enc" gets the signing bits, so callers have to check the text first,
        // as cmd_issue_cert does.
        if (r.usage == "enc")
            add_extension(cert.get(), &ctx, NID_key_usage,
                          "critical,keyEncipherment,dataEncipherment,keyAgreement");
        else
            add_extension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    }
    add_extension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    // Copies the issuer's subject key identifier; "always" makes a missing one an error instead of
    // leaving the extension out.
    if (r.issuer != nullptr) add_extension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    if (!r.extended_usages.empty())
        add_extension(cert.get(), &ctx, NID_ext_key_usage, join(r.extended_usages, "", "", nullptr));
    if (!r.alt_names.empty())
        add_extension(cert.get(), &ctx, NID_subject_alt_name,
                      join(r.alt_names, "DNS:", "IP:", &is_ip_address));

    // The signature covers all the fields and extensions above, so a change made after this point
    // would invalidate it.
    if (!platform::sign_certificate(cert.get(), r.issuer_key))
        throw command_error("cannot sign the certificate: " + openssl_reason());
    return cert;
}

std::string certificate_pem(X509* cert) {
    platform::bio_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        throw command_error("cannot encode the certificate");
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own buffer, so the text must be copied before bio is released.
    return std::string(data, static_cast<size_t>(len));
}

std::vector<uint8_t> certificate_der(X509* cert) {
    unsigned char* buf = nullptr;
    // With a null buf, i2d_X509 allocates the output itself, and it has to be given back with
    // OPENSSL_free.
    int len = i2d_X509(cert, &buf);
    if (len <= 0) throw command_error("cannot encode the certificate");
    std::vector<uint8_t> der(buf, buf + len);
    OPENSSL_free(buf);
    return der;
}

std::string private_key_pem(EVP_PKEY* key) {
    // The BIO keeps the key text in OpenSSL's secure memory, but the returned string is an
    // ordinary copy that the caller has to wipe.
    platform::bio_ptr bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw command_error("cannot encode the private key");
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

x509_ptr read_certificate_file(const std::string& path) {
    std::string bytes;
    if (!pki::read_file(path, &bytes)) throw command_error("cannot read " + path);
    x509_ptr cert;
    // The marker may stand anywhere, so a PEM file with text before its header is still read as
    // PEM. Without the marker the bytes are parsed as DER.
    if (bytes.find("-----BEGIN") != std::string::npos) {
        platform::bio_ptr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    } else {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    }
    ERR_clear_error();
    if (!cert) throw command_error(path + " is not a certificate");
    platform::attach_sm2_id(cert.get());
    return cert;
}

evp_pkey_ptr read_private_key_file(const std::string& path) {
    std::string bytes;
    if (!pki::read_file(path, &bytes)) throw command_error("cannot read " + path);
    platform::bio_ptr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    evp_pkey_ptr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The BIO reads this buffer in place, so the wipe has to wait until the key is parsed. It runs
    // before the null check so that a failed parse leaves no key text behind either.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    ERR_clear_error();
    if (!key) throw command_error(path + " is not a private key");
    return key;
}

}  // namespace quenz::token
