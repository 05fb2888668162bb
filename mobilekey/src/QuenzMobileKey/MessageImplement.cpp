/*
 * Carries out the requests of other processes. FindMessageHandler finds the row for a message
 * type, and its handler reads the parameter record where it needs one, does the work and returns a
 * status, or in some cases a count or an id, with data placed in `reply`. Requests to phones go
 * through g_communication_handle and User. Auto-show choices per process live in g_show_qrcode_map
 * under g_mutex. on_show_qrcode_window blocks in the window, and LudorNotifier ends that wait from
 * a broker thread by way of g_current_waiting_user_id.
 */
#include "QuenzMobileKey/MessageImplement.h"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "Common/CallStackTracer.h"
#include "Common/Convert.h"
#include "Common/MessageType.h"
#include "Common/Serializer.h"
#include "Common/WipedString.h"
#include "Configuration/ConfigurationReader.h"
#include "QuenzMobileKey/ChildProcess.h"
#include "QuenzMobileKey/LudorNotifier.h"
#include "QuenzMobileKey/MessageParameter.h"
#include "QuenzMobileKey/MqttCommunication.h"
#include "QuenzMobileKey/ServiceStartup.h"
#include "QuenzMobileKey/User.h"
#include "quenz_mobilekey_ui.h"
#include "qvlog.h"

// Never deleted, so no destructor can take the map away at exit while another thread still looks
// up a choice.
std::map<uint64_t, bool>& g_show_qrcode_map = *new std::map<uint64_t, bool>();
// Guards g_show_qrcode_map, for reading as well as for writing.
std::mutex g_mutex;

namespace {

// A new request type needs a row here; without one FindMessageHandler answers null for it.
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

// The pointer leads into the constant table, so it stays valid and is not freed.
const MessageHandler* FindMessageHandler(uint32_t type) {
    for (const MessageHandler& entry : kHandlers)
        if (entry.type == type) return &entry;
    return nullptr;
}

namespace {

constexpr char kAlertTitle[] = "移动电子密钥";
constexpr char kConfigurationTool[] = "QuenzMobileKeyConfigTool";

// GET_OPTION and SET_OPTION.
enum Option : int32_t {
    // These numbers arrive in the request's option field, so a changed number would change the
    // meaning of requests already in use.
    kOptionAutoShow = 0,         // Global.AutoShow
    kOptionDisplayAddress = 1,   // MQTT.DisplayAddress
    kOptionServiceAddress = 2,   // MQTT.ServiceAddress
    kOptionUseSsl = 3,           // MQTT.UseSSL
    kOptionProcessAutoShow = 4,  // the requesting process's auto-show choice
    kOptionLogEnabled = 9,       // Log.Enabled
    kOptionLogPath = 10,         // Log.Path
};

// What GET_OPTION's value kind says.
constexpr int32_t kKindBoolean = 0;
// Text fills the reply as it is; a boolean is a single byte.
constexpr int32_t kKindString = 1;

// The words go into the log and also into the tool's -auto-show argument, so they cannot be
// changed for the log alone.
const char* _bool_text(bool value) {
    return value ? "true" : "false";
}

// The process id of a frame as the key of the auto-show map.
uint64_t _process_key(int32_t process_id) {
    // A negative id is sign-extended: -1 becomes 18446744073709551615. Storing and looking up both
    // use this function, so they meet at the same key.
    return static_cast<uint64_t>(static_cast<int64_t>(process_id));
}

void _append_flag(std::string& reply, bool value) {
    // The byte has the value 0 or 1, not the character '0' or '1'. A reader has to go by the
    // reply's length, as a zero byte does not end it.
    reply.push_back(value ? '\1' : '\0');
}

}  // namespace

// The process's own choice wins over the global setting, even when it is false.
bool _can_show_qrcode(uint64_t process_id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_show_qrcode_map.find(process_id);
    if (found != g_show_qrcode_map.end()) {
        QVLOG_INFO("Process %ld automatically pop up the QR code: %s", static_cast<long>(process_id),
                   _bool_text(found->second));
        return found->second;
    }
    // Read at each call, so a reload of the settings changes the answer for processes without a
    // choice of their own.
    const bool global = ConfigurationReader::Instance()->IsAutoShowQrCode();
    QVLOG_INFO("Process %ld no process-level settings for \"AutoShow\", use global setting: AutoShow=%s",
               static_cast<long>(process_id), _bool_text(global));
    return global;
}

// Adds or replaces the choice; from then on the global setting no longer counts for this process
// id.
void _set_can_show_qrcode(uint64_t process_id, bool show) {
    std::lock_guard<std::mutex> lock(g_mutex);
    QVLOG_INFO("Set process %ld automatically pop up the QR code: %s", static_cast<long>(process_id),
               _bool_text(show));
    g_show_qrcode_map[process_id] = show;
}

// Saves a changed auto-show choice by running the configuration tool, then loads the settings
// again and tells the user how it went. The try encloses the whole body, so an exception from
// building a path or a message is logged here too.
void _on_auto_show_status_changed(void* window, void* /*user*/, int32_t state) try {
    __CallStackTracer__ tracer("_on_auto_show_status_changed");
    // The directory is only ever a path of the program and of an argument,
    // never part of a command text.
    std::string dir = ConfigurationReader::GetQuenzDevicesPath();
    // The empty test has to come first, since back() on an empty string is undefined. "/opt/a"
    // becomes "/opt/a/", and a path that ends in a slash stays as it is.
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string tool = dir + kConfigurationTool;
    // Each element reaches the tool as one argument, so a space in the file path does not split it
    // and needs no quotes.
    const std::vector<std::string> arguments = {
        "-filename=" + ConfigurationReader::GetConfigurationFilePath(),
        std::string("-auto-show=") + _bool_text(state != 0)};
    QVLOG_INFO("The user changes the auto-show choice to %s: running %s.", _bool_text(state != 0),
               tool.c_str());

    // Waits for the tool to end, so the window library's callback does not return before that.
    const mobilekey::ChildProcessResult run = mobilekey::RunChildProcess(tool, arguments);
    if (!run.Succeeded()) {
        // The reason is this run's own: why the tool could not start, or
        // how it ended.
        const std::string reason = run.Reason();
        QVLOG_ERROR("Fail to change the auto-show choice with %s, because: %s.", tool.c_str(),
                    reason.c_str());
        const std::string text = "修改失败，" + reason;
        QuenzMobileKeyUIShowAlert(window, kAlertTitle, text.c_str(), QUENZ_MOBILEKEY_UI_ALERT_ERROR);
        return;
    }
    QVLOG_INFO("The auto-show choice is saved; the settings file is loaded again.");
    // Only after the tool has succeeded: before that the file would still give the old choice, and
    // without the reload the settings in memory would keep it.
    ConfigurationReader::Instance()->Reload();
    QuenzMobileKeyUIShowAlert(window, kAlertTitle, "修改成功", QUENZ_MOBILEKEY_UI_ALERT_INFORMATION);
} catch (const std::exception& e) {
    // Called from the window library: nothing may leave.
    QVLOG_ERROR("Fail to change the auto-show choice, because: %s.", e.what());
} catch (...) {
    QVLOG_ERROR("Fail to change the auto-show choice.");
}

namespace ipc_callback {

// Shows a new user's QR code and waits for the phone. 1 means paired, with the user id in `reply`.
// -1 means no communication object; -9 auto-show is off or the window was not shown; -10 the time
// ran out; -4 a window is already open, no user or code could be made, or the window closed
// without a connected phone.
int32_t on_show_qrcode_window(int32_t process_id, const unsigned char* data, uint32_t size,
                              std::string& reply) {
    __CallStackTracer__ tracer("on_show_qrcode_window");
    show_qrcode_message_parameter_st record;
    deserialize_parameter(data, size, record);
    QVLOG_INFO("force        : %d", record.force != 0 ? 1 : 0);
    QVLOG_INFO("timeout      : %d", record.timeout);
    QVLOG_INFO("Business code: %2s", Convert::ToLogText(record.business_code).c_str());
    QVLOG_INFO("Business info: %s", Convert::ToLogText(record.business_info).c_str());

    if (g_communication_handle == nullptr) {
        QVLOG_ERROR("`g_communication_handle` is NULL.");
        return -1;
    }
    // Asked before a user is created, so a request refused here leaves no unused user behind.
    if (QuenzMobileKeyUIIsQRCodeWindowOpened() != 0) {
        QVLOG_WARN("A QR code window is open already.");
        return -4;
    }
    // A nonzero force skips both the process's choice and the global setting. With force 0 and a
    // stored choice of false the request ends here with -9.
    if (record.force == 0 && !_can_show_qrcode(_process_key(process_id))) return -9;

    g_communication_handle->StartUp();
    const std::shared_ptr<User> user = User::Create(record.business_code, record.business_info);
    if (!user->IsValid()) return -4;
    // A message key is derived from the QR text: the copy is wiped.
    const WipedString qr(user->GetQrcodeData());
    if (qr.text().empty()) return -4;

    // Before the window shows: a phone may connect as soon as its code is
    // on the screen.
    g_current_waiting_user_id = user->GetId();
    const ConfigurationReader* settings = ConfigurationReader::Instance();
    QUENZ_MOBILEKEY_UI_OPTIONS options{};
    options.auto_show = settings->IsAutoShowQrCode() ? 1 : 0;
    options.allow_change = settings->IsAllowChangeAutoShow() ? 1 : 0;
    options.user = nullptr;
    options.on_auto_show_changed = _on_auto_show_status_changed;
    // Blocks until the window ends. The text and the options are locals of this call and have to
    // live that long, which they do because the call returns first.
    const int shown = QuenzMobileKeyUIShowQRCodeWindow(nullptr, record.timeout, qr.text().c_str(), &options);
    // With the window gone, a phone that connects or leaves must not close another one. QR code
    // ids start at 1, so 0 matches no user.
    g_current_waiting_user_id = 0;

    // The named results are the ways the window ends without a phone. Any other value goes on to
    // the connection check below.
    switch (shown) {
        case QUENZ_MOBILEKEY_UI_NOT_SHOWN:
            return -9;
        case QUENZ_MOBILEKEY_UI_TIMED_OUT:
            return -10;
        case QUENZ_MOBILEKEY_UI_USER_CLOSED:
            return -4;
        default:
            break;
    }
    // The window closes for this user's phone only: connected, it is the
    // phone that connected last. Closed for its leaving, nothing paired.
    if (!user->IsConnected()) {
        QVLOG_WARN("The QR code window of user(%08X) closed without its phone connected.",
                   static_cast<unsigned>(user->GetId()));
        return -4;
    }
    // The id travels in the reply, so the return value stays a plain status.
    Serializer::Write<int32_t>(reply, user->GetId());
    return 1;
}

// Passes the data to the user's phone and returns 1 with its answer in `reply`. 0 means that Send
// failed, -6 that it succeeded with an empty answer, and -1 that there is no communication object.
int32_t on_request(int32_t /*process_id*/, const unsigned char* data, uint32_t size, std::string& reply) {
    request_message_parameter_st record;
    deserialize_parameter(data, size, record);
    if (g_communication_handle == nullptr) {
        QVLOG_ERROR("`g_communication_handle` is NULL.");
        return -1;
    }
    std::string answer;
    const int32_t sent = g_communication_handle->Send(
        record.user_id, reinterpret_cast<const unsigned char*>(record.data.data()),
        static_cast<uint32_t>(record.data.size()), &answer, record.timeout, record.use_cache != 0);
    // Send reports success as 0, the opposite of this handler, whose 0 stands for failure.
    if (sent != 0) {
        QVLOG_ERROR("The request to user(%08X) was not answered, send return: %d.",
                    static_cast<unsigned>(record.user_id), sent);
        return 0;
    }
    if (answer.empty()) return -6;
    // Hands the answer over without copying it.
    reply.swap(answer);
    return 1;
}

int32_t on_remove(int32_t /*process_id*/, const unsigned char* data, uint32_t size, std::string& /*reply*/) {
    remove_message_parameter_st record;
    deserialize_parameter(data, size, record);
    if (g_communication_handle == nullptr) {
        QVLOG_ERROR("`g_communication_handle` is NULL.");
        return -1;
    }
    // What Remove does with the id is not reported back: the result is 1 in either case.
    g_communication_handle->Remove(record.user_id);
    return 1;
}

// The count is the return value itself, so 0 means that nobody is online and is not an error.
int32_t on_get_user_count(int32_t /*process_id*/, const unsigned char* /*data*/, uint32_t /*size*/,
                          std::string& /*reply*/) {
    return static_cast<int32_t>(User::GetAllOnlineUsers().size());
}

// Turns a zero-based position among the online users into an id. With ids 5 and 9 online, index 1
// gives 9 and index 2 gives -7; with nobody online the result is -8 for any index.
int32_t on_get_user_id(int32_t /*process_id*/, const unsigned char* data, uint32_t size,
                       std::string& /*reply*/) {
    get_user_id_message_parameter_st record;
    deserialize_parameter(data, size, record);
    // Ordered by ascending id, as the map keeps them.
    const User::UserMap online = User::GetAllOnlineUsers();
    if (online.empty()) return -8;
    if (record.index < 0 || static_cast<size_t>(record.index) >= online.size()) return -7;
    auto entry = online.begin();
    // The range check above keeps this step from running past the end of the map.
    std::advance(entry, record.index);
    // The id is returned as the status. Ids are positive, so they cannot be mistaken for one of
    // the negative codes.
    return entry->first;
}

// Tells three cases apart: 1 for a connected user, -11 for a known user whose phone is not
// connected, -8 for an id that belongs to no valid user.
int32_t on_get_user_status(int32_t /*process_id*/, const unsigned char* data, uint32_t size,
                           std::string& /*reply*/) {
    get_user_status_message_parameter_st record;
    deserialize_parameter(data, size, record);
    const std::shared_ptr<User> user = User::FindById(record.user_id);
    if (!user->IsValid()) return -8;
    return user->IsConnected() ? 1 : -11;
}

// Makes a user and returns the QR text for the requester to show. No window opens here, so the
// auto-show choice is not asked, the waiting user id is not set, and the call returns before a
// phone has connected.
int32_t on_get_qrcode(int32_t /*process_id*/, const unsigned char* data, uint32_t size, std::string& reply) {
    if (g_communication_handle == nullptr) {
        QVLOG_ERROR("`g_communication_handle` is NULL.");
        return -1;
    }
    generate_qrcode_message_parameter_st record;
    deserialize_parameter(data, size, record);
    QVLOG_INFO("Business code: %2s", Convert::ToLogText(record.business_code).c_str());
    QVLOG_INFO("Business info: %s", Convert::ToLogText(record.business_info).c_str());

    g_communication_handle->StartUp();
    const std::shared_ptr<User> user = User::Create(record.business_code, record.business_info);
    if (!user->IsValid()) return -4;
    std::string text = user->GetQrcodeData();
    if (text.empty()) return -4;
    reply.swap(text);
    return 1;
}

// Only the auto-show choice of a process can be set. It is stored under the sender's own process
// id. Other options are logged and still give 1, so the result does not tell a requester whether
// anything changed.
int32_t on_set_option(int32_t process_id, const unsigned char* data, uint32_t size, std::string& /*reply*/) {
    set_option_message_parameter_st record;
    deserialize_parameter(data, size, record);
    if (record.option == kOptionProcessAutoShow)
        _set_can_show_qrcode(_process_key(process_id), read_option_flag(record.value));
    else
        QVLOG_INFO("Option %d is not one a requester sets; nothing changes.", record.option);
    return 1;
}

// Returns 1 with the value in `reply`, -2 for an unknown value kind, -13 for an unknown option,
// and -12 when the kind does not fit the option. Option 9 with kind 0 gives one byte, while with
// kind 1 it gives -12; option 5 gives -13.
int32_t on_get_option(int32_t process_id, const unsigned char* data, uint32_t size, std::string& reply) {
    get_option_message_parameter_st record;
    deserialize_parameter(data, size, record);
    // Only the two kinds exist: any other is no answer of either kind.
    if (record.value_kind != kKindBoolean && record.value_kind != kKindString) return -2;
    const ConfigurationReader* settings = ConfigurationReader::Instance();

    bool flag = false;
    std::string text;
    // Records which type the option has, so the requested kind can be compared with it after the
    // switch.
    bool is_text = false;
    switch (record.option) {
        case kOptionAutoShow:
            flag = settings->IsAutoShowQrCode();
            break;
        case kOptionUseSsl:
            flag = settings->IsMqttUseSSL();
            break;
        case kOptionLogEnabled:
            flag = settings->IsLogEnabled();
            break;
        case kOptionProcessAutoShow:
            // Checked before the choice is looked up, which logs.
            if (record.value_kind == kKindString) return -12;
            flag = _can_show_qrcode(_process_key(process_id));
            break;
        case kOptionDisplayAddress:
            text = settings->GetMqttDisplayAddress();
            is_text = true;
            break;
        case kOptionServiceAddress:
            text = settings->GetMqttServiceAddress();
            is_text = true;
            break;
        case kOptionLogPath:
            text = settings->GetLogPath();
            is_text = true;
            break;
        default:
            return -13;
    }
    if (is_text) {
        // Refused before `reply` is touched, so a wrong kind carries no value back.
        if (record.value_kind == kKindBoolean) return -12;
        // An empty setting is a valid answer: the result is 1 with an empty reply.
        reply = text;
    } else {
        if (record.value_kind == kKindString) return -12;
        _append_flag(reply, flag);
    }
    return 1;
}

// Only acknowledges the request; nothing changes in this handler.
int32_t on_exit(int32_t /*process_id*/, const unsigned char* /*data*/, uint32_t /*size*/,
                std::string& /*reply*/) {
    return 1;
}

int32_t on_option_changed(int32_t /*process_id*/, const unsigned char* data, uint32_t size,
                          std::string& /*reply*/) {
    // What is read when needed follows the new file; what start-up took
    // (cache, broker connection, log switch and level) stays.
    ConfigurationReader::Instance()->Reload();
    // Read after the reload and used for the log alone: whichever option is named, the whole
    // settings file is loaded again.
    option_changed_message_parameter_st record;
    deserialize_parameter(data, size, record);
    QVLOG_INFO("Option %d changed; the settings file is loaded again.", record.option);
    return 1;
}

}  // namespace ipc_callback
