// A library's process-wide log settings: a level and a directory that its
// callers set and read back from any thread.
#ifndef QV_BASE_LOG_SETTINGS_H
#define QV_BASE_LOG_SETTINGS_H

#include "qv/base/path.h"
#include "qv/base/thread_safe_object.h"

namespace qv::base {

// The members lock the object's own mutex; a derived class may guard more
// of its state with it, as long as it does not call these while it holds it.
class log_settings : public thread_safe_object {
public:
    int get_log_level() const;
    void set_log_level(int level);
    // A copy: the stored path may change under another thread.
    path get_log_directory() const;
    void set_log_directory(const path& directory);

protected:
    // Level 0 and the given directory.
    explicit log_settings(const char* default_directory) : log_directory_(default_directory) {}
    ~log_settings() = default;

private:
    int log_level_ = 0;
    path log_directory_;
};

}  // namespace qv::base

#endif
