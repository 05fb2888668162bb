// The password-based standard security handler (Filter Standard; V 1, 2
// and 4 with RC4 or AES-128): file keys from passwords with MD5, user and
// owner password checks, per-object keys, and the string and stream
// ciphers. AES-256 (V 5, AESV3) finds no handler here.
#include <cstring>
#include <memory>

#include "core/allocator.h"
#include "core/edge.h"
#include "core/limits.h"
#include "crypto/aes.h"
#include "crypto/primitives.h"
#include "crypto/rc4_md5.h"
#include "document/document.h"
#include "object/object_access.h"
#include "registry/registries.h"

using namespace quenz::pdf;

namespace {

// Turns an encryption dictionary and a password into ciphers for single strings and streams,
// offered as a set of registered callbacks. The constructor reads the dictionary into a
// standard_instance, and a successful password check stores the password there and sets key_ready.
// An owner password is first turned into the user password and then takes the same check.
// Ciphering then goes through object_key, which derives the file key afresh from the stored
// password and mixes in the object and generation numbers. Whole buffers pass through crypt_whole,
// and data in parts through a decrypt_context that lives from init to free.
const uint8_t k_padding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                               0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                               0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Wipes key material when it goes out of scope, on a throw as well.
class wipe_on_exit {
public:
    // Only borrows the bytes, so it has to be declared after the buffer it guards: locals are
    // destroyed in reverse order, and the wipe then runs while the buffer still exists.
    wipe_on_exit(void* bytes, uint64_t length) noexcept : bytes_(bytes), length_(length) {}
    ~wipe_on_exit() { wipe(bytes_, length_); }
    wipe_on_exit(const wipe_on_exit&) = delete;
    wipe_on_exit& operator=(const wipe_on_exit&) = delete;

private:
    void* bytes_;
    uint64_t length_;
};

// Lets a unique_ptr hold an MD5 context, so that a failing check between making and finishing it
// still wipes and frees it.
struct md5_free {
    void operator()(QuenzPdfMD5_st* context) const noexcept { free_md5(context); }
};

// GetAlgo can report m_aes256, but the support check and object_key accept only RC4 and AES-128.
enum method : uint32_t { m_none = 0, m_rc4 = 1, m_aes128 = 2, m_aes256 = 3 };

// State of one handler, zeroed when made and released by free_instance. It owns the id and
// password buffers and one reference to the encryption dictionary, from which O, U and P are read
// again whenever a key is derived.
struct standard_instance {
    QuenzPdfFile_st* document;  // not owned
    object* encrypt;            // counted
    int64_t v;
    int64_t r;
    uint32_t stream_method;
    uint32_t string_method;
    // Used for the password checks, while object_key derives with the stream or string length
    // below; the two can differ when the crypt filters give their own length.
    uint32_t key_length;  // file key, bytes
    uint32_t stream_key_length;
    uint32_t string_key_length;
    bool encrypt_metadata;
    uint8_t* id;  // first ID string as stored
    uint32_t id_length;
    // Null until a check succeeds. After an owner password was accepted this holds the 32-byte
    // padded user password recovered from O, not what the caller typed.
    uint8_t* password;
    uint32_t password_length;
    // Set together with the password; object_key refuses to work while it is false.
    bool key_ready;
};

// After a successful init exactly one of the two ciphers is set, and update and final choose their
// path by whether aes is null.
struct decrypt_context {
    uint32_t method;
    QuenzPdfRC4_st* rc4;
    QuenzPdfAESCBC_st* aes;
};

// The bytes of a string value as stored (never decrypted).
int stored_string(object* dict, const char* key, const uint8_t** bytes, uint32_t* length) {
    dict_record* d;
    if (as_dictionary(dict, &d) < 0) return QUENZ_PDF_E_GENERAL;
    object* v = dict_find(d, key);
    // A missing key gets its own code, which the user password check passes on instead of
    // reporting a wrong password.
    if (!v) return QUENZ_PDF_E_NOT_FOUND;
    object* t;
    if (target_of(v, &t) < 0 || kind_of(t) != k_string) return QUENZ_PDF_E_GENERAL;
    *bytes = pointer_or_null([&] { return string_bytes(t); });
    if (!*bytes) return QUENZ_PDF_E_NO_MEMORY;
    *length = t->string.length;
    return QUENZ_PDF_OK;
}

// Method and key length (bytes) of a crypt filter dictionary; -1 otherwise.
int GetAlgo(QuenzPdfFile_st* doc, object* filter, uint32_t* method, uint32_t* key_length) {
    const char* cfm = nullptr;
    if (dictionary_get_name_value(doc, filter, "CFM", &cfm) < 0) return QUENZ_PDF_E_GENERAL;
    if (std::strcmp(cfm, "AESV2") == 0) {
        *method = m_aes128;
        *key_length = 16;
        return QUENZ_PDF_OK;
    }
    if (std::strcmp(cfm, "AESV3") == 0) {
        *method = m_aes256;
        *key_length = 32;
        return QUENZ_PDF_OK;
    }
    // Any other CFM value, None included, is an error and does not mean unencrypted data.
    if (std::strcmp(cfm, "V2") != 0) return QUENZ_PDF_E_GENERAL;
    int64_t bits = 40;
    if (dictionary_get_default_int_value(doc, filter, "Length", 40, &bits) < 0) return QUENZ_PDF_E_GENERAL;
    // Some writers give the length of a crypt filter in bytes.
    if (bits < 40) bits *= 8;
    // Checked after the scaling, so a Length of 16 counts as 128 bits and gives a 16-byte key,
    // while 32 becomes 256 bits and is refused.
    if (bits < 40 || bits > 128 || bits % 8) return QUENZ_PDF_E_GENERAL;
    *method = m_rc4;
    *key_length = static_cast<uint32_t>(bits / 8);
    return QUENZ_PDF_OK;
}

// The crypt filter dictionary named by StmF or StrF inside CF.
int named_filter(QuenzPdfFile_st* doc, object* cf, object* encrypt, const char* which, obj_ref& out) {
    const char* name = nullptr;
    if (dictionary_get_name_value(doc, encrypt, which, &name) < 0) return QUENZ_PDF_E_GENERAL;
    object* f = nullptr;
    if (dictionary_get_value(doc, cf, name, &f) < 0) return QUENZ_PDF_E_GENERAL;
    // The reference obtained from the lookup passes to the caller's obj_ref, which releases it.
    out.reset(f);
    return QUENZ_PDF_OK;
}

// Also serves an instance whose id could not be allocated. The struct itself goes last, because
// wiping it clears the pointers and the length that the steps before it read.
void free_instance(standard_instance* s) {
    if (!s) return;
    if (s->password) {
        wipe(s->password, s->password_length);
        lib_free(s->password);
    }
    lib_free(s->id);
    release(s->encrypt);
    free_wiped(s);
}

// Answers null for every dictionary it cannot serve as well as for lack of memory. Parsing is
// finished before the instance is allocated, so the early returns leave only references held by
// obj_ref, which release themselves.
void* QuenzPdfNewStandardCipherHandler(void*, QuenzPdfFile_st* doc, QuenzPdfObject_st* encrypt) {
    if (!doc || !encrypt) return nullptr;
    const char* filter = nullptr;
    if (dictionary_get_name_value(doc, encrypt, "Filter", &filter) < 0 ||
        std::strcmp(filter, "Standard") != 0)
        return nullptr;
    int64_t v = 0, r = 0;
    // A missing V reads as 0 and is refused, and so is a missing R just below, as it falls under
    // 2.
    if (dictionary_get_default_int_value(doc, encrypt, "V", 0, &v) < 0 || v == 0) return nullptr;
    if (dictionary_get_default_int_value(doc, encrypt, "R", 0, &r) < 0 || r < 2) return nullptr;
    uint32_t metadata = 1;
    // For other versions the flag keeps its starting value of 1, so it adds nothing to the key.
    if ((v == 4 || v == 5) &&
        dictionary_get_default_boolean_value(doc, encrypt, "EncryptMetadata", 1, &metadata) < 0)
        return nullptr;
    // The first ID string, as stored.
    obj_ref ids;
    object* got = nullptr;
    object* trailer = doc->source.trailer();
    // The first ID string is part of the file key, so a document without one gets no handler.
    if (!trailer || dictionary_get_value(doc, trailer, "ID", &got) < 0) return nullptr;
    ids.reset(got);
    object* first = nullptr;
    if (object_get_array_element(doc, ids.get(), 0, &first) < 0) return nullptr;
    // Keeps the element alive until its bytes are copied into the instance near the end.
    obj_ref first_held(first);
    object* first_string;
    if (target_of(first, &first_string) < 0 || kind_of(first_string) != k_string) return nullptr;

    uint32_t stream_method = m_rc4, string_method = m_rc4;
    uint32_t key_length = 5, stream_key = 5, string_key = 5;
    if (v == 1) {
        // 40-bit RC4 throughout.
    } else if (v == 2 || v == 4 || v == 5) {
        int64_t bits = 40;
        bool has_length = false;
        {
            object* l = nullptr;
            // A lookup of its own is needed because the getter with a default cannot tell a
            // missing Length from a stored 40, and the V 4 rule further down depends on the
            // difference.
            int rc = dictionary_get_value(doc, encrypt, "Length", &l);
            release(l);
            has_length = rc == 0;
        }
        if (dictionary_get_default_int_value(doc, encrypt, "Length", 40, &bits) < 0) return nullptr;
        if (bits < 40 || bits > 128 || bits % 8) {
            // V 5 carries 256; its key length comes from the crypt filters.
            if (v != 5) return nullptr;
        }
        // Bits to bytes: a Length of 128 gives 16. For V 4 and 5 the stream and string lengths set
        // here are replaced by those of the crypt filters.
        key_length = stream_key = string_key = static_cast<uint32_t>(bits / 8);
        if (v != 2) {
            object* cf_object = nullptr;
            if (dictionary_get_value(doc, encrypt, "CF", &cf_object) < 0) return nullptr;
            obj_ref cf(cf_object);
            obj_ref stmf, strf;
            if (named_filter(doc, cf.get(), encrypt, "StmF", stmf) < 0 ||
                named_filter(doc, cf.get(), encrypt, "StrF", strf) < 0)
                return nullptr;
            if (GetAlgo(doc, stmf.get(), &stream_method, &stream_key) < 0 ||
                GetAlgo(doc, strf.get(), &string_method, &string_key) < 0)
                return nullptr;
            // AESV3 does not belong to V 4, so the combination is turned down here.
            if (v == 4 && (stream_method == m_aes256 || string_method == m_aes256)) return nullptr;
            // Without Length the file key is as long as the crypt filter's
            // key (16 bytes for AESV2).
            if (!has_length) key_length = stream_key;
        }
    } else {
        return nullptr;
    }

    auto* s = static_cast<standard_instance*>(lib_malloc(sizeof(standard_instance)));
    if (!s) return nullptr;
    // The zeroes matter: a null password and a false key_ready mark an instance whose password has
    // not been verified, and free_instance may meet a null password.
    std::memset(s, 0, sizeof *s);
    s->document = doc;
    // Takes a reference of its own, which free_instance gives back.
    s->encrypt = dup(encrypt);
    s->v = v;
    s->r = r;
    s->stream_method = stream_method;
    s->string_method = string_method;
    s->key_length = key_length;
    s->stream_key_length = stream_key;
    s->string_key_length = string_key;
    s->encrypt_metadata = metadata != 0;
    // The extra byte holds a terminator and keeps the request above zero for an empty ID. Widening
    // to 64 bits first keeps the sum from wrapping.
    s->id = static_cast<uint8_t*>(lib_malloc(uint64_t{first_string->string.length} + 1));
    if (s->id) {
        copy_string_bytes(first_string, s->id);
        s->id[first_string->string.length] = 0;
    }
    s->id_length = first_string->string.length;
    if (!s->id) {
        free_instance(s);
        return nullptr;
    }
    return s;
}

int QuenzPdfStandardPasswordFreeCipherHandler(void*, void* instance) {
    free_instance(static_cast<standard_instance*>(instance));
    return QUENZ_PDF_OK;
}

// Both methods must be served, so RC4 strings next to AESV3 streams give 0, as does a null
// instance.
int QuenzPdfStandardPasswordCipherHandlerIsSupport(void* instance) {
    auto* s = static_cast<standard_instance*>(instance);
    auto served = [](uint32_t m) { return m == m_rc4 || m == m_aes128; };
    return s && served(s->stream_method) && served(s->string_method) ? 1 : 0;
}

// Makes exactly 32 bytes: a 5-byte password is followed by the first 27 padding bytes, an empty
// one becomes the padding alone, and anything past 32 bytes is ignored. With length 0 the password
// may be null, hence the guarded copy.
void EncodePassword(const uint8_t* password, uint32_t length, uint8_t out[32]) {
    uint32_t n = length < 32 ? length : 32;
    if (n) std::memcpy(out, password, n);
    std::memcpy(out + n, k_padding, 32 - n);
}

// Algorithm 2: the file key for a password; throws where a step fails.
void ComputeEncryptionKey(standard_instance* s, const uint8_t* password, uint32_t length, uint32_t n,
                          uint8_t key[16]) {
    const uint8_t* o = nullptr;
    uint32_t o_length = 0;
    int64_t p = 0;
    if (stored_string(s->encrypt, "O", &o, &o_length) < 0) throw pdf_error(QUENZ_PDF_E_GENERAL);
    if (dictionary_get_int_value(s->document, s->encrypt, "P", &p) < 0) throw pdf_error(QUENZ_PDF_E_GENERAL);
    // The key is cut from a 16-byte digest, so a longer one cannot be made.
    if (n > 16) throw pdf_error(QUENZ_PDF_E_GENERAL);
    std::unique_ptr<QuenzPdfMD5_st, md5_free> md5(new_md5());
    if (!md5) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    uint8_t padded[32];
    wipe_on_exit padded_wipe(padded, sizeof padded);
    EncodePassword(password, length, padded);
    uint32_t pv = static_cast<uint32_t>(p);  // P's low 32 bits, as the key is made from them
    // P goes in low byte first. A P of -4 is 0xFFFFFFFC in 32 bits and is hashed as FC FF FF FF.
    uint8_t p_bytes[4] = {static_cast<uint8_t>(pv), static_cast<uint8_t>(pv >> 8),
                          static_cast<uint8_t>(pv >> 16), static_cast<uint8_t>(pv >> 24)};
    static const uint8_t k_ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The order of the inputs is fixed by the PDF standard: padded password, O, P, ID and then the
    // metadata marker. Any change gives another key, and existing files would no longer open.
    check(md5_update(md5.get(), padded, 32));
    if (o_length) check(md5_update(md5.get(), o, o_length));
    check(md5_update(md5.get(), p_bytes, 4));
    if (s->id_length) check(md5_update(md5.get(), s->id, s->id_length));
    // Goes in only when the metadata is left unencrypted, so the key itself depends on that flag
    // from revision 4 on.
    if (s->r >= 4 && !s->encrypt_metadata) check(md5_update(md5.get(), k_ones, 4));
    uint8_t digest[16];
    wipe_on_exit digest_wipe(digest, sizeof digest);
    check(md5_finish(md5.get(), digest));
    if (s->r >= 3) {
        // Each round hashes only the first n bytes of the digest before it, so with a 5-byte key 5
        // bytes go in and 16 come out. The owner check differs here and always hashes 16.
        for (int i = 0; i < 50; ++i) check(md5_digest(digest, n, digest));
    }
    std::memcpy(key, digest, n);
}

// Algorithm 1: the key of one object; throws where a step fails.
void EncodeTrueKey(uint32_t method, const uint8_t* file_key, uint32_t n, uint64_t number, uint32_t generation,
                   uint8_t key[32], uint32_t* key_length) {
    if (method == m_aes256) {
        std::memcpy(key, file_key, n);
        *key_length = n;
        return;
    }
    // Room for the longest file key, the five number bytes and the AES salt. The caller must keep
    // n at 16 or below, which object_key checks.
    uint8_t material[16 + 5 + 4];
    wipe_on_exit material_wipe(material, sizeof material);
    std::memcpy(material, file_key, n);
    uint32_t at = n;
    // Only the low three bytes of the object number and the low two of the generation count, low
    // byte first: object 258 contributes 02 01 00.
    material[at++] = static_cast<uint8_t>(number);
    material[at++] = static_cast<uint8_t>(number >> 8);
    material[at++] = static_cast<uint8_t>(number >> 16);
    material[at++] = static_cast<uint8_t>(generation);
    material[at++] = static_cast<uint8_t>(generation >> 8);
    if (method == m_aes128) {
        // Four fixed bytes that the standard adds for AES, so an AES key differs from the RC4 key
        // of the same object.
        std::memcpy(material + at, "sAlT", 4);
        at += 4;
    }
    uint8_t digest[16];
    wipe_on_exit digest_wipe(digest, sizeof digest);
    check(md5_digest(material, at, digest));
    *key_length = method == m_aes128 ? 16 : (n + 5 < 16 ? n + 5 : 16);
    // RC4 keys are five bytes longer than the file key up to the digest size: 5 gives 10, and 16
    // stays 16. AES-128 takes the full 16 whatever n is.
    std::memcpy(key, digest, *key_length);
}

// Works in place and starts a fresh keystream on every call. As RC4 is an XOR, the same call both
// encrypts and decrypts.
int rc4_pass(const uint8_t* key, uint32_t key_length, uint8_t* data, uint32_t length) {
    QuenzPdfRC4_st* rc4 = new_rc4(key, static_cast<int>(key_length));
    if (!rc4) return QUENZ_PDF_E_NO_MEMORY;
    rc4_encrypt(rc4, data, length, data);
    free_rc4(rc4);
    return QUENZ_PDF_OK;
}

int file_key_length(const standard_instance* s) {
    return s->v == 1 ? 5 : static_cast<int>(s->key_length);
}

// Derives the file key from the password, repeats the computation that produced U and compares.
// Only a match changes the instance, so a wrong password leaves an earlier accepted one in force.
int QuenzPdfStandardPasswordCipherHandlerVerifyUserPassword(void* instance, const void* password,
                                                            uint32_t length) {
    auto* s = static_cast<standard_instance*>(instance);
    if (!s || (!password && length)) return QUENZ_PDF_E_ARGUMENT;
    const uint8_t* u = nullptr;
    uint32_t u_length = 0;
    int rc = stored_string(s->encrypt, "U", &u, &u_length);
    if (rc == QUENZ_PDF_E_NOT_FOUND) return rc;
    if (rc < 0) return QUENZ_PDF_E_GENERAL;
    // A U entry of another length cannot match and is answered like a wrong password.
    if (u_length != 32) return QUENZ_PDF_E_WRONG_PASSWORD;
    uint32_t n = static_cast<uint32_t>(file_key_length(s));
    uint8_t key[16];
    const auto* pw = static_cast<const uint8_t*>(password);
    // A key that cannot be made is a password that does not open the file.
    if (code_of([&] {
            ComputeEncryptionKey(s, pw, length, n, key);
            return QUENZ_PDF_OK;
        }) < 0)
        return QUENZ_PDF_E_WRONG_PASSWORD;
    bool match = false;
    if (s->r == 2) {
        // In revision 2 U is the padding string encrypted with the file key, so all 32 bytes are
        // compared.
        uint8_t check[32];
        std::memcpy(check, k_padding, 32);
        match = rc4_pass(key, n, check, 32) == 0 && std::memcmp(check, u, 32) == 0;
    } else {
        // From revision 3 on U starts with a digest of the padding and the ID, encrypted twenty
        // times over.
        QuenzPdfMD5_st* md5 = new_md5();
        uint8_t check[16];
        bool ok = md5 && md5_update(md5, k_padding, 32) == 0 &&
                  (s->id_length == 0 || md5_update(md5, s->id, s->id_length) == 0) &&
                  md5_finish(md5, check) == 0;
        free_md5(md5);
        for (uint32_t pass = 0; ok && pass < 20; ++pass) {
            uint8_t k[16];
            // Every pass uses the file key with each byte XORed with the pass number: pass 0 takes
            // the key itself, and in pass 3 a byte 0x41 becomes 0x42.
            for (uint32_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(key[i] ^ pass);
            ok = rc4_pass(k, n, check, 16) == 0;
            wipe(k, sizeof k);
        }
        // Only the first 16 bytes of U carry the check value from revision 3 on; the other 16 are
        // filler and must not be compared.
        match = ok && std::memcmp(check, u, 16) == 0;
    }
    wipe(key, sizeof key);
    if (!match) return QUENZ_PDF_E_WRONG_PASSWORD;
    // The former password is released before the new copy is made, so if that copy fails the
    // instance holds none and key_ready becomes false.
    if (s->password) {
        wipe(s->password, s->password_length);
        lib_free(s->password);
    }
    s->password =
        reinterpret_cast<uint8_t*>(lib_strdup(length ? pw : reinterpret_cast<const uint8_t*>(""), length));
    s->password_length = s->password ? length : 0;
    s->key_ready = s->password != nullptr;
    return s->password ? QUENZ_PDF_OK : QUENZ_PDF_E_NO_MEMORY;
}

// The owner password does not yield the file key directly. Its digest is the RC4 key under which O
// hides the padded user password, so O is decrypted and the result tried as a user password.
int QuenzPdfStandardPasswordCipherHandlerVerifyOwerPassword(void* instance, const void* password,
                                                            uint32_t length) {
    auto* s = static_cast<standard_instance*>(instance);
    if (!s || (!password && length)) return QUENZ_PDF_E_ARGUMENT;
    // A registered handler entry: its steps throw, it answers with a code.
    return code_of([&] {
        uint8_t digest[16];
        wipe_on_exit digest_wipe(digest, sizeof digest);
        {
            uint8_t padded[32];
            wipe_on_exit padded_wipe(padded, sizeof padded);
            EncodePassword(static_cast<const uint8_t*>(password), length, padded);
            check(md5_digest(padded, 32, digest));
        }
        // Fifty further rounds from revision 3 on, over the whole 16 bytes and not just the key
        // length.
        for (int i = 0; s->r >= 3 && i < 50; ++i) check(md5_digest(digest, 16, digest));
        uint32_t n = static_cast<uint32_t>(file_key_length(s));
        const uint8_t* o = nullptr;
        uint32_t o_length = 0;
        if (stored_string(s->encrypt, "O", &o, &o_length) < 0 || o_length != 32)
            throw pdf_error(QUENZ_PDF_E_GENERAL);
        uint8_t candidate[32];
        wipe_on_exit candidate_wipe(candidate, sizeof candidate);
        std::memcpy(candidate, o, 32);
        if (s->r == 2) {
            check(rc4_pass(digest, n, candidate, 32));
        } else {
            // O was made with the same twenty XORed keys. Each pass is an XOR with a keystream, so
            // running all of them again takes the layers off.
            for (int pass = 19; pass >= 0; --pass) {
                uint8_t k[16];
                wipe_on_exit k_wipe(k, sizeof k);
                for (uint32_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(digest[i] ^ pass);
                check(rc4_pass(k, n, candidate, 32));
            }
        }
        // The candidate is already 32 bytes long, so EncodePassword adds no padding to it. This
        // call also decides the match and stores the password, and a wrong owner password ends
        // here as an ordinary mismatch.
        return QuenzPdfStandardPasswordCipherHandlerVerifyUserPassword(s, candidate, 32);
    });
}

// The method and key of one piece of data, wiped when it goes.
struct object_key_material {
    uint32_t method = 0;
    uint8_t key[32];
    uint32_t length = 0;

    object_key_material() = default;
    object_key_material(const object_key_material&) = delete;
    object_key_material& operator=(const object_key_material&) = delete;
    ~object_key_material() { wipe(key, sizeof key); }
};

// The method and per-object key for one piece of data; throws where a step
// fails.
void object_key(standard_instance* s, QuenzPdfObject_st* crypt_filter, uint32_t stream_flag, uint64_t number,
                uint32_t generation, object_key_material& out) {
    // Callers get this code until one of the two password checks has succeeded.
    if (!s->key_ready) throw pdf_error(QUENZ_PDF_E_PASSWORD_REQUIRED);
    uint32_t m = stream_flag ? s->stream_method : s->string_method;
    uint32_t n = stream_flag ? s->stream_key_length : s->string_key_length;
    // A crypt filter given for this piece of data replaces both the method and the key length
    // chosen from the flag.
    if (crypt_filter) check(GetAlgo(s->document, crypt_filter, &m, &n));
    if (m != m_rc4 && m != m_aes128) throw pdf_error(QUENZ_PDF_E_GENERAL);
    if (n > 16) throw pdf_error(QUENZ_PDF_E_GENERAL);
    uint8_t file_key[16];
    wipe_on_exit file_key_wipe(file_key, sizeof file_key);
    // The file key is derived on every call and not kept, because its length follows the filter in
    // use. From revision 3 on that costs 51 digests for each string or stream.
    ComputeEncryptionKey(s, s->password, s->password_length, n, file_key);
    EncodeTrueKey(m, file_key, n, number, generation, out.key, &out.length);
    out.method = m;
}

// On success the caller owns the library memory in out; on failure out and out_length stay
// untouched.
int rc4_whole(const uint8_t* key, uint32_t key_length, const uint8_t* data, uint64_t length, uint8_t** out,
              uint64_t* out_length) {
    QuenzPdfRC4_st* rc4 = new_rc4(key, static_cast<int>(key_length));
    if (!rc4) return QUENZ_PDF_E_NO_MEMORY;
    // Asks for at least one byte, so that empty data still gives a real buffer and null can only
    // mean lack of memory.
    auto* o = static_cast<uint8_t*>(lib_malloc(length ? length : 1));
    if (!o) {
        free_rc4(rc4);
        return QUENZ_PDF_E_NO_MEMORY;
    }
    for (uint64_t done = 0; done < length;) {
        uint64_t piece = length - done;
        // rc4_encrypt takes a 32-bit length, so 64-bit lengths are cut into pieces; the shared
        // state lets the keystream run on across them.
        if (piece > limits::piece_size) piece = limits::piece_size;
        rc4_encrypt(rc4, data + done, static_cast<uint32_t>(piece), o + done);
        done += piece;
    }
    free_rc4(rc4);
    *out = o;
    *out_length = length;
    return QUENZ_PDF_OK;
}

// The flag matters only for AES, which has separate contexts for the two directions; RC4 takes the
// same path for both.
template <bool Encrypt>
int crypt_whole(void* instance, QuenzPdfObject_st* crypt_filter, uint32_t stream_flag, uint64_t number,
                uint32_t generation, const uint8_t* data, uint64_t length, uint8_t** out,
                uint64_t* out_length) {
    auto* s = static_cast<standard_instance*>(instance);
    // Null data is allowed when length is 0, but both result pointers are required.
    if (!s || (!data && length) || !out || !out_length) return QUENZ_PDF_E_ARGUMENT;
    // Reached through the registered encrypt and decrypt entries: the steps
    // throw, the answer is a code.
    return code_of([&] {
        object_key_material k;
        object_key(s, crypt_filter, stream_flag, number, generation, k);
        if (k.method == m_rc4) return rc4_whole(k.key, k.length, data, length, out, out_length);
        if (k.length != 16) return QUENZ_PDF_E_GENERAL;
        QuenzPdfAESCBC_st* aes = Encrypt ? aescbc_encrypt_new(k.key, 16) : aescbc_decrypt_new(k.key, 16);
        if (!aes) return QUENZ_PDF_E_NO_MEMORY;
        int rc = Encrypt ? aescbc_encrypt(aes, data, length, out, out_length)
                         : aescbc_decrypt(aes, data, length, out, out_length);
        aescbc_free(aes);
        return rc;
    });
}

int QuenzPdfStandardPasswordCipherHandlerEncrypt(void* instance, QuenzPdfObject_st* crypt_filter,
                                                 uint32_t stream_flag, uint64_t number, uint32_t generation,
                                                 const uint8_t* data, uint64_t length, uint8_t** out,
                                                 uint64_t* out_length) {
    return crypt_whole<true>(instance, crypt_filter, stream_flag, number, generation, data, length, out,
                             out_length);
}

int QuenzPdfStandardPasswordCipherHandlerDecrypt(void* instance, QuenzPdfObject_st* crypt_filter,
                                                 uint32_t stream_flag, uint64_t number, uint32_t generation,
                                                 const uint8_t* data, uint64_t length, uint8_t** out,
                                                 uint64_t* out_length) {
    return crypt_whole<false>(instance, crypt_filter, stream_flag, number, generation, data, length, out,
                              out_length);
}

// Fixes method and key for one piece of data, so the updates that follow need neither the instance
// nor the object number. The context is handed out only on success.
int QuenzPdfStandardPasswordCipherHandlerDecryptInit(void* instance, QuenzPdfObject_st* crypt_filter,
                                                     uint32_t stream_flag, uint64_t number,
                                                     uint32_t generation, void** context) {
    auto* s = static_cast<standard_instance*>(instance);
    if (!s || !context) return QUENZ_PDF_E_ARGUMENT;
    // A registered handler entry: its steps throw, it answers with a code.
    return code_of([&] {
        object_key_material k;
        object_key(s, crypt_filter, stream_flag, number, generation, k);
        auto* c = static_cast<decrypt_context*>(lib_malloc(sizeof(decrypt_context)));
        if (!c) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        *c = {k.method, nullptr, nullptr};
        int rc = QUENZ_PDF_OK;
        if (k.method == m_rc4) {
            c->rc4 = new_rc4(k.key, static_cast<int>(k.length));
            if (!c->rc4) rc = QUENZ_PDF_E_NO_MEMORY;
        } else if (k.method == m_aes128) {
            if (k.length != 16) {
                rc = QUENZ_PDF_E_GENERAL;
            } else {
                c->aes = aescbc_decrypt_new(k.key, 16);
                if (!c->aes) rc = QUENZ_PDF_E_NO_MEMORY;
            }
        } else {
            rc = QUENZ_PDF_E_UNSUPPORTED_CRYPT;
        }
        // When a step has failed neither cipher was created, so freeing the context itself is
        // enough.
        if (rc < 0) {
            lib_free(c);
            throw pdf_error(rc);
        }
        *context = c;
        return QUENZ_PDF_OK;
    });
}

// Each call returns a new buffer. RC4 gives exactly as many bytes as it got, while the AES path
// leaves the output length to aescbc_decrypt_update.
int QuenzPdfStandardPasswordCipherHandlerDecryptUpdate(void* context, const uint8_t* data, uint32_t length,
                                                       uint8_t** out, uint32_t* out_length) {
    auto* c = static_cast<decrypt_context*>(context);
    if (!c || (!data && length) || !out || !out_length) return QUENZ_PDF_E_ARGUMENT;
    if (c->aes) return aescbc_decrypt_update(c->aes, data, length, out, out_length);
    auto* o = static_cast<uint8_t*>(lib_malloc(length ? length : 1));
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    rc4_encrypt(c->rc4, data, length, o);
    *out = o;
    *out_length = length;
    return QUENZ_PDF_OK;
}

int QuenzPdfStandardPasswordCipherHandlerDecryptFinal(void* context, uint8_t** out, uint32_t* out_length) {
    auto* c = static_cast<decrypt_context*>(context);
    if (!c || !out || !out_length) return QUENZ_PDF_E_ARGUMENT;
    if (c->aes) return aescbc_decrypt_final(c->aes, out, out_length);
    // RC4 holds nothing back, so its final part is empty. The one-byte buffer gives callers
    // something to free, just as after an update.
    auto* o = static_cast<uint8_t*>(lib_malloc(1));
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    *out = o;
    *out_length = 0;
    return QUENZ_PDF_OK;
}

// Needed after final too, and also when decryption is given up halfway. The ciphers are freed
// before the struct, whose wipe clears their pointers.
int QuenzPdfStandardPasswordCipherHandlerFreeDecryptContext(void* context) {
    auto* c = static_cast<decrypt_context*>(context);
    if (!c) return QUENZ_PDF_OK;
    free_rc4(c->rc4);
    aescbc_free(c->aes);
    return free_wiped(c);
}

}  // namespace

// The callbacks are matched by position. The two password checks share one signature, as do the
// whole-buffer encrypt and decrypt entries, so swapping such a pair would still compile and fail
// only at run time.
extern "C" int QuenzPdfRegesterStandardPasswordCipherHandler(uint32_t* id) {
    return register_cipher_handler(
        0, nullptr, &QuenzPdfNewStandardCipherHandler, &QuenzPdfStandardPasswordFreeCipherHandler,
        &QuenzPdfStandardPasswordCipherHandlerIsSupport,
        &QuenzPdfStandardPasswordCipherHandlerVerifyUserPassword,
        &QuenzPdfStandardPasswordCipherHandlerVerifyOwerPassword, nullptr, nullptr, nullptr, nullptr,
        &QuenzPdfStandardPasswordCipherHandlerEncrypt, &QuenzPdfStandardPasswordCipherHandlerDecryptInit,
        &QuenzPdfStandardPasswordCipherHandlerDecryptUpdate,
        &QuenzPdfStandardPasswordCipherHandlerDecryptFinal,
        &QuenzPdfStandardPasswordCipherHandlerFreeDecryptContext,
        &QuenzPdfStandardPasswordCipherHandlerDecrypt, id);
}
