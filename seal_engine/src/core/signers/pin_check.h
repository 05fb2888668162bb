// The signer's PIN, checked on the key device that holds the signer's key
// before any document is opened. A device that refuses it says how many
// tries are left, which only this check can tell: the signing calls that
// take a PIN answer a refusal without the count, and asking again would
// cost another try.
#ifndef QUENZ_APP_SEAL_SIGNERS_PIN_CHECK_H
#define QUENZ_APP_SEAL_SIGNERS_PIN_CHECK_H

#include <memory>

#include "quenz/crypto/certificate.h"
#include "quenz/crypto/device.h"
#include "secret_text.h"

namespace quenz::app::seal {

// The device that took the PIN, logged in through its handle: held until
// the seal is signed, its login lets the signing use the key with the same
// PIN without the device checking it a second time. None for an empty PIN
// (the cryptographic library asks the user for a device's PIN when the
// signing needs it, or refuses the signing), when no device holds the
// signer's key (the signing then finds no key) or when the device cannot
// check a PIN. Raises app_seal_exception (-2) after an ERROR line with the
// device's answer and the tries left when the device refuses the PIN.
std::shared_ptr<quenz::crypto::device> _check_signer_pin(const quenz::crypto::certificate& signer,
                                                         const secret_text& pin);

// Whether a code of the cryptographic library is a PIN refusal (wrong,
// locked or missing), and the ERROR line that says so with the library's
// text of it (for a missing PIN, why none was had: a cancelled dialog, no
// display).
bool _is_pin_refusal(int code) noexcept;
void _log_pin_refusal(int code, const char* reason);

}  // namespace quenz::app::seal

#endif
