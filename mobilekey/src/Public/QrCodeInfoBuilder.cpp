#include "Public/QrCodeInfoBuilder.h"

#include <openssl/crypto.h>

QrCodeInfoBuilder::~QrCodeInfoBuilder() {
    if (!password.empty()) OPENSSL_cleanse(&password[0], password.size());
}
