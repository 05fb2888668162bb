/*
 * Looks through the key devices for the one holding the signer's certificate and verifies the PIN
 * there. Success hands that device to the sealing code, which holds it through signing; a refusal
 * throws before the document is parsed or an output file created. The other two functions classify
 * and log refusal codes.
 */
#include "signers/pin_check.h"

#include "app_seal_exception.h"
#include "edge.h"
#include "log.h"
#include "quenz/crypto/device.h"
#include "quenz_crypto.h"

namespace quenz::app::seal {

bool _is_pin_refusal(int code) noexcept {
    // A missing login counts as a refusal here, whereas _check_signer_pin throws only for an
    // incorrect or locked PIN.
    return code == QUENZ_PKI_ERR_PIN_INCORRECT || code == QUENZ_PKI_ERR_PIN_LOCKED ||
           code == QUENZ_PKI_ERR_LOGIN_REQUIRED;
}

void _log_pin_refusal(int code, const char* reason) {
    // A null or empty reason falls back to the library's text for the code.
    if (reason == nullptr || reason[0] == '\0') reason = QuenzPKIGetErrorMsg(code);
    if (code == QUENZ_PKI_ERR_LOGIN_REQUIRED)
        SEAL_LOG_AS("seal", QVLOG_LEVEL_ERROR, "the key device needs a PIN and none was given: %s(%d).",
                    reason, code);
    else
        SEAL_LOG_AS("seal", QVLOG_LEVEL_ERROR, "the key device refused the PIN: %s(%d).", reason, code);
}

std::shared_ptr<quenz::crypto::device> _check_signer_pin(const quenz::crypto::certificate& signer,
                                                         const secret_text& pin) {
    call_stack_tracer tracer("_check_signer_pin");
    if (pin.empty() || signer.handle() == nullptr) return nullptr;
    for (const auto& device : quenz::crypto::device::get_all_devices(QUENZ_PKI_DEVICE_TYPE_ALL, 0)) {
        // The first device holding the certificate decides the result: each path after this check
        // returns or throws, so the PIN is tried at most once per call.
        if (!device->has_certificate(signer)) continue;
        int retries = 0;
        const int rc =
            QuenzPKICryptoVerifyPwd(device->handle(), QUENZ_PKI_USER_NORMAL, pin.c_str(), &retries);
        if (rc == QUENZ_PKI_OK) return device;
        // Only a refusal of the PIN ends the seal here: a device that cannot
        // check one (no PIN set) leaves the answer to the signing.
        if (rc != QUENZ_PKI_ERR_PIN_INCORRECT && rc != QUENZ_PKI_ERR_PIN_LOCKED) return nullptr;
        SEAL_ERROR("Unable to verify password, because: %s, you can retry %d more times.",
                   QuenzPKIGetErrorMsg(rc), retries);
        THROW_APP_SEAL("the key device refused the PIN", kErrArgument);
    }
    return nullptr;
}

}  // namespace quenz::app::seal
