// A private environment for one test of the client's windows: a directory
// of its own holding TMPDIR (the working copies), the configuration
// directory (QUENZ_SEALCLIENT_INSTALL_PREFIX) and the package information
// file (QUENZ_SEALCLIENT_PACKAGE_INFO), all restored when it ends.
#ifndef QUENZ_APP_SEAL_CLIENT_TESTS_CLIENT_ENVIRONMENT_H
#define QUENZ_APP_SEAL_CLIENT_TESTS_CLIENT_ENVIRONMENT_H

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "client_test_pdfs.h"

namespace client_test {

class client_environment {
public:
    // With a package information file carrying `version` (none when null).
    explicit client_environment(const char* version = "2.0.1");
    ~client_environment();
    client_environment(const client_environment&) = delete;
    client_environment& operator=(const client_environment&) = delete;

    // A path in the test's directory.
    QString path(const QString& name) const;
    // Writes a file there; its path.
    QString write(const QString& name, const QByteArray& bytes) const;
    QString write_pdf(const QString& name, const std::vector<page_spec>& pages) const;
    // The value TMPDIR has for this test.
    QString temporary_directory() const;
    // The client's cache directory for this test (with a final "/").
    QString cache_directory() const;
    // The names in the cache directory.
    QStringList cached_files() const;
    // Rewrites the package information file.
    void set_version(const char* version) const;

    // A copy of the one-seal store ("rsa" or "sm2", made by the CTest
    // fixture one_seal_store) becomes the store of key devices
    // (QUENZ_SOFTTOKEN_DIR) for this test: device QZ-ONE-0001 with one
    // signing certificate and the seal "测试章", a solid #00A000 picture of
    // 119 x 119 points. Its path.
    QString use_one_seal_store(const char* algorithm) const;
    // The store's certificate (one line of base64) and seal picture.
    std::string store_certificate() const;
    std::string store_picture() const;
    // Adds a picture seal to the store's device (stamp_cli); false when the
    // store refuses it.
    bool add_seal(const QString& name, const QString& picture_file) const;

    // The seal engine stamps the store's seal on `in`, into `out`: the
    // client's own sealing call, without the window. false when it fails.
    bool seal_file(const QString& in, const QString& out, int page, QPoint corner) const;

private:
    struct saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    QTemporaryDir m_directory;
    std::vector<saved> m_saved;
};

// Two A4 pages: a blue block on page 1, a red square on page 2.
std::vector<page_spec> two_pages();

}  // namespace client_test

#endif
