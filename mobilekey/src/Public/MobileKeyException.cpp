/*
 * Turns a result code into an exception that carries both the number and a short English text for
 * the log. The number is what callers act on, through code(); the text from _meaning is what
 * what() returns.
 */
#include "Public/MobileKeyException.h"

#include "Public/QuenzMobileKeyPublic.h"

namespace {

// The log's English for a code (the Chinese texts are the callers').
const char* _meaning(int code) {
    // The texts are fixed literals, so no message content or key can reach the log through them. A
    // code without a case, such as the one for an unsupported function, gets the plain "failure"
    // while code() still tells it apart.
    switch (code) {
        case QUENZ_MOBILEKEY_PUBLIC_ERR_TYPE:
            return "invalid message kind (-1)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_HANDLE:
            return "invalid handle (-2)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_ARGUMENT:
            return "invalid argument (-3)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_MAC:
            return "MAC not computed or not matching (-4)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_ENCRYPT:
            return "encryption failed (-5)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_DECRYPT:
            return "decryption failed (-6)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_QRCODE:
            return "invalid QR code data (-7)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_ATTRIBUTE:
            return "unsupported QR code attribute (-8)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY:
            return "no message key (-9)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_ENCODE:
            return "encoding gave no bytes (-10)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_DECODE:
            return "message too short to decode (-11)";
        case QUENZ_MOBILEKEY_PUBLIC_ERR_MEMORY:
            return "out of memory (-13)";
        default:
            return "failure";
    }
}

}  // namespace

// The base class copies the text. A failed MAC, for example, gives code() -4 and a what() that
// ends in "(-4)".
MobileKeyException::MobileKeyException(int code) : std::runtime_error(_meaning(code)), m_code(code) {}
