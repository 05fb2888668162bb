/*
 * libQuenzMobileKeyUI: the QR-code window and the alerts of the mobile key
 * service (our stand-in for the platform's window library).
 *
 * One QR-code window at a time per process. Show blocks in the calling
 * thread until the window ends and answers how it ended; Close and the
 * open query may come from any thread.
 *
 * Back end, chosen at each Show and each alert from QUENZ_MOBILEKEY_UI:
 * "qt" a Qt dialog, "headless" files in a private directory, unset (or
 * empty) the Qt dialog when a Qt platform can start in this process, else
 * headless. The Qt back end uses the host's QApplication when there is
 * one, else makes one in the calling thread and keeps it for the process;
 * its calls must then come from that application's thread. Qt never ends
 * the host's process: without a usable platform, Show answers -1 and
 * alerts go to standard error.
 *
 * Headless directory: QUENZ_MOBILEKEY_UI_DIR, else
 * $XDG_RUNTIME_DIR/quenz-mobilekey-ui, else /tmp/quenz-mobilekey-ui-<uid>;
 * made with mode 0700 and used only when it is a directory (not a link)
 * owned by the calling user, without group or other permissions. While a
 * window is open it holds "qrcode.txt" (the text), "qrcode.pbm" (the code)
 * and "state" ("open", then "closed"); a file "command" holding "close"
 * ends the window as the user's close, "toggle" flips the auto-show choice.
 * Each alert is one line "kind<TAB>title<TAB>text" of "alerts.log".
 *
 * The QR text is secret (a message key is derived from it): no message of
 * the library carries it, and it is written nowhere but into the window or
 * the private directory, from which it is removed when the window ends.
 *
 * Texts are UTF-8. No function throws; none keeps a pointer it was given
 * beyond the call.
 */
#ifndef QUENZ_MOBILEKEY_UI_H
#define QUENZ_MOBILEKEY_UI_H

#include <stdint.h>

#if defined(__GNUC__)
#define QUENZ_MOBILEKEY_UI_API __attribute__((visibility("default")))
#else
#define QUENZ_MOBILEKEY_UI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of QuenzMobileKeyUIShowQRCodeWindow. */
#define QUENZ_MOBILEKEY_UI_CLOSED 1         /* ended by QuenzMobileKeyUICloseQRCodeWindow */
#define QUENZ_MOBILEKEY_UI_NOT_SHOWN (-1)   /* could not be shown */
#define QUENZ_MOBILEKEY_UI_TIMED_OUT (-2)   /* its time-out passed */
#define QUENZ_MOBILEKEY_UI_USER_CLOSED (-3) /* the user closed it */

/* Kinds of QuenzMobileKeyUIShowAlert; any other value is a warning. */
#define QUENZ_MOBILEKEY_UI_ALERT_INFORMATION 1
#define QUENZ_MOBILEKEY_UI_ALERT_WARNING 2
#define QUENZ_MOBILEKEY_UI_ALERT_ERROR 3

/* Called in Show's thread each time the user flips the auto-show choice:
 * window is the QR-code window (usable as the parent of an alert while the
 * call lasts), user the options' user field, state the new choice (1 show
 * automatically, 0 not). */
typedef void (*QUENZ_MOBILEKEY_UI_AUTO_SHOW_CALLBACK)(void* window, void* user, int32_t state);

/* The window's options. A NULL record means auto-show 0, allow-change 0
 * and no callback. */
typedef struct QUENZ_MOBILEKEY_UI_OPTIONS_st {
    int32_t auto_show;    /* the check box "自动弹出二维码" starts checked when non-zero */
    int32_t allow_change; /* the user may flip it when non-zero */
    void* user;           /* handed to the callback unchanged */
    QUENZ_MOBILEKEY_UI_AUTO_SHOW_CALLBACK on_auto_show_changed; /* NULL: a flip changes only the check box */
} QUENZ_MOBILEKEY_UI_OPTIONS;

/* 1 while a QR-code window is open or being built, else 0. Any thread. */
QUENZ_MOBILEKEY_UI_API int QuenzMobileKeyUIIsQRCodeWindowOpened(void);

/* Shows text as a QR code (8-bit mode, error correction level M) and
 * blocks until the window ends. parent is not used (NULL). timeout is in
 * seconds; 0 or less means none. Answers 1 after a
 * QuenzMobileKeyUICloseQRCodeWindow (also one that came while the window
 * was being built), -3 when the user closed the window, -2 at the
 * time-out, -1 when it cannot be shown: a window is already open (that
 * window is left alone), text is NULL, empty or longer than a QR code
 * holds (2331 bytes), or no back end can be used here (one line on
 * standard error says why). */
QUENZ_MOBILEKEY_UI_API int QuenzMobileKeyUIShowQRCodeWindow(void* parent, int timeout, const char* text,
                                                            const QUENZ_MOBILEKEY_UI_OPTIONS* options);

/* Ends the open window's Show with 1 and answers 1; with no window open
 * it does nothing and answers 0. Any thread; parent and user_id are not
 * used. */
QUENZ_MOBILEKEY_UI_API int QuenzMobileKeyUICloseQRCodeWindow(void* parent, int user_id);

/* Shows a message: kind 1 information, 3 error, any other a warning. With
 * Qt, a modal message box titled title (over the QR-code window when
 * parent is the window handed to the callback; other parents are not
 * used), blocking until the user closes it; headless, a line of
 * "alerts.log" and of standard error (tabs and line breaks of title and
 * text become spaces). A NULL title is empty. Answers 1 when the message
 * was shown or written to "alerts.log", 0 when it could only go to
 * standard error, -1 when text is NULL. */
QUENZ_MOBILEKEY_UI_API int QuenzMobileKeyUIShowAlert(void* parent, const char* title, const char* text,
                                                     int kind);

#ifdef __cplusplus
}
#endif

#endif
