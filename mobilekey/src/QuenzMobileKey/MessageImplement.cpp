#include "QuenzMobileKey/MessageImplement.h"

#include "Common/MessageType.h"

namespace {

const MessageHandler kHandlers[] = {
    {WM_QUENZ_MOBILEKEY_SHOW_QRCODE, "WM_QUENZ_MOBILEKEY_SHOW_QRCODE", ipc_callback::on_show_qrcode_window},
    {WM_QUENZ_MOBILEKEY_REQUEST, "WM_QUENZ_MOBILEKEY_REQUEST", ipc_callback::on_request},
    {WM_QUENZ_MOBILEKEY_REMOVE_USER, "WM_QUENZ_MOBILEKEY_REMOVE_USER", ipc_callback::on_remove},
    {WM_QUENZ_MOBILEKEY_GET_USER_COUNT, "WM_QUENZ_MOBILEKEY_GET_USER_COUNT", ipc_callback::on_get_user_count},
    {WM_QUENZ_MOBILEKEY_GET_USER_ID, "WM_QUENZ_MOBILEKEY_GET_USER_ID", ipc_callback::on_get_user_id},
    {WM_QUENZ_MOBILEKEY_GET_USER_STATUS, "WM_QUENZ_MOBILEKEY_GET_USER_STATUS",
     ipc_callback::on_get_user_status},
    {WM_QUENZ_MOBILEKEY_GET_QRCODE, "WM_QUENZ_MOBILEKEY_GET_QRCODE", ipc_callback::on_get_qrcode},
    {WM_QUENZ_MOBILEKEY_SET_OPTION, "WM_QUENZ_MOBILEKEY_SET_OPTION", ipc_callback::on_set_option},
    {WM_QUENZ_MOBILEKEY_GET_OPTION, "WM_QUENZ_MOBILEKEY_GET_OPTION", ipc_callback::on_get_option},
    {WM_QUENZ_MOBILEKEY_EXIT, "WM_QUENZ_MOBILEKEY_EXIT", ipc_callback::on_exit},
    {WM_QUENZ_MOBILEKEY_OPTION_CHANGED, "WM_QUENZ_MOBILEKEY_OPTION_CHANGED", ipc_callback::on_option_changed},
};

}  // namespace

const MessageHandler* FindMessageHandler(uint32_t type) {
    for (const MessageHandler& entry : kHandlers)
        if (entry.type == type) return &entry;
    return nullptr;
}

namespace ipc_callback {

// The handlers below have nothing to serve yet (no users, no broker
// connection, no QR window): each answers 0, as an unknown type does,
// until its work exists.

int32_t on_show_qrcode_window(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_request(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_remove(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_get_user_count(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_get_user_id(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_get_user_status(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_get_qrcode(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_set_option(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_get_option(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

int32_t on_exit(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 1;
}

int32_t on_option_changed(int32_t, const unsigned char*, uint32_t, std::string&) {
    return 0;
}

}  // namespace ipc_callback
