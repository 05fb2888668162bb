// The product's package information file, from which the windows take the
// product version. The installation writes it; the client only reads it.
//
// The file is "/etc/.QUENZ/package/sealclient_package.ini" (INI format,
// group "package", key "version"), unless QUENZ_SEALCLIENT_PACKAGE_INFO
// names another one (runs from the build tree, tests). A missing file or key
// gives an empty version.
#ifndef QUENZ_APP_SEAL_CLIENT_CPACKAGEINFO_H
#define QUENZ_APP_SEAL_CLIENT_CPACKAGEINFO_H

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

class CPackageinfo {
public:
    // The process's instance; every call opens the file again, so a change
    // made between two calls is seen.
    static CPackageinfo* Get();

    // The value at "/group/key"; an invalid QVariant when absent.
    QVariant Get(QString group, QString key);
    // Get("package", "version") as text; empty when absent.
    QString GetVersion();

    // The file read: the environment's choice, else the installed one.
    static QString FilePath();

    CPackageinfo(const CPackageinfo&) = delete;
    CPackageinfo& operator=(const CPackageinfo&) = delete;

private:
    CPackageinfo() = default;
    ~CPackageinfo() = default;

    std::unique_ptr<QSettings> m_settings;
};

#endif
