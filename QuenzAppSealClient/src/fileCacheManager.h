// The working copies of the open document.
//
// The client never shows, verifies or seals the user's file itself: opening
// copies it to a working copy, the seal engine writes its result to a
// second name (the signed copy), and only a successful seal is copied back
// to the user's output file and over the working copy.
//
// Both copies live in a directory of the user's own:
// "$TMPDIR/QuenzAppSealClient-<uid>/cache/" ("/tmp" when TMPDIR is unset or
// not absolute). Each level is made with mode 0700 and, before every use,
// opened without following a link and checked to be a directory of this
// user with mode 0700; anything else is refused. Copies are created
// exclusively (never through an existing name or a link) with mode 0600 and
// named "<32 hex digits>_opfile.cache" and "<32 hex digits>_dstFile.cache".
// A document's copies are removed when it is replaced, when it is released
// (the user closes it) and when the process ends normally. So no other
// local user can read a document, block the client or swap the working copy
// between the view and the seal.
//
// GUI thread only.
#ifndef QUENZ_APP_SEAL_CLIENT_FILECACHEMANAGER_H
#define QUENZ_APP_SEAL_CLIENT_FILECACHEMANAGER_H

#include <QString>
#include <string>

class fileCacheManager {
public:
    // Built at first use; at exit it removes the copies it still holds.
    static fileCacheManager* Get();

    // Copies the user's document at `path` (UTF-8) to a new working copy and
    // reserves a new signed-copy name; the previous document's copies are
    // removed and the output file is forgotten. false, with every field and
    // copy left as it was, when the cache directory is unusable or the copy
    // fails.
    bool InitInputFileSource(std::string path);
    // The user's output file for the seals of this document; always true.
    bool InitOutputFileSource(std::string path);
    // Removes both copies and forgets the document.
    void ReleaseFileSource();
    // After a seal: the signed copy goes to the output file and over the
    // working copy. The output file is written as a new file beside it
    // (copied by the kernel, file to file), flushed to the disk and renamed
    // over it; then the signed copy is renamed over the working copy (a
    // cache file: no second copy) and its name reserved again. false when
    // any of that fails: a failed output leaves both as they were (an
    // output that cannot be written, a directory say, included); a failed
    // rename leaves the working copy as it was and the output sealed.
    bool SynUpdateSaveFile();

    std::string getInputFile() const { return m_inputFile; }
    std::string getOutputFile() const { return m_outputFile; }
    std::string getCurrentOperatorFile() const { return m_currentOperatorFile; }
    std::string getCurrentOperatorDestFile() const { return m_currentOperatorDestFile; }

    // "$TMPDIR/QuenzAppSealClient-<uid>/cache/", for the current TMPDIR.
    static std::string CacheDirectory();

    fileCacheManager(const fileCacheManager&) = delete;
    fileCacheManager& operator=(const fileCacheManager&) = delete;

private:
    fileCacheManager() = default;
    ~fileCacheManager();

    std::string m_inputFile;                // the user's document
    std::string m_outputFile;               // the user's output file; empty until chosen
    std::string m_currentOperatorFile;      // working copy: shown, verified, sealed
    std::string m_currentOperatorDestFile;  // signed copy: the seal engine's output
};

// The 32 lower-case hexadecimal digits of a new random UUID.
QString makeRandomString();
// `directory`, new digits, `suffix` and ".cache", joined as they are.
QString makeRandomFilePath(QString directory, QString suffix);

#endif
