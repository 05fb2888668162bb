// MAC, ciphers, key derivation and random bytes of libquenz_crypto, judged
// by `openssl mac`, `enc` and `kdf` and by the published SM4 vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "crypto_test_util.h"

namespace quenz::test {
namespace {

// Compares the library's ciphers, HMAC, PBKDF2 and random bytes with independent results. Most
// expected values come from the openssl command line, which gets the same key, IV, salt and data
// as hex or through a temporary file; one SM4 block is compared with a published vector.
// run_cipher feeds a cipher handle in pieces of a chosen size and turns a refusal into text, so
// that it shows up in an ordinary string comparison. The handles have a strict life: padding is
// set before the first Update, and Final ends their use.
std::string unhex(const std::string& h) {
    std::string out;
    // Testing i + 1 keeps the loop from running on empty input and drops an odd last digit:
    // \"abc\" gives the single byte 0xab. std::stoi throws when a pair does not start with a hex
    // digit.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

const unsigned char* u(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Update in pieces of `piece` bytes, then final; "error N" on failure.
std::string run_cipher(QUENZ_PKI_CIPHER_HANDLE_st* c, const std::string& in, size_t piece) {
    std::string out;
    unsigned char* p = nullptr;
    unsigned int n = 0;
    // piece must not be 0, or pos would never advance. Empty input skips the loop and goes
    // straight to Final.
    for (size_t pos = 0; pos < in.size(); pos += piece) {
        const size_t k = std::min(piece, in.size() - pos);
        const int rc = QuenzPKICryptoCipherUpdate(c, in.data() + pos, static_cast<unsigned int>(k), &p, &n);
        if (rc != 1) return "error " + std::to_string(rc);
        // An Update that completes no block, as with pieces of one byte, must still return a
        // buffer.
        EXPECT_NE(p, nullptr);
        out += take(p, n);
    }
    const int rc = QuenzPKICryptoCipherFinal(c, &p, &n);
    if (rc != 1) return "error " + std::to_string(rc);
    return out + take(p, n);
}

std::string openssl_enc(const char* cipher, const std::string& key, const std::string& iv,
                        const std::string& data, bool pad) {
    temp_dir dir;
    write_file(dir.path() + "/in", data);
    // -K and -iv pass the raw key and IV, so openssl derives nothing from a password. Without
    // -nopad it adds PKCS#7 padding.
    return run(std::string("openssl enc -") + cipher + " -K " + hex(key) + " -iv " + hex(iv) +
               (pad ? "" : " -nopad") + " -in " + quote(dir.path() + "/in"))
        .out;
}

TEST(Ciphers, AesAndSm4AgreeWithOpenSslEncAndDecryptBack) {
    const std::string key32(32, '\x21'), key16 = unhex("0123456789abcdeffedcba9876543210"), iv(16, '\x07');
    // The text is 54 characters long, so PKCS#7 adds 10 bytes and the ciphertext is 64 bytes, four
    // blocks.
    const std::string data = "The quick brown fox jumps over the lazy dog, 47 bytes.";
    struct {
        const char* name;
        int alg;
        // A reference is enough, since key32 and key16 are declared before the table and outlive
        // it.
        const std::string& key;
        const char* openssl;
    } rows[] = {{"AES-256-CBC", QUENZ_PKI_CIPHER_AES256_CBC, key32, "aes-256-cbc"},
                {"SM4-CBC", QUENZ_PKI_CIPHER_SM4_CBC, key16, "sm4-cbc"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Pieces of 1 and 7 bytes cross block borders and make the library buffer partial blocks,
        // while 64 takes the whole text, or the whole ciphertext, in one Update.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{64}}) {
            // The first argument is the direction: 1 encrypts and 0 decrypts.
            cipher_ptr enc(QuenzPKICryptoGetCipherHandle(
                1, row.alg, u(row.key), static_cast<unsigned int>(row.key.size()), iv.data()));
            ASSERT_TRUE(enc);
            ASSERT_EQ(QuenzPKICryptoCipherSetPadding(enc.get(), QUENZ_PKI_PADDING_PKCS7), 1);
            const std::string ct = run_cipher(enc.get(), data, piece);
            EXPECT_EQ(hex(ct), hex(openssl_enc(row.openssl, row.key, iv, data, true)));
            // No padding is set on this handle, and the plain text still comes back without its
            // padding bytes, so PKCS#7 is the default when decrypting.
            cipher_ptr dec(QuenzPKICryptoNewCipher(nullptr, 0, row.alg, u(row.key),
                                                   static_cast<unsigned int>(row.key.size()), u(iv)));
            EXPECT_EQ(run_cipher(dec.get(), ct, piece), data);
        }
        // Without padding: whole blocks only.
        cipher_ptr raw(QuenzPKICryptoGetCipherHandle(1, row.alg, u(row.key),
                                                     static_cast<unsigned int>(row.key.size()), iv.data()));
        ASSERT_EQ(QuenzPKICryptoCipherSetPadding(raw.get(), QUENZ_PKI_PADDING_NONE), 1);
        // 32 bytes are exactly two blocks, so nothing is left over when padding is off.
        EXPECT_EQ(hex(run_cipher(raw.get(), data.substr(0, 32), 32)),
                  hex(openssl_enc(row.openssl, row.key, iv, data.substr(0, 32), false)));
        cipher_ptr odd(QuenzPKICryptoGetCipherHandle(1, row.alg, u(row.key),
                                                     static_cast<unsigned int>(row.key.size()), iv.data()));
        QuenzPKICryptoCipherSetPadding(odd.get(), 1);
        // 17 bytes are one block and one byte more, which cannot be finished without padding.
        // run_cipher reports the refusal whether it comes from Update or from Final.
        EXPECT_EQ(run_cipher(odd.get(), data.substr(0, 17), 17), "error -15");
    }
}

TEST(Ciphers, Sm4PublishedVector) {
    // GB/T 32907: one block under the key 0123...3210 is 681edf34...; CBC
    // with a zero IV is the same for one block.
    const std::string key = unhex("0123456789abcdeffedcba9876543210"), iv(16, '\0');
    cipher_ptr c(QuenzPKICryptoGetCipherHandle(1, QUENZ_PKI_CIPHER_SM4_CBC, u(key), 16, iv.data()));
    // With padding on, a full block would gain a second one; off, the output is the 16 bytes of
    // the vector alone.
    QuenzPKICryptoCipherSetPadding(c.get(), QUENZ_PKI_PADDING_NONE);
    // The key serves as the plain text too, as in the published example.
    EXPECT_EQ(hex(run_cipher(c.get(), key, 16)), "681edf34d206965e86b3e94f536e4246");
}

TEST(Ciphers, Refusals) {
    const std::string key(32, 'k'), iv(16, 'i');
    EXPECT_EQ(QuenzPKICryptoGetCipherHandle(1, QUENZ_PKI_CIPHER_AES256_CBC, u(key), 16, iv.data()), nullptr);
    // The last error is read right after the failed call, before another call can replace it.
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_LENGTH_MISMATCH);
    EXPECT_EQ(QuenzPKICryptoGetCipherHandle(1, QUENZ_PKI_CIPHER_SM4_CBC, u(key), 16, nullptr), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKICryptoGetCipherHandle(2, QUENZ_PKI_CIPHER_SM4_CBC, u(key), 16, iv.data()), nullptr);
    // This handle decrypts, which the padding check further down depends on.
    cipher_ptr c(QuenzPKICryptoGetCipherHandle(0, QUENZ_PKI_CIPHER_AES256_CBC, u(key), 32, iv.data()));
    // An unsupported padding is refused without spoiling the handle, since the Update below still
    // succeeds.
    EXPECT_EQ(QuenzPKICryptoCipherSetPadding(c.get(), 3), QUENZ_PKI_ERR_UNSUPPORTED);
    unsigned char* out = nullptr;
    unsigned int n = 0;
    ASSERT_EQ(QuenzPKICryptoCipherUpdate(c.get(), "0123456789abcdef", 16, &out, &n), 1);
    QuenzPKICryptoFreeMemory(out);
    EXPECT_EQ(QuenzPKICryptoCipherSetPadding(c.get(), 2), QUENZ_PKI_ERR_OUT_OF_ORDER);
    // Decrypting garbage shows as bad padding.
    EXPECT_EQ(QuenzPKICryptoCipherFinal(c.get(), &out, &n), QUENZ_PKI_ERR_MALFORMED);
    EXPECT_EQ(out, nullptr);
    // The failed Final used up the handle, just as a successful one would.
    EXPECT_EQ(QuenzPKICryptoCipherFinal(c.get(), &out, &n), QUENZ_PKI_ERR_OUT_OF_ORDER);
    EXPECT_EQ(QuenzPKICryptoCipherUpdate(c.get(), "x", 1, &out, &n), QUENZ_PKI_ERR_OUT_OF_ORDER);
}

TEST(Mac, HmacSha256AgreesWithOpenSslMac) {
    const std::string key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::string data(5000, 'm');
    temp_dir dir;
    write_file(dir.path() + "/in", data);
    const std::string expect = trim(run("openssl mac -digest SHA256 -macopt hexkey:" + hex(key) + " -in " +
                                        quote(dir.path() + "/in") + " HMAC")
                                        .out);
    // The expected value was computed without any IV, so the comparison also shows that the IV
    // does not change an HMAC.
    const std::string iv(16, 'i');
    mac_ptr m(QuenzPKICryptoGetMacHandle(QUENZ_PKI_MAC_HMAC_SHA256, u(key), 32, iv.data()));
    ASSERT_TRUE(m);
    // 5000 bytes go in as five pieces of 999 and one of 5, none of them a multiple of the 64-byte
    // hash block.
    for (size_t pos = 0; pos < data.size(); pos += 999)
        ASSERT_EQ(
            QuenzPKICryptoMacUpdate(m.get(), data.data() + pos,
                                    static_cast<unsigned int>(std::min<size_t>(999, data.size() - pos))),
            1);
    unsigned char* value = nullptr;
    unsigned int n = 0;
    ASSERT_EQ(QuenzPKICryptoMacFinal(m.get(), &value, &n), 1);
    EXPECT_EQ(n, 32u);
    std::string got = hex(take(value, n));
    // openssl mac prints upper-case hex, so the library's value is raised to match. std::toupper
    // needs the value as an unsigned char.
    for (char& c : got) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(got, expect);
    EXPECT_EQ(QuenzPKICryptoMacFinal(m.get(), &value, &n), QUENZ_PKI_ERR_OUT_OF_ORDER);
    EXPECT_EQ(QuenzPKICryptoMacUpdate(m.get(), "x", 1), QUENZ_PKI_ERR_OUT_OF_ORDER);
    EXPECT_EQ(QuenzPKICryptoGetMacHandle(QUENZ_PKI_MAC_HMAC_SHA256, nullptr, 32, nullptr), nullptr);
}

TEST(Kdf, Pbkdf2AgreesWithOpenSslKdf) {
    const std::string salt = unhex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0");
    struct {
        int hash;
        const char* digest;
    } rows[] = {
        {QUENZ_PKI_HASH_SHA256, "SHA256"}, {QUENZ_PKI_HASH_SM3, "SM3"}, {QUENZ_PKI_HASH_SHA1, "SHA1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.digest);
        // The fields are the hash, the salt, its length and the iteration count; 32 and 2000 must
        // agree with hexsalt and iter in the openssl command.
        QUENZ_PKI_KDF_PARAM_st param{row.hash, u(salt), 32, 2000};
        unsigned char key[32];
        // 9 is the length of the password with its space, which is also why the pass option is
        // quoted for the shell.
        ASSERT_EQ(QuenzPKIKDF(QUENZ_PKI_KDF_PBKDF2, &param, "pass word", 9, 32, key), 1);
        std::string expect =
            trim(run(std::string("openssl kdf -keylen 32 -kdfopt digest:") + row.digest +
                     " -kdfopt 'pass:pass word' -kdfopt hexsalt:" + hex(salt) + " -kdfopt iter:2000 PBKDF2")
                     .out);
        // openssl kdf separates the bytes with colons, as in AB:CD, which have to go before the
        // comparison.
        expect.erase(std::remove(expect.begin(), expect.end(), ':'), expect.end());
        std::string got = hex(key, 32);
        for (char& c : got) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(got, expect);
    }
    unsigned char key[32];
    QUENZ_PKI_KDF_PARAM_st param{QUENZ_PKI_HASH_SHA256, u(salt), 32, 0};
    EXPECT_EQ(QuenzPKIKDF(2, &param, "pw", 2, 32, key), QUENZ_PKI_ERR_INVALID_ARGUMENT);  // no iterations
    // The iteration count is made valid first, so that the unknown hash is the reason for the next
    // refusal.
    param.iterations = 1;
    param.hash_alg = 0x1234;
    EXPECT_EQ(QuenzPKIKDF(2, &param, "pw", 2, 32, key), QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(QuenzPKIKDF(3, &param, "pw", 2, 32, key), QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(QuenzPKIKDF(2, nullptr, "pw", 2, 32, key), QUENZ_PKI_ERR_INVALID_ARGUMENT);
}

TEST(Random, FillsAndDoesNotRepeat) {
    // Both buffers start as zeros, so calls that report success without writing would leave them
    // equal and fail the comparison.
    unsigned char a[32] = {0}, b[32] = {0};
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    ASSERT_EQ(QuenzPKICryptoGenerateRandom(nullptr, 32, a), 1);
    ASSERT_EQ(QuenzPKICryptoGenerateRandom(pseudo.get(), 32, b), 1);
    EXPECT_NE(hex(a, 32), hex(b, 32));
    // A length of 0 succeeds even with a null buffer.
    EXPECT_EQ(QuenzPKICryptoGenerateRandom(nullptr, 0, nullptr), 1);
}

}  // namespace
}  // namespace quenz::test
