// The request loop's dispatch, in process; the loop itself is driven from
// outside in service_test.py.
#include <gtest/gtest.h>

#include <string>

#include "Common/MessageType.h"
#include "QuenzMobileKey/MessageImplement.h"
#include "QuenzMobileKey/RequestLoop.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace {

TEST(MobileKeyRequestLoop, DispatchTable) {
    quenz::test::temp_dir dir("mk_loop");
    mobilekey_test::log_capture log(dir / "loop.log");
    struct row {
        uint32_t type;
        const char* name;  // nullptr: no handler
        int32_t status;
    };
    const row rows[] = {
        {179, nullptr, 0},
        // No broker connection object here: the handlers that need one
        // answer -1. The data reads as 0x04030201 where a record starts
        // with an id, an index or an option.
        {180, "WM_QUENZ_MOBILEKEY_SHOW_QRCODE", -1},
        {181, "WM_QUENZ_MOBILEKEY_REQUEST", -1},
        {182, "WM_QUENZ_MOBILEKEY_REMOVE_USER", -1},
        {183, "WM_QUENZ_MOBILEKEY_GET_USER_COUNT", 0},
        {184, "WM_QUENZ_MOBILEKEY_GET_USER_ID", -8},
        {185, "WM_QUENZ_MOBILEKEY_GET_USER_STATUS", -8},
        {186, "WM_QUENZ_MOBILEKEY_GET_QRCODE", -1},
        {187, "WM_QUENZ_MOBILEKEY_SET_OPTION", 1},
        {188, "WM_QUENZ_MOBILEKEY_GET_OPTION", -13},
        {189, "WM_QUENZ_MOBILEKEY_EXIT", 1},
        {190, "WM_QUENZ_MOBILEKEY_OPTION_CHANGED", 1},
        {191, nullptr, 0},
        {200, nullptr, 0},
        {0xFFFFFFFFu, nullptr, 0},
    };
    const unsigned char data[] = {1, 2, 3, 4};
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        log.clear();
        std::string reply;
        EXPECT_EQ(mobilekey::_call_ipc_message_callback(4321, r.type, data, sizeof data, reply), r.status);
        EXPECT_EQ(reply, "");
        const MessageHandler* entry = FindMessageHandler(r.type);
        EXPECT_EQ(entry != nullptr, r.name != nullptr);
        if (r.name == nullptr) {
            EXPECT_EQ(log.text(), "") << "no line for a type without handler";
            continue;
        }
        EXPECT_STREQ(entry->name, r.name);
        const std::string type_line =
            "Message type   : " + std::string(r.name) + "(" + std::to_string(r.type) + ")";
        EXPECT_EQ(log.count(type_line), 1u) << log.text();
        EXPECT_EQ(log.count("Message return : " + std::to_string(r.status) + "."), 1u) << log.text();
        EXPECT_EQ(log.count("[_call_ipc_message_callback]"), 2u) << log.text();
    }
    EXPECT_EQ(WM_QUENZ_MOBILEKEY_EXIT, 189u);
}

}  // namespace
