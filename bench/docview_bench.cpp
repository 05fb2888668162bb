// What the desktop client's document view costs on big documents, shown
// offscreen through the real page renderer:
//
//   first paint  a document of N pages (default 5000): load it into the
//                renderer, open the view over it (the layout takes the first
//                page's size alone, one size query however long the
//                document) and draw the pages in view. Median of R rounds.
//   scrolling    M A4 pages (default 100) at Z % (default 300), scrolled
//                through one page at a time, each page in view drawn before
//                the next step; the peak of the pictures the view held and
//                the peak memory of the process. The view keeps at most 51
//                page pictures (about 18 MB each for A4 at 300 %) and at
//                most its byte budget (256 MiB unless --budget), the pages in
//                view always.
//
//   docview_bench [--pages N] [--rounds R] [--scroll-pages M] [--zoom Z]
//                 [--size WxH] [--budget MIB]
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QUENZ_APP_DOCRENDER.h"
#include "client_test_pdfs.h"
#include "docview_driver.h"
#include "qsealdocview.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct options {
    int pages = 5000;
    int rounds = 3;
    int scroll_pages = 100;
    int zoom = 300;
    int width = 1200;
    int height = 900;
    qint64 budget = QSealDocView::kDefaultPictureBudget;
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "docview_bench: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident set size now, and at its peak, in MiB.
double rss_now_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}
double rss_peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

QByteArray a4_pages(int count) {
    std::vector<client_test::page_spec> pages(static_cast<size_t>(count));
    // Something to draw on each page, in a colour of its own.
    for (int i = 0; i < count; ++i)
        pages[i].blocks.push_back(
            {QRect(60, 60 + (i % 700), 200, 100), 0x102030u * static_cast<unsigned>(i % 7 + 1)});
    const std::string pdf = client_test::pages_pdf(pages);
    return QByteArray(pdf.data(), static_cast<int>(pdf.size()));
}

struct shown_view {
    std::shared_ptr<SealDocument> document;
    std::unique_ptr<QSealDocView> view;
};

shown_view open_view(const QByteArray& pdf, double zoom, const options& opts) {
    shown_view shown;
    QString error;
    shown.document = docview_driver::load_document(pdf, &error);
    if (!shown.document) die("the renderer refused the document: " + error.toStdString());
    shown.view = std::make_unique<QSealDocView>();
    shown.view->setPictureBudget(opts.budget);
    shown.view->resize(opts.width, opts.height);
    shown.view->init(shown.document);
    shown.view->changePagePercentEvent(zoom);
    shown.view->show();
    return shown;
}

void first_paint(const options& opts) {
    const QByteArray pdf = a4_pages(opts.pages);
    std::printf("first paint: %d A4 pages (%.1f MB), view %dx%d at 100 %%, %d rounds\n", opts.pages,
                pdf.size() / 1e6, opts.width, opts.height, opts.rounds);
    std::vector<double> load_ms, open_ms, paint_ms, total_ms;
    for (int round = 0; round < opts.rounds; ++round) {
        const auto start = clock_type::now();
        QString error;
        std::shared_ptr<SealDocument> document = docview_driver::load_document(pdf, &error);
        if (!document) die("the renderer refused the document: " + error.toStdString());
        load_ms.push_back(ms_since(start));

        const auto opened = clock_type::now();
        QSealDocView view;
        view.resize(opts.width, opts.height);
        view.init(document);
        view.changePagePercentEvent(1.0);
        view.show();
        open_ms.push_back(ms_since(opened));

        const auto shown = clock_type::now();
        if (!docview_driver::wait_rendered(view, 120000)) die("the pages in view were not drawn");
        paint_ms.push_back(ms_since(shown));
        total_ms.push_back(ms_since(start));
    }
    std::printf(
        "  load %.1f ms, open view %.1f ms, draw pages in view %.1f ms: first paint %.1f ms (median)\n",
        median(load_ms), median(open_ms), median(paint_ms), median(total_ms));
}

void scrolling(const options& opts) {
    const QByteArray pdf = a4_pages(opts.scroll_pages);
    const double before = rss_now_mib();
    std::printf(
        "scrolling: %d A4 pages at %d %%, view %dx%d, picture budget %.0f MiB; resident before %.0f MiB\n",
        opts.scroll_pages, opts.zoom, opts.width, opts.height, opts.budget / 1048576.0, before);
    const auto start = clock_type::now();
    shown_view shown = open_view(pdf, opts.zoom / 100.0, opts);
    for (int page = 0; page < opts.scroll_pages; ++page) {
        shown.view->changePageEvent(page);
        if (!docview_driver::wait_rendered(*shown.view, 120000))
            die("page " + std::to_string(page) + " not drawn");
    }
    std::printf(
        "  %.1f s, %d pictures cached at the end; pictures held at the peak %.0f MiB; resident now "
        "%.0f MiB, peak %.0f MiB\n",
        ms_since(start) / 1000, shown.view->cachedImageCount(),
        shown.view->peakCachedImageBytes() / 1048576.0, rss_now_mib(), rss_peak_mib());
}

int int_argument(int argc, char** argv, int* i) {
    if (*i + 1 >= argc) die(std::string(argv[*i]) + " needs a value");
    const int value = std::atoi(argv[++*i]);
    if (value <= 0) die(std::string(argv[*i - 1]) + " needs a positive number");
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    options opts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0) {
            opts.pages = int_argument(argc, argv, &i);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            opts.rounds = int_argument(argc, argv, &i);
        } else if (std::strcmp(argv[i], "--scroll-pages") == 0) {
            opts.scroll_pages = int_argument(argc, argv, &i);
        } else if (std::strcmp(argv[i], "--zoom") == 0) {
            opts.zoom = int_argument(argc, argv, &i);
        } else if (std::strcmp(argv[i], "--budget") == 0) {
            opts.budget = qint64{int_argument(argc, argv, &i)} << 20;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &opts.width, &opts.height) == 2) {
            ++i;
        } else {
            die("usage: docview_bench [--pages N] [--rounds R] [--scroll-pages M] [--zoom Z] [--size WxH] "
                "[--budget MIB]");
        }
    }
    // A bench runs anywhere: without a display, offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir logs;
    std::string log_directory = logs.path().toStdString() + "/";
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
    config.log_level = 3;  // fatal only: the log must not weigh on the times
    config.log_directory = &log_directory[0];
    config.log_directory_length = static_cast<int32_t>(log_directory.size());
    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(&config);

    // The first paint first: the peak memory is the scrolling's.
    first_paint(opts);
    scrolling(opts);

    QuenzAppDocRenderEnvUnInit(env);
    return 0;
}
