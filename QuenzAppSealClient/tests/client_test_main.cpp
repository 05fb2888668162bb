// Main of the client's test programs: the QApplication (offscreen unless the
// environment names a platform) with the client's compiled-in resources, the
// page renderer's environment with its log in a temporary directory, and the
// client's own log in a file there that the tests read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <string>

#include "QUENZ_APP_DOCRENDER.h"
#include "client_application.h"
#include "client_test_support.h"
#include "qvlog.h"

namespace {

std::string g_log_path;

const char* log_path_hook() {
    return g_log_path.c_str();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    prepare_client_application(app);

    QTemporaryDir directory;
    if (!directory.isValid()) return 1;
    g_log_path = directory.filePath(QStringLiteral("client.log")).toStdString();
    client_test::set_log_path(g_log_path);
    qvlog_init();
    qvlog_set_level(QVLOG_LEVEL_VERBOSE);
    qvlog_set_log_color_enabled(false);
    qvlog_set_get_output_path_hook(log_path_hook);

    std::string renderer_log = directory.path().toStdString() + "/";
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
    config.log_level = 2;  // errors only
    config.log_directory = &renderer_log[0];
    config.log_directory_length = static_cast<int32_t>(renderer_log.size());
    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(&config);

    const int status = RUN_ALL_TESTS();

    QuenzAppDocRenderEnvUnInit(env);
    qvlog_deinit();
    return status;
}
