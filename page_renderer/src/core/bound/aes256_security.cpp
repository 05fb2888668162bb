#include "aes256_security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace quenz_app_docrender {
namespace {

struct cipher_free {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using cipher_ptr = std::unique_ptr<EVP_CIPHER_CTX, cipher_free>;

// `size` bytes (a whole number of blocks) through `cipher` without
// padding; empty on failure.
std::string crypt_blocks(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key,
                         const unsigned char* iv, const unsigned char* data, std::size_t size) {
    cipher_ptr context(EVP_CIPHER_CTX_new());
    std::string out(size + 32, '\0');
    int made = 0, last = 0;
    auto* to = reinterpret_cast<unsigned char*>(&out[0]);
    if (!context || size > 0x7FFFFFFF ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_CipherUpdate(context.get(), to, &made, data, static_cast<int>(size)) != 1 ||
        EVP_CipherFinal_ex(context.get(), to + made, &last) != 1)
        return {};
    out.resize(static_cast<std::size_t>(made + last));
    return out;
}

std::string digest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(out), length);
}

// The hash that checks a password and makes the key that unwraps the
// file key, over the password, an 8-byte salt and, for the owner
// password, the 48 bytes of U. Revision 5 takes one SHA-256; revision 6
// goes on for at least 64 rounds of AES-128 and a SHA-2 that each round's
// output picks.
std::string password_hash(int revision, const std::string& password, const std::string& salt,
                          const std::string& user) {
    std::string k = digest(EVP_sha256(), password + salt + user);
    if (revision == 5 || k.size() != 32) return k;
    std::string e;
    for (unsigned round = 0; round < 64 || static_cast<unsigned char>(e.back()) > round - 32; ++round) {
        std::string k1;
        const std::string once = password + k + user;
        k1.reserve(once.size() * 64);
        for (int i = 0; i < 64; ++i) k1 += once;
        const auto* key = reinterpret_cast<const unsigned char*>(k.data());
        e = crypt_blocks(EVP_aes_128_cbc(), true, key, key + 16,
                         reinterpret_cast<const unsigned char*>(k1.data()), k1.size());
        if (e.size() < 16) return {};
        // The first 16 bytes as one big number, modulo 3: 256 is 1
        // modulo 3, so the sum of the bytes gives the same.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
        const EVP_MD* const next[] = {EVP_sha256(), EVP_sha384(), EVP_sha512()};
        k = digest(next[sum % 3], e);
        if (k.size() < 32) return {};
    }
    return k.substr(0, 32);
}

bool equal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The file key behind one password: checked against the first 32 bytes
// of `check` (U or O) with the validation salt after them, then the key
// salt's hash unwraps `wrapped` (UE or OE).
std::string key_behind(int revision, const std::string& password, const std::string& check,
                       const std::string& wrapped, const std::string& user) {
    if (!equal(password_hash(revision, password, check.substr(32, 8), user), check.substr(0, 32))) return {};
    const std::string unwrap = password_hash(revision, password, check.substr(40, 8), user);
    if (unwrap.size() != 32) return {};
    const unsigned char zero_iv[16] = {};
    return crypt_blocks(EVP_aes_256_cbc(), false, reinterpret_cast<const unsigned char*>(unwrap.data()),
                        zero_iv, reinterpret_cast<const unsigned char*>(wrapped.data()), 32);
}

}  // namespace

std::string aes256_file_key(const aes256_entries& entries, const std::string& password) {
    if ((entries.revision != 5 && entries.revision != 6) || entries.o.size() < 48 || entries.u.size() < 48 ||
        entries.oe.size() < 32 || entries.ue.size() < 32)
        return {};
    const std::string given = password.substr(0, 127);
    const std::string u = entries.u.substr(0, 48);
    std::string key = key_behind(entries.revision, given, u, entries.ue, "");
    if (key.empty()) key = key_behind(entries.revision, given, entries.o.substr(0, 48), entries.oe, u);
    return key;
}

bool aes256_decrypt(const std::string& key, const unsigned char* data, std::size_t size, std::string* plain) {
    if (key.size() != 32 || size < 32) return false;
    const std::size_t blocks = (size - 16) / 16 * 16;
    *plain = crypt_blocks(EVP_aes_256_cbc(), false, reinterpret_cast<const unsigned char*>(key.data()), data,
                          data + 16, blocks);
    if (plain->size() != blocks) return false;
    const auto pad = static_cast<unsigned char>(plain->back());
    if (pad >= 1 && pad <= 16 &&
        plain->find_first_not_of(static_cast<char>(pad), blocks - pad) == std::string::npos)
        plain->resize(blocks - pad);
    return true;
}

}  // namespace quenz_app_docrender
