#include "fileCacheManager.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSaveFile>
#include <QUuid>
#include <cstdlib>
#include <vector>

#include "qvlog.h"

namespace {

// An open descriptor, closed with its owner.
class unique_fd {
public:
    explicit unique_fd(int fd = -1) : fd_(fd) {}
    ~unique_fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    unique_fd(unique_fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd& operator=(unique_fd&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

const char* const kAppDirectoryPrefix = "QuenzAppSealClient-";
const char* const kCacheDirectoryName = "cache";
const int kNameAttempts = 8;

std::string temporary_root() {
    std::string root;
    if (const char* tmpdir = std::getenv("TMPDIR")) root = tmpdir;
    if (root.empty() || root[0] != '/') root = "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root == "/" ? std::string() : root;
}

// Opens (making it first when absent) the directory `name` below `parent`
// without following a link, and checks it is private to this user.
unique_fd open_private_directory(int parent, const char* name, const std::string& shown_path) {
    const bool made = ::mkdirat(parent, name, 0700) == 0;
    if (!made && errno != EEXIST) {
        QVLOG_ERROR("Cannot make the cache directory %s: %s", shown_path.c_str(), strerror(errno));
        return unique_fd();
    }
    unique_fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        QVLOG_ERROR("Cannot open the cache directory %s (a link or no directory?): %s", shown_path.c_str(),
                    strerror(errno));
        return unique_fd();
    }
    // A directory made just now may have lost bits to the umask only.
    if (made) ::fchmod(fd.get(), 0700);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        QVLOG_ERROR("The cache directory %s is no directory.", shown_path.c_str());
        return unique_fd();
    }
    if (st.st_uid != ::geteuid()) {
        QVLOG_ERROR("The cache directory %s belongs to user %u, not to this user.", shown_path.c_str(),
                    static_cast<unsigned>(st.st_uid));
        return unique_fd();
    }
    if ((st.st_mode & 07777) != 0700) {
        QVLOG_ERROR("The cache directory %s has mode %o, not 0700.", shown_path.c_str(),
                    static_cast<unsigned>(st.st_mode & 07777));
        return unique_fd();
    }
    return fd;
}

// The cache directory, opened and checked level by level.
unique_fd open_cache_directory() {
    const std::string root = temporary_root();
    unique_fd base(::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid()) {
        QVLOG_ERROR("Cannot open the temporary directory %s: %s", root.c_str(), strerror(errno));
        return unique_fd();
    }
    const std::string app_name = kAppDirectoryPrefix + std::to_string(::geteuid());
    unique_fd app = open_private_directory(base.get(), app_name.c_str(), root + "/" + app_name);
    if (!app.valid()) return unique_fd();
    return open_private_directory(app.get(), kCacheDirectoryName, fileCacheManager::CacheDirectory());
}

// Creates a new file of a new name with `suffix` in `directory`: never
// through an existing name or a link, mode 0600. The name in `name`.
unique_fd create_cache_file(int directory, const QString& suffix, std::string* name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *name = makeRandomFilePath(QString(), suffix).toStdString();
        unique_fd fd(
            ::openat(directory, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) {
            ::fchmod(fd.get(), 0600);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    QVLOG_ERROR("Cannot create a file in the cache directory: %s", strerror(errno));
    return unique_fd();
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies what is left of `from` to `to`. The kernel copies file to file
// (copy_file_range: no pass through this process's memory, a clone where
// the file system can); where it cannot, 1 MiB blocks are read and
// written. `name` names the source in the log.
bool copy_contents(int from, int to, const std::string& name) {
    bool kernel_copy = true;
    for (;;) {
        if (kernel_copy) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
            if (n == 0) return true;
            if (n > 0) continue;
            if (errno == EINTR) continue;
            // Not between these two files (another file system, an old
            // kernel): the ordinary way, from where the copy stands.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                errno == EBADF) {
                kernel_copy = false;
                continue;
            }
            QVLOG_ERROR("Cannot copy %s: %s", name.c_str(), strerror(errno));
            return false;
        }
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(from, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                QVLOG_ERROR("Cannot read %s: %s", name.c_str(), strerror(errno));
                return false;
            }
            if (n == 0) return true;
            if (!write_all(to, buffer.data(), static_cast<size_t>(n))) {
                QVLOG_ERROR("Cannot write the copy of %s: %s", name.c_str(), strerror(errno));
                return false;
            }
        }
    }
}

// Copies the regular file at `path` into `destination`.
bool copy_document(const std::string& path, int destination) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the client.
    unique_fd source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid()) {
        QVLOG_ERROR("Cannot open %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        QVLOG_ERROR("%s is no regular file.", path.c_str());
        return false;
    }
    return copy_contents(source.get(), destination, path);
}

void remove_file(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace

QString makeRandomString() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString makeRandomFilePath(QString directory, QString suffix) {
    return directory + makeRandomString() + suffix + QStringLiteral(".cache");
}

fileCacheManager* fileCacheManager::Get() {
    static fileCacheManager instance;
    return &instance;
}

fileCacheManager::~fileCacheManager() {
    remove_file(m_currentOperatorFile);
    remove_file(m_currentOperatorDestFile);
}

std::string fileCacheManager::CacheDirectory() {
    return temporary_root() + "/" + kAppDirectoryPrefix + std::to_string(::geteuid()) + "/" +
           kCacheDirectoryName + "/";
}

bool fileCacheManager::InitInputFileSource(std::string path) {
    const unique_fd directory = open_cache_directory();
    if (!directory.valid()) {
        QVLOG_ERROR("dir.mkdir Fail");
        return false;
    }
    std::string working_name;
    std::string signed_name;
    const unique_fd working = create_cache_file(directory.get(), QStringLiteral("_opfile"), &working_name);
    if (!working.valid()) {
        QVLOG_ERROR("dir.copy Fail");
        return false;
    }
    // The signed copy's name is taken now, so the seal engine's output can
    // never land on a name someone else chose.
    const unique_fd reserved = create_cache_file(directory.get(), QStringLiteral("_dstFile"), &signed_name);
    if (!reserved.valid() || !copy_document(path, working.get())) {
        ::unlinkat(directory.get(), working_name.c_str(), 0);
        if (reserved.valid()) ::unlinkat(directory.get(), signed_name.c_str(), 0);
        QVLOG_ERROR("dir.copy Fail");
        return false;
    }

    ReleaseFileSource();
    const std::string cache = CacheDirectory();
    m_inputFile = path;
    m_outputFile.clear();
    m_currentOperatorFile = cache + working_name;
    m_currentOperatorDestFile = cache + signed_name;
    QVLOG_DEBUG("Working copy of %s: %s", path.c_str(), m_currentOperatorFile.c_str());
    return true;
}

bool fileCacheManager::InitOutputFileSource(std::string path) {
    m_outputFile = path;
    return true;
}

bool fileCacheManager::SynUpdateSaveFile() {
    if (m_outputFile.empty() || m_currentOperatorFile.empty() || m_currentOperatorDestFile.empty()) {
        QVLOG_ERROR("No output file or no working copies to update.");
        return false;
    }
    // The signed copy is read, and the working copy replaced, only inside
    // the checked cache directory.
    const unique_fd directory = open_cache_directory();
    if (!directory.valid()) return false;
    const std::string signed_name =
        m_currentOperatorDestFile.substr(m_currentOperatorDestFile.rfind('/') + 1);
    const std::string working_name = m_currentOperatorFile.substr(m_currentOperatorFile.rfind('/') + 1);
    const unique_fd source(
        ::openat(directory.get(), signed_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        QVLOG_ERROR("Cannot read the signed copy %s.", m_currentOperatorDestFile.c_str());
        return false;
    }

    // The user's file: links are followed to the file they name, an
    // existing file keeps its permissions, and the new content is flushed
    // to the disk before it replaces the old (QSaveFile); a directory
    // cannot be opened. The bytes go file to file, not through the client.
    QSaveFile output(QString::fromStdString(m_outputFile));
    if (!output.open(QIODevice::WriteOnly)) {
        QVLOG_ERROR("Cannot write the output file %s: %s", m_outputFile.c_str(),
                    output.errorString().toUtf8().constData());
        return false;
    }
    if (!copy_contents(source.get(), output.handle(), m_currentOperatorDestFile)) return false;
    // Not committed, a QSaveFile removes its new file and leaves its target.
    if (!output.commit()) {
        QVLOG_ERROR("Cannot replace the output file %s: %s", m_outputFile.c_str(),
                    output.errorString().toUtf8().constData());
        return false;
    }
    // The working copy is a cache of this process, so the signed copy
    // itself takes its place: no second copy of the document, and no wait
    // for the disk over a file nobody keeps. Its name is reserved again at
    // once, for the next seal's output.
    if (::renameat(directory.get(), signed_name.c_str(), directory.get(), working_name.c_str()) != 0) {
        QVLOG_ERROR("Cannot replace the working copy %s: %s", m_currentOperatorFile.c_str(), strerror(errno));
        return false;
    }
    const unique_fd reserved(::openat(directory.get(), signed_name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reserved.valid())
        QVLOG_ERROR("Cannot reserve the signed copy %s again: %s", m_currentOperatorDestFile.c_str(),
                    strerror(errno));
    return true;
}

void fileCacheManager::ReleaseFileSource() {
    remove_file(m_currentOperatorFile);
    remove_file(m_currentOperatorDestFile);
    m_inputFile.clear();
    m_outputFile.clear();
    m_currentOperatorFile.clear();
    m_currentOperatorDestFile.clear();
}
