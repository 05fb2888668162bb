// What a document's encryption is: whether it has an Encrypt dictionary,
// whether that is the standard security handler's and which of its
// passwords are verified, the cipher handler, and what stays in clear (the
// Encrypt dictionary's own strings, and Metadata streams when
// EncryptMetadata is false).
#pragma once

#include <cstdint>

#include "object/object.h"

struct QuenzPdfCipherHandler_st;

namespace quenz::pdf {

class security_state {
public:
    security_state() = default;
    security_state(const security_state&) = delete;
    security_state& operator=(const security_state&) = delete;
    ~security_state() { clear(); }

    bool encrypted() const noexcept { return encrypted_; }
    // Whether the Encrypt dictionary names the standard security handler.
    bool standard() const noexcept { return standard_; }
    bool user_password_verified() const noexcept { return user_verified_; }
    bool owner_password_verified() const noexcept { return owner_verified_; }
    // Whether the standard handler still waits for a password.
    bool password_required() const noexcept { return standard_ && !user_verified_ && !owner_verified_; }

    // The trailer's Encrypt entry is a reference to number/generation.
    void note_encrypt_reference(uint64_t number, uint32_t generation) noexcept;
    // The document is encrypted under dict (a new reference is kept); no
    // password is verified yet. What the dictionary asks for follows with
    // set_handler_kind once read (lookups in between see it encrypted).
    void set_encrypt(object* dict) noexcept;
    void set_handler_kind(bool standard, bool metadata_in_clear) noexcept;
    // Whether number/generation, or the value, is the Encrypt dictionary
    // itself (whose strings are never encrypted).
    bool is_encrypt_dictionary(uint64_t number, uint32_t generation, const object* value) const noexcept;
    bool metadata_in_clear() const noexcept { return metadata_in_clear_; }

    // The cipher handler (counted), or nullptr.
    QuenzPdfCipherHandler_st* cipher() const noexcept { return cipher_; }
    // Takes over the caller's reference; the handler before is released
    // (stages and contexts made with it keep it alive).
    void adopt_cipher(QuenzPdfCipherHandler_st* handler) noexcept;
    // A password was verified by the current handler: the user's, and the
    // owner's too when owner.
    void password_verified(bool owner) noexcept;
    // 0 when the document can encrypt and decrypt: -64 without a cipher
    // handler, -65 while the standard handler waits for a password.
    int cipher_ready() const noexcept;

    // Releases the handler and the dictionary; not encrypted from then on.
    void clear() noexcept;

private:
    bool encrypted_ = false;
    bool standard_ = false;
    bool user_verified_ = false;
    bool owner_verified_ = false;
    QuenzPdfCipherHandler_st* cipher_ = nullptr;
    bool encrypt_is_indirect_ = false;
    uint64_t encrypt_number_ = 0;
    uint32_t encrypt_generation_ = 0;
    object* encrypt_dict_ = nullptr;
    bool metadata_in_clear_ = false;
};

}  // namespace quenz::pdf
