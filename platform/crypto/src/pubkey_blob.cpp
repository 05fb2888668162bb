/*
 * Converts public keys between OpenSSL's EVP_PKEY and the fixed-layout blobs described in the
 * header, and compares keys. Export reads the big numbers out of the key and pads them into
 * right-aligned fields. The RSA decoder checks the blob's bit count and length before it builds a
 * key from the numbers and re-encodes it as DER. The ECC decoder works out the curve by testing
 * the point, because the blob carries only a bit length. Several paths clear OpenSSL's per-thread
 * error queue after a failed call, so that later OpenSSL callers do not find stale errors.
 */
#include "pubkey_blob.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>
#include <string>

#include "edge.h"
#include "gm_sm2.h"

namespace quenz::pki {
namespace {

constexpr uint32_t kRsaAlgId = 0x00010000;
constexpr size_t kRsaFixedModulus = 256;
constexpr size_t kEccField = 64;
constexpr size_t kEccBlobLength = 4 + 2 * kEccField;

// Lowest byte first whatever the host's byte order: 0x00010000 is written as 00 00 01 00.
void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Left-pads with zeros to exactly `field` bytes. BN_bn2binpad returns -1 when the number needs
// more room, so an oversized value is refused and never truncated.
void put_bn(std::vector<uint8_t>* out, const BIGNUM* bn, size_t field) {
    std::vector<uint8_t> buf(field);
    if (BN_bn2binpad(bn, buf.data(), static_cast<int>(field)) < 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    out->insert(out->end(), buf.begin(), buf.end());
}

// Starting from a null pointer makes OpenSSL allocate the number, which the returned pointer then
// owns.
bignum_ptr get_bn(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) {
        ERR_clear_error();
        fail(QUENZ_PKI_ERR_UNSUPPORTED);
    }
    return bignum_ptr(bn);
}

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// False also when this OpenSSL build does not offer the curve. Missing the curve is a normal
// answer while decode_ecc_blob tries candidates, hence the cleared error queue.
bool on_curve(int nid, const uint8_t* x, const uint8_t* y, size_t size) {
    std::unique_ptr<EC_GROUP, platform::ossl_free<EC_GROUP_free>> group(EC_GROUP_new_by_curve_name(nid));
    if (!group) return false;
    std::unique_ptr<EC_POINT, platform::ossl_free<EC_POINT_free>> point(EC_POINT_new(group.get()));
    bignum_ptr bx(BN_bin2bn(x, static_cast<int>(size), nullptr));
    bignum_ptr by(BN_bin2bn(y, static_cast<int>(size), nullptr));
    bool ok = point && bx && by &&
              EC_POINT_set_affine_coordinates(group.get(), point.get(), bx.get(), by.get(), nullptr) == 1 &&
              EC_POINT_is_on_curve(group.get(), point.get(), nullptr) == 1;
    ERR_clear_error();
    return ok;
}

// i2d_PUBKEY allocates the buffer itself because `buf` is null, so it must be freed with
// OPENSSL_free. Empty means the key could not be encoded.
std::vector<uint8_t> spki_der(EVP_PKEY* key) {
    unsigned char* buf = nullptr;
    int len = i2d_PUBKEY(key, &buf);
    if (len <= 0) {
        ERR_clear_error();
        return {};
    }
    std::vector<uint8_t> der(buf, buf + len);
    OPENSSL_free(buf);
    return der;
}

}  // namespace

std::vector<uint8_t> export_public_key(EVP_PKEY* key) {
    std::vector<uint8_t> out;
    const int bits = EVP_PKEY_get_bits(key);
    if (bits <= 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    if (platform::is_rsa_key(key)) {
        bignum_ptr n = get_bn(key, OSSL_PKEY_PARAM_RSA_N);
        bignum_ptr e = get_bn(key, OSSL_PKEY_PARAM_RSA_E);
        // The exponent field has four bytes; the common 65537 takes three and is stored as 00 01
        // 00 01.
        if (BN_num_bytes(e.get()) > 4) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // A 1024-bit modulus fills the last 128 of 256 bytes, while a 3072-bit one takes 384 bytes
        // with no padding.
        const size_t modulus = bits <= 2048 ? kRsaFixedModulus : (static_cast<size_t>(bits) + 7) / 8;
        put_u32(&out, kRsaAlgId);
        put_u32(&out, static_cast<uint32_t>(bits));
        put_bn(&out, n.get(), modulus);
        put_bn(&out, e.get(), 4);
        return out;
    }
    if (platform::is_ec_key(key)) {
        const size_t size = (static_cast<size_t>(bits) + 7) / 8;
        // A 521-bit curve needs 66 bytes per coordinate and is refused here; 256 and 384 bits need
        // 32 and 48.
        if (size > kEccField) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        bignum_ptr x = get_bn(key, OSSL_PKEY_PARAM_EC_PUB_X);
        bignum_ptr y = get_bn(key, OSSL_PKEY_PARAM_EC_PUB_Y);
        put_u32(&out, static_cast<uint32_t>(bits));
        put_bn(&out, x.get(), kEccField);
        put_bn(&out, y.get(), kEccField);
        return out;
    }
    fail(QUENZ_PKI_ERR_UNSUPPORTED);
}

std::vector<uint8_t> rsa_blob_to_spki(const uint8_t* blob, size_t length) {
    if (blob == nullptr || length < 8 + 4) fail(QUENZ_PKI_ERR_MALFORMED);
    const uint32_t alg = get_u32(blob);
    const uint32_t bits = get_u32(blob + 4);
    // The range check comes before any size is derived from `bits`, so the modulus is at most 2048
    // bytes and the sums and int casts below cannot overflow.
    if (alg != kRsaAlgId || bits < 512 || bits > 16384) fail(QUENZ_PKI_ERR_MALFORMED);
    const size_t modulus = bits <= 2048 ? kRsaFixedModulus : (bits + 7) / 8;
    // The length must match exactly: 8 + 256 + 4 = 268 bytes for 2048 bits, 396 for 3072.
    if (length != 8 + modulus + 4) fail(QUENZ_PKI_ERR_MALFORMED);
    const uint8_t* n_bytes = blob + 8;
    const uint8_t* e_bytes = blob + 8 + modulus;
    bignum_ptr n(BN_bin2bn(n_bytes, static_cast<int>(modulus), nullptr));
    bignum_ptr e(BN_bin2bn(e_bytes, 4, nullptr));
    if (!n || !e) fail(QUENZ_PKI_ERR_NO_MEMORY);
    // The stated bit length must be the modulus's real one: a blob claiming 2048 bits whose first
    // modulus byte is 0x7f has only 2047 and is refused.
    if (BN_num_bits(n.get()) != static_cast<int>(bits) || BN_is_zero(e.get()) || !BN_is_odd(e.get()))
        fail(QUENZ_PKI_ERR_MALFORMED);
    std::unique_ptr<OSSL_PARAM_BLD, platform::ossl_free<OSSL_PARAM_BLD_free>> bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        fail(QUENZ_PKI_ERR_NO_MEMORY);
    std::unique_ptr<OSSL_PARAM, platform::ossl_free<OSSL_PARAM_free>> params(
        OSSL_PARAM_BLD_to_param(bld.get()));
    evp_pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        ERR_clear_error();
        fail(QUENZ_PKI_ERR_MALFORMED);
    }
    evp_pkey_ptr key(raw);
    std::vector<uint8_t> der = spki_der(key.get());
    if (der.empty()) fail(QUENZ_PKI_ERR_MALFORMED);
    return der;
}

void decode_ecc_blob(const uint8_t* blob, size_t length, int* curve, std::vector<uint8_t>* x,
                     std::vector<uint8_t>* y) {
    if (blob == nullptr || length != kEccBlobLength) fail(QUENZ_PKI_ERR_MALFORMED);
    const uint32_t bits = get_u32(blob);
    if (bits != 256 && bits != 384) fail(QUENZ_PKI_ERR_MALFORMED);
    const size_t size = bits / 8;
    const uint8_t* fx = blob + 4;
    const uint8_t* fy = blob + 4 + kEccField;
    // For 256 bits the value is the last 32 bytes of each 64-byte field, and the 32 before it must
    // be zero; for 384 bits the padding is 16 bytes. The outputs are set only after every check
    // has passed.
    if (!all_zero(fx, kEccField - size) || !all_zero(fy, kEccField - size)) fail(QUENZ_PKI_ERR_MALFORMED);
    const uint8_t* px = fx + (kEccField - size);
    const uint8_t* py = fy + (kEccField - size);
    // The blob does not name its curve; the point can lie on at most one
    // of the curves of one size.
    int id = QUENZ_PKI_CURVE_UNKNOWN;
    if (bits == 256) {
        if (on_curve(NID_sm2, px, py, size))
            id = QUENZ_PKI_CURVE_SM2;
        else if (on_curve(NID_X9_62_prime256v1, px, py, size))
            id = QUENZ_PKI_CURVE_P256;
    } else if (on_curve(NID_secp384r1, px, py, size)) {
        id = QUENZ_PKI_CURVE_P384;
    }
    if (id == QUENZ_PKI_CURVE_UNKNOWN) fail(QUENZ_PKI_ERR_MALFORMED);
    *curve = id;
    x->assign(px, px + size);
    y->assign(py, py + size);
}

int curve_of(EVP_PKEY* key) {
    if (!platform::is_ec_key(key)) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    // SM2 is settled before the group name is read; the names below are aliases of the same two
    // curves. An EC key on some other curve gives UNKNOWN, not an error.
    if (platform::is_sm2_key(key)) return QUENZ_PKI_CURVE_SM2;
    char name[64] = {0};
    size_t len = 0;
    if (EVP_PKEY_get_group_name(key, name, sizeof name, &len) != 1) {
        ERR_clear_error();
        return QUENZ_PKI_CURVE_UNKNOWN;
    }
    const std::string n(name);
    if (n == "prime256v1" || n == "P-256" || n == "secp256r1") return QUENZ_PKI_CURVE_P256;
    if (n == "secp384r1" || n == "P-384") return QUENZ_PKI_CURVE_P384;
    return QUENZ_PKI_CURVE_UNKNOWN;
}

bool same_public_key(EVP_PKEY* a, EVP_PKEY* b) {
    if (a == nullptr || b == nullptr) return false;
    const std::vector<uint8_t> da = spki_der(a);
    // Without the empty check, two keys that both fail to encode would compare equal.
    return !da.empty() && da == spki_der(b);
}

}  // namespace quenz::pki
