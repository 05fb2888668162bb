/*
 * Reads the product version from an INI file through QSettings. The static Get replaces the
 * settings object on the one shared instance, which the group and key lookup then reads, so
 * callers should go through it each time rather than keep the pointer.
 */
#include "CPackageinfo.h"

#include <QStringList>

#ifndef QUENZ_SEALCLIENT_PACKAGE_INFO_DEFAULT
#define QUENZ_SEALCLIENT_PACKAGE_INFO_DEFAULT "/etc/.QUENZ/package/sealclient_package.ini"
#endif

CPackageinfo* CPackageinfo::Get() {
    static CPackageinfo instance;
    instance.m_settings = std::make_unique<QSettings>(FilePath(), QSettings::IniFormat);
    return &instance;
}

QString CPackageinfo::FilePath() {
    const QString chosen = qEnvironmentVariable("QUENZ_SEALCLIENT_PACKAGE_INFO");
    return chosen.isEmpty() ? QStringLiteral(QUENZ_SEALCLIENT_PACKAGE_INFO_DEFAULT) : chosen;
}

// Group "package" and key "version" give "/package/version".
QVariant CPackageinfo::Get(QString group, QString key) {
    if (!m_settings) return QVariant();
    return m_settings->value(QStringLiteral("/%1/%2").arg(group, key));
}

QString CPackageinfo::GetVersion() {
    const QVariant version = Get(QStringLiteral("package"), QStringLiteral("version"));
    // QSettings reads an unquoted value with a comma as a list of texts.
    if (version.type() == QVariant::StringList) return version.toStringList().join(QStringLiteral(", "));
    return version.toString();
}
