// Requesters that do not read their replies. The request loop serves one
// request at a time, so a requester whose FIFO stays full would make every
// other one wait for each of its replies. Once a reply to it has waited the
// pipe's short send wait in vain, the requester is marked: from then on its
// requests are dropped unserved (no handler runs, no reply is written, no
// wait) as long as its FIFO holds bytes it has not read, and it is served
// again once it has read them all.
//
// Keyed by the endpoint name of the request's sender; at most kMostMarked
// names are kept, the oldest mark going first. Only the request thread
// uses it; it takes no lock.
#ifndef MOBILEKEY_STALLED_REQUESTERS_H
#define MOBILEKEY_STALLED_REQUESTERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

class StalledRequesters {
public:
    static constexpr size_t kMostMarked = 64;

    bool IsMarked(const std::string& sender) const;
    // True when the sender was not marked before (the moment to log it).
    bool Mark(const std::string& sender);
    // One more of a marked sender's requests dropped.
    void CountDropped(const std::string& sender);
    // The mark taken away; how many of its requests were dropped.
    uint64_t Unmark(const std::string& sender);

private:
    // Oldest mark first: the name and its dropped requests.
    std::vector<std::pair<std::string, uint64_t>> m_marked;
};

#endif
