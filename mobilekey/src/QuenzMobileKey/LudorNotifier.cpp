#include "QuenzMobileKey/LudorNotifier.h"

#include "quenz_mobilekey_ui.h"

std::atomic<int32_t> g_last_connected_user_id{0};
std::atomic<int32_t> g_current_waiting_user_id{0};

LudorNotifier* LudorNotifier::Instance() {
    // Stateless: nothing to destroy.
    static LudorNotifier instance;
    return &instance;
}

void LudorNotifier::Connected(int32_t userId) {
    g_last_connected_user_id.store(userId);
    // Another phone connecting again (after a reconnection, say) must not
    // end a window that still waits for its own phone: the request would
    // then answer the wrong user as the new pairing.
    if (userId == g_current_waiting_user_id.load()) QuenzMobileKeyUICloseQRCodeWindow(nullptr, userId);
}

void LudorNotifier::Disconnected(int32_t userId) {
    if (userId == g_current_waiting_user_id.load()) QuenzMobileKeyUICloseQRCodeWindow(nullptr, userId);
}
