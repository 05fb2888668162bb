/*
 * Fills the settings dialog from the stored log configuration and writes the user's choice back
 * when it is confirmed. The buttons end in accept or reject, and the signals QDialog then emits
 * lead to on_accepted or on_rejected, so only a confirmed dialog saves. Saving first makes sure of
 * the chosen log directory, then of the directory that holds the configuration, and writes all
 * module entries in one go. Failures are reported to the user and end the step.
 */
#include "setting_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <array>

#include "LogConfigurationReader.h"
#include "LogConfigurationWriter.h"
#include "qvlog.h"
#include "resource_text.h"
#include "ui_setting_window.h"

namespace {

// The modules whose logging the dialog sets, in the order it writes them:
// the client, the seal chooser, the seal engine, the seal image store, the
// page renderer, the JSON-RPC library.
const std::array<const char*, 6> kModuleKeys = {"QuenzAppSealClient",  "quenzappselectsealui",
                                                "quenz_app_seal",      "quenz_app_stamp",
                                                "quenz_app_docrender", "quenz_sign_seal_jsonrpc"};
constexpr int kLevelVerbose = 5;
constexpr int kLevelError = 1;

}  // namespace

setting_window::setting_window(QWidget* parent) : QDialog(parent), ui(new Ui_setting_window) {
    ui->setupUi(this);
    setStyleSheet(resource_text(QStringLiteral(":/qss/setting_window.qss")));

    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    // Or-ing into windowFlags() keeps the dialog type and close hint set above; the translucent
    // background needs a frameless window to take effect.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);

    // The reader is a shared instance, so it is reloaded before the widgets take their values from
    // it.
    LogConfigurationReader* reader = LogConfigurationReader::Instance()->Reload();
    ui->log_dir->setText(QString::fromStdString(reader->GetLogPath()));
    ui->log_settings->setChecked(reader->IsLogEnabled());

    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->setting_group_names, &QListWidget::currentRowChanged, this,
            &setting_window::on_setting_group_changed);
    connect(this, &QDialog::rejected, this, &setting_window::on_rejected);
    connect(this, &QDialog::accepted, this, &setting_window::on_accepted);
    // Closing a visible QDialog rejects it, so this button also ends in on_rejected and saves
    // nothing.
    connect(ui->setting_close, &QPushButton::clicked, this, &QWidget::close);
}

setting_window::~setting_window() {
    delete ui;
}

void setting_window::warn(const QString& text) {
    QMessageBox::warning(this, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void setting_window::on_setting_group_changed(int row) {
    QVLOG_DEBUG("Setting group changed, %d", row);
    // Only row 0 has a panel; any other row, including -1 when the list has no current row, hides
    // it.
    ui->general_settings->setVisible(row == 0);
}

void setting_window::on_rejected() {
    QVLOG_DEBUG("取消");
}

void setting_window::on_accepted() {
    const bool enabled = ui->log_settings->isChecked();
    const QString text = ui->log_dir->text();
    if (enabled) {
        // The log directory matters only while logging is on. It is made before anything is
        // written, so a failure here leaves the stored configuration untouched.
        if (!QDir(text).exists() && !QDir().mkpath(text)) {
            QVLOG_ERROR("Cannot make the log directory %s.", text.toUtf8().constData());
            warn(QStringLiteral("创建日志目录失败"));
            return;
        }
        doSealModualsLog(true, text.toUtf8().toStdString());
    } else {
        doSealModualsLog(false, std::string());
    }
    QVLOG_DEBUG("保存设置");
}

bool setting_window::doSealModualsLog(bool enable, std::string logPath) {
    // This is where the configuration is kept, not the log directory the user chose; it is needed
    // for disabling too.
    const QString directory = QString::fromStdString(LogConfigurationReader::GetAppClientLogPath());
    if (!QDir(directory).exists() && !QDir().mkpath(directory)) {
        QVLOG_ERROR("Cannot make the configuration directory %s.", directory.toUtf8().constData());
        warn(QStringLiteral("创建日志配置目录失败"));
        return false;
    }
    // One document for the six entries, written once: a failure leaves the
    // file as it was, never some modules changed and others not.
    LogConfigurationWriter writer(kModuleKeys.front());
    // The module name is set first in each round so that the three values after it go to that
    // module's entry. With logging on, each gets level 5 and the same path; off, level 1 and an
    // empty path.
    for (const char* key : kModuleKeys) {
        writer.SetModuleName(key);
        writer.SetLogEnabled(enable);
        writer.SetLogLevel(enable ? kLevelVerbose : kLevelError);
        writer.SetLogPath(enable ? logPath : std::string());
    }
    if (!writer.Save()) {
        warn(QStringLiteral("保存设置失败"));
        return false;
    }
    return true;
}

void setting_window::on_open_log_dir_clicked() {
    const QString path = ui->log_dir->text();
    if (path.isEmpty()) {
        QVLOG_ERROR("Bad path.");
        warn(QStringLiteral("打开日志目录失败，路径无效"));
        return;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        QVLOG_ERROR("%s not exist.", path.toUtf8().constData());
        warn(QStringLiteral("打开日志目录失败，路径不存在"));
        return;
    }
    if (!info.isDir()) {
        QVLOG_ERROR("%s is not a directory.", path.toUtf8().constData());
        warn(QStringLiteral("打开日志目录失败，路径不是有效目录"));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    // openUrl returns false when the desktop could not open the directory.
    if (!url.isEmpty() && !QDesktopServices::openUrl(url)) warn(QStringLiteral("打开日志目录失败"));
}
