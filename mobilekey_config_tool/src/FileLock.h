// An exclusive lock held while one run of the tool reads, changes and
// replaces a settings file, so that two runs at the same moment take turns
// and neither loses the other's change.
//
// The lock is flock(2) on a file beside the settings file, named "." + its
// name + ".lock" (the settings file itself is replaced by a rename, so a
// lock on it would be lost with the old file). The lock file is opened
// without following a link and must be a regular file; the run that holds
// the lock removes it before letting go, and a run that waited takes the
// lock only on the file the name still gives, so nothing is left beside
// the settings file.
#ifndef MOBILEKEY_CONFIG_TOOL_FILE_LOCK_H
#define MOBILEKEY_CONFIG_TOOL_FILE_LOCK_H

#include <chrono>
#include <string>

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of `target` (the settings file, links already
    // followed), waiting up to `wait` for a run that holds it. False, with
    // one line saying why, when it is held longer or cannot be made.
    bool Acquire(const std::string& target, std::chrono::milliseconds wait, std::string& error);

    // Removes the lock file and lets go; nothing when not held.
    void Release();

private:
    int m_fd = -1;
    std::string m_path;
};

#endif
