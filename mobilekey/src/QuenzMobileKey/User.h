// A pairing between the service and one phone: made when a requester asks
// for a QR code, online once its phone has connected, offline when the
// phone leaves or a connection is lost. Its messages are protected with a
// key derived from its QR text.
//
// Every user lives in one of two process-wide maps, online or offline,
// keyed by its id and guarded by User::g_mutex; users never leave the maps.
// Look-ups that find nothing answer a shared invalid user, never null.
//
// Locks: g_mutex for the maps; a user's own lock for its topic, last
// answer and contact time (the request thread and the broker's threads
// both use them); the event's own lock. g_mutex may be held while a user's
// lock or event lock is taken, never the other way round.
#ifndef MOBILEKEY_USER_H
#define MOBILEKEY_USER_H

#include <stdint.h>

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

    // The invalid user: no id, no QR code, no keys.
    User();
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;

    // A new offline user with a QR code made from the settings (display
    // address, topic, broker user name and password, TLS) and, when
    // `businessInfo` is not empty, the business code and information. Its
    // id differs from every user's in the maps. The invalid user when a
    // setting is empty, the display address is not a dotted IPv4 address
    // with a port (1-65535) other than 0.0.0.0, the keys are missing, or no
    // free id is found.
    static std::shared_ptr<User> Create(const std::string& businessCode, const std::string& businessInfo);
    // The online user with that id, else the offline one, else the invalid
    // user.
    static std::shared_ptr<User> FindById(int32_t id);
    // Every user online (true) or offline (false); going offline clears
    // each one's topic and last answer and wakes its waiting request with
    // -1.
    static void ChangeAllUserStatus(bool online);
    // A copy of the online map.
    static UserMap GetAllOnlineUsers();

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

private:
    static std::shared_ptr<User> InvalidUser();
    // Clears the topic and last answer and wakes a waiting request with -1.
    void GoneOffline();

    Event m_event{false, false};
    int32_t m_id = 0;
    MobileKeyKeyInfo* m_keyInfo = nullptr;
    unsigned char* m_qrData = nullptr;
    uint32_t m_qrLength = 0;
    MobileKeyMessageEncoder* m_encoder = nullptr;
    MobileKeyMessageDecoder* m_decoder = nullptr;

    mutable std::mutex m_mutex;  // the four below
    std::string m_topic;
    std::string m_lastReceived;
    int64_t m_lastCommunicateTime = 0;
    bool m_waiting = false;
};

#endif
