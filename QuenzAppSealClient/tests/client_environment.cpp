#include "client_environment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "fileCacheManager.h"

namespace client_test {

namespace {

const char* const kVariables[] = {"TMPDIR", "QUENZ_SEALCLIENT_INSTALL_PREFIX",
                                  "QUENZ_SEALCLIENT_PACKAGE_INFO"};

}  // namespace

client_environment::client_environment(const char* version) {
    EXPECT_TRUE(m_directory.isValid());
    for (const char* name : kVariables)
        m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    QDir(m_directory.path()).mkdir(QStringLiteral("tmp"));
    QDir(m_directory.path()).mkdir(QStringLiteral("cfg"));
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
    qputenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", QFile::encodeName(path(QStringLiteral("cfg"))));
    qputenv("QUENZ_SEALCLIENT_PACKAGE_INFO", QFile::encodeName(path(QStringLiteral("package.ini"))));
    if (version != nullptr) set_version(version);
}

client_environment::~client_environment() {
    // The directory may hold private directories with unusual modes made by
    // a test: make them removable again.
    const QString cache = cache_directory();
    QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const saved& variable : m_saved) {
        if (variable.set)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
}

QString client_environment::path(const QString& name) const {
    return m_directory.filePath(name);
}

QString client_environment::write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    file.write(bytes);
    return file.fileName();
}

QString client_environment::write_pdf(const QString& name, const std::vector<page_spec>& pages) const {
    const std::string pdf = pages_pdf(pages);
    return write(name, QByteArray(pdf.data(), static_cast<int>(pdf.size())));
}

QString client_environment::temporary_directory() const {
    return path(QStringLiteral("tmp"));
}

QString client_environment::cache_directory() const {
    return QString::fromStdString(fileCacheManager::CacheDirectory());
}

QStringList client_environment::cached_files() const {
    return QDir(cache_directory()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void client_environment::set_version(const char* version) const {
    write(QStringLiteral("package.ini"), QByteArray("[package]\nversion=") + version + "\n");
}

std::vector<page_spec> two_pages() {
    page_spec first;
    first.blocks.push_back({QRect(100, 142, 300, 200), 0x0000FF});
    page_spec second;
    second.blocks.push_back({QRect(50, 692, 100, 100), 0xFF0000});
    return {first, second};
}

}  // namespace client_test
