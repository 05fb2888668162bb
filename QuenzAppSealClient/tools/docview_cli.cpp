// docview_cli: a plain window holding the document view over a PDF.
//
//   docview_cli FILE.pdf [--zoom P] [--size WxH] [--seal PICTURE WxH]
//                        [--click-colour RRGGBB] [--grab OUT.png]
//
// --zoom P          zoom in percent (default 100)
// --size WxH        window size in pixels (default 900x700)
// --seal PIC WxH    place a seal: PIC follows the pointer at W x H page units
// --click-colour C  once the pages in view are drawn, click the first
//                   viewport pixel of colour C (rows top to bottom) and print
//                   "page N (x, y)" as the view reports the click (without
//                   --seal, a seal without picture is placed for the click)
// --grab OUT.png    once the pages in view are drawn (after the click, if
//                   any), save the window as a picture
// With --click-colour or --grab the program ends when done; otherwise the
// window stays until it is closed.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "QUENZ_APP_DOCRENDER.h"
#include "docview_driver.h"

namespace {

struct options {
    QString file;
    double zoom = 100;
    QSize size{900, 700};
    QString seal_picture;
    QSize seal_size;
    bool click = false;
    unsigned click_colour = 0;
    QString grab;
};

// Reports a failure; false, for the parser's returns.
bool fail(const QString& message) {
    std::fprintf(stderr, "docview_cli: %s\n", message.toLocal8Bit().constData());
    return false;
}

bool parse_size(const QString& text, QSize* size) {
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2) return false;
    bool ok_w = false;
    bool ok_h = false;
    const int w = parts[0].toInt(&ok_w);
    const int h = parts[1].toInt(&ok_h);
    if (!ok_w || !ok_h || w <= 0 || h <= 0) return false;
    *size = QSize(w, h);
    return true;
}

bool parse(const QStringList& args, options* out) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto value = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (arg == QLatin1String("--zoom")) {
            bool ok = false;
            out->zoom = value().toDouble(&ok);
            if (!ok || out->zoom <= 0) return fail(QStringLiteral("--zoom needs a positive percentage"));
        } else if (arg == QLatin1String("--size")) {
            if (!parse_size(value(), &out->size)) return fail(QStringLiteral("--size needs WxH"));
        } else if (arg == QLatin1String("--seal")) {
            out->seal_picture = value();
            if (out->seal_picture.isEmpty() || !parse_size(value(), &out->seal_size))
                return fail(QStringLiteral("--seal needs a picture and WxH"));
        } else if (arg == QLatin1String("--click-colour")) {
            const QString colour = value();
            bool ok = false;
            out->click_colour = colour.toUInt(&ok, 16);
            if (!ok || colour.size() != 6) return fail(QStringLiteral("--click-colour needs RRGGBB"));
            out->click = true;
        } else if (arg == QLatin1String("--grab")) {
            out->grab = value();
            if (out->grab.isEmpty()) return fail(QStringLiteral("--grab needs a file name"));
        } else if (out->file.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            out->file = arg;
        } else {
            return fail(QStringLiteral("unknown argument ") + arg);
        }
    }
    if (out->file.isEmpty()) return fail(QStringLiteral("no PDF file given"));
    return true;
}

// Clicks the first pixel of the colour and prints where the view says the
// click landed.
bool click_colour(QSealDocView& view, unsigned colour) {
    const QPoint target = docview_driver::find_colour(docview_driver::grab_viewport(view), colour);
    if (target.x() < 0) {
        fail(QStringLiteral("no pixel of colour %1 in the viewport").arg(colour, 6, 16, QLatin1Char('0')));
        return false;
    }
    bool clicked = false;
    QObject::connect(&view, &QSealDocView::pageLButtonClick, [&](int& page, QPoint& point) {
        std::printf("page %d (%d, %d)\n", page, point.x(), point.y());
        std::fflush(stdout);
        clicked = true;
    });
    docview_driver::move_pointer(view, target);
    docview_driver::click(view, target);
    if (!clicked) fail(QStringLiteral("the click at (%1, %2) is on no page").arg(target.x()).arg(target.y()));
    return clicked;
}

int run(QApplication& app, const options& opts) {
    QFile file(opts.file);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read ") + opts.file);
        return 1;
    }
    QString error;
    std::shared_ptr<SealDocument> document = docview_driver::load_document(file.readAll(), &error);
    if (!document) {
        fail(QStringLiteral("the renderer refused ") + opts.file + QStringLiteral(": ") + error);
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QFileInfo(opts.file).fileName() + QStringLiteral(" - docview_cli"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QSealDocView(&window);
    layout->addWidget(view);
    view->init(document);
    view->changePagePercentEvent(opts.zoom / 100.0);
    if (!opts.seal_picture.isEmpty()) {
        QPixmap picture(opts.seal_picture);
        if (picture.isNull()) {
            fail(QStringLiteral("cannot read the seal picture ") + opts.seal_picture);
            return 1;
        }
        view->setShowCursorPicEvent(picture, opts.seal_size.width(), opts.seal_size.height());
    } else if (opts.click) {
        // The view reports left clicks only while a seal is placed: place
        // one without picture.
        QPixmap none;
        view->setShowCursorPicEvent(none, 0, 0);
    }
    window.resize(opts.size);
    window.show();

    if (!opts.click && opts.grab.isEmpty()) return app.exec();

    if (!docview_driver::wait_rendered(*view)) {
        fail(QStringLiteral("the pages in view were not drawn in time"));
        return 1;
    }
    if (opts.click && !click_colour(*view, opts.click_colour)) return 1;
    if (!opts.grab.isEmpty()) {
        if (!docview_driver::wait_rendered(*view) || !window.grab().save(opts.grab)) {
            fail(QStringLiteral("cannot save ") + opts.grab);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    options opts;
    if (!parse(QCoreApplication::arguments(), &opts)) {
        std::fprintf(stderr,
                     "usage: docview_cli FILE.pdf [--zoom P] [--size WxH] [--seal PICTURE WxH]"
                     " [--click-colour RRGGBB] [--grab OUT.png]\n");
        return 2;
    }
    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(nullptr);
    // The window and with it every renderer handle is gone before the
    // environment is released.
    const int status = run(app, opts);
    QuenzAppDocRenderEnvUnInit(env);
    return status;
}
