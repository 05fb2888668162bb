/*
 * Builds the about dialog from its generated form, then fills in the style sheet, version and
 * about text, the first and last from embedded resources.
 */
#include "about_window.h"

#include <QFile>

#include "CPackageinfo.h"
#include "ui_about_window.h"

namespace {

// An unreadable resource gives empty bytes, so the dialog still opens, without that style or text.
QByteArray resource_bytes(const QString& name, QIODevice::OpenMode mode) {
    QFile file(name);
    if (!file.open(mode)) return QByteArray();
    return file.readAll();
}

}  // namespace

about_window::about_window(QWidget* parent) : QDialog(parent), ui(new Ui_about_window) {
    ui->setupUi(this);
    setStyleSheet(QString::fromUtf8(
        resource_bytes(QStringLiteral(":/qss/about_window.qss"), QIODevice::ReadOnly | QIODevice::Text)));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setModal(true);
    // setWindowFlags replaces the whole set, so the earlier flags are combined in again.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    ui->banner->setText(ui->banner->text() + CPackageinfo::Get()->GetVersion());
    connect(ui->top_close_, &QPushButton::clicked, this, &QDialog::close);

    ui->info->setTextFormat(Qt::AutoText);
    ui->info->setText(
        QString::fromUtf8(resource_bytes(QStringLiteral(":/texts/about.txt"), QIODevice::ReadOnly)));
}

about_window::~about_window() {
    delete ui;
}
