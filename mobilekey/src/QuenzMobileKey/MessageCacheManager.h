// The response cache: a phone's answers kept per user topic under a key
// made from the request, so that an identical request is answered without
// asking the phone again while the answer is fresh.
//
// One lock guards the whole cache: the request thread reads and fills it
// while a broker thread drops a topic when a phone connects on it. Answers
// are handed out as copies, so a drop cannot pull one away from a reader.
#ifndef MOBILEKEY_MESSAGE_CACHE_MANAGER_H
#define MOBILEKEY_MESSAGE_CACHE_MANAGER_H

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// One cached answer and when it was stored (seconds since 1970).
class CachedMessage {
public:
    explicit CachedMessage(const std::string& data);
    int64_t GetCachedTime() const { return m_cachedTime; }
    const std::string& GetData() const { return m_data; }

private:
    std::string m_data;
    int64_t m_cachedTime;
};

class MessageCacheManager {
public:
    // Made on first use, never destroyed.
    static MessageCacheManager* Instance();

    bool IsEnabled() const;
    void SetEnable(bool enabled);
    // Seconds after which an answer is stale; a negative value stores
    // 4294967295, so answers never age.
    void SetCacheTimeOut(int32_t seconds);
    int64_t GetCacheTimeOut() const;

    // True when there is no answer for (topic, key), or the answer is more
    // than the time-out old.
    bool IsCacheTimeOut(const std::string& topic, const std::string& key) const;
    // A copy of the answer; empty for an empty topic or key and for a
    // missing entry.
    std::string GetCache(const std::string& topic, const std::string& key) const;
    // Stores the answer with the current time; nothing for an empty topic,
    // key or answer.
    void SetCache(const std::string& topic, const std::string& key, const std::string& data);
    // Drops every answer of the topic; other topics keep theirs.
    void RemoveCache(const std::string& topic);

    // Tests: the clock of the stored and current times (null: the wall
    // clock again).
    using Clock = int64_t (*)();
    static void SetClockForTesting(Clock clock);

    MessageCacheManager(const MessageCacheManager&) = delete;
    MessageCacheManager& operator=(const MessageCacheManager&) = delete;

private:
    MessageCacheManager() = default;
    ~MessageCacheManager() = default;

    using TopicCache = std::unordered_map<std::string, std::shared_ptr<CachedMessage>>;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, TopicCache> m_cache;
    int64_t m_timeOut = 4294967295LL;
    bool m_enabled = true;
};

#endif
