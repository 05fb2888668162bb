// client_e2e: the desktop client's main road, driven in-process as a user
// would drive it, for the tests and for a reviewer.
//
//   client_e2e --src IN.pdf --out OUT.pdf --click X,Y [--grab SHOT.png] [OPTIONS]
//   client_e2e --src IN.pdf --verify-only [--grab SHOT.png] [OPTIONS]
//
//   --wait SECONDS          how long each step may take (default 60)
//   --grab-failure SHOT.png a picture of the screen when a step fails
//
// It starts the real main window, opens IN.pdf (as the command line does)
// and waits for its verification; then presses the seal action, answers the
// seal chooser (first certificate row, first seal), clicks the document
// view at viewport point X,Y, gives OUT.pdf to the save dialog, confirms
// "签章成功" and waits for the new verification. Either way it opens the
// panel of signatures and prints:
//
//   sealed page P field X,Y,W,H   the new field (page 0-based, page units)
//   entries N                     entries in the signature list
//   status S                      the overall state: 1, 0, -1, or "none"
//
// --grab saves the window as a picture. Exit status 0 when every step went
// as described, 1 otherwise (the reason and any message shown on standard
// error), 2 for a wrong command line. The seal device is the one of
// QUENZ_SOFTTOKEN_DIR; the configuration that of
// QUENZ_SEALCLIENT_INSTALL_PREFIX. Runs offscreen or under xvfb-run -a.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QStringList>
#include <QtTest/QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_SEAL.h"
#include "docSignAndVerify.h"
#include "docview_driver.h"
#include "main_window.h"
#include "modal_driver.h"
#include "qsealdocview.h"
#include "window_driver.h"

namespace {

struct options {
    QString source;
    QString output;
    QPoint click{-1, -1};
    QString grab;
    QString failure_grab;
    int wait_ms = 60000;
    bool verify_only = false;
};

int usage(const char* message) {
    std::fprintf(stderr,
                 "client_e2e: %s\n"
                 "usage: client_e2e --src IN.pdf --out OUT.pdf --click X,Y [--grab SHOT.png] [OPTIONS]\n"
                 "       client_e2e --src IN.pdf --verify-only [--grab SHOT.png] [OPTIONS]\n"
                 "options: --wait SECONDS, --grab-failure SHOT.png\n",
                 message);
    return 2;
}

bool parse(int argc, char** argv, options& o, const char** error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--verify-only") {
            o.verify_only = true;
        } else if ((arg == "--src" || arg == "--out" || arg == "--click" || arg == "--grab" ||
                    arg == "--grab-failure" || arg == "--wait") &&
                   has_value) {
            const QString value = QString::fromLocal8Bit(argv[++i]);
            if (arg == "--src") o.source = value;
            if (arg == "--out") o.output = value;
            if (arg == "--grab") o.grab = value;
            if (arg == "--grab-failure") o.failure_grab = value;
            if (arg == "--wait") {
                bool ok = false;
                const int seconds = value.toInt(&ok);
                if (!ok || seconds <= 0 || seconds > 24 * 3600) {
                    *error = "--wait takes a number of seconds";
                    return false;
                }
                o.wait_ms = seconds * 1000;
            }
            if (arg == "--click") {
                const QStringList parts = value.split(QLatin1Char(','));
                bool x_ok = false;
                bool y_ok = false;
                if (parts.size() == 2) o.click = QPoint(parts[0].toInt(&x_ok), parts[1].toInt(&y_ok));
                if (!x_ok || !y_ok) {
                    *error = "--click takes X,Y (viewport pixels)";
                    return false;
                }
            }
        } else {
            *error = "unknown or incomplete argument";
            return false;
        }
    }
    if (o.source.isEmpty()) *error = "--src is required";
    if (!o.verify_only && (o.output.isEmpty() || o.click.x() < 0)) *error = "--out and --click are required";
    return o.source.size() > 0 && (o.verify_only || (!o.output.isEmpty() && o.click.x() >= 0));
}

std::set<std::string> field_names() {
    std::set<std::string> names;
    for (const auto& info : docSignAndVerify::Get()->FieldInfos()) names.insert(info->fieldName);
    return names;
}

class run {
public:
    explicit run(const options& o) : o_(o) {}

    int go() {
        window_ = std::make_unique<main_window>();
        window_->set_input_document_path(o_.source);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get(), o_.wait_ms)) return fail("the window is not shown");
        if (!QTest::qWaitFor([this] { return window_->document_opened() || !driver_.messages.isEmpty(); },
                             o_.wait_ms) ||
            !window_->document_opened())
            return fail("the document is not opened");
        if (!client_driver::wait_verification(o_.wait_ms)) return fail("the verification does not end");

        if (!o_.verify_only) {
            const int code = seal();
            if (code != 0) return code;
        }

        auto* details = window_->findChild<QAbstractButton*>(QStringLiteral("details"));
        if (details != nullptr && details->isVisible()) QTest::mouseClick(details, Qt::LeftButton);
        QTest::qWait(200);  // the panel's layout and the entries' pictures

        if (!o_.verify_only) {
            const sealFieldInfo* added = nullptr;
            for (const auto& info : docSignAndVerify::Get()->FieldInfos())
                if (before_.count(info->fieldName) == 0) added = info.get();
            if (added == nullptr) return fail("no new field after the seal");
            std::printf("sealed page %d field %d,%d,%d,%d\n", added->page, added->x, added->y, added->width,
                        added->height);
        }
        auto* list = window_->findChild<QListWidget*>(QStringLiteral("Vlay_verify_infoitems"));
        std::printf("entries %d\n", list != nullptr ? list->count() : 0);
        const int state = window_->signature_state();
        if (state == main_window::kNoSignatureState)
            std::printf("status none\n");
        else
            std::printf("status %d\n", state);
        std::fflush(stdout);

        if (!o_.grab.isEmpty() && !window_->grab().save(o_.grab)) return fail("the picture cannot be saved");
        return driver_.messages.isEmpty() || o_.verify_only ? 0 : fail("unexpected messages");
    }

private:
    int seal() {
        before_ = field_names();
        QAction* action = client_driver::tool_bar_action(*window_, QStringLiteral("签章"));
        if (action == nullptr || !action->isEnabled()) return fail("no seal action");
        bool chosen = false;
        driver_.answer_others(
            [&chosen](QWidget* widget) { chosen = client_driver::choose_seal(widget, 0, 0); });
        action->trigger();  // the chooser's own event loop runs inside
        QSealDocView* view = window_->document_view();
        if (!chosen || view == nullptr || !view->isPlacingSeal()) return fail("no seal chosen");
        if (!docview_driver::wait_rendered(*view, o_.wait_ms)) return fail("the pages are not drawn");

        driver_.answer_file_dialogs(o_.output);
        docview_driver::move_pointer(*view, o_.click);
        docview_driver::click(*view, o_.click);
        if (view->isPlacingSeal()) return fail("the click is not on a page");
        // The seal runs on the next turn of the event loop, with its save
        // dialog and its messages.
        if (!QTest::qWaitFor([this] { return !driver_.messages.isEmpty(); }, o_.wait_ms))
            return fail("no message after the seal");
        if (driver_.messages != QStringList{QStringLiteral("签章成功")}) return fail("the seal failed");
        driver_.messages.clear();
        if (!client_driver::wait_verification(o_.wait_ms)) return fail("the verification does not end");
        return 0;
    }

    int fail(const char* why) {
        std::fprintf(stderr, "client_e2e: %s\n", why);
        for (const QString& message : driver_.messages)
            std::fprintf(stderr, "client_e2e: message: %s\n", message.toUtf8().constData());
        if (!o_.failure_grab.isEmpty()) {
            QScreen* screen = QGuiApplication::primaryScreen();
            const bool saved = screen != nullptr && screen->grabWindow(0).save(o_.failure_grab);
            std::fprintf(stderr, "client_e2e: the screen at the failure: %s\n",
                         saved ? o_.failure_grab.toLocal8Bit().constData() : "no picture");
        }
        return 1;
    }

    const options& o_;
    client_driver::modal_driver driver_;
    std::unique_ptr<main_window> window_;
    std::set<std::string> before_;
};

}  // namespace

int main(int argc, char** argv) {
    options o;
    const char* error = nullptr;
    if (!parse(argc, argv, o, &error)) return usage(error != nullptr ? error : "bad arguments");
    // Qt's own dialogs, never a desktop's: they are answered in-process.
    qputenv("QT_QPA_PLATFORMTHEME", QByteArray());

    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    void* seal_env = QuenzAppSealEnvInitialize(nullptr);
    QUENZ_APP_DOCRENDER_ENV_st* render_env = QuenzAppDocRenderEnvInit(nullptr);
    int status = 0;
    {
        run driven(o);
        status = driven.go();
    }
    QuenzAppDocRenderEnvUnInit(render_env);
    QuenzAppSealEnvUninitialize(seal_env);
    return status;
}
