// Digests and random bytes of libquenz_crypto, judged by openssl dgst.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include "crypto_test_util.h"

namespace quenz::test {
namespace {

// Digests that the library makes in one call, or block by block through a hash handle, are
// compared as hex text with what openssl dgst prints for a file holding the same bytes. Handles
// made from an algorithm alone, on a device and on the pseudo device all go through the same
// streaming helper. That helper finishes the handle it is given, so each handle serves for one
// digest. Random bytes have no expected value, so they are judged by return codes and by comparing
// two draws.
std::string one_shot(int alg, const std::string& data, int* rc = nullptr) {
    unsigned char* digest = nullptr;
    unsigned int length = 0;
    const int r =
        QuenzPKICryptoHash(alg, data.data(), static_cast<unsigned int>(data.size()), &digest, &length);
    if (rc != nullptr) *rc = r;
    return hex(take(digest, length));
}

std::string streamed(QUENZ_PKI_HASH_HANDLE_st* h, const std::string& data, size_t block) {
    // With 100000 bytes and blocks of 8192 this makes 12 full updates and a last one of 1696
    // bytes. Empty data makes no update and goes straight to the final call.
    for (size_t pos = 0; pos < data.size(); pos += block) {
        const size_t n = std::min(block, data.size() - pos);
        if (QuenzPKICryptoHashUpdate(h, data.data() + pos, static_cast<unsigned int>(n)) != 1)
            return "update failed";
    }
    unsigned char* digest = nullptr;
    unsigned int length = 0;
    if (QuenzPKICryptoHashFinal(h, &digest, &length) != 1) return "final failed";
    return hex(take(digest, length));
}

std::string openssl_dgst(const char* name, const std::string& file) {
    // With -r the digest comes first on the line and the file name after a space, so the first
    // field is the bare hex.
    return trim(run("openssl dgst -" + std::string(name) + " -r " + quote(file) + " | cut -d' ' -f1").out);
}

TEST(Hashes, Sm3OfAbcIsThePublishedVector) {
    EXPECT_EQ(one_shot(QUENZ_PKI_HASH_SM3, "abc"),
              "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
    temp_dir dir;
    write_file(dir.path() + "/abc", "abc");
    EXPECT_EQ(one_shot(QUENZ_PKI_HASH_SM3, "abc"), openssl_dgst("sm3", dir.path() + "/abc"));
}

TEST(Hashes, StreamedAndOneShotDigestsEqualOpenSsl) {
    temp_dir dir;
    std::string data(100000, '\0');
    ASSERT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size())), 1);
    write_file(dir.path() + "/data", data);
    write_file(dir.path() + "/empty", "");
    device_ptr device = device_by_serial("QZ-SM2-0001");
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    ASSERT_TRUE(device && pseudo);
    struct {
        int alg;
        const char* name;
        size_t length;
    } rows[] = {{QUENZ_PKI_HASH_SHA1, "sha1", 20},
                {QUENZ_PKI_HASH_SHA256, "sha256", 32},
                {QUENZ_PKI_HASH_SM3, "sm3", 32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string expect = openssl_dgst(row.name, dir.path() + "/data");
        // Two hex digits a byte, so 64 characters for a 32-byte digest. Empty output from a failed
        // openssl run stops the test here.
        ASSERT_EQ(expect.size(), row.length * 2);
        EXPECT_EQ(one_shot(row.alg, data), expect);
        EXPECT_EQ(one_shot(row.alg, ""), openssl_dgst(row.name, dir.path() + "/empty"));
        // Blocks of 8192 bytes and a rest, as the callers feed them.
        hash_ptr h(QuenzPKICryptoGetHashHandle(row.alg));
        ASSERT_TRUE(h);
        EXPECT_EQ(streamed(h.get(), data, 8192), expect);
        hash_ptr on_device(QuenzPKICryptoNewHash(device.get(), row.alg));
        ASSERT_TRUE(on_device);
        // 1000 divides the data evenly, so no short block follows; 65536 below leaves a rest of
        // 34464 bytes.
        EXPECT_EQ(streamed(on_device.get(), data, 1000), expect);
        hash_ptr on_pseudo(QuenzPKICryptoNewHash(pseudo.get(), row.alg));
        EXPECT_EQ(streamed(on_pseudo.get(), data, 65536), expect);
    }
}

TEST(Hashes, OrderAndAlgorithms) {
    hash_ptr h(QuenzPKICryptoGetHashHandle(QUENZ_PKI_HASH_SM3));
    ASSERT_TRUE(h);
    unsigned char* digest = nullptr;
    unsigned int length = 0;
    // Final is accepted without an update before it, and it ends the handle for the calls below.
    ASSERT_EQ(QuenzPKICryptoHashFinal(h.get(), &digest, &length), 1);
    QuenzPKICryptoFreeMemory(digest);
    EXPECT_EQ(QuenzPKICryptoHashFinal(h.get(), &digest, &length), QUENZ_PKI_ERR_OUT_OF_ORDER);
    // The variable still held the pointer freed above, so null here shows that the refused call
    // resets its output.
    EXPECT_EQ(digest, nullptr);
    EXPECT_EQ(QuenzPKICryptoHashUpdate(h.get(), "x", 1), QUENZ_PKI_ERR_OUT_OF_ORDER);
    // The handle is already finished, yet the null data is what gets reported: arguments are
    // checked before the order of calls.
    EXPECT_EQ(QuenzPKICryptoHashUpdate(h.get(), nullptr, 1), QUENZ_PKI_ERR_INVALID_ARGUMENT);

    EXPECT_EQ(QuenzPKICryptoGetHashHandle(0x1000), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_UNSUPPORTED);
    int rc = 0;
    EXPECT_EQ(one_shot(0x3000, "abc", &rc), "");
    EXPECT_EQ(rc, QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(
        QuenzPKICryptoNewHash(reinterpret_cast<QUENZ_PKI_DEVICE_HANDLE_st*>(h.get()), QUENZ_PKI_HASH_SM3),
        nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(QuenzPKICryptoFreeHash(nullptr), 1);
}

TEST(Random, FillsTheBufferFromTheDefaultSource) {
    unsigned char a[16] = {0}, b[16] = {0};
    EXPECT_EQ(QuenzPKICryptoGenerateRandom(nullptr, sizeof a, a), 1);
    device_ptr pseudo(QuenzPKICryptoGetPseudoDevice());
    EXPECT_EQ(QuenzPKICryptoGenerateRandom(pseudo.get(), sizeof b, b), 1);
    // Two independent draws of 16 bytes agree with a chance of 1 in 2^128.
    EXPECT_NE(hex(a, sizeof a), hex(b, sizeof b));
    EXPECT_NE(hex(a, sizeof a), std::string(32, '0'));
    EXPECT_EQ(QuenzPKICryptoGenerateRandom(nullptr, 16, nullptr), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKICryptoGenerateRandom(nullptr, 0, nullptr), 1);
}

}  // namespace
}  // namespace quenz::test
