// A test cipher handler that XORs each byte with a key made from the object
// number, registered in front of the built-in one for Encrypt dictionaries
// carrying /QuenzXor true; "u" and "o" are its user and owner passwords.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace quenz::pdf::test {

// The key is 0x5A XORed with the low byte of the object number: object 1 gets 0x5B and object 5
// gets 0x5F. Numbers 256 apart share a key, and object 0x5A gets key 0, which leaves its text
// unchanged.
inline uint8_t key_of(uint64_t number) {
    return static_cast<uint8_t>(0x5A ^ (number & 0xFF));
}

// XOR undoes itself, so this both encrypts and decrypts. Nothing is escaped: under object 1 the
// letter "s" becomes "(", so text meant for a literal string must avoid such bytes or go through
// hex().
inline std::string xored(const std::string& text, uint64_t number) {
    std::string s = text;
    for (char& c : s) c = static_cast<char>(c ^ key_of(number));
    return s;
}

inline std::string hex(const std::string& bytes_in) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "<";
    // Unsigned, so that a byte above 0x7F cannot become a negative index into digits.
    for (unsigned char c : bytes_in) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s + ">";
}

struct xor_instance {
    bool user_ok = false;
};

struct xor_handler {
    // Which callbacks the handler registers.
    bool one_shot = true;
    bool streaming = false;
    bool can_encrypt = true;
    int update_calls = 0;
    int freed_contexts = 0;
    // Called as the final callback of a streaming decryption returns.
    void (*after_final)() = nullptr;
    uint32_t id = 0;

    static void* make(void*, QuenzPdfFile_st* doc, QuenzPdfObject_st* encrypt) {
        uint32_t ours = 0;
        // Null declines the dictionary; a lookup error counts the same as a missing or false
        // entry.
        if (QuenzPdfDictionaryGetDefaultBooleanValue(doc, encrypt, "QuenzXor", 0, &ours) < 0 || !ours)
            return nullptr;
        return new xor_instance;
    }
    static int release(void*, void* instance) {
        delete static_cast<xor_instance*>(instance);
        return 0;
    }
    static int support(void*) { return 1; }
    static int verify_user(void* instance, const void* password, uint32_t length) {
        // The length is tested first, so memcmp reads a byte only when there is exactly one.
        if (length != 1 || std::memcmp(password, "u", 1) != 0) return QUENZ_PDF_E_WRONG_PASSWORD;
        static_cast<xor_instance*>(instance)->user_ok = true;
        return 0;
    }
    static int verify_owner(void* instance, const void* password, uint32_t length) {
        if (length != 1 || std::memcmp(password, "o", 1) != 0) return QUENZ_PDF_E_WRONG_PASSWORD;
        static_cast<xor_instance*>(instance)->user_ok = true;
        return 0;
    }
    static int crypt(void*, QuenzPdfObject_st*, uint32_t, uint64_t number, uint32_t, const uint8_t* data,
                     uint64_t length, uint8_t** out, uint64_t* out_length) {
        // Empty input still gets a one-byte block, reported with length 0.
        auto* o = static_cast<uint8_t*>(QuenzPdfMalloc(length ? length : 1));
        for (uint64_t i = 0; i < length; ++i) o[i] = data[i] ^ key_of(number);
        *out = o;
        *out_length = length;
        return 0;
    }
    // Carries the key from init to update, which is not given the object number.
    struct context {
        uint8_t key;
    };
    // The streaming callbacks receive no handler pointer and find their counters here. The handler
    // constructed last takes the slot, so keep one alive at a time.
    static inline xor_handler* current = nullptr;
    static int init(void*, QuenzPdfObject_st*, uint32_t, uint64_t number, uint32_t, void** ctx) {
        *ctx = new context{key_of(number)};
        return 0;
    }
    static int update(void* ctx, const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length) {
        ++current->update_calls;
        auto* o = static_cast<uint8_t*>(QuenzPdfMalloc(length ? length : 1));
        for (uint32_t i = 0; i < length; ++i) o[i] = data[i] ^ static_cast<context*>(ctx)->key;
        *out = o;
        *out_length = length;
        return 0;
    }
    static int final(void*, uint8_t** out, uint32_t* out_length) {
        *out = static_cast<uint8_t*>(QuenzPdfMalloc(1));
        *out_length = 0;
        // Runs after the allocation above, so a memory failure armed by the hook falls on a later
        // request.
        if (current->after_final) current->after_final();
        return 0;
    }
    static int free_context(void* ctx) {
        ++current->freed_contexts;
        delete static_cast<context*>(ctx);
        return 0;
    }

    xor_handler(bool one, bool stream, bool encrypt)
        : one_shot(one), streaming(stream), can_encrypt(encrypt) {
        current = this;
        // A null callback marks a path as absent: with one_shot and streaming both false,
        // decryption answers QUENZ_PDF_E_CANNOT_DECRYPT. One crypt function fills both the encrypt
        // and decrypt slots.
        EXPECT_EQ(QuenzPdfRegisterCipherHandler(
                      1, nullptr, &make, &release, &support, &verify_user, &verify_owner, nullptr, nullptr,
                      nullptr, nullptr, can_encrypt ? &crypt : nullptr, streaming ? &init : nullptr,
                      streaming ? &update : nullptr, streaming ? &final : nullptr,
                      streaming ? &free_context : nullptr, one_shot ? &crypt : nullptr, &id),
                  0);
    }
    // The tests declare the handler before the document, so the document is destroyed while the
    // handler is still registered.
    ~xor_handler() { QuenzPdfUnregisterCipherHandler(id); }
};

}  // namespace quenz::pdf::test
