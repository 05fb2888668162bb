// The request handlers, one per message type, and the table that the
// request loop dispatches through.
//
// A handler gets the requester's process id, the request's data (null and
// 0 when it has none) and an empty reply, which it may fill; it answers the
// status that goes into the reply frame. All run in the main thread, one at
// a time.
#ifndef MOBILEKEY_MESSAGE_IMPLEMENT_H
#define MOBILEKEY_MESSAGE_IMPLEMENT_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>

namespace ipc_callback {

using handler_t = int32_t (*)(int32_t process_id, const unsigned char* data, uint32_t size,
                              std::string& reply);

int32_t on_show_qrcode_window(int32_t process_id, const unsigned char* data, uint32_t size,
                              std::string& reply);
int32_t on_request(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_remove(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_get_user_count(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_get_user_id(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_get_user_status(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_get_qrcode(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_set_option(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_get_option(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
// Answers 1; the request loop ends the service once the reply is out.
int32_t on_exit(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);
int32_t on_option_changed(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply);

}  // namespace ipc_callback

// The auto-show choice of each requesting process that sent SET_OPTION 4,
// by process id (the frame's id sign-extended); entries are never removed.
// Guarded by g_mutex (not the users' mutex). Never destroyed.
extern std::map<uint64_t, bool>& g_show_qrcode_map;
extern std::mutex g_mutex;

// Whether the QR-code window may pop up for the process: its own choice,
// else Global.AutoShow.
bool _can_show_qrcode(uint64_t process_id);
// Stores the process's choice.
void _set_can_show_qrcode(uint64_t process_id, bool show);

// Called by the QR-code window (in the request thread, while the window
// is shown) when the user flips the auto-show choice: runs the
// configuration tool of the installation directory to write the new
// choice, then tells the user how that went in an alert over `window`;
// on success the settings file is loaded again.
void _on_auto_show_status_changed(void* window, void* user, int32_t state);

struct MessageHandler {
    uint32_t type;
    const char* name;  // as the request loop's log lines show it
    ipc_callback::handler_t handler;
};

// The handler of a message type; null for a type outside 180 to 190.
const MessageHandler* FindMessageHandler(uint32_t type);

#endif
