/*
 * Keeps answers in a map of topics, each holding a map of keys, with the second each answer was
 * stored. Each method takes the lock for itself, so an entry can vanish between IsCacheTimeOut and
 * GetCache, and a caller must be ready for an empty string. GetCache looks at neither the age nor
 * the enabled flag; both are for the caller to ask.
 */
#include "QuenzMobileKey/MessageCacheManager.h"

#include <time.h>

#include <atomic>

namespace {

// In seconds this is about 136 years, more than the age of an entry reaches.
constexpr int64_t kNeverStale = 4294967295LL;

int64_t _wall_clock() {
    return static_cast<int64_t>(time(nullptr));
}

// Atomic, so the clock can be exchanged while other threads read the time.
std::atomic<MessageCacheManager::Clock> g_clock{&_wall_clock};

int64_t _now() {
    return g_clock.load()();
}

}  // namespace

CachedMessage::CachedMessage(const std::string& data) : m_data(data), m_cachedTime(_now()) {}

MessageCacheManager* MessageCacheManager::Instance() {
    static MessageCacheManager* const instance = new MessageCacheManager();
    return instance;
}

bool MessageCacheManager::IsEnabled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

void MessageCacheManager::SetEnable(bool enabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = enabled;
}

void MessageCacheManager::SetCacheTimeOut(int32_t seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeOut = seconds < 0 ? kNeverStale : seconds;
}

int64_t MessageCacheManager::GetCacheTimeOut() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeOut;
}

bool MessageCacheManager::IsCacheTimeOut(const std::string& topic, const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto messages = m_cache.find(topic);
    if (messages == m_cache.end()) return true;
    const auto entry = messages->second.find(key);
    if (entry == messages->second.end() || entry->second == nullptr) return true;
    // The limit itself is still fresh: with a time-out of 60, an age of 60 passes and 61 is stale.
    return _now() - entry->second->GetCachedTime() > m_timeOut;
}

std::string MessageCacheManager::GetCache(const std::string& topic, const std::string& key) const {
    if (topic.empty() || key.empty()) return std::string();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto messages = m_cache.find(topic);
    if (messages == m_cache.end()) return std::string();
    const auto entry = messages->second.find(key);
    if (entry == messages->second.end() || entry->second == nullptr) return std::string();
    return entry->second->GetData();
}

void MessageCacheManager::SetCache(const std::string& topic, const std::string& key,
                                   const std::string& data) {
    if (topic.empty() || key.empty() || data.empty()) return;
    // Copied and stamped before the lock is taken, which keeps the locked part short.
    auto message = std::make_shared<CachedMessage>(data);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an older answer together with its time.
    m_cache[topic][key] = std::move(message);
}

void MessageCacheManager::RemoveCache(const std::string& topic) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto messages = m_cache.find(topic);
    if (messages != m_cache.end()) m_cache.erase(messages);
}

void MessageCacheManager::SetClockForTesting(Clock clock) {
    g_clock.store(clock != nullptr ? clock : &_wall_clock);
}
