/*
 * Converts a device's record between JSON text and memory, and makes and checks the salted PIN
 * hashes in it. parse_device_record and format_device_record mirror each other, so a new field
 * needs a line in both. make_pin_record and pin_matches share one derivation, and the iteration
 * count travels with each record. Nothing here touches the disk or spends a try: storing the
 * record and counting wrong PINs are left to the caller.
 */
#include "device_record.h"

#include <json/json.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "edge.h"
#include "qv/base/json_reader.h"

namespace quenz::pki {
namespace {

constexpr char kKdf[] = "pbkdf2-sha256";
constexpr size_t kSaltLength = 16;
constexpr size_t kHashLength = 32;

Json::Value pin_json(const pin_record& r) {
    // A PIN that is not set is written as null, which parse_pin reads back as an unset record.
    if (!r.is_set()) return Json::Value(Json::nullValue);
    Json::Value v(Json::objectValue);
    v["kdf"] = r.kdf;
    v["iter"] = r.iterations;
    v["salt"] = r.salt_hex;
    v["hash"] = r.hash_hex;
    return v;
}

bool parse_pin(const Json::Value& v, pin_record* out) {
    *out = pin_record{};
    if (v.isNull()) return true;
    // The object test must come first, because JsonCpp does not allow looking up a member by name
    // in a string or a number.
    if (!v.isObject() || !v["kdf"].isString() || !v["iter"].isInt() || !v["salt"].isString() ||
        !v["hash"].isString())
        return false;
    // A record with another derivation or no iterations is refused whole, since derive could not
    // reproduce its hash.
    if (v["kdf"].asString() != kKdf || v["iter"].asInt() < 1) return false;
    out->kdf = v["kdf"].asString();
    out->iterations = v["iter"].asInt();
    out->salt_hex = v["salt"].asString();
    out->hash_hex = v["hash"].asString();
    return true;
}

// A plain count that orders no other memory, so relaxed access is enough.
std::atomic<long long> derivations{0};

bool derive(const char* pin, size_t length, const std::string& salt, int iterations, unsigned char* out) {
    // Counted before the work, so a derivation that fails is included.
    derivations.fetch_add(1, std::memory_order_relaxed);
    return PKCS5_PBKDF2_HMAC(pin, static_cast<int>(length),
                             reinterpret_cast<const unsigned char*>(salt.data()),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(),
                             static_cast<int>(kHashLength), out) == 1;
}

// A missing member and one of the wrong type both give the fallback.
int get_int(const Json::Value& root, const char* key, int fallback) {
    const Json::Value& v = root[key];
    return v.isInt() ? v.asInt() : fallback;
}

bool get_bool(const Json::Value& root, const char* key, bool fallback) {
    const Json::Value& v = root[key];
    return v.isBool() ? v.asBool() : fallback;
}

}  // namespace

std::string to_hex(const unsigned char* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

bool from_hex(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    r.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The high digit comes first: 4f gives 4 * 16 + 15 = 79. Both letter cases are read,
        // though to_hex writes lower case.
        r += static_cast<char>(hi * 16 + lo);
    }
    out->swap(r);
    return true;
}

// With no slash allowed and no dot in front, neither a path separator nor the names . and .. can
// pass.
bool valid_serial(const std::string& serial) {
    if (serial.empty() || serial.size() > 64 || serial[0] == '.') return false;
    for (char c : serial) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool parse_device_record(const std::string& json, device_record* out) {
    Json::Value root;
    std::string errors;
    if (!qv::base::read_json(json, root, errors)) return false;
    device_record r;
    // Serial and type are the two members a record cannot do without; the others have defaults.
    if (!root["serial"].isString() || !root["type"].isInt()) return false;
    r.serial = root["serial"].asString();
    if (!valid_serial(r.serial)) return false;
    r.label = root["label"].isString() ? root["label"].asString() : std::string();
    r.type = root["type"].asInt();
    r.order = get_int(root, "order", 0);
    if (!parse_pin(root["user_pin"], &r.user_pin) || !parse_pin(root["so_pin"], &r.so_pin)) return false;
    r.max_retries = get_int(root, "max_retries", 6);
    // The limit is read first because it is the default here: a record without a count starts with
    // all its tries.
    r.retries_left = get_int(root, "retries_left", r.max_retries);
    r.so_max_retries = get_int(root, "so_max_retries", 6);
    r.so_retries_left = get_int(root, "so_retries_left", r.so_max_retries);
    // Unless the record says otherwise, signing needs the PIN for type 2 and for no other type.
    r.sign_requires_pin = get_bool(root, "sign_requires_pin", r.type == 2);
    r.write_requires_pin = get_bool(root, "write_requires_pin", false);
    const Json::Value& mos = root["max_object_size"];
    r.max_object_size = mos.isInt64() ? mos.asInt64() : 1048576;
    r.max_objects = get_int(root, "max_objects", 64);
    // A negative count is read as no tries left.
    if (r.retries_left < 0) r.retries_left = 0;
    if (r.so_retries_left < 0) r.so_retries_left = 0;
    *out = r;
    return true;
}

std::string format_device_record(const device_record& r) {
    Json::Value root(Json::objectValue);
    root["serial"] = r.serial;
    root["label"] = r.label;
    root["type"] = r.type;
    root["order"] = r.order;
    root["user_pin"] = pin_json(r.user_pin);
    root["so_pin"] = pin_json(r.so_pin);
    root["max_retries"] = r.max_retries;
    root["retries_left"] = r.retries_left;
    root["so_max_retries"] = r.so_max_retries;
    root["so_retries_left"] = r.so_retries_left;
    root["sign_requires_pin"] = r.sign_requires_pin;
    root["write_requires_pin"] = r.write_requires_pin;
    // The cast selects JsonCpp's 64-bit integer type, matching the isInt64 test on reading.
    root["max_object_size"] = Json::Int64(r.max_object_size);
    root["max_objects"] = r.max_objects;
    Json::StreamWriterBuilder w;
    w["indentation"] = "  ";
    w["emitUTF8"] = true;
    return Json::writeString(w, root) + "\n";
}

pin_record make_pin_record(const char* pin, size_t length) {
    if (pin == nullptr || length == 0 || length > kPinMaxLength) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    unsigned char salt[kSaltLength];
    // A fresh salt for each record gives the same PIN a different hash every time.
    if (RAND_bytes(salt, sizeof salt) != 1) fail(QUENZ_PKI_ERR_FAILURE);
    std::string salt_str(reinterpret_cast<char*>(salt), sizeof salt);
    unsigned char hash[kHashLength];
    if (!derive(pin, length, salt_str, kPinIterations, hash)) fail(QUENZ_PKI_ERR_FAILURE);
    pin_record r;
    r.kdf = kKdf;
    r.iterations = kPinIterations;
    r.salt_hex = to_hex(salt, sizeof salt);
    r.hash_hex = to_hex(hash, sizeof hash);
    OPENSSL_cleanse(hash, sizeof hash);
    return r;
}

long long pin_derivations() {
    return derivations.load(std::memory_order_relaxed);
}

bool pin_matches(const pin_record& record, const char* pin, size_t length) {
    if (!record.is_set() || pin == nullptr || length > kPinMaxLength) return false;
    std::string salt, expected;
    // The size test matters because the comparison below reads exactly 32 bytes. Damaged hex
    // counts as a wrong PIN, not as an error.
    if (!from_hex(record.salt_hex, &salt) || !from_hex(record.hash_hex, &expected) ||
        expected.size() != kHashLength)
        return false;
    unsigned char hash[kHashLength];
    // Uses the record's own iteration count, so records made with another count than
    // kPinIterations still verify.
    if (!derive(pin, length, salt, record.iterations, hash)) return false;
    // Takes the same time wherever the first difference lies, so timing does not show how much of
    // the hash agreed.
    const bool equal = CRYPTO_memcmp(hash, expected.data(), kHashLength) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return equal;
}

}  // namespace quenz::pki
