// A pairing between the service and one phone: made when a requester asks
// for a QR code, online once its phone has connected, offline when the
// phone leaves or a connection is lost. Its messages are protected with a
// key derived from its QR text.
//
// Every user lives in one of two process-wide maps, online or offline,
// keyed by its id and guarded by User::g_mutex. Look-ups that find nothing
// answer a shared invalid user, never null.
//
// A user whose phone never connected is pending. Pending users do not stay
// for ever, since any requester can ask for QR codes without end: one ends
// Global.PairingTimeOut seconds (600 when not positive) after it was made,
// except while its QR window is open (g_current_waiting_user_id), so that
// it lives at least as long as its window; and at most kMostPendingUsers
// are kept, a new one dropping the oldest (logged). A user that was online
// once stays, offline, until a new pairing draws its id.
//
// Locks: g_mutex for the maps; a user's own lock for its topic, last
// answer and contact time (the request thread and the broker's threads
// both use them); the event's own lock. g_mutex may be held while a user's
// lock or event lock is taken, never the other way round.
#ifndef MOBILEKEY_USER_H
#define MOBILEKEY_USER_H

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Common/Event.h"

class MobileKeyKeyInfo;
class MobileKeyMessageEncoder;
class MobileKeyMessageDecoder;

class User {
public:
    using UserMap = std::map<int32_t, std::shared_ptr<User>>;

    static constexpr size_t kMostPendingUsers = 1000;
    static constexpr int kDefaultPairingTimeOut = 600;

    // The invalid user: no id, no QR code, no keys.
    User();
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;

    // A new pending user (offline) with a QR code made from the settings
    // (display address, topic, broker user name and password, TLS) and,
    // when `businessInfo` is not empty, the business code and information.
    // Its id differs from every online and every pending user's; an
    // offline user that was online once with the same id is replaced.
    // Pending users past their time go first. The invalid user when a
    // setting is empty, the display address is not a dotted IPv4 address
    // with a port (1-65535) other than 0.0.0.0, the keys are missing, or no
    // free id is found.
    static std::shared_ptr<User> Create(const std::string& businessCode, const std::string& businessInfo);
    // The online user with that id, else the offline one, else the invalid
    // user (pending users past their time are gone first).
    static std::shared_ptr<User> FindById(int32_t id);
    // Every user online (true) or offline (false); going offline clears
    // each one's topic and last answer and wakes its waiting request with
    // -1.
    static void ChangeAllUserStatus(bool online);
    // A copy of the online map.
    static UserMap GetAllOnlineUsers();
    // How many pending users are kept now.
    static size_t GetPendingUserCount();

    // Tests: the clock of the pending users' ages, in seconds (null: the
    // monotonic clock again).
    using Clock = int64_t (*)();
    static void SetClockForTesting(Clock clock);

    bool IsValid() const;
    // Whether the id is in the online map (and not in the offline one).
    bool IsConnected() const;
    int32_t GetId() const { return m_id; }
    // Online: moves the user's entry from the offline map to the online
    // one. Offline: moves it back, then, moved or not, clears the topic and
    // the last answer and wakes a waiting request with -1.
    void ChangeStatus(bool online);

    // A copy of the QR text (never logged); empty when there is none.
    std::string GetQrcodeData() const;
    MobileKeyMessageEncoder* GetEncoder() const { return m_encoder; }
    MobileKeyMessageDecoder* GetDecoder() const { return m_decoder; }
    // A data request waits on it; the broker's threads set it.
    Event& GetEvent() { return m_event; }

    void SetTopic(const std::string& topic);
    // The topic the phone's CONNECT came on; empty while not connected.
    std::string GetSubscribeTopic() const;
    // That topic + "/data".
    std::string GetPublishTopic() const;

    std::string GetLastReceived() const;
    // An empty answer is ignored.
    void SetLastReceived(const std::string& data);
    void ClearLastReceived();

    // A data request to this phone begins: the last answer is cleared, the
    // event reset, and the user marked as waiting, so that only an answer
    // arriving from now on can be taken as this request's.
    void BeginRequest();
    // The request ended (answered, timed out or failed): answers arriving
    // from now on are dropped.
    void EndRequest();
    bool IsWaiting() const;
    // The phone's answer to the waiting request: stored and the event set
    // with 0. The first answer ends the waiting, so a duplicate cannot
    // replace it. False (nothing changed) when no request waits.
    bool DeliverAnswer(const std::string& data);
    // The last answer, which the user no longer keeps.
    std::string TakeLastReceived();

    // The last contact with the phone is now (seconds since 1970).
    void UpdateLastCommuniteTime();
    int64_t GetLastCommuniteTime() const;

    static std::mutex g_mutex;
    // Never destroyed: broker threads may look users up until the end.
    static UserMap& g_onlineUsers;
    static UserMap& g_offlineUsers;
    // The ids of the pending users, oldest first; each is in g_offlineUsers.
    static std::list<int32_t>& g_pendingUsers;

private:
    static std::shared_ptr<User> InvalidUser();
    // The rest under g_mutex: whether an id is online or pending; pending
    // users past their time gone; the oldest pending user (not the one of
    // an open QR window) gone; this user no longer pending.
    static bool IsLiveIdLocked(int32_t id);
    static void ExpirePendingUsersLocked(int64_t now);
    static void DropOldestPendingUserLocked();
    void LeavePendingLocked();
    // Clears the topic and last answer and wakes a waiting request with -1.
    void GoneOffline();

    Event m_event{false, false};
    int32_t m_id = 0;
    MobileKeyKeyInfo* m_keyInfo = nullptr;
    unsigned char* m_qrData = nullptr;
    uint32_t m_qrLength = 0;
    MobileKeyMessageEncoder* m_encoder = nullptr;
    MobileKeyMessageDecoder* m_decoder = nullptr;

    // Under g_mutex: whether the user is pending, its place among the
    // pending users (oldest first) and when it was made.
    bool m_pending = false;
    std::list<int32_t>::iterator m_pendingEntry;
    int64_t m_createdAt = 0;

    mutable std::mutex m_mutex;  // the four below
    std::string m_topic;
    std::string m_lastReceived;
    int64_t m_lastCommunicateTime = 0;
    bool m_waiting = false;
};

#endif
