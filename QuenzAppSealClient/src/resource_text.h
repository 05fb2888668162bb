// The whole text of a Qt resource (a style sheet), read as UTF-8; empty
// when the resource is missing.
#ifndef QUENZ_APP_SEAL_CLIENT_RESOURCE_TEXT_H
#define QUENZ_APP_SEAL_CLIENT_RESOURCE_TEXT_H

#include <QFile>
#include <QString>

inline QString resource_text(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    return QString::fromUtf8(file.readAll());
}

#endif
