#include "QuenzMobileKey/ServiceStartup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include "Common/EndpointName.h"
#include "Common/SystemError.h"
#include "Configuration/ConfigurationReader.h"
#include "Configuration/SharedKeys.h"
#include "LocalEnvironment/LocalEnvironment.h"
#include "QuenzMobileKey/MessageCacheManager.h"
#include "QuenzMobileKey/MqttCommunication.h"
#include "QuenzMobileKey/RequestLoop.h"
#include "QuenzMobileKey/ServiceLog.h"
#include "platform_compatibility.h"
#include "qvlog.h"

MqttCommunication* g_communication_handle = nullptr;

namespace mobilekey {
namespace {

char g_network_unavailable[] = "Current network adapter is unavailable.";

// One second, the rest of it again when a signal cuts it short.
void _sleep_one_second() {
    struct timespec rest = {1, 0};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// The pid file's descriptor, and with it the lock, stays for the life of
// the process (not inherited by programs the service starts).
int g_pid_file = -1;

// Before the log runs, and for a start that fails, standard error is the
// only place a reason can go.
void _report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("QuenzMobileKey: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

}  // namespace

std::string pid_file_path() {
    return std::string("/tmp/") + ipc::kServiceGuid + ".pid";
}

InstanceCheck _is_service_running() {
    const std::string path = pid_file_path();
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int error = errno;
        _report("Fail to open pid file from %s, because: %s(%d)", path.c_str(),
                common::system::get_error_message(error).c_str(), error);
        return InstanceCheck::unusable;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        _report("Fail to use pid file %s: it must be a regular file of user %u with one link", path.c_str(),
                static_cast<unsigned>(geteuid()));
        close(fd);
        return InstanceCheck::unusable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return InstanceCheck::another_instance;
        _report("Fail to lock pid file: %s, because: %s(%d)", path.c_str(),
                common::system::get_error_message(error).c_str(), error);
        return InstanceCheck::unusable;
    }
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(length), 0) != length) {
        // The lock is what makes us the only instance; without the number
        // the file only tells less.
        const int error = errno;
        _report("Fail to write pid file %s, because: %s(%d)", path.c_str(),
                common::system::get_error_message(error).c_str(), error);
    }
    g_pid_file = fd;
    return InstanceCheck::first_instance;
}

void _load_shared_keys() {
    // Reports an unusable file itself; the service then serves without QR
    // codes rather than not at all.
    SharedKeys::Load();
}

void _initialize_message_cache() {
    const ConfigurationReader* configuration = ConfigurationReader::Instance();
    MessageCacheManager* cache = MessageCacheManager::Instance();
    cache->SetEnable(configuration->IsUseCache());
    cache->SetCacheTimeOut(configuration->GetCacheTimeOut());
}

void _create_communication_handle() {
    const ConfigurationReader* configuration = ConfigurationReader::Instance();
    g_communication_handle = new MqttCommunication(
        configuration->GetMqttServiceAddress(), configuration->GetMqttTopic(),
        configuration->GetMqttUserName(), configuration->GetMqttPassword(), configuration->IsMqttUseSSL());
}

void _on_network_status_changed(void* handle) {
    bool alive = LocalEnvironment::IsNetworkAlive();
    for (;;) {
        const bool now = LocalEnvironment::IsNetworkAlive();
        // Only a link going down is news here; the broker connection comes
        // back by itself.
        if (now != alive && !now) MqttCommunication::OnLostConnect(handle, g_network_unavailable);
        alive = now;
        _sleep_one_second();
    }
}

void _start_network_watch() {
    std::thread(_on_network_status_changed, static_cast<void*>(g_communication_handle)).detach();
}

ipc::pipe* _get_global_pipe() {
    try {
        // Never destroyed: the service ends with _exit, and the FIFO stays.
        static ipc::pipe* const pipe = new ipc::pipe(ipc::kServiceGuid);
        return pipe;
    } catch (const ipc::pipe_exception& e) {
        QVLOG_ERROR("<pipe_exception> from %s: %s", e.pipe_name(), e.what());
        _report("<pipe_exception> from %s: %s", e.pipe_name(), e.what());
        return nullptr;
    }
}

int RunService() {
    // A requester gone mid-reply must fail the write, not end the service.
    signal(SIGPIPE, SIG_IGN);

    switch (_is_service_running()) {
        case InstanceCheck::first_instance:
            break;
        case InstanceCheck::another_instance:
            return 0;
        case InstanceCheck::unusable:
            return 1;
    }

    // A failed check of a bounded copy (a requester's over-long option
    // value, an over-long installation path) becomes a log line.
    quenz_mobilekey_set_assert_hook(_log_assertion);
    ConfigurationReader* configuration = ConfigurationReader::Instance();
    if (configuration->IsLogEnabled()) {
        _initialize_log();
        // The first load ran before the log: load again so that what it
        // has to say about the file (readable by others, not valid JSON)
        // reaches the log.
        configuration->Reload();
    }
    _load_shared_keys();
    _initialize_message_cache();
    _create_communication_handle();
    _start_network_watch();

    ipc::pipe* pipe = _get_global_pipe();
    if (pipe == nullptr) return -1;

    _run_request_loop(*pipe);

    // A served EXIT. The log file is closed (every line is out) and the
    // process ends at once: no static destructor runs against the broker
    // threads, and no orderly disconnect goes to the broker, which then
    // publishes the will that phones rely on.
    qvlog_deinit();
    _exit(0);
}

}  // namespace mobilekey
