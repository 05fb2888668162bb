// The working copies: names, modes, copying, what a failure leaves, and the
// refusal of every cache directory that is not private to this user.
#include "fileCacheManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <functional>

#include "client_environment.h"
#include "client_test_support.h"

namespace {

// Uses lstat, so a link is described itself and not its target. The result is 0 when the path
// cannot be read, which differs from every mode the tests expect; the mask keeps the set-id and
// sticky bits, so those would show as a difference too.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// An empty result means either an empty file or one that cannot be opened. Where a test expects
// empty bytes, the mode check beside it proves that the file exists.
QByteArray bytes_of(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs each test on the manager that Get() returns, with a fresh environment. The manager is
// released on both sides of a test; TearDown comes before env is destroyed, so the copies are
// removed while their directory is still the current one.
class CacheManager : public ::testing::Test {
protected:
    void SetUp() override { manager->ReleaseFileSource(); }
    void TearDown() override { manager->ReleaseFileSource(); }

    std::string document(const char* name, const QByteArray& bytes) {
        return env.write(QString::fromUtf8(name), bytes).toStdString();
    }
    // The four fields, to compare before and after.
    std::vector<std::string> fields() const {
        // Taken as a whole, so one comparison shows that a failed call changed none of the paths.
        // After a release the value equals four empty strings.
        return {manager->getInputFile(), manager->getOutputFile(), manager->getCurrentOperatorFile(),
                manager->getCurrentOperatorDestFile()};
    }

    client_test::client_environment env;
    fileCacheManager* manager = fileCacheManager::Get();
};

TEST(CacheNames, AreThirtyTwoHexDigitsOfANewUuid) {
    // Anchored at both ends and lower case only, so a UUID written with its dashes or braces would
    // not match.
    const QRegularExpression digits(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString name = makeRandomString();
        EXPECT_TRUE(digits.match(name).hasMatch()) << name.toStdString();
        seen.insert(name);
    }
    // The set drops duplicates, so a size of 100 means no two of the hundred names were equal.
    EXPECT_EQ(seen.size(), 100);
    const QString path = makeRandomFilePath(QStringLiteral("/d/"), QStringLiteral("_opfile"));
    // The path is directory, name, suffix and ".cache" joined as they are; the slash comes from
    // the directory argument.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/d/[0-9a-f]{32}_opfile\\.cache$")).match(path).hasMatch())
        << path.toStdString();
}

TEST(CacheNames, TheDirectoryFollowsTmpdir) {
    client_test::client_environment env;
    const std::string user = "/QuenzAppSealClient-" + std::to_string(::geteuid()) + "/cache/";
    // An unset, empty or relative TMPDIR falls back to /tmp. Slashes at the end are dropped before
    // the user's part is added, so "/var/tmp//" gives one slash, and "/" leaves the user's part
    // alone instead of starting with two.
    struct {
        const char* tmpdir;  // nullptr: unset
        std::string expected;
    } const cases[] = {
        {nullptr, "/tmp" + user},          {"", "/tmp" + user},
        {"relative/dir", "/tmp" + user},   {"/var/tmp", "/var/tmp" + user},
        {"/var/tmp//", "/var/tmp" + user}, {"/", user},
    };
    for (const auto& c : cases) {
        if (c.tmpdir == nullptr)
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", c.tmpdir);
        EXPECT_EQ(fileCacheManager::CacheDirectory(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST_F(CacheManager, CopiesTheDocumentPrivately) {
    QByteArray content("%PDF-1.4 ");
    // Nine bytes of header and 3145728 of filler, so the copy loop has to go round more than once
    // and join its pieces correctly.
    content += QByteArray(3 << 20, 'x');  // more than one buffer
    const std::string source = document("source.pdf", content);
    ASSERT_TRUE(manager->InitInputFileSource(source));

    const std::string cache = fileCacheManager::CacheDirectory();
    EXPECT_EQ(mode_of(cache), 0700u);
    // The cache path ends in a slash; cleanPath resolves the "/.." as text and gives the parent,
    // the user's own directory, which has to be private as well.
    EXPECT_EQ(mode_of(QDir::cleanPath(QString::fromStdString(cache) + QStringLiteral("/..")).toStdString()),
              0700u);
    EXPECT_EQ(manager->getInputFile(), source);
    EXPECT_EQ(manager->getOutputFile(), "");
    const std::string working = manager->getCurrentOperatorFile();
    const std::string signed_copy = manager->getCurrentOperatorDestFile();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(working.rfind(cache, 0), 0u) << working;
    EXPECT_EQ(signed_copy.rfind(cache, 0), 0u) << signed_copy;
    // The 32 characters after the directory are the random part. They have to differ, so neither
    // name can be worked out from the other.
    EXPECT_NE(working.substr(cache.size(), 32), signed_copy.substr(cache.size(), 32)) << "one UUID per name";
    EXPECT_EQ(mode_of(working), 0600u);
    EXPECT_EQ(mode_of(signed_copy), 0600u) << "the signed copy's name is taken at once";
    EXPECT_EQ(bytes_of(working), content);
    EXPECT_EQ(bytes_of(signed_copy), QByteArray());
}

TEST_F(CacheManager, ModesDoNotDependOnTheUmask) {
    // The mask takes bits away from whatever mkdir and open ask for: under 0777 a new directory
    // asked for with 0700 would end up as 0000. The expected modes therefore hold only if they are
    // set explicitly after creation.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
        client_test::client_environment own;  // a fresh TMPDIR: the directories are made anew
        const std::string source = own.write(QStringLiteral("a.pdf"), "%PDF-1.4\n").toStdString();
        // The mask belongs to the whole process. The source is written before it changes, and it
        // is put back before the first assertion, because ASSERT_TRUE leaves the test at once and
        // would carry the mask into later tests.
        const mode_t old = ::umask(mask);
        const bool copied = manager->InitInputFileSource(source);
        ::umask(old);
        ASSERT_TRUE(copied) << "umask " << mask;
        EXPECT_EQ(mode_of(fileCacheManager::CacheDirectory()), 0700u) << "umask " << mask;
        EXPECT_EQ(mode_of(manager->getCurrentOperatorFile()), 0600u) << "umask " << mask;
        // Released inside the loop, while this pass's own environment still exists and the paths
        // still lead to its files.
        manager->ReleaseFileSource();
    }
}

TEST_F(CacheManager, ReplacingAndReleasingRemoveTheCopies) {
    ASSERT_TRUE(manager->InitInputFileSource(document("a.pdf", "first")));
    const std::string first_working = manager->getCurrentOperatorFile();
    const std::string first_signed = manager->getCurrentOperatorDestFile();
    // Only the path is recorded here; nothing in this test writes out.pdf.
    EXPECT_TRUE(manager->InitOutputFileSource(env.path(QStringLiteral("out.pdf")).toStdString()));
    EXPECT_EQ(manager->getOutputFile(), env.path(QStringLiteral("out.pdf")).toStdString());

    ASSERT_TRUE(manager->InitInputFileSource(document("b.pdf", "second")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(first_working)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(first_signed)));
    EXPECT_EQ(manager->getOutputFile(), "") << "a new document has no output file yet";
    EXPECT_EQ(bytes_of(manager->getCurrentOperatorFile()), QByteArray("second"));
    // The two files are the working copy and the reserved signed copy of b.pdf, so nothing of
    // a.pdf is left.
    EXPECT_EQ(env.cached_files().size(), 2);

    manager->ReleaseFileSource();
    EXPECT_TRUE(env.cached_files().isEmpty());
    EXPECT_EQ(fields(), std::vector<std::string>(4));
    manager->ReleaseFileSource();  // twice is harmless
}

TEST_F(CacheManager, AFailedCopyChangesNothing) {
    ASSERT_TRUE(manager->InitInputFileSource(document("a.pdf", "first")));
    // Gives the fourth field a value too, so the comparison below would notice an output path that
    // was cleared by mistake.
    manager->InitOutputFileSource("/some/out.pdf");
    const std::vector<std::string> before = fields();
    const QStringList copies = env.cached_files();

    const std::string fifo = env.path(QStringLiteral("pipe.pdf")).toStdString();
    // A plain open of a FIFO for reading waits until a writer comes, and none ever does here, so
    // the manager has to get past it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = env.path(QStringLiteral("dir.pdf")).toStdString();
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(directory)));
    for (const std::string& bad : {env.path(QStringLiteral("missing.pdf")).toStdString(), fifo, directory}) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(manager->InitInputFileSource(bad)) << bad;
        EXPECT_LT(timer.elapsed(), 5000) << bad << ": a FIFO must not block";
        EXPECT_EQ(fields(), before) << bad;
        EXPECT_EQ(env.cached_files(), copies) << bad << ": no copy of the failed open is left";
    }
}

// Every cache directory that is not a directory of this user with mode 0700,
// reached without a link, at either level, is refused.
ino_t inode_of(const std::string& path) {
    // The inode number identifies the file itself, whatever its name: a rename keeps it, while a
    // copy into a new file gets another. Zero means that lstat failed.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// After a seal the output file gets the signed copy's bytes (copied, file
// to file, also a document of several megabytes) and the signed copy itself
// becomes the working copy: renamed, not copied a second time. Its name is
// reserved again, empty and private, for the next seal.
TEST_F(CacheManager, TheSignedCopyGoesToTheOutputAndBecomesTheWorkingCopy) {
    ASSERT_TRUE(manager->InitInputFileSource(document("in.pdf", "unsigned")));
    const std::string working = manager->getCurrentOperatorFile();
    const std::string signed_copy = manager->getCurrentOperatorDestFile();
    QByteArray sealed(5 << 20, '\0');
    // 31 and 253 share no factor, so the pattern (0, 31, 62 and so on) repeats only every 253
    // bytes. That does not divide a buffer whose size is a power of two, so blocks swapped or
    // written twice would change the content.
    for (int i = 0; i < sealed.size(); ++i) sealed[i] = static_cast<char>(i * 31 % 253);
    {
        // Stands in for the seal engine by writing into the reserved file. The inner scope closes
        // the file, which flushes it, before the manager reads it.
        QFile engine_output(QString::fromStdString(signed_copy));
        ASSERT_TRUE(engine_output.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(engine_output.write(sealed), sealed.size());
    }
    // Has to be read before the update: afterwards the signed copy's name belongs to a new, empty
    // file.
    const ino_t signed_inode = inode_of(signed_copy);
    const std::string output = env.path(QStringLiteral("out.pdf")).toStdString();
    ASSERT_TRUE(manager->InitOutputFileSource(output));
    ASSERT_TRUE(manager->SynUpdateSaveFile());

    EXPECT_EQ(bytes_of(output), sealed);
    EXPECT_EQ(bytes_of(working), sealed);
    EXPECT_EQ(inode_of(working), signed_inode) << "renamed, not copied";
    // The two paths stay the same across a seal; only the files behind them change, so a caller
    // may keep the names.
    EXPECT_EQ(manager->getCurrentOperatorFile(), working);
    EXPECT_EQ(manager->getCurrentOperatorDestFile(), signed_copy);
    EXPECT_EQ(bytes_of(signed_copy), QByteArray()) << "the name is reserved again";
    EXPECT_EQ(mode_of(signed_copy), 0600u);
    EXPECT_EQ(env.cached_files().size(), 2);

    // A second seal of the same document does it again.
    {
        QFile engine_output(QString::fromStdString(signed_copy));
        ASSERT_TRUE(engine_output.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Twelve bytes after five megabytes: a target that was overwritten without being shortened
        // would keep the old tail and fail the comparisons below.
        ASSERT_EQ(engine_output.write("sealed twice"), 12);
    }
    ASSERT_TRUE(manager->SynUpdateSaveFile());
    EXPECT_EQ(bytes_of(output), QByteArray("sealed twice"));
    EXPECT_EQ(bytes_of(working), QByteArray("sealed twice"));
}

// An output that cannot be written changes nothing: the working copy keeps
// the document before the seal, the signed copy stays where it is.
TEST_F(CacheManager, AnOutputThatCannotBeWrittenChangesNeitherCopy) {
    ASSERT_TRUE(manager->InitInputFileSource(document("in.pdf", "unsigned")));
    {
        QFile engine_output(QString::fromStdString(manager->getCurrentOperatorDestFile()));
        ASSERT_TRUE(engine_output.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(engine_output.write("sealed"), 6);
    }
    // A directory in the output's place cannot be opened for writing even by root, whereas a file
    // without write permission would not stop root.
    const QString directory = env.path(QStringLiteral("a_directory"));
    ASSERT_TRUE(QDir().mkpath(directory));
    // The path is accepted here; the failure comes only when the update tries to write it.
    ASSERT_TRUE(manager->InitOutputFileSource(directory.toStdString()));
    EXPECT_FALSE(manager->SynUpdateSaveFile());
    EXPECT_EQ(bytes_of(manager->getCurrentOperatorFile()), QByteArray("unsigned"));
    EXPECT_EQ(bytes_of(manager->getCurrentOperatorDestFile()), QByteArray("sealed"));
}

TEST_F(CacheManager, RefusesEveryDirectoryThatIsNotPrivate) {
    const std::string source = document("a.pdf", "%PDF-1.4\n");
    // The first open creates both directories and the release leaves them there, so each case
    // below has something to spoil.
    ASSERT_TRUE(manager->InitInputFileSource(source));
    manager->ReleaseFileSource();
    const QString cache = QDir::cleanPath(QString::fromStdString(fileCacheManager::CacheDirectory()));
    const QString app = QFileInfo(cache).path();
    const QByteArray cache_name = QFile::encodeName(cache);
    const QByteArray app_name = QFile::encodeName(app);
    // Moves the directory aside and puts a link in its place. The link's target is a bare name,
    // resolved beside the link, and the directory behind it keeps its owner and mode, so the link
    // is the only thing wrong.
    auto relink = [](const QString& directory) {
        ASSERT_TRUE(QDir().rename(directory, directory + QStringLiteral(".real")));
        ASSERT_TRUE(QFile::link(QFileInfo(directory).fileName() + QStringLiteral(".real"), directory));
    };
    // Removing a link deletes the link and not its target, so the real directory can be moved back
    // with its content.
    auto unlink_back = [](const QString& directory) {
        ASSERT_TRUE(QFile::remove(directory));
        ASSERT_TRUE(QDir().rename(directory + QStringLiteral(".real"), directory));
    };
    struct {
        const char* what;
        bool needs_root;
        std::function<void()> spoil;
        std::function<void()> mend;
    } const cases[] = {
        {"cache is a link to our own directory", false, [&] { relink(cache); }, [&] { unlink_back(cache); }},
        {"the user's directory is a link", false, [&] { relink(app); }, [&] { unlink_back(app); }},
        {"cache is readable by the group", false, [&] { ::chmod(cache_name.constData(), 0750); },
         [&] { ::chmod(cache_name.constData(), 0700); }},
        {"the user's directory is open to all", false, [&] { ::chmod(app_name.constData(), 0777); },
         [&] { ::chmod(app_name.constData(), 0700); }},
        {"cache is a file", false,
         [&] {
             ASSERT_TRUE(QDir().rename(cache, cache + QStringLiteral(".real")));
             QFile file(cache);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         [&] {
             ASSERT_TRUE(QFile::remove(cache));
             ASSERT_TRUE(QDir().rename(cache + QStringLiteral(".real"), cache));
         }},
        {"cache belongs to another user", true,
         [&] { ASSERT_EQ(::chown(cache_name.constData(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(cache_name.constData(), ::geteuid(), ::getegid()), 0); }},
        {"the user's directory belongs to another user", true,
         [&] { ASSERT_EQ(::chown(app_name.constData(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(app_name.constData(), ::geteuid(), ::getegid()), 0); }},
    };
    for (const auto& c : cases) {
        // Only root may give a directory to another user; without root these cases are reported
        // and passed over.
        if (c.needs_root && ::geteuid() != 0) {
            std::printf("skipped (needs root to give a directory away): %s\n", c.what);
            continue;
        }
        c.spoil();
        // The mark, the call, the log and the repair come in this order: the log then holds only
        // this call's lines, and the directory is whole again before the next case spoils it.
        const size_t mark = client_test::log_mark();
        const bool accepted = manager->InitInputFileSource(source);
        const std::string log = client_test::log_since(mark);
        c.mend();
        EXPECT_FALSE(accepted) << c.what;
        // The log line ties the refusal to the directory check and not to some other failure, such
        // as an unreadable source.
        EXPECT_NE(log.find("dir.mkdir Fail"), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(fields(), std::vector<std::string>(4)) << c.what;
    }
    EXPECT_TRUE(manager->InitInputFileSource(source)) << "mended, it works again";
}

}  // namespace
