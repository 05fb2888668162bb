/*
 * Zeroes a string's bytes in place through OpenSSL, passing over empty strings.
 */
#include "Common/WipedString.h"

#include <openssl/crypto.h>

void WipeString(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
}
