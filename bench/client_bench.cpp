// The desktop client on a large document, in its real main window (offscreen
// unless a display is set), beside the tools a user would compare it with:
//
//   open   from open_document (working copy, load, view) until page 1 is
//          drawn, against pdftoppm rendering page 1 at the same zoom;
//          target at most 1.5 x pdftoppm.
//   seal   from the click's seal (save dialog answered at once, by the modal
//          driver's 10 ms timer) to "签章成功", against seal_pdf of the same
//          file plus that render; target at most 2 x (seal_pdf + pdftoppm).
//          Then until page 1 of the reloaded document is drawn.
//   memory resident memory of the empty window, after the open (its
//          verification ended), and the peak of the seal; target: the open
//          adds less than the document's size plus the pictures in view.
//
// The document, unless given, is made at bench time: four pages, each a
// random-noise JPEG of 4110 x 4110 pixels at quality 90 (no filter shrinks
// noise), some 111 MB. The key device store, unless given, is the one-seal
// store of tests/fixtures (RSA).
//
//   client_bench [--document FILE.pdf] [--store DIR] [--rounds R] [--zoom Z]
//                [--size WxH] [--work DIR]
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_SEAL.h"
#include "client_application.h"
#include "docSignAndVerify.h"
#include "docview_driver.h"
#include "fileCacheManager.h"
#include "main_window.h"
#include "modal_driver.h"
#include "qsealdocview.h"
#include "window_driver.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kStepTimeoutMs = 300000;

struct options {
    QString document;
    QString store;
    QString work;
    int rounds = 3;
    int zoom = 150;
    int width = 1280;
    int height = 860;
};

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "client_bench: %s\n", what.toUtf8().constData());
    std::exit(1);
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(std::strlen(key)) + 1).trimmed().split(' ').value(0).toDouble() /
                   1024;
    return -1;
}

// The peak resident size counts from now on.
void reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Runs a program to its end; its wall time in seconds, or dies.
double timed_run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = clock_type::now();
    process.start(program, arguments);
    if (!process.waitForFinished(kStepTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        die(program + QStringLiteral(" failed: ") + arguments.join(QLatin1Char(' ')));
    return seconds_since(start);
}

void run_or_die(const QString& program, const QStringList& arguments) {
    timed_run(program, arguments);
}

// Four random-noise JPEG pages, made as scripts/bench.sh makes its inputs.
QString make_document(const QString& work) {
    QStringList jpegs;
    for (int i = 1; i <= 4; ++i) {
        const QString jpeg = work + QStringLiteral("/page%1.jpg").arg(i);
        run_or_die(QStringLiteral("convert"),
                   {QStringLiteral("-size"), QStringLiteral("4110x4110"), QStringLiteral("xc:"),
                    QStringLiteral("+noise"), QStringLiteral("Random"), QStringLiteral("-quality"),
                    QStringLiteral("90"), jpeg});
        jpegs << jpeg;
    }
    const QString pdf = work + QStringLiteral("/four_jpeg_pages.pdf");
    run_or_die(QStringLiteral("python3"),
               QStringList{QStringLiteral(QUENZ_BENCH_SOURCE_DIR "/bench_inputs.py"),
                           QStringLiteral("image-pdf"), pdf, QStringLiteral("4")} +
                   jpegs);
    for (const QString& jpeg : jpegs) QFile::remove(jpeg);
    return pdf;
}

QString make_store(const QString& work) {
    const QString store = work + QStringLiteral("/store");
    qputenv("QUENZ_BUILD_DIR", QUENZ_BENCH_BUILD_DIR);
    run_or_die(QStringLiteral("bash"),
               {QStringLiteral(QUENZ_BENCH_PROJECT_DIR "/tests/fixtures/one_seal_store.sh"), store,
                QStringLiteral("rsa")});
    return store;
}

struct client_round {
    double open = 0;       // open_document until page 1 is drawn
    double open_call = 0;  // of which the call itself (working copy, load, view)
    double seal = 0;       // the click's seal until "签章成功"
    double reshown = 0;    // then until page 1 of the reloaded document is drawn
    double rss_empty = 0;  // MiB
    double rss_open = 0;   // after the open's verification
    double rss_seal_peak = 0;
    double pictures_in_view = 0;  // MiB of page pictures the view holds after the open
};

bool page_one_drawn(main_window& window) {
    QSealDocView* view = window.document_view();
    return view != nullptr && view->hasCachedImage(0) && view->visiblePagesRendered();
}

client_round client_once(const options& o, const QString& document, int round) {
    client_round r;
    auto window = std::make_unique<main_window>();
    window->resize(o.width, o.height);
    window->zoom(o.zoom);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) die(QStringLiteral("the window is not shown"));
    QCoreApplication::processEvents();
    client_driver::modal_driver driver;
    r.rss_empty = status_mib("VmRSS:");

    const auto opened = clock_type::now();
    window->open_document(document);
    r.open_call = seconds_since(opened);
    if (!window->document_opened()) die(QStringLiteral("the document does not open"));
    if (!QTest::qWaitFor([&] { return page_one_drawn(*window); }, kStepTimeoutMs))
        die(QStringLiteral("page 1 is not drawn"));
    r.open = seconds_since(opened);
    if (!client_driver::wait_verification(kStepTimeoutMs))
        die(QStringLiteral("the verification does not end"));
    QCoreApplication::processEvents();
    r.rss_open = status_mib("VmRSS:");
    r.pictures_in_view = window->document_view()->cachedImageBytes() / 1048576.0;

    bool chosen = false;
    driver.answer_others([&chosen](QWidget* widget) { chosen = client_driver::choose_seal(widget, 0, 0); });
    window->seal_ready(main_window::seal_type_normal);
    if (!chosen || !window->document_view()->isPlacingSeal()) die(QStringLiteral("no seal was chosen"));
    driver.answer_file_dialogs(o.work + QStringLiteral("/sealed_%1.pdf").arg(round));
    reset_peak();
    const auto sealing = clock_type::now();
    window->do_seal(1, QPoint(300, 300));
    r.seal = seconds_since(sealing);
    if (driver.messages.isEmpty() || driver.messages.last() != QStringLiteral("签章成功"))
        die(QStringLiteral("the seal failed: ") + driver.messages.join(QLatin1Char('|')));
    if (!QTest::qWaitFor([&] { return page_one_drawn(*window); }, kStepTimeoutMs))
        die(QStringLiteral("page 1 is not drawn after the seal"));
    r.reshown = seconds_since(sealing);
    if (!client_driver::wait_verification(kStepTimeoutMs))
        die(QStringLiteral("the verification does not end"));
    r.rss_seal_peak = status_mib("VmHWM:");
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fileCacheManager::Get()->ReleaseFileSource();
    return r;
}

int int_argument(int argc, char** argv, int* i) {
    if (*i + 1 >= argc) die(QString::fromUtf8(argv[*i]) + QStringLiteral(" needs a value"));
    const int value = std::atoi(argv[++*i]);
    if (value <= 0) die(QString::fromUtf8(argv[*i - 1]) + QStringLiteral(" needs a positive number"));
    return value;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--document" && i + 1 < argc) {
            o.document = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        } else if (a == "--store" && i + 1 < argc) {
            o.store = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        } else if (a == "--work" && i + 1 < argc) {
            o.work = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        } else if (a == "--rounds") {
            o.rounds = int_argument(argc, argv, &i);
        } else if (a == "--zoom") {
            o.zoom = int_argument(argc, argv, &i);
        } else if (a == "--size" && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &o.width, &o.height) == 2) {
            ++i;
        } else {
            die(QStringLiteral(
                "usage: client_bench [--document FILE.pdf] [--store DIR] [--rounds R] [--zoom Z] "
                "[--size WxH] [--work DIR]"));
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temporary;
    if (o.work.isEmpty()) o.work = temporary.path();
    QDir().mkpath(o.work + QStringLiteral("/tmp"));
    QDir().mkpath(o.work + QStringLiteral("/config"));
    if (o.document.isEmpty()) o.document = make_document(o.work);
    if (o.store.isEmpty()) o.store = make_store(o.work);
    qputenv("QUENZ_SOFTTOKEN_DIR", QFile::encodeName(o.store));
    qputenv("TMPDIR", QFile::encodeName(o.work + QStringLiteral("/tmp")));
    // No log: its lines must not weigh on the times.
    qputenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", QFile::encodeName(o.work + QStringLiteral("/config")));

    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    prepare_client_application(app);
    void* seal_env = QuenzAppSealEnvInitialize(nullptr);
    std::string renderer_log = (o.work + QStringLiteral("/")).toStdString();
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
    config.log_level = 3;  // fatal only
    config.log_directory = &renderer_log[0];
    config.log_directory_length = static_cast<int32_t>(renderer_log.size());
    QUENZ_APP_DOCRENDER_ENV_st* render_env = QuenzAppDocRenderEnvInit(&config);

    const double megabytes = QFileInfo(o.document).size() / 1e6;
    const double mebibytes = QFileInfo(o.document).size() / 1048576.0;
    const QString dpi = QString::number(72.0 * o.zoom / 100, 'f', 2);
    std::printf("client on %s (%.1f MB), window %dx%d at %d %% (%s dpi), %d rounds, medians\n",
                o.document.toUtf8().constData(), megabytes, o.width, o.height, o.zoom,
                dpi.toUtf8().constData(), o.rounds);
    std::fflush(stdout);

    // The rounds interleave the tools, so a busy moment of the machine
    // weighs on each alike.
    std::vector<double> render, seal_pdf, open, open_call, seal, reshown;
    std::vector<client_round> rounds;
    for (int round = 0; round < o.rounds; ++round) {
        render.push_back(timed_run(
            QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), dpi, QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
             QStringLiteral("1"), o.document, o.work + QStringLiteral("/pdftoppm")}));
        seal_pdf.push_back(timed_run(
            QStringLiteral(QUENZ_BENCH_BUILD_DIR "/bin/seal_pdf"),
            {QStringLiteral("--in"), o.document, QStringLiteral("--out"),
             o.work + QStringLiteral("/seal_pdf.pdf"), QStringLiteral("--picture"),
             o.store + QStringLiteral("/seal.bmp"), QStringLiteral("--device"), QStringLiteral("QZ-ONE-0001"),
             QStringLiteral("--page"), QStringLiteral("1"), QStringLiteral("--x"), QStringLiteral("240"),
             QStringLiteral("--y"), QStringLiteral("240"), QStringLiteral("--width"), QStringLiteral("119"),
             QStringLiteral("--height"), QStringLiteral("119")}));
        rounds.push_back(client_once(o, o.document, round));
        open.push_back(rounds.back().open);
        open_call.push_back(rounds.back().open_call);
        seal.push_back(rounds.back().seal);
        reshown.push_back(rounds.back().reshown);
        std::printf(
            "  round %d: open %.3f s (call %.3f), seal %.3f s (page shown again %.3f); pdftoppm %.3f s, "
            "seal_pdf %.3f s\n",
            round + 1, open.back(), open_call.back(), seal.back(), reshown.back(), render.back(),
            seal_pdf.back());
        std::fflush(stdout);
    }

    const double render_s = median(render), seal_pdf_s = median(seal_pdf);
    const double open_s = median(open), seal_s = median(seal);
    const double open_ratio = open_s / render_s, seal_ratio = seal_s / (seal_pdf_s + render_s);
    std::printf("\n| row | client s | peer s | ratio | limit | |\n|---|---|---|---|---|---|\n");
    std::printf("| open to page 1 | %.3f (call %.3f) | pdftoppm page 1: %.3f | %.2f | <= 1.50 | %s |\n",
                open_s, median(open_call), render_s, open_ratio, verdict(open_ratio <= 1.5));
    std::printf(
        "| seal to 签章成功 | %.3f (page 1 again %.3f) | seal_pdf %.3f + render %.3f | %.2f | <= 2.00 | %s "
        "|\n",
        seal_s, median(reshown), seal_pdf_s, render_s, seal_ratio, verdict(seal_ratio <= 2.0));
    // Memory of the first round: a fresh process, nothing left over from an
    // earlier document in the allocator.
    const client_round& first = rounds.front();
    const double added = first.rss_open - first.rss_empty;
    const double allowed = mebibytes + first.pictures_in_view;
    std::printf(
        "\nresident (round 1): empty window %.0f MiB; after the open %.0f MiB (+%.0f; limit: document %.0f "
        "+ pictures in view %.1f = %.0f MiB: %s); peak of the seal %.0f MiB (+%.0f)\n",
        first.rss_empty, first.rss_open, added, mebibytes, first.pictures_in_view, allowed,
        verdict(added <= allowed), first.rss_seal_peak, first.rss_seal_peak - first.rss_empty);

    QuenzAppDocRenderEnvUnInit(render_env);
    QuenzAppSealEnvUninitialize(seal_env);
    return 0;
}
