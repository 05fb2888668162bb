/*
 * Tests a password against the O and U entries by recomputing what U should hold and comparing.
 * Since the entries can be taken in several ways, each combination of key length, hash rounds and
 * metadata flag is tried as a separate reading. Within one, the password is first checked as the
 * user's; failing that, it is used to decrypt O, and the result goes through the same user check.
 * No state passes from one reading to the next.
 */
#include "md5_security.h"

#include <openssl/crypto.h>

#include "quenz_pdf_handler.h"

namespace quenz_app_docrender {
namespace {

const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// MD5 and RC4 as the PDF library computes them for its own password
// handler.
std::string md5(const std::string& data) {
    std::uint8_t digest[16] = {};
    if (data.size() > 0xFFFFFFFFu ||
        QuenzPdfMD5(data.data(), static_cast<std::uint32_t>(data.size()), digest) != 0)
        return std::string(16, '\0');
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string rc4(const std::string& key, std::string data) {
    QuenzPdfRC4_st* state =
        QuenzPdfNewRC4(reinterpret_cast<const std::uint8_t*>(key.data()), static_cast<int>(key.size()));
    // An empty result never matches in equal(), whose other side is 16 or 32 bytes of U.
    if (state == nullptr) return {};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&data[0]);
    QuenzPdfRC4Encrypt(state, bytes, static_cast<std::uint32_t>(data.size()), bytes);
    QuenzPdfFreeRC4(state);
    return data;
}

// The key with each byte XORed with `round`.
std::string with_round(const std::string& key, int round) {
    std::string out = key;
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ round);
    return out;
}

// Always 32 bytes: a 5-byte password gets the first 27 padding bytes, and a user password
// unwrapped from O, already 32 long, passes through unchanged.
std::string padded(const std::string& password) {
    return (password.substr(0, 32) + std::string(reinterpret_cast<const char*>(kPadding), 32)).substr(0, 32);
}

bool equal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

struct reading {
    std::size_t length;  // of the key, in bytes
    bool rehash;         // revision 3 and later: 50 more rounds of MD5
    bool unencrypted_metadata;
};

std::string file_key(const md5_entries& e, const std::string& user_password, const reading& r) {
    std::string input = padded(user_password) + e.o.substr(0, 32);
    const auto p = static_cast<std::uint32_t>(e.p);
    // The low 32 bits of P, lowest byte first: -4 goes in as FC FF FF FF.
    for (int shift = 0; shift < 32; shift += 8) input += static_cast<char>((p >> shift) & 0xFF);
    input += e.id;
    if (r.unencrypted_metadata) input += std::string(4, '\xFF');
    std::string hash = md5(input);
    if (r.rehash)
        for (int i = 0; i < 50; ++i) hash = md5(hash.substr(0, r.length));
    return hash.substr(0, r.length);
}

bool user_password_opens(const md5_entries& e, const std::string& user_password, const reading& r) {
    const std::string key = file_key(e, user_password, r);
    if (!r.rehash)
        return equal(rc4(key, std::string(reinterpret_cast<const char*>(kPadding), 32)), e.u.substr(0, 32));
    std::string x = rc4(key, md5(std::string(reinterpret_cast<const char*>(kPadding), 32) + e.id));
    for (int i = 1; i <= 19; ++i) x = rc4(with_round(key, i), x);
    // Only 16 bytes are compared, since x starts from one MD5 digest and RC4 keeps its length.
    return equal(x, e.u.substr(0, 16));
}

// The user password that the owner password unwraps from O.
std::string user_password_behind(const md5_entries& e, const std::string& owner_password, const reading& r) {
    std::string hash = md5(padded(owner_password));
    if (r.rehash)
        for (int i = 0; i < 50; ++i) hash = md5(hash);
    const std::string key = hash.substr(0, r.length);
    std::string x = e.o.substr(0, 32);
    if (!r.rehash) return rc4(key, x);
    // RC4 is its own inverse, so the same rc4() unwraps. Round 0 leaves the key as it is, making
    // 20 passes.
    for (int i = 19; i >= 0; --i) x = rc4(with_round(key, i), x);
    return x;
}

}  // namespace

bool md5_password_may_open(const md5_entries& entries, const std::string& password) {
    if (entries.o.size() < 32 || entries.u.size() < 32) return false;
    // 12 lengths, 2 hashings and 2 metadata settings make 48 readings, so a wrong password costs
    // 96 checks.
    for (std::size_t length = 5; length <= 16; ++length)
        for (const bool rehash : {false, true})
            for (const bool unencrypted_metadata : {false, true}) {
                const reading r{length, rehash, unencrypted_metadata};
                if (user_password_opens(entries, password, r) ||
                    user_password_opens(entries, user_password_behind(entries, password, r), r))
                    return true;
            }
    return false;
}

}  // namespace quenz_app_docrender
