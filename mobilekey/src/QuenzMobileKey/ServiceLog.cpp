#include "QuenzMobileKey/ServiceLog.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Configuration/ConfigurationReader.h"
#include "DateTime.h"
#include "qvlog.h"

namespace mobilekey {
namespace {

constexpr unsigned long kLargestLogFile = 20971519ul;  // one byte short of 20 MiB
constexpr unsigned kAsyncBufferSize = 10485760u;
constexpr size_t kPathCapacity = 4096;
constexpr char kLogFilePrefix[] = "QuenzMobileKey-";

std::atomic<log_clock_t> g_clock{nullptr};

// The hooks' answer lives in a plain buffer: a line written late in the
// process must not meet a destroyed object. Both hooks run under the
// logger's lock, which serialises them.
char g_log_file_path[kPathCapacity];

// The local date of the current log file. Made once, never destroyed.
DateTime& g_last_update_time() {
    static DateTime* const last_update_time = new DateTime(0L);
    return *last_update_time;
}

time_t _now() {
    log_clock_t clock = g_clock.load();
    return clock != nullptr ? clock() : time(nullptr);
}

// Today's local date at midnight, by the hooks' clock.
DateTime _today() {
    const DateTime now(static_cast<long>(_now()));
    return DateTime(now.Year, now.Month, now.Day);
}

bool _is_directory_of_ours(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// One of our files in the log directory.
struct LogFile {
    std::string name;
    std::string date;  // "YYYY-MM-DD"
    unsigned long index = 0;
    struct timespec modified {};
};

bool _is_digits(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Oldest first: by the time of the last change, then by date and counter.
bool _older(const LogFile& a, const LogFile& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
    if (a.date != b.date) return a.date < b.date;
    return a.index < b.index;
}

}  // namespace

bool _parse_log_file_name(const std::string& name, std::string& date, unsigned long& index) {
    // QuenzMobileKey-YYYY-MM-DD(N).log
    const size_t prefix = sizeof kLogFilePrefix - 1;
    const size_t date_end = prefix + 10;
    if (name.size() < date_end + 7 || name.compare(0, prefix, kLogFilePrefix) != 0) return false;
    const char* d = name.c_str() + prefix;
    if (!_is_digits(d, 4) || d[4] != '-' || !_is_digits(d + 5, 2) || d[7] != '-' || !_is_digits(d + 8, 2))
        return false;
    if (name[date_end] != '(' || name.compare(name.size() - 5, 5, ").log") != 0) return false;
    const size_t digits = name.size() - 5 - (date_end + 1);
    if (digits == 0 || digits > 9 || !_is_digits(name.c_str() + date_end + 1, digits)) return false;
    date.assign(d, 10);
    index = strtoul(name.c_str() + date_end + 1, nullptr, 10);
    return true;
}

void _prune_log_files(const std::string& directory, const std::string& date) {
    const int dir_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
        close(dir_fd);
        return;
    }
    // Only regular files of ours whose names the hooks and the logger make
    // are counted or removed; anything else in the directory stays.
    std::vector<LogFile> files;
    while (const struct dirent* entry = readdir(dir)) {
        LogFile file;
        file.name = entry->d_name;
        if (!_parse_log_file_name(file.name, file.date, file.index)) continue;
        struct stat st {};
        if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        file.modified = st.st_mtim;
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), _older);

    // Room for the file about to be opened: the oldest of its day go
    // first, then the oldest of all.
    size_t of_date = 0;
    for (const LogFile& file : files) of_date += file.date == date;
    std::vector<bool> removed(files.size(), false);
    size_t left = files.size();
    for (size_t i = 0; i < files.size() && of_date >= kLogFilesPerDay; ++i) {
        if (files[i].date != date) continue;
        if (unlinkat(dir_fd, files[i].name.c_str(), 0) == 0 || errno == ENOENT) {
            removed[i] = true;
            --of_date;
            --left;
        }
    }
    for (size_t i = 0; i < files.size() && left >= kLogFilesInAll; ++i) {
        if (removed[i]) continue;
        if (unlinkat(dir_fd, files[i].name.c_str(), 0) == 0 || errno == ENOENT) --left;
    }
    closedir(dir);
}

void set_log_clock(log_clock_t clock) {
    g_clock.store(clock);
}

bool _make_log_directory(const std::string& directory) {
    if (directory.empty()) return false;
    const bool absolute = directory[0] == '/';
    // The components, without empty ones ("a//b", a trailing "/") and ".".
    std::vector<std::string> components;
    for (size_t start = 0; start <= directory.size();) {
        size_t end = directory.find('/', start);
        if (end == std::string::npos) end = directory.size();
        std::string component = directory.substr(start, end - start);
        if (!component.empty() && component != ".") components.push_back(std::move(component));
        start = end + 1;
    }
    const bool under_tmp = absolute && !components.empty() && components[0] == "tmp";

    std::string current = absolute ? "" : ".";
    for (size_t i = 0; i < components.size(); ++i) {
        current += "/" + components[i];
        if (under_tmp && i == 0) continue;  // /tmp itself: the system's
        // Under /tmp, ".." could lead to a directory that was only
        // checked on the way down, or out of /tmp.
        if (under_tmp && components[i] == "..") return false;
        const mode_t mode = under_tmp ? 0700 : 0750;
        if (mkdir(current.c_str(), mode) == 0) {
            // Exactly 0700 whatever the umask; /tmp's sticky bit keeps others
            // from swapping the new directory in the meantime.
            if (under_tmp && chmod(current.c_str(), mode) != 0) return false;
        } else if (errno != EEXIST) {
            return false;
        }
        if (under_tmp && !_is_directory_of_ours(current)) return false;
    }
    // /tmp itself is nobody's own directory.
    return !under_tmp || components.size() > 1;
}

bool _roll_log_file(unsigned long size) {
    return _today() > g_last_update_time() || size > kLargestLogFile;
}

const char* _get_log_file_path() {
    std::string directory = ConfigurationReader::Instance()->GetLogPath();
    if (directory.back() != '/') directory.push_back('/');
    const DateTime today = _today();
    g_last_update_time() = today;
    g_log_file_path[0] = '\0';
    if (!_make_log_directory(directory)) return g_log_file_path;
    char date[16];
    snprintf(date, sizeof date, "%04d-%02d-%02d", today.Year, today.Month, today.Day);
    // Every file is opened through this hook: the place to keep the
    // directory within its bound.
    _prune_log_files(directory, date);
    char name[64];
    snprintf(name, sizeof name, "%s%s.log", kLogFilePrefix, date);
    const size_t d = directory.size(), n = strlen(name);
    if (d + n < kPathCapacity) {
        memcpy(g_log_file_path, directory.data(), d);
        memcpy(g_log_file_path + d, name, n + 1);
    }
    return g_log_file_path;
}

void _log_assertion(const char* expression, const char* file, unsigned line) {
    if (qvlog_is_level_writable(QVLOG_LEVEL_ERROR))
        qvlog_write_log(QVLOG_LEVEL_ERROR, "assertion", file, line, "Assertion failed: %s",
                        expression != nullptr ? expression : "(null)");
}

void _initialize_log() {
    ConfigurationReader* reader = ConfigurationReader::Instance();
    g_last_update_time() = _today();
    qvlog_init();
    // Synchronous: the service ends with _exit after a served EXIT, which
    // a writer thread's buffered lines would not survive.
    qvlog_set_async_mode_enabled(false);
    qvlog_set_async_buffer_size(kAsyncBufferSize);
    // A level outside 0 to 5 (the default -1) is ignored: everything is
    // written.
    qvlog_set_level(static_cast<unsigned>(reader->GetLogLevel()));
    for (unsigned level : {QVLOG_LEVEL_VERBOSE, QVLOG_LEVEL_DEBUG, QVLOG_LEVEL_INFO, QVLOG_LEVEL_WARN})
        qvlog_set_format(level, QVLOG_FORMAT_THREAD_ID);
    qvlog_set_log_roll_enabled(true);
    qvlog_set_roll_hook(_roll_log_file);
    qvlog_set_get_output_path_hook(_get_log_file_path);
}

}  // namespace mobilekey
