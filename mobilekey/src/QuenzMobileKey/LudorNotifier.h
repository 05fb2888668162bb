// Closes the QR-code window when the phone it waits for connects (which
// ends the SHOW_QRCODE request with success) or leaves; other phones'
// comings and goings leave it open.
#ifndef MOBILEKEY_LUDOR_NOTIFIER_H
#define MOBILEKEY_LUDOR_NOTIFIER_H

#include <stdint.h>

#include <atomic>

// The user whose phone connected last: written by a broker thread before it
// closes the window, read by the request thread after the window returns.
extern std::atomic<int32_t> g_last_connected_user_id;
// The user whose QR code the window shows: written by the request thread,
// read by broker threads.
extern std::atomic<int32_t> g_current_waiting_user_id;

class LudorNotifier {
public:
    static LudorNotifier* Instance();

    // Records the user as the last connected one, then closes the window
    // when it shows this user's QR code.
    void Connected(int32_t userId);
    // Closes the window when it shows this user's QR code.
    void Disconnected(int32_t userId);

private:
    LudorNotifier() = default;
};

#endif
