/* The exported header compiled as strict C, and the interface called from
 * C over the headless back end (QUENZ_MOBILEKEY_UI=headless and a private
 * QUENZ_MOBILEKEY_UI_DIR, set by the test). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "c_check.h"
#include "quenz_mobilekey_ui.h"

static int calls = 0;

static void on_changed(void* window, void* user, int32_t state) {
    (void)window;
    (void)user;
    (void)state;
    ++calls;
}

int main(void) {
    QUENZ_MOBILEKEY_UI_OPTIONS options;
    QUENZ_MOBILEKEY_UI_AUTO_SHOW_CALLBACK callback = on_changed;

    /* The record as the service lays it out: two 32-bit flags, a pointer,
     * the callback. */
    CHECK(offsetof(QUENZ_MOBILEKEY_UI_OPTIONS, auto_show) == 0);
    CHECK(offsetof(QUENZ_MOBILEKEY_UI_OPTIONS, allow_change) == 4);
    CHECK(offsetof(QUENZ_MOBILEKEY_UI_OPTIONS, user) == 8);
    CHECK(offsetof(QUENZ_MOBILEKEY_UI_OPTIONS, on_auto_show_changed) == 8 + sizeof(void*));
    CHECK(sizeof options.auto_show == 4 && sizeof options.allow_change == 4);
    CHECK(QUENZ_MOBILEKEY_UI_CLOSED == 1 && QUENZ_MOBILEKEY_UI_NOT_SHOWN == -1);
    CHECK(QUENZ_MOBILEKEY_UI_TIMED_OUT == -2 && QUENZ_MOBILEKEY_UI_USER_CLOSED == -3);
    CHECK(QUENZ_MOBILEKEY_UI_ALERT_INFORMATION == 1 && QUENZ_MOBILEKEY_UI_ALERT_ERROR == 3);

    options.auto_show = 1;
    options.allow_change = 1;
    options.user = &options;
    options.on_auto_show_changed = callback;

    CHECK(QuenzMobileKeyUIIsQRCodeWindowOpened() == 0);
    CHECK(QuenzMobileKeyUICloseQRCodeWindow(NULL, 1) == 0);
    CHECK(QuenzMobileKeyUIShowQRCodeWindow(NULL, 1, NULL, &options) == QUENZ_MOBILEKEY_UI_NOT_SHOWN);
    CHECK(QuenzMobileKeyUIShowQRCodeWindow(NULL, 1, "", &options) == QUENZ_MOBILEKEY_UI_NOT_SHOWN);
    CHECK(QuenzMobileKeyUIShowQRCodeWindow(NULL, 1, "mk://2|1", &options) == QUENZ_MOBILEKEY_UI_TIMED_OUT);
    CHECK(QuenzMobileKeyUIShowQRCodeWindow(NULL, 1, "mk://2|1", NULL) == QUENZ_MOBILEKEY_UI_TIMED_OUT);
    CHECK(QuenzMobileKeyUIIsQRCodeWindowOpened() == 0);
    CHECK(calls == 0);
    CHECK(QuenzMobileKeyUIShowAlert(NULL, "移动电子密钥", "修改成功", QUENZ_MOBILEKEY_UI_ALERT_INFORMATION) ==
          1);
    CHECK(QuenzMobileKeyUIShowAlert(NULL, NULL, NULL, QUENZ_MOBILEKEY_UI_ALERT_ERROR) == -1);
    return failures == 0 ? 0 : 1;
}
