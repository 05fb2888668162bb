/*
 * Keeps the marks in a small vector in order of marking and searches it linearly by name.
 */
#include "QuenzMobileKey/StalledRequesters.h"

#include <algorithm>

namespace {

// Templated so that IsMarked gets a const iterator and the others one they can count through or
// erase.
template <class Vector>
auto _find(Vector& marked, const std::string& sender) {
    return std::find_if(marked.begin(), marked.end(),
                        [&](const std::pair<std::string, uint64_t>& entry) { return entry.first == sender; });
}

}  // namespace

bool StalledRequesters::IsMarked(const std::string& sender) const {
    return _find(m_marked, sender) != m_marked.end();
}

bool StalledRequesters::Mark(const std::string& sender) {
    if (IsMarked(sender)) return false;
    // The IsMarked test above keeps names unique; a 65th name pushes out the front entry together
    // with its count.
    if (m_marked.size() >= kMostMarked) m_marked.erase(m_marked.begin());
    m_marked.emplace_back(sender, 0);
    return true;
}

void StalledRequesters::CountDropped(const std::string& sender) {
    const auto entry = _find(m_marked, sender);
    if (entry != m_marked.end()) ++entry->second;
}

uint64_t StalledRequesters::Unmark(const std::string& sender) {
    const auto entry = _find(m_marked, sender);
    if (entry == m_marked.end()) return 0;
    const uint64_t dropped = entry->second;
    m_marked.erase(entry);
    return dropped;
}
