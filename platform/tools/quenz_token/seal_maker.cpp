/*
 * Turns a seal_request into an encoded seal: make_seal_bytes completes and checks the request's
 * own spec, then hands it with the maker's key to platform::ses::make_seal. One helper derives the
 * picture type from leading bytes, the other finds a digest by name. The spec is changed in place,
 * so a caller sees the derived type and the rebuilt lists afterwards, and a throw can leave them
 * half filled.
 */
#include "seal_maker.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "arguments.h"

namespace quenz::token {
namespace {

// compare clamps its range to the string's end, so a picture shorter than a signature is simply
// unequal. The empty result tells make_seal_bytes to demand the type from the user.
std::string picture_type_of(const std::string& p) {
    if (p.compare(0, 3, "GIF") == 0) return "gif";
    if (p.compare(0, 2, "BM") == 0) return "bmp";
    if (p.compare(0, 4, "\x89PNG") == 0) return "png";
    if (p.compare(0, 2, "\xFF\xD8") == 0) return "jpg";
    return std::string();
}

// The digest for a list entry: the names the seal engine knows, or any
// name OpenSSL knows (such as "sha256", which the engine does not accept:
// tests need such a seal).
const EVP_MD* digest_for_name(const std::string& name) {
    // The engine's own lookup comes first and wins where both know a name.
    if (const EVP_MD* md = platform::ses::digest_named(name)) return md;
    return EVP_get_digestbyname(name.c_str());
}

}  // namespace

std::string make_seal_bytes(seal_request& r) {
    auto& spec = r.spec;
    if (r.picture.empty()) throw usage_error("the picture is empty");
    // A type that was given stays as it is; it is not compared with the picture's bytes.
    if (spec.picture_type.empty()) spec.picture_type = picture_type_of(r.picture);
    if (spec.picture_type.empty()) throw usage_error("unknown picture format; give --picture-type");
    spec.picture.assign(r.picture.begin(), r.picture.end());
    if (spec.width_mm <= 0 || spec.height_mm <= 0) throw usage_error("the seal size must be positive");
    if (spec.valid_end < spec.valid_start) throw usage_error("--valid-to lies before --valid-from");
    spec.maker_certificate = certificate_der(r.maker_certificate.get());
    // Both lists start empty so that a second call with the same request does not append its
    // signers twice.
    spec.certificates.clear();
    spec.digests.clear();
    for (const auto& cert : r.signer_certificates) {
        std::vector<uint8_t> der = certificate_der(cert.get());
        if (spec.cert_list_type == platform::ses::kCertList) {
            spec.certificates.push_back(std::move(der));
        } else if (spec.cert_list_type == platform::ses::kCertDigestList) {
            const EVP_MD* md = digest_for_name(r.digest_name);
            if (md == nullptr) throw usage_error("unknown digest name " + r.digest_name);
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            if (EVP_Digest(der.data(), der.size(), out, &n, md, nullptr) != 1)
                throw command_error("cannot compute the digest");
            // The buffer has room for the longest digest, so just the n bytes written are copied,
            // such as 32 for sha256.
            spec.digests.push_back({r.digest_name, std::vector<uint8_t>(out, out + n)});
        } else {
            throw usage_error("--cert-list-type is 1 (certificates) or 2 (digests)");
        }
    }
    if (spec.format != platform::ses::kFormatV4 && spec.format != platform::ses::kFormat2014)
        throw usage_error("--format is 2 (header version 4) or 1 (2014 layout)");
    std::string error;
    const std::vector<uint8_t> der = platform::ses::make_seal(spec, r.maker_key.get(), &error);
    ERR_clear_error();
    if (der.empty()) throw command_error("cannot make the seal: " + error);
    return std::string(der.begin(), der.end());
}

}  // namespace quenz::token
