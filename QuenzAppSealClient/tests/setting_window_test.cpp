// The settings dialog, offscreen, on a configuration directory of its own
// per test: what it shows, the six module entries written on confirmation
// (everything else kept), cancel, the failures with their warnings, and the
// log directory button's refusals.
#include "setting_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QtTest/QTest>

#include "LogConfigurationReader.h"
#include "client_environment.h"
#include "main_window.h"
#include "modal_driver.h"
#include "window_driver.h"

namespace {

const char* const kModules[] = {"QuenzAppSealClient", "quenzappselectsealui", "quenz_app_seal",
                                "quenz_app_stamp",    "quenz_app_docrender",  "quenz_sign_seal_jsonrpc"};

class Settings : public ::testing::Test {
protected:
    QString file() const { return env.path(QStringLiteral("cfg/AppSealLogConfig.json")); }
    void write_config(const QByteArray& text) const {
        env.write(QStringLiteral("cfg/AppSealLogConfig.json"), text);
    }
    QByteArray config_bytes() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject config() const { return QJsonDocument::fromJson(config_bytes()).object(); }

    // A dialog shown with logging on or off and `directory` as the log
    // directory, then its button `button` clicked.
    void run_dialog(bool enabled, const QString& directory, const char* button) {
        setting_window dialog;
        dialog.show();
        dialog.findChild<QGroupBox*>(QStringLiteral("log_settings"))->setChecked(enabled);
        dialog.findChild<QLineEdit*>(QStringLiteral("log_dir"))->setText(directory);
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible()) << button;
    }

    client_test::client_environment env;
    client_driver::modal_driver driver;
};

// The client's own entry, as the program reads it (its module name).
TEST_F(Settings, ShowsTheClientsEntry) {
    LogConfigurationReader* reader = LogConfigurationReader::Instance();
    const std::string module = reader->GetModualName();
    reader->InitModualName("QuenzAppSealClient");
    write_config(R"({"QuenzAppSealClient": {"Enabled": true, "Level": 5, "Path": "/var/log/签章"}})");
    setting_window dialog;
    EXPECT_TRUE(dialog.findChild<QGroupBox*>(QStringLiteral("log_settings"))->isChecked());
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("log_dir"))->text(),
              QStringLiteral("/var/log/签章/"));
    EXPECT_EQ(dialog.size(), QSize(742, 450));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置"));

    write_config(R"({"QuenzAppSealClient": {"Enabled": false, "Path": ""}})");
    setting_window off;
    EXPECT_FALSE(off.findChild<QGroupBox*>(QStringLiteral("log_settings"))->isChecked());
    reader->InitModualName(module);
}

// On: the six entries enabled at level 5 with the directory (made when
// missing); off: disabled at level 1 without a directory. Other modules and
// other members stay.
TEST_F(Settings, ConfirmationWritesTheSixEntriesAndKeepsTheRest) {
    write_config(R"({"other": {"Enabled": true, "Level": 2, "Path": "/x"},
                     "quenz_app_seal": {"Enabled": false, "Level": 0, "Path": "", "Size": 10}})");
    const QString logs = env.path(QStringLiteral("logs/日志"));
    run_dialog(true, logs, "confirm");
    EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(logs).isDir());
    QJsonObject root = config();
    for (const char* module : kModules) {
        const QJsonObject entry = root.value(QLatin1String(module)).toObject();
        EXPECT_EQ(entry.value(QStringLiteral("Enabled")), QJsonValue(true)) << module;
        EXPECT_EQ(entry.value(QStringLiteral("Level")), QJsonValue(5)) << module;
        EXPECT_EQ(entry.value(QStringLiteral("Path")), QJsonValue(logs)) << module;
    }
    EXPECT_EQ(root.value(QStringLiteral("other")).toObject().value(QStringLiteral("Path")),
              QJsonValue(QStringLiteral("/x")));
    EXPECT_EQ(root.value(QStringLiteral("quenz_app_seal")).toObject().value(QStringLiteral("Size")),
              QJsonValue(10));
    EXPECT_EQ(root.size(), 7);

    run_dialog(false, logs, "confirm");
    root = config();
    for (const char* module : kModules) {
        const QJsonObject entry = root.value(QLatin1String(module)).toObject();
        EXPECT_EQ(entry.value(QStringLiteral("Enabled")), QJsonValue(false)) << module;
        EXPECT_EQ(entry.value(QStringLiteral("Level")), QJsonValue(1)) << module;
        EXPECT_EQ(entry.value(QStringLiteral("Path")), QJsonValue(QString())) << module;
    }
    EXPECT_EQ(root.value(QStringLiteral("other")).toObject().value(QStringLiteral("Level")), QJsonValue(2));
    EXPECT_FALSE(QFileInfo::exists(file() + QStringLiteral(".bak")));
}

// Cancel and the close button write nothing; a missing file gets the six
// entries alone; an unparsable one is first kept as .bak.
TEST_F(Settings, CancelMissingAndUnparsableFiles) {
    const QByteArray before = R"({"QuenzAppSealClient": {"Enabled": false}})";
    write_config(before);
    run_dialog(true, env.path(QStringLiteral("logs")), "cancel");
    run_dialog(true, env.path(QStringLiteral("logs")), "setting_close");
    EXPECT_EQ(config_bytes(), before);
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("logs"))));

    ASSERT_TRUE(QFile::remove(file()));
    run_dialog(false, QString(), "confirm");
    EXPECT_EQ(config().size(), 6);

    const QByteArray broken = "{\"QuenzAppSealClient\": {\"Enabled\": tr";
    write_config(broken);
    run_dialog(false, QString(), "confirm");
    QFile bak(file() + QStringLiteral(".bak"));
    ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
    EXPECT_EQ(bak.readAll(), broken);
    EXPECT_EQ(
        config().value(QStringLiteral("quenz_sign_seal_jsonrpc")).toObject().value(QStringLiteral("Level")),
        QJsonValue(1));
    EXPECT_TRUE(driver.messages.isEmpty());
}

// Each failure warns and leaves the configuration as it was.
TEST_F(Settings, FailuresWarnAndKeepTheFile) {
    const QByteArray before = R"({"QuenzAppSealClient": {"Enabled": false}})";
    write_config(before);
    const QString plain = env.write(QStringLiteral("plain"), "a file");

    // The log directory cannot be made (below a file).
    run_dialog(true, plain + QStringLiteral("/logs"), "confirm");
    EXPECT_EQ(driver.messages, QStringList{QStringLiteral("创建日志目录失败")});
    EXPECT_EQ(driver.titles, QStringList{QStringLiteral("提示")});
    EXPECT_EQ(config_bytes(), before);

    // The configuration directory cannot be made.
    driver.messages.clear();
    qputenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", QFile::encodeName(plain + QStringLiteral("/cfg")));
    run_dialog(false, QString(), "confirm");
    EXPECT_EQ(driver.messages, QStringList{QStringLiteral("创建日志配置目录失败")});
    qputenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", QFile::encodeName(env.path(QStringLiteral("cfg"))));

    // A directory where the file belongs.
    driver.messages.clear();
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(QDir().mkdir(file()));
    run_dialog(false, QString(), "confirm");
    EXPECT_EQ(driver.messages, QStringList{QStringLiteral("保存设置失败")});
    EXPECT_TRUE(QFileInfo(file()).isDir());
    EXPECT_EQ(QDir(env.path(QStringLiteral("cfg")))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("AppSealLogConfig.json")})
        << "no temporary file left";
}

// The log directory button refuses an empty path, a missing one and a file.
TEST_F(Settings, OpeningTheLogDirectoryRefusesWhatIsNoDirectory) {
    const QString plain = env.write(QStringLiteral("plain"), "a file");
    struct {
        QString path;
        const char* message;
    } const cases[] = {
        {QString(), "打开日志目录失败，路径无效"},
        {env.path(QStringLiteral("missing")), "打开日志目录失败，路径不存在"},
        {plain, "打开日志目录失败，路径不是有效目录"},
    };
    setting_window dialog;
    dialog.show();
    // The button belongs to the logging group, usable while it is on.
    dialog.findChild<QGroupBox*>(QStringLiteral("log_settings"))->setChecked(true);
    for (const auto& c : cases) {
        driver.messages.clear();
        dialog.findChild<QLineEdit*>(QStringLiteral("log_dir"))->setText(c.path);
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(QStringLiteral("open_log_dir")), Qt::LeftButton);
        EXPECT_EQ(driver.messages, QStringList{QString::fromUtf8(c.message)}) << c.path.toStdString();
    }
}

// The main window's settings action shows the dialog modally.
TEST_F(Settings, TheSettingsActionShowsTheDialogModally) {
    main_window window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QString title;
    bool modal = false;
    driver.answer_others([&](QWidget* widget) {
        title = widget->windowTitle();
        modal = widget->isModal() && widget->parentWidget() == &window;
        qobject_cast<QDialog*>(widget)->reject();
    });
    client_driver::tool_bar_action(window, QStringLiteral("设置"))->trigger();
    EXPECT_EQ(title, QStringLiteral("设置"));
    EXPECT_TRUE(modal);
    EXPECT_FALSE(QFileInfo::exists(file()));
}

}  // namespace
