/*
 * Gives a test its own directory and points the process's environment variables at it. The
 * constructor saves the old values before setting new ones, and the destructor puts them back
 * before the directory is removed. Helpers write files under that directory through path(). The
 * seal helpers need use_one_seal_store() first, as they read from or work on the copy it makes.
 * The environment belongs to the whole process, so objects whose lifetimes overlap must end in
 * reverse order of creation.
 */
#include "client_environment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "docSignAndVerify.h"
#include "fileCacheManager.h"

namespace client_test {

namespace {

// Everything changed by this class has to be listed, or it would leak into the next test. The last
// one is set only by use_one_seal_store().
const char* const kVariables[] = {"TMPDIR", "QUENZ_SEALCLIENT_INSTALL_PREFIX",
                                  "QUENZ_SEALCLIENT_PACKAGE_INFO", "QUENZ_SOFTTOKEN_DIR"};

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a program to its end; its exit status, -1 when it did not start or
// end normally.
int run_program(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // Also -1 after sixty seconds without an end; the process object then kills the program as it
    // goes out of scope.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

}  // namespace

client_environment::client_environment(const char* version) {
    // EXPECT and not ASSERT, which returns from the function and so cannot be used in a
    // constructor.
    EXPECT_TRUE(m_directory.isValid());
    for (const char* name : kVariables)
        m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    // The two directories are made here, but package.ini exists only once set_version() writes it;
    // with a null version its variable names a missing file.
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
    // The cache path was asked for while the variables still point at this test. The directory
    // itself is removed after this body, when the member is destroyed, and that needs the owner's
    // access back.
    QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const saved& variable : m_saved) {
        // The flag tells an unset variable from an empty one, which qgetenv() reports alike.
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
    // A failed open is recorded but does not stop the test, and the path is returned all the same.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    file.write(bytes);
    return file.fileName();
}

QString client_environment::write_pdf(const QString& name, const std::vector<page_spec>& pages) const {
    const std::string pdf = pages_pdf(pages);
    // The size is passed along because a PDF may hold zero bytes, where a plain C string would
    // end.
    return write(name, QByteArray(pdf.data(), static_cast<int>(pdf.size())));
}

QString client_environment::temporary_directory() const {
    return path(QStringLiteral("tmp"));
}

QString client_environment::cache_directory() const {
    return QString::fromStdString(fileCacheManager::CacheDirectory());
}

QStringList client_environment::cached_files() const {
    // Hidden files count as well, so a leftover with a leading dot is seen. Sorting by name keeps
    // comparisons stable.
    return QDir(cache_directory()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void client_environment::set_version(const char* version) const {
    write(QStringLiteral("package.ini"), QByteArray("[package]\nversion=") + version + "\n");
}

// Meant for one call per environment: "store" must not exist yet, because cp would otherwise put
// the copy inside it instead of making it the store.
QString client_environment::use_one_seal_store(const char* algorithm) const {
    const QString store = path(QStringLiteral("store"));
    const int copied =
        run_program(QStringLiteral("cp"),
                    {QStringLiteral("-a"),
                     QStringLiteral(ONE_SEAL_STORE_DIR "/") + QString::fromLatin1(algorithm), store});
    EXPECT_EQ(copied, 0) << "cannot copy the one-seal store (did the fixture one_seal_store run?)";
    qputenv("QUENZ_SOFTTOKEN_DIR", QFile::encodeName(store));
    return store;
}

std::string client_environment::store_certificate() const {
    // Trimmed so that a line end in the file does not become part of the certificate. The picture
    // below is binary and stays untouched.
    return file_bytes(path(QStringLiteral("store/cert.b64"))).trimmed().toStdString();
}

std::string client_environment::store_picture() const {
    return file_bytes(path(QStringLiteral("store/seal.bmp"))).toStdString();
}

bool client_environment::add_seal(const QString& name, const QString& picture_file) const {
    // The program inherits this process's environment and so finds the store through
    // QUENZ_SOFTTOKEN_DIR. A failed start or a timeout gives -1 and counts as false too.
    return run_program(QStringLiteral(QUENZ_TEST_BIN_DIR "/stamp_cli"),
                       {QStringLiteral("add"), QStringLiteral("--device"), QStringLiteral("QZ-ONE-0001"),
                        QStringLiteral("--device-type"), QStringLiteral("1"), QStringLiteral("--name"), name,
                        QStringLiteral("--file"), picture_file}) == 0;
}

bool client_environment::seal_file(const QString& in, const QString& out, int page, QPoint corner) const {
    std::string input = in.toStdString();
    std::string output = out.toStdString();
    std::string certificate = store_certificate();
    std::string picture = store_picture();
    // 119 by 119 is the size of the store's own seal. Without a store the certificate and picture
    // handed over are empty.
    return docSignAndVerify::Get()->doNormalSignEvent(input, output, certificate, page, page, corner.x(),
                                                      corner.y(), 119, 119, picture);
}

std::vector<page_spec> two_pages() {
    page_spec first;
    first.blocks.push_back({QRect(100, 142, 300, 200), 0x0000FF});
    page_spec second;
    // On the default 842-high page the square covers y 692 to 791 from the top, leaving 842 - 692
    // - 100 = 50 units below it.
    second.blocks.push_back({QRect(50, 692, 100, 100), 0xFF0000});
    return {first, second};
}

}  // namespace client_test
