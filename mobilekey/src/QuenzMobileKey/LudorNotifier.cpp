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
    QuenzMobileKeyUICloseQRCodeWindow(nullptr, userId);
}

void LudorNotifier::Disconnected(int32_t userId) {
    if (userId == g_current_waiting_user_id.load()) QuenzMobileKeyUICloseQRCodeWindow(nullptr, userId);
}
