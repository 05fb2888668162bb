// Documents encrypted by the password (Standard) security handler with
// AES-256, revisions 5 and 6, which the PDF library leaves unread while
// PDFium opens them (with the empty user password most of all). The page
// bound reads their object streams with what is here: the file key a
// password opens, and stream data decrypted with it.
#ifndef QUENZ_APP_DOCRENDER_AES256_SECURITY_H
#define QUENZ_APP_DOCRENDER_AES256_SECURITY_H

#include <cstddef>
#include <string>

namespace quenz_app_docrender {

// The entries of the Encrypt dictionary that the key comes from, as the
// document writes them (O and U of 48 bytes, OE and UE of 32).
struct aes256_entries {
    int revision = 0;  // 5 or 6
    std::string o, u, oe, ue;
};

// The 32-byte file key that `password` opens, as the user password and
// then as the owner password, or empty when it opens neither (or the
// entries are short). The password is taken as its bytes, at most 127.
std::string aes256_file_key(const aes256_entries& entries, const std::string& password);

// Stream data as the AESV3 method writes it (a 16-byte IV, then CBC over
// the data and its PKCS#7 padding), decrypted with the 32-byte `key`. Read
// leniently, as PDFium does: trailing bytes short of a block are left out
// and padding that is not well formed stays. False when no block follows
// the IV.
bool aes256_decrypt(const std::string& key, const unsigned char* data, std::size_t size, std::string* plain);

}  // namespace quenz_app_docrender

#endif
