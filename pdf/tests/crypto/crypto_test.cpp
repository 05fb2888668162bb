// AES, AES-CBC, RC4 and MD5 against the published vectors (FIPS 197,
// RFC 1321, RFC 6229) and against the openssl command line; random bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// Checks the cipher, digest and random functions against known answers, by round trips and against
// the openssl program. Hex helpers carry values between the tables and raw bytes, a generator
// makes repeatable input, and two wrappers run one-shot CBC with a new context per call. CBC
// ciphertext starts with its 16-byte IV, and the size checks and the openssl comparison count on
// that. Streaming contexts keep state between calls, so pieces must go in order and the final call
// comes last; the output blocks are library memory that the tests free.
bytes from_hex(const std::string& hex) {
    bytes out;
    // Stops before a lone last digit, which is dropped, so substr yields two digits on each pass.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
std::string to_hex(const bytes& b) {
    return to_hex(b.data(), b.size());
}

// The factor 131 is odd, so the bytes go through all 256 values before repeating: 7, 138, 13 (269
// - 256) and so on. The same length gives the same data on each run.
bytes pattern(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
    return b;
}

// Runs a shell command with `input` on its standard input; its output.
bool run(const std::string& command, const bytes& input, bytes* output) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/quenz_crypto_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    // The input goes through a file because popen with "r" opens a pipe in one direction, for the
    // output. A short write counts as failure.
    bool ok = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    FILE* p = ok ? popen((command + " < " + path + " 2>/dev/null").c_str(), "r") : nullptr;
    if (p) {
        uint8_t block[4096];
        size_t n;
        while ((n = fread(block, 1, sizeof block, p)) > 0) output->insert(output->end(), block, block + n);
        // A nonzero exit status makes the result false even if some output has already been
        // appended to the caller's vector.
        ok = pclose(p) == 0;
    } else {
        ok = false;
    }
    unlink(path);
    return ok;
}

TEST(Crypto, AesFips197) {
    struct row {
        const char* key;
        const char* cipher;
    } rows[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    bytes plain = from_hex("00112233445566778899aabbccddeeff");
    for (const row& r : rows) {
        bytes key = from_hex(r.key);
        // One key setup serves both directions: the same context encrypts the block and decrypts
        // it back.
        QuenzPdfAES_st aes;
        ASSERT_EQ(QuenzPdfAESInit(&aes, key.data(), static_cast<uint32_t>(key.size())), 0);
        uint8_t out[16], back[16];
        ASSERT_EQ(QuenzPdfAESEncrypt(&aes, plain.data(), out), 0);
        EXPECT_EQ(to_hex(out, 16), r.cipher) << key.size() * 8 << "-bit key";
        ASSERT_EQ(QuenzPdfAESDecrypt(&aes, out, back), 0);
        EXPECT_EQ(bytes(back, back + 16), plain);
    }
    QuenzPdfAES_st aes;
    uint8_t key[20] = {};
    // 20 bytes is none of the AES key lengths of 16, 24 and 32.
    EXPECT_EQ(QuenzPdfAESInit(&aes, key, 20), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfAESInit(&aes, nullptr, 16), QUENZ_PDF_E_ARGUMENT);
}

TEST(Crypto, Md5Rfc1321InOneGoAndInPieces) {
    struct row {
        std::string text;
        const char* digest;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const row& r : rows) {
        uint8_t digest[16];
        ASSERT_EQ(QuenzPdfMD5(r.text.data(), static_cast<uint32_t>(r.text.size()), digest), 0);
        EXPECT_EQ(to_hex(digest, 16), r.digest) << r.text;
        // MD5 works on 64-byte blocks, so 63, 64 and 65 put the cuts just before, on and just
        // after a block's end; the 80-byte text is long enough to be split by each size.
        for (size_t piece : {1, 3, 63, 64, 65}) {
            QuenzPdfMD5_st* md5 = QuenzPdfNewMD5();
            // For the empty text this loop makes no call, so finishing a fresh context must give
            // the digest of no bytes.
            for (size_t at = 0; at < r.text.size(); at += piece)
                QuenzPdfMD5Update(md5, r.text.data() + at,
                                  static_cast<uint32_t>(std::min(piece, r.text.size() - at)));
            ASSERT_EQ(QuenzPdfMD5Finish(md5, digest), 0);
            EXPECT_EQ(to_hex(digest, 16), r.digest) << r.text << " in pieces of " << piece;
            QuenzPdfFreeMD5(md5);
        }
    }
    QuenzPdfMD5_st* md5 = QuenzPdfNewMD5();
    EXPECT_EQ(QuenzPdfMD5Update(md5, nullptr, 0), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfMD5Finish(nullptr, nullptr), QUENZ_PDF_E_ARGUMENT);
    QuenzPdfFreeMD5(md5);
}

TEST(Crypto, Rc4Rfc6229) {
    struct row {
        const char* key;
        size_t offset;
        const char* stream;
    } rows[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    };
    for (const row& r : rows) {
        bytes key = from_hex(r.key);
        QuenzPdfRC4_st* rc4 = QuenzPdfNewRC4(key.data(), static_cast<int>(key.size()));
        ASSERT_NE(rc4, nullptr);
        // RC4 XORs its keystream onto the data, so encrypting zeros in place leaves the keystream
        // itself. In rows with offset 0 the first call has no bytes and must not advance the
        // state.
        bytes zeros(r.offset + 16, 0);
        // Keystream in two calls: the state runs on.
        ASSERT_EQ(QuenzPdfRC4Encrypt(rc4, zeros.data(), static_cast<uint32_t>(r.offset), zeros.data()), 0);
        ASSERT_EQ(QuenzPdfRC4Encrypt(rc4, zeros.data() + r.offset, 16, zeros.data() + r.offset), 0);
        EXPECT_EQ(to_hex(zeros.data() + r.offset, 16), r.stream) << r.key << " at " << r.offset;
        QuenzPdfFreeRC4(rc4);
    }
    uint8_t key[257] = {};
    // RC4 keys have 1 to 256 bytes; 0 and 257 are the lengths just outside.
    EXPECT_EQ(QuenzPdfNewRC4(key, 0), nullptr);
    EXPECT_EQ(QuenzPdfNewRC4(key, 257), nullptr);
    EXPECT_EQ(QuenzPdfNewRC4(nullptr, 5), nullptr);
}

// Frees its context at scope end, also when a failed ASSERT leaves the test early. A copy would
// free the same context twice, so keep it in place.
struct cbc_ptr {
    QuenzPdfAESCBC_st* c;
    ~cbc_ptr() { QuenzPdfAESCBCFree(c); }
};

bytes cbc_encrypt(const bytes& key, const bytes& data) {
    cbc_ptr c{QuenzPdfAESCBCEncryptNew(key.data(), static_cast<uint32_t>(key.size()))};
    uint8_t* out = nullptr;
    uint64_t n = 0;
    EXPECT_EQ(QuenzPdfAESCBCEncrypt(c.c, data.data(), data.size(), &out, &n), 0);
    bytes b(out, out + n);
    QuenzPdfFreeMemory(out);
    return b;
}

// Fills plain on success and otherwise leaves it alone. The block is freed on both paths; it
// starts as null, which QuenzPdfFreeMemory accepts.
int cbc_decrypt(const bytes& key, const bytes& data, bytes* plain) {
    cbc_ptr c{QuenzPdfAESCBCDecryptNew(key.data(), static_cast<uint32_t>(key.size()))};
    uint8_t* out = nullptr;
    uint64_t n = 0;
    int rc = QuenzPdfAESCBCDecrypt(c.c, data.data(), data.size(), &out, &n);
    if (rc == 0) plain->assign(out, out + n);
    QuenzPdfFreeMemory(out);
    return rc;
}

TEST(Crypto, AesCbcLengthsPaddingAndStreaming) {
    bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    for (size_t n : {0, 20, 16, 33}) {
        bytes data = pattern(n);
        bytes cipher = cbc_encrypt(key, data);
        // 16 bytes of IV plus the text padded to the next whole block: 20 bytes give 16 + 32 = 48.
        // A length of 16 also gives 48, because a full block gets another block of padding.
        EXPECT_EQ(cipher.size(), n / 16 * 16 + 32) << n << " bytes";
        bytes back;
        EXPECT_EQ(cbc_decrypt(key, cipher, &back), 0);
        EXPECT_EQ(back, data);
    }
    // Bad lengths and bad padding.
    QuenzPdfAES_st aes;
    QuenzPdfAESInit(&aes, key.data(), 16);
    // Padding counts run from 1 to 16, so 0 and 17 are the nearest bad values.
    for (uint8_t last : {0, 17}) {
        bytes block(16, 5);
        block[15] = last;
        // XOR with a zero IV changes nothing, so encrypting the one block directly yields valid
        // CBC ciphertext with a chosen last byte.
        bytes iv(16, 0), cipher(16);
        QuenzPdfAESEncrypt(&aes, block.data(), cipher.data());
        iv.insert(iv.end(), cipher.begin(), cipher.end());
        bytes back;
        EXPECT_EQ(cbc_decrypt(key, iv, &back), QUENZ_PDF_E_BAD_AES_DATA) << "padding byte " << int(last);
    }
    bytes back;
    // 40 is no multiple of 16; the 16 bytes of the next check are an IV with no padding block
    // behind it.
    EXPECT_EQ(cbc_decrypt(key, bytes(40, 1), &back), QUENZ_PDF_E_BAD_AES_DATA);
    EXPECT_EQ(cbc_decrypt(key, bytes(16, 1), &back), QUENZ_PDF_E_BAD_AES_DATA);

    // Streaming decryption in pieces of 5, 11, 20 and 28 bytes.
    bytes data = pattern(47);
    bytes cipher = cbc_encrypt(key, data);
    ASSERT_EQ(cipher.size(), 64u);
    cbc_ptr c{QuenzPdfAESCBCDecryptNew(key.data(), 16)};
    bytes joined;
    size_t at = 0;
    // The cuts fall inside the IV, at its end (5 + 11 = 16), 4 bytes into the second cipher block
    // (36), and at the end (64).
    for (uint32_t piece : {5u, 11u, 20u, 28u}) {
        uint8_t* out = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(QuenzPdfAESCBCDecryptUpdate(c.c, cipher.data() + at, piece, &out, &n), 0);
        joined.insert(joined.end(), out, out + n);
        QuenzPdfFreeMemory(out);
        at += piece;
    }
    uint8_t* out = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(QuenzPdfAESCBCDecryptFinal(c.c, &out, &n), 0);
    // The last block waits for the final call, which alone knows that it holds the padding: 47 -
    // 32 = 15 bytes of text and one of padding.
    EXPECT_EQ(n, 15u);
    joined.insert(joined.end(), out, out + n);
    QuenzPdfFreeMemory(out);
    EXPECT_EQ(joined, data);

    // The final call after the IV and 8 more bytes.
    cbc_ptr short_one{QuenzPdfAESCBCDecryptNew(key.data(), 16)};
    ASSERT_EQ(QuenzPdfAESCBCDecryptUpdate(short_one.c, cipher.data(), 24, &out, &n), 0);
    QuenzPdfFreeMemory(out);
    EXPECT_EQ(QuenzPdfAESCBCDecryptFinal(short_one.c, &out, &n), QUENZ_PDF_E_BAD_AES_DATA);

    // Streaming encryption joins to a valid one-shot ciphertext.
    cbc_ptr enc{QuenzPdfAESCBCEncryptNew(key.data(), 16)};
    bytes streamed;
    size_t done = 0;
    for (uint32_t piece : {7u, 30u, 10u}) {
        ASSERT_EQ(QuenzPdfAESCBCEncryptUpdate(enc.c, data.data() + done, piece, &out, &n), 0);
        streamed.insert(streamed.end(), out, out + n);
        QuenzPdfFreeMemory(out);
        done += piece;
    }
    ASSERT_EQ(QuenzPdfAESCBCEncryptFinal(enc.c, &out, &n), 0);
    streamed.insert(streamed.end(), out, out + n);
    QuenzPdfFreeMemory(out);
    EXPECT_EQ(streamed.size(), 64u);
    // Checked by decrypting, so the result does not depend on which IV the context sent.
    EXPECT_EQ(cbc_decrypt(key, streamed, &back), 0);
    EXPECT_EQ(back, data);
}

// A piece of 2^32 - 1 bytes after sixteen waiting ones would make 2^32
// bytes of output, one more than the 32-bit length can say: refused before
// any work, both ways, and the context goes on. The piece is a reserved
// mapping that is never touched, so it costs no memory.
TEST(Crypto, AesCbcPiecesPastFourGibAreRefused) {
    void* span = mmap(nullptr, UINT32_MAX, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (span == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB mapping";
    // Unmaps at scope end, since a failed ASSERT returns from the middle of the test.
    struct unmap {
        void* p;
        ~unmap() { munmap(p, UINT32_MAX); }
    } held{span};
    const auto* huge = static_cast<const uint8_t*>(span);
    bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    uint8_t* out = nullptr;
    uint32_t n = 0;

    // The IV and the padding block of an empty text: the block waits.
    bytes cipher = cbc_encrypt(key, {});
    ASSERT_EQ(cipher.size(), 32u);
    cbc_ptr dec{QuenzPdfAESCBCDecryptNew(key.data(), 16)};
    ASSERT_EQ(QuenzPdfAESCBCDecryptUpdate(dec.c, cipher.data(), 32, &out, &n), 0);
    EXPECT_EQ(n, 0u);
    QuenzPdfFreeMemory(out);
    // Reset so that the null check after the refused call shows that no block was handed out.
    out = nullptr;
    EXPECT_EQ(QuenzPdfAESCBCDecryptUpdate(dec.c, huge, UINT32_MAX, &out, &n), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    // Success here shows that the waiting block outlived the refusal; it is 16 bytes of padding,
    // hence no text.
    ASSERT_EQ(QuenzPdfAESCBCDecryptFinal(dec.c, &out, &n), 0);
    EXPECT_EQ(n, 0u);
    QuenzPdfFreeMemory(out);

    // Encryption sends the IV first: 16 more bytes.
    cbc_ptr enc{QuenzPdfAESCBCEncryptNew(key.data(), 16)};
    out = nullptr;
    // 2^32 - 1 bytes hold 2^32 - 16 bytes of whole blocks; with the IV the output would reach
    // 2^32.
    EXPECT_EQ(QuenzPdfAESCBCEncryptUpdate(enc.c, huge, UINT32_MAX, &out, &n), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(out, nullptr);
}

TEST(Crypto, AgreesWithTheOpensslCommandLine) {
    bytes data = pattern(100000);
    bytes key = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (size_t key_length : {16, 32}) {
        bytes k(key.begin(), key.begin() + static_cast<ptrdiff_t>(key_length));
        bytes ours = cbc_encrypt(k, data);
        // openssl enc is given the IV and does not write it out, so ours is passed along and the
        // comparison starts at byte 16.
        bytes iv(ours.begin(), ours.begin() + 16);
        std::string cipher = key_length == 16 ? "aes-128-cbc" : "aes-256-cbc";
        bytes theirs;
        ASSERT_TRUE(run("openssl enc -" + cipher + " -K " + to_hex(k) + " -iv " + to_hex(iv), data, &theirs));
        EXPECT_EQ(bytes(ours.begin() + 16, ours.end()), theirs) << cipher;
        bytes plain;
        ASSERT_TRUE(run("openssl enc -d -" + cipher + " -K " + to_hex(k) + " -iv " + to_hex(iv),
                        bytes(ours.begin() + 16, ours.end()), &plain));
        EXPECT_EQ(plain, data);
    }
    bytes digest;
    ASSERT_TRUE(run("openssl md5 -binary", data, &digest));
    uint8_t ours[16];
    QuenzPdfMD5(data.data(), static_cast<uint32_t>(data.size()), ours);
    EXPECT_EQ(bytes(ours, ours + 16), digest);
    // RC4 lives in OpenSSL's legacy provider.
    bytes rc4_key = from_hex("0102030405060708090a0b0c0d0e0f10");
    bytes theirs;
    // Where the legacy provider is not available the command fails and this comparison is skipped,
    // unlike the asserted commands above.
    if (run("openssl enc -rc4 -provider legacy -provider default -K " + to_hex(rc4_key), data, &theirs)) {
        QuenzPdfRC4_st* rc4 = QuenzPdfNewRC4(rc4_key.data(), 16);
        bytes mine(data.size());
        QuenzPdfRC4Encrypt(rc4, data.data(), static_cast<uint32_t>(data.size()), mine.data());
        QuenzPdfFreeRC4(rc4);
        EXPECT_EQ(mine, theirs);
    }
}

TEST(Crypto, RandomBytes) {
    uint8_t a[32] = {}, b[32] = {};
    EXPECT_EQ(QuenzPdfGenerateRandom(0, a), 0);
    EXPECT_EQ(QuenzPdfGenerateRandom(4, nullptr), QUENZ_PDF_E_ARGUMENT);
    ASSERT_EQ(QuenzPdfGenerateRandom(32, a), 0);
    ASSERT_EQ(QuenzPdfGenerateRandom(32, b), 0);
    EXPECT_NE(std::memcmp(a, b, 32), 0);
    // A handler registered later takes over; removing it gives the old one back.
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterRandomHandler(
                  nullptr, [](void*, uint32_t, void*) { return -1234; }, &id),
              0);
    EXPECT_EQ(QuenzPdfGenerateRandom(8, a), -1234);
    // The handler would answer -1234, so the 0 shows that an empty request does not reach it.
    EXPECT_EQ(QuenzPdfGenerateRandom(0, a), 0);
    // Without this, later random requests in the process would still meet the failing handler.
    ASSERT_EQ(QuenzPdfUnregisterRandomHandler(id), 0);
    EXPECT_EQ(QuenzPdfGenerateRandom(8, a), 0);
}

}  // namespace
}  // namespace quenz::pdf::test
