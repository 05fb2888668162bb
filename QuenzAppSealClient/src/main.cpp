// QuenzAppSealClient: the desktop seal client.
//
//   QuenzAppSealClient [-src-path=FILE.pdf] [-dst-path=OUT.pdf]
//                      [-enable-log] [-enable-console]
//
// -src-path opens a document once the window is shown; -dst-path is the
// output file of its seals. Unknown or malformed arguments are ignored.
// Exit status: the event loop's (0 after a close, SIGTERM or SIGINT); 1 when
// no display is usable.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_SEAL.h"
#include "client_application.h"
#include "log_startup.h"
#include "main_window.h"
#include "quit_on_signals.h"
#include "qv/base/argument_parser.h"
#include "qv/base/display_probe.h"
#include "qvlog.h"

int main(int argc, char** argv) {
    // The client's log, when "AppSealLogConfig.json" enables the module.
    qv::log_startup::start_client_log("QuenzAppSealClient", "QuenzAppSealClient-");

    const qv::base::argument_parser parser(argc, argv);
    // Read, as the command line offers them; logging and the console follow
    // the configuration file only.
    [[maybe_unused]] const bool enable_log = parser.get<bool>("enable-log", false);
    const std::string src_path = parser.get<std::string>("src-path", "");
    const std::string dst_path = parser.get<std::string>("dst-path", "");
    [[maybe_unused]] const bool enable_console = parser.get<bool>("enable-console", false);

    Q_INIT_RESOURCE(resources);

    // Qt aborts the process when its platform finds no display: say so
    // plainly instead.
    qv::base::display_probe display;
    if (!display.usable()) {
        QVLOG_ERROR("No display: %s", display.why_not().c_str());
        std::fprintf(stderr, "QuenzAppSealClient: %s\n", display.why_not().c_str());
        return 1;
    }

    QApplication app(argc, argv);
    display.release();
    prepare_client_application(app);
    void* seal_env = QuenzAppSealEnvInitialize(nullptr);
    QUENZ_APP_DOCRENDER_ENV_st* render_env = QuenzAppDocRenderEnvInit(nullptr);
    quit_on_signals signals_quit;

    auto window = std::make_unique<main_window>();
    window->set_input_document_path(QString::fromStdString(src_path));
    window->set_output_document_path(QString::fromStdString(dst_path));
    window->show();
    const int status = app.exec();

    // The window holds the open document's renderer handles: it goes before
    // the renderer's environment.
    window.reset();
    QuenzAppDocRenderEnvUnInit(render_env);
    QuenzAppSealEnvUninitialize(seal_env);
    return status;
}
