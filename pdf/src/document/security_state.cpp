/*
 * Records a document's encryption as the parse finds it: the Encrypt reference, the dictionary,
 * the handler's kind, the cipher handler, then the verified passwords. set_encrypt forgets earlier
 * verification, so passwords must be reported after it.
 */
#include "document/security_state.h"

#include "crypto/cipher.h"

namespace quenz::pdf {

void security_state::note_encrypt_reference(uint64_t number, uint32_t generation) noexcept {
    encrypt_is_indirect_ = true;
    encrypt_number_ = number;
    encrypt_generation_ = generation;
}

void security_state::set_encrypt(object* dict) noexcept {
    // Counted before the old one is released, so setting the dictionary already held cannot free
    // it.
    dup(dict);
    release(encrypt_dict_);
    encrypt_dict_ = dict;
    encrypted_ = true;
    user_verified_ = owner_verified_ = false;
}

void security_state::set_handler_kind(bool standard, bool metadata_in_clear) noexcept {
    standard_ = standard;
    metadata_in_clear_ = metadata_in_clear;
}

bool security_state::is_encrypt_dictionary(uint64_t number, uint32_t generation,
                                           const object* value) const noexcept {
    // The flag keeps the zero defaults from matching object 0 when Encrypt is a direct dictionary,
    // which only its pointer identifies.
    if (encrypt_is_indirect_ && number == encrypt_number_ && generation == encrypt_generation_) return true;
    return value && encrypt_dict_ && value == encrypt_dict_;
}

void security_state::adopt_cipher(QuenzPdfCipherHandler_st* handler) noexcept {
    cipher_release(cipher_);
    cipher_ = handler;
}

void security_state::password_verified(bool owner) noexcept {
    // The owner's password counts as the user's too.
    user_verified_ = true;
    if (owner) owner_verified_ = true;
}

int security_state::cipher_ready() const noexcept {
    if (!cipher_) return QUENZ_PDF_E_NO_CIPHER_HANDLER;
    // A handler that is not the standard one never waits here.
    if (password_required()) return QUENZ_PDF_E_PASSWORD_REQUIRED;
    return QUENZ_PDF_OK;
}

void security_state::clear() noexcept {
    cipher_release(cipher_);
    cipher_ = nullptr;
    release(encrypt_dict_);
    encrypt_dict_ = nullptr;
    encrypted_ = standard_ = false;
    user_verified_ = owner_verified_ = false;
    encrypt_is_indirect_ = false;
    encrypt_number_ = 0;
    encrypt_generation_ = 0;
    metadata_in_clear_ = false;
}

}  // namespace quenz::pdf
