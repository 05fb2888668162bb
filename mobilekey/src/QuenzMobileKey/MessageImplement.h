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

struct MessageHandler {
    uint32_t type;
    const char* name;  // as the request loop's log lines show it
    ipc_callback::handler_t handler;
};

// The handler of a message type; null for a type outside 180 to 190.
const MessageHandler* FindMessageHandler(uint32_t type);

#endif
