// Start-up of the service, in this order: the single-instance check, the
// log, the shared keys, the cache settings, the broker connection object,
// the network watch, the service's pipe endpoint; then the request loop.
#ifndef MOBILEKEY_SERVICE_STARTUP_H
#define MOBILEKEY_SERVICE_STARTUP_H

#include <string>

#include "Common/Pipe.h"

class MqttCommunication;

// The service's broker connection: made by start-up step 4, never
// destroyed; null before.
extern MqttCommunication* g_communication_handle;

namespace mobilekey {

// "/tmp/<service GUID>.pid".
std::string pid_file_path();

enum class InstanceCheck {
    first_instance,    // the pid file is ours, locked for the life of the process, holding our pid
    another_instance,  // another process holds its lock
    unusable,          // not a regular file of our user with one link, or no lock (reported on stderr)
};

// Step 1. The name in /tmp is fixed, since requesters rely on it: it is
// opened without following a link and taken only as a regular file of our
// user with one link, so nobody can aim the write at another file, and it
// is emptied only once the lock is ours, so no digits of an older pid are
// left behind.
InstanceCheck _is_service_running();

// The keys shared with the phone application ("QuenzMobileKey.keys"),
// read once, after the log has started so that a refused file is reported.
void _load_shared_keys();

// Steps 3 to 5: the response cache's settings (Global.UseCache and
// Global.CacheTimeOut, taken now and not again); the broker connection
// object from the MQTT settings, taken now and not again (it does not
// connect yet); the network watch thread, detached.
void _initialize_message_cache();
void _create_communication_handle();
void _start_network_watch();

// The network watch: polls the link state once a second and reports a
// link that went down to the broker connection `handle` (a
// MqttCommunication*) as a connection loss. Never returns.
void _on_network_status_changed(void* handle);

// Step 6: the service's endpoint, made once; null (logged) when it cannot
// be made.
ipc::pipe* _get_global_pipe();

// The program: 0 after a served EXIT (through _exit, so no destructor runs
// against the broker threads and no broker disconnect goes out) or when
// another instance runs; 1 when the pid file cannot be used; 255 when the
// endpoint cannot be opened.
int RunService();

}  // namespace mobilekey

#endif
