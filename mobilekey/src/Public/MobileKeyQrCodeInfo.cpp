/*
 * Collects the fields of a QR code and writes them as the text the phone scans. The id and
 * timestamp are fixed at construction and the setters fill in the rest, so they must run before
 * ToString. The password is kept in clear in the object, enciphered each time the text is made,
 * and wiped on replacement and destruction.
 */
#include "Public/MobileKeyQrCodeInfo.h"

#include <stdio.h>
#include <time.h>

#include "Common/Convert.h"
#include "Common/Raii.h"
#include "Common/RandomHelper.h"
#include "Common/Serializer.h"
#include "Common/WipedString.h"
#include "Configuration/SharedKeys.h"
#include "LocalEnvironment/LocalEnvironment.h"
#include "Public/MessageCrypto.h"
#include "Public/MobileKeyException.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "quenz_crypto.h"

MobileKeyQrCodeInfo::MobileKeyQrCodeInfo()
    : id(static_cast<int32_t>(RandomHelper::GenerateNumber(1, 0xFFFF))),
      timestamp(static_cast<int64_t>(time(nullptr)) + kTimestampOffset) {}

MobileKeyQrCodeInfo::~MobileKeyQrCodeInfo() {
    WipeString(password);
}

void MobileKeyQrCodeInfo::SetTopic(const std::string& value) {
    topic = LocalEnvironment::GetServiceTopic(value);
}

void MobileKeyQrCodeInfo::SetPassword(const std::string& value) {
    // Wiped before the assignment, which may move the string to new storage and free the old bytes
    // as they are.
    WipeString(password);
    password = value;
}

std::string MobileKeyQrCodeInfo::_sm4_cbc(int encrypt, const std::string& data) const {
    // This reference keeps the key and IV in place until the cipher has run, even if the current
    // shared keys are replaced meanwhile.
    const std::shared_ptr<const SharedKeys> keys = SharedKeys::Current();
    if (keys == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
    QUENZ_PKI_DEVICE_HANDLE_st* device = QuenzPKICryptoGetPseudoDevice();
    if (device == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_ENCRYPT);
    common::raii::scope_stdcall_function_ex release_device(QuenzPKICryptoFreeDevice, device);
    QUENZ_PKI_CIPHER_HANDLE_st* cipher = QuenzPKICryptoNewCipher(
        device, encrypt, kSm4CbcAlgorithm, keys->Sm4Key(), SharedKeys::kSm4KeyLength, keys->Sm4Iv());
    if (cipher == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_ENCRYPT);
    // Declared after the device's guard, so the cipher is freed before the device it was opened
    // on.
    common::raii::scope_stdcall_function_ex release_cipher(QuenzPKICryptoFreeCipher, cipher);
    return message_crypto::RunCipher(cipher, data, QUENZ_MOBILEKEY_PUBLIC_ERR_ENCRYPT);
}

std::string MobileKeyQrCodeInfo::ToString() const {
    char number[16];
    std::string text = useSSL ? "mks://" : "mk://";
    snprintf(number, sizeof number, "%d", version);
    text += number;
    // The cast prints a negative id as its 32-bit pattern. The longest result, "|ffffffff|", takes
    // 11 bytes with its terminator and fits the 16; id 300 gives "|12c|".
    snprintf(number, sizeof number, "|%x|", static_cast<uint32_t>(id));
    text += number;
    text += Serializer::StringifyAddress(address);
    text += "|" + topic + "|" + userName + "|";
    text += Convert::ToBase64(_sm4_cbc(1, password));
    // Only the low 32 bits are written, at most eight digits. A clock reading of 100000 is stored
    // as 128800 with the offset and printed as "|1f720".
    snprintf(number, sizeof number, "|%x",
             static_cast<uint32_t>(static_cast<uint64_t>(timestamp) & 0xFFFFFFFFu));
    text += number;
    snprintf(number, sizeof number, "|%02x", static_cast<unsigned>(connectMode));
    text += number;
    // The code depends on the information: a business code set without information is left out of
    // the text.
    if (!businessInfo.empty()) text += "|" + businessCode + "|" + businessInfo;
    return text;
}
