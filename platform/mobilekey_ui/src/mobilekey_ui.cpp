// The exported functions. Each body runs inside the edge guard, so no
// exception reaches the host.
#include <cstring>
#include <exception>
#include <string>

#include "backend_choice.h"
#include "diagnostics.h"
#include "headless_backend.h"
#include "qr_symbol.h"
#include "quenz_mobilekey_ui.h"
#include "show_request.h"
#include "window_slot.h"
#if QUENZ_MOBILEKEY_UI_WITH_QT
#include "qt_backend.h"
#endif

using namespace quenz::mobilekey_ui;

namespace {

// Gives back what the body returns; after an exception it reports the function's name and returns
// `failure`, which each export picks from its own results, such as 0 for Close and -1 for an
// alert.
template <class Body>
int guard(const char* function, int failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        report(std::string(function) + " failed: " + e.what());
    } catch (...) {
        report(std::string(function) + " failed");
    }
    return failure;
}

// Frees the window slot however Show ends.
class slot_claim {
public:
    slot_claim() : taken_(window_slot::instance().claim()) {}
    ~slot_claim() {
        // Only a claim that succeeded frees the slot: a refused second Show would otherwise
        // release it under the window still open.
        if (taken_) window_slot::instance().release();
    }
    slot_claim(const slot_claim&) = delete;
    slot_claim& operator=(const slot_claim&) = delete;
    bool taken() const { return taken_; }

private:
    bool taken_;
};

int show(int timeout, const char* text, const QUENZ_MOBILEKEY_UI_OPTIONS* options) {
    if (text == nullptr || *text == '\0') {
        report("no QR text: the window is not shown");
        return QUENZ_MOBILEKEY_UI_NOT_SHOWN;
    }
    // Claimed before the text is encoded, so a Close that arrives during the encoding is kept and
    // ends the window once its waker is attached.
    slot_claim claim;
    if (!claim.taken()) {
        report("a QR-code window is already open: no second one is shown");
        return QUENZ_MOBILEKEY_UI_NOT_SHOWN;
    }
    // Read no further than a QR code can hold.
    const std::string copy(text, ::strnlen(text, kQrMaxTextBytes + 1));
    std::string why;
    // A text over the limit arrives cut to 2332 bytes, one more than the 2331 allowed, so encode
    // refuses it rather than making a code of a shortened text.
    const std::optional<qr_symbol> symbol = qr_symbol::encode(copy, why);
    if (!symbol) {
        report(why);
        return QUENZ_MOBILEKEY_UI_NOT_SHOWN;
    }
    // The request refers to `copy` and `symbol` in this frame, so it must not be kept after Show
    // returns. Null options mean both flags off and no callback.
    const show_request request{copy,
                               *symbol,
                               timeout,
                               options != nullptr && options->auto_show != 0,
                               options != nullptr && options->allow_change != 0,
                               options != nullptr ? options->user : nullptr,
                               options != nullptr ? options->on_auto_show_changed : nullptr};
    switch (choose_backend(why)) {
#if QUENZ_MOBILEKEY_UI_WITH_QT
        case backend_kind::qt:
            return show_qt(request);
#endif
        case backend_kind::headless:
            return show_headless(request);
        default:
            report("the QR-code window cannot be shown: " + why);
            return QUENZ_MOBILEKEY_UI_NOT_SHOWN;
    }
}

// Does not claim the window slot, so an alert can appear while the QR-code window is open, for
// example from the auto-show callback.
int alert(void* parent, const char* title, const char* text, int kind) {
    if (text == nullptr) {
        report("an alert without text is not shown");
        return -1;
    }
    const std::string title_text = title != nullptr ? title : "";
    std::string why;
    switch (choose_backend(why)) {
#if QUENZ_MOBILEKEY_UI_WITH_QT
        case backend_kind::qt:
            return alert_qt(parent, title_text, text, kind);
#endif
        case backend_kind::headless:
            return alert_headless(title_text, text, kind);
        default:
            report("the alert cannot be shown: " + why);
            // With no back end the text still goes out as a line. The result 0 sets this apart
            // from the -1 of a null text or an exception.
            write_line(alert_line(title_text, text, kind));
            return 0;
    }
}

}  // namespace

extern "C" {

int QuenzMobileKeyUIIsQRCodeWindowOpened(void) {
    // The answer may be out of date as soon as it is given; the claim inside Show is what decides.
    // It is already 1 while the window is being prepared.
    return guard(__func__, 0, [] { return window_slot::instance().taken() ? 1 : 0; });
}

int QuenzMobileKeyUIShowQRCodeWindow(void* parent, int timeout, const char* text,
                                     const QUENZ_MOBILEKEY_UI_OPTIONS* options) {
    return guard(__func__, QUENZ_MOBILEKEY_UI_NOT_SHOWN, [&] { return show(timeout, text, options); });
}

int QuenzMobileKeyUICloseQRCodeWindow(void* parent, int user_id) {
    // 1 means that the request was recorded, not that the window has gone: Show may still be
    // running in its own thread.
    return guard(__func__, 0, [] { return window_slot::instance().request_close() ? 1 : 0; });
}

int QuenzMobileKeyUIShowAlert(void* parent, const char* title, const char* text, int kind) {
    return guard(__func__, -1, [&] { return alert(parent, title, text, kind); });
}

}  // extern "C"
