/*
 * Keeps the users behind the QR codes in two maps by id, online and offline, and carries one
 * request at a time for each. Create puts a new user into the offline map and at the end of the
 * pending list; the first change to online takes it off that list, otherwise it ends by age or
 * when room is needed. A request runs from BeginRequest through DeliverAnswer, or GoneOffline on a
 * loss, to TakeLastReceived and EndRequest. Where both locks are needed, g_mutex is taken before a
 * user's m_mutex.
 */
#include "QuenzMobileKey/User.h"

#include <time.h>

#include <atomic>

#include "Common/Raii.h"
#include "Configuration/ConfigurationReader.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "QuenzMobileKey/LudorNotifier.h"
#include "qvlog.h"

// Guards both maps, the pending list and each user's m_pending, m_createdAt and m_pendingEntry. It
// is not recursive: functions ending in Locked expect it held and must not take it again.
std::mutex User::g_mutex;
// The maps and the list are allocated once and not destroyed, so threads still running at process
// exit do not meet dead containers.
User::UserMap& User::g_onlineUsers = *new User::UserMap();
User::UserMap& User::g_offlineUsers = *new User::UserMap();
std::list<int32_t>& User::g_pendingUsers = *new std::list<int32_t>();

namespace {

// How often Create draws a new QR code when the id is taken.
constexpr int kIdDraws = 16;

// Digits from `text` at `position` (at most `most`), as a number; false
// without a digit.
bool _read_number(const std::string& text, size_t& position, size_t most, unsigned long& value) {
    // Stops after `most` digits and leaves the rest for the caller: from "1234." with most 3 it
    // reads 123, and the caller then finds "4" where it wants a dot. The limit also keeps the
    // value from overflowing.
    const size_t start = position;
    value = 0;
    while (position < text.size() && position - start < most && text[position] >= '0' &&
           text[position] <= '9')
        value = value * 10 + static_cast<unsigned long>(text[position++] - '0');
    return position > start;
}

// "a.b.c.d:port", each octet up to 255, the port 1 to 65535, not 0.0.0.0:
// an address a phone can reach. (Serializer::StringifyAddress would turn
// anything else into 00000000:0 or digits no phone reads.)
bool _is_usable_display_address(const std::string& text) {
    size_t position = 0;
    unsigned long octets[4];
    for (int i = 0; i < 4; ++i) {
        // The bounds test comes before the read, and the read itself steps over the dot.
        if (i > 0 && (position >= text.size() || text[position++] != '.')) return false;
        if (!_read_number(text, position, 3, octets[i]) || octets[i] > 255) return false;
    }
    unsigned long port = 0;
    if (position >= text.size() || text[position++] != ':') return false;
    if (!_read_number(text, position, 5, port) || port < 1 || port > 65535) return false;
    if (position != text.size()) return false;
    return octets[0] != 0 || octets[1] != 0 || octets[2] != 0 || octets[3] != 0;
}

bool _set_attribute(QrCodeInfoBuilder* builder, int attribute, const std::string& value) {
    const int result = QuenzMobileKeyPublicSetQrcodeAttribute(builder, attribute, value.data(),
                                                              static_cast<uint32_t>(value.size()));
    if (result == QUENZ_MOBILEKEY_PUBLIC_OK) return true;
    QVLOG_WARN("Fail to set QR code attribute %d, because: %s, errcode: %d.", attribute,
               QuenzMobileKeyPublicGetErrorMessage(result), result);
    return false;
}

// Wall-clock seconds for the last communication time; the ages of pending users use _age_clock
// instead.
int64_t _now() {
    return static_cast<int64_t>(time(nullptr));
}

std::atomic<User::Clock> g_clock{nullptr};

// Seconds on the pending users' clock.
int64_t _age_clock() {
    // A clock set for testing replaces the monotonic one, which a change of the system time does
    // not move, so such a change neither ends pending users early nor keeps them longer.
    const User::Clock clock = g_clock.load();
    if (clock != nullptr) return clock();
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

// For %08X, which takes an unsigned value: id -1 is logged as FFFFFFFF.
unsigned _hex(int32_t id) {
    return static_cast<unsigned>(id);
}

}  // namespace

User::User() = default;

// Runs when the last shared_ptr goes, so a caller still holding a user that was dropped from the
// maps keeps its keys and coders usable.
User::~User() {
    QuenzMobileKeyPublicFreeKeyInfo(m_keyInfo);
    QuenzMobileKeyPublicFreeMemory(m_qrData);
    QuenzMobileKeyPublicFreeMessageEncoder(m_encoder);
    QuenzMobileKeyPublicFreeMessageDecoder(m_decoder);
}

// All failures share this one object, so callers can use the pointer without a null test, but
// whatever is set on it is seen by every holder.
std::shared_ptr<User> User::InvalidUser() {
    // Made once, never destroyed, never in a map.
    static const std::shared_ptr<User>* const invalid = new std::shared_ptr<User>(std::make_shared<User>());
    return *invalid;
}

std::shared_ptr<User> User::Create(const std::string& businessCode, const std::string& businessInfo) {
    ConfigurationReader* settings = ConfigurationReader::Instance();
    const std::string address = settings->GetMqttDisplayAddress();
    if (!_is_usable_display_address(address)) {
        QVLOG_ERROR(
            "The display address \"%s\" is not a dotted IPv4 address with a port (1-65535) a phone can "
            "reach; no QR code is made.",
            address.c_str());
        return InvalidUser();
    }

    QrCodeInfoBuilder* builder = QuenzMobileKeyPublicNewQrCodeInfoBuilder();
    if (builder == nullptr) return InvalidUser();
    common::raii::scope_stdcall_function_ex release_builder(QuenzMobileKeyPublicFreeQrCodeInfoBuilder,
                                                            builder);

    // One raw byte, 1 or 0, not a digit. The length constructor and the size passed on by
    // _set_attribute keep the zero byte from reading as an empty value.
    const std::string useSSL(1, settings->IsMqttUseSSL() ? '\1' : '\0');
    if (!_set_attribute(builder, QUENZ_MOBILEKEY_QRCODE_ADDRESS, address) ||
        !_set_attribute(builder, QUENZ_MOBILEKEY_QRCODE_TOPIC, settings->GetMqttTopic()) ||
        !_set_attribute(builder, QUENZ_MOBILEKEY_QRCODE_USER_NAME, settings->GetMqttUserName()) ||
        !_set_attribute(builder, QUENZ_MOBILEKEY_QRCODE_PASSWORD, settings->GetMqttPassword()) ||
        !_set_attribute(builder, QUENZ_MOBILEKEY_QRCODE_USE_SSL, useSSL))
        return InvalidUser();
    // Without business info the business code is left out too, even when one was given.
    if (!businessInfo.empty() &&
        (!_set_attribute(builder, QUENZ_MOBILEKEY_QRCODE_BUSINESS_CODE, businessCode) ||
         !_set_attribute(builder, QUENZ_MOBILEKEY_QRCODE_BUSINESS_INFO, businessInfo)))
        return InvalidUser();

    // Each draw makes a whole new user outside the lock; one whose id is taken is freed when its
    // shared_ptr leaves the loop body.
    for (int draw = 0; draw < kIdDraws; ++draw) {
        auto user = std::make_shared<User>();
        const int generated = QuenzMobileKeyPublicGenerateQrcodeData(builder, &user->m_id, &user->m_qrData,
                                                                     &user->m_qrLength, &user->m_keyInfo);
        if (generated != QUENZ_MOBILEKEY_PUBLIC_OK) {
            QVLOG_WARN("Fail to generate the QR code, because: %s, errcode: %d.",
                       QuenzMobileKeyPublicGetErrorMessage(generated), generated);
            return InvalidUser();
        }
        user->m_encoder = QuenzMobileKeyPublicNewMessageEncoder(user->m_keyInfo);
        user->m_decoder = QuenzMobileKeyPublicNewMessageDecoder(user->m_keyInfo);
        if (!user->IsValid()) {
            QVLOG_WARN("Fail to make the message encoder and decoder, because: %s, errcode: %d.",
                       QuenzMobileKeyPublicGetErrorMessage(QuenzMobileKeyPublicGetLastError()),
                       QuenzMobileKeyPublicGetLastError());
            return InvalidUser();
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            const int64_t now = _age_clock();
            // Expiry runs before the id test, so an id whose pending time has just run out counts
            // as free.
            ExpirePendingUsersLocked(now);
            // A live user under this id would meet its phone's REJECT, or
            // be replaced: draw again.
            if (!IsLiveIdLocked(user->m_id)) {
                if (g_pendingUsers.size() >= kMostPendingUsers) DropOldestPendingUserLocked();
                // Gives an empty pointer for a new id. A filled one is an offline user that is no
                // longer pending, which the assignment below replaces.
                auto& entry = g_offlineUsers[user->m_id];
                if (entry)
                    QVLOG_INFO("The id of offline user(%08X) goes to a new QR code.", _hex(user->m_id));
                entry = user;
                user->m_pending = true;
                user->m_createdAt = now;
                // A list iterator stays valid while other entries come and go, so
                // LeavePendingLocked can erase this entry without a search.
                user->m_pendingEntry = g_pendingUsers.insert(g_pendingUsers.end(), user->m_id);
                return user;
            }
        }
        QVLOG_INFO("QR code id %08X is taken, drawing another.", static_cast<unsigned>(user->m_id));
    }
    QVLOG_ERROR("No free QR code id after %d draws; no QR code is made.", kIdDraws);
    return InvalidUser();
}

std::shared_ptr<User> User::FindById(int32_t id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Even a lookup can remove users: a pending one past its time is gone before the search and
    // InvalidUser comes back.
    ExpirePendingUsersLocked(_age_clock());
    auto found = g_onlineUsers.find(id);
    if (found != g_onlineUsers.end()) return found->second;
    found = g_offlineUsers.find(id);
    if (found != g_offlineUsers.end()) return found->second;
    return InvalidUser();
}

void User::ChangeAllUserStatus(bool online) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (online) {
        for (auto& entry : g_offlineUsers) {
            // Must come before the move. Pending users are looked up in the offline map alone, so
            // one that went online still listed would lose its list entry while m_pending and its
            // iterator stayed set.
            entry.second->LeavePendingLocked();
            g_onlineUsers[entry.first] = std::move(entry.second);
        }
        g_offlineUsers.clear();
    } else {
        for (auto& entry : g_onlineUsers) {
            // Called while the entry still holds the user; after the move the pointer is null.
            entry.second->GoneOffline();
            g_offlineUsers[entry.first] = std::move(entry.second);
        }
        g_onlineUsers.clear();
    }
}

User::UserMap User::GetAllOnlineUsers() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A copy, so the caller can walk it without the lock. It shares the users, whose status may
    // change meanwhile.
    return g_onlineUsers;
}

size_t User::GetPendingUserCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ExpirePendingUsersLocked(_age_clock());
    return g_pendingUsers.size();
}

void User::SetClockForTesting(Clock clock) {
    g_clock.store(clock);
}

// An offline user that has been online before is not live: its id may go to a new QR code.
bool User::IsLiveIdLocked(int32_t id) {
    if (g_onlineUsers.count(id) != 0) return true;
    const auto found = g_offlineUsers.find(id);
    return found != g_offlineUsers.end() && found->second->m_pending;
}

void User::ExpirePendingUsersLocked(int64_t now) {
    if (g_pendingUsers.empty()) return;
    int lifetime = ConfigurationReader::Instance()->GetGlobalPairingTimeOut();
    // A setting of zero or less would end every pending user at once, so the default applies.
    if (lifetime <= 0) lifetime = kDefaultPairingTimeOut;
    const int32_t shown = g_current_waiting_user_id.load();
    // Oldest first: the first one still in its time ends the pass (only
    // the user of an open window is passed over).
    for (auto id = g_pendingUsers.begin(); id != g_pendingUsers.end();) {
        const auto found = g_offlineUsers.find(*id);
        if (found == g_offlineUsers.end()) {
            id = g_pendingUsers.erase(id);  // cannot happen: each is there
            continue;
        }
        if (*id == shown) {
            ++id;
            continue;
        }
        User& user = *found->second;
        // With a lifetime of 60, a user created at 100 stays at 159 and ends at 160. Create
        // appends under the lock with the current time, so later entries are no older and the pass
        // can stop.
        if (now - user.m_createdAt < lifetime) break;
        QVLOG_INFO("Pending user(%08X) ends: no phone connected within %d seconds.", _hex(*id), lifetime);
        // Step on first, since LeavePendingLocked erases the list node the iterator stood on. The
        // map entry goes last, as it may hold the last reference to the user.
        ++id;
        user.LeavePendingLocked();
        g_offlineUsers.erase(found);
    }
}

// Takes the oldest user whose QR code is not on show; when the shown one is the only one pending,
// nothing is dropped.
void User::DropOldestPendingUserLocked() {
    const int32_t shown = g_current_waiting_user_id.load();
    for (const int32_t id : g_pendingUsers) {
        if (id == shown) continue;
        const auto found = g_offlineUsers.find(id);
        QVLOG_WARN("Pending user(%08X) is dropped: %zu QR codes wait for their phones, no more are kept.",
                   _hex(id), g_pendingUsers.size());
        if (found != g_offlineUsers.end()) {
            found->second->LeavePendingLocked();
            g_offlineUsers.erase(found);
        }
        // The list has just lost the node this loop stands on, so the loop must not advance.
        return;
    }
}

// m_pendingEntry is valid only while m_pending is true; the test makes a second call harmless. The
// maps are left to the caller.
void User::LeavePendingLocked() {
    if (!m_pending) return;
    g_pendingUsers.erase(m_pendingEntry);
    m_pending = false;
}

bool User::IsValid() const {
    return m_qrData != nullptr && m_qrLength != 0 && m_id != 0 && m_keyInfo != nullptr &&
           m_encoder != nullptr && m_decoder != nullptr;
}

bool User::IsConnected() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_offlineUsers.count(m_id) != 0) return false;
    return g_onlineUsers.count(m_id) != 0;
}

void User::ChangeStatus(bool online) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Going online does nothing unless the id is in the offline map. Going offline does not make a
    // user pending again, so expiry leaves it alone.
    if (online) {
        const auto found = g_offlineUsers.find(m_id);
        if (found != g_offlineUsers.end()) {
            found->second->LeavePendingLocked();
            g_onlineUsers[m_id] = std::move(found->second);
            g_offlineUsers.erase(found);
        }
    } else {
        const auto found = g_onlineUsers.find(m_id);
        if (found != g_onlineUsers.end()) {
            g_offlineUsers[m_id] = std::move(found->second);
            g_onlineUsers.erase(found);
        }
        // Runs even when the id was not in the online map, so a thread waiting on this user is
        // still woken.
        GoneOffline();
    }
    QVLOG_INFO("Count of current online users: %d", static_cast<int>(g_onlineUsers.size()));
}

void User::GoneOffline() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_topic.clear();
        m_lastReceived.clear();
    }
    // Notified after m_mutex is released, so the woken thread need not wait for it. The -1 marks a
    // loss, where DeliverAnswer gives 0.
    m_event.Notify(-1);
}

std::string User::GetQrcodeData() const {
    if (m_qrData == nullptr || m_qrLength == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(m_qrData), m_qrLength);
}

void User::SetTopic(const std::string& topic) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_topic = topic;
}

std::string User::GetSubscribeTopic() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_topic;
}

std::string User::GetPublishTopic() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The topic is emptied when the user goes offline; from then on this gives just "/data".
    return m_topic + "/data";
}

std::string User::GetLastReceived() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReceived;
}

void User::SetLastReceived(const std::string& data) {
    // Empty data leaves the earlier answer in place; ClearLastReceived is the way to empty it.
    if (data.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastReceived = data;
}

void User::ClearLastReceived() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastReceived.clear();
}

void User::BeginRequest() {
    // Reset first: an answer or a loss that comes after the user is marked
    // as waiting must stay set for the wait.
    m_event.Reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    // An answer left from an earlier request must not be taken for this one's.
    m_lastReceived.clear();
    m_waiting = true;
}

// After a wait that ended without an answer, this makes DeliverAnswer refuse one that comes late.
void User::EndRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting = false;
}

bool User::IsWaiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

bool User::DeliverAnswer(const std::string& data) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_waiting) return false;
        // Cleared under the same lock that stores the data, so one request accepts one answer and
        // a second gets false. The data is in place before the notification wakes the waiter.
        m_waiting = false;
        m_lastReceived = data;
    }
    m_event.Notify(0);
    return true;
}

std::string User::TakeLastReceived() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string data;
    // The swap empties the member in the same step, so an answer is handed out once.
    data.swap(m_lastReceived);
    return data;
}

void User::UpdateLastCommuniteTime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastCommunicateTime = _now();
}

int64_t User::GetLastCommuniteTime() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCommunicateTime;
}
