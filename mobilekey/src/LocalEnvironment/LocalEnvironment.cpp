/*
 * Answers questions about the host from uname and from ioctl requests on short-lived IPv4 sockets.
 * The link check and the service topic both work from the calling thread's adapter list, which is
 * kept once it holds an adapter, while link state is asked anew at each check. The list needs no
 * lock, but threads that enumerated at different times may hold different lists and so build
 * different topics.
 */
#include "LocalEnvironment/LocalEnvironment.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Common/Convert.h"
#include "platform_compatibility.h"

namespace {

// Room for 16 interface records, as many as the service looks at.
constexpr int kMaxInterfaces = 16;
constexpr unsigned char kLoopback[4] = {127, 0, 0, 1};

thread_local std::vector<std::shared_ptr<EthernetAdapterInfo>> t_adapters;

// The socket is only a handle for the ioctl requests; no packet goes through it.
int _open_socket() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool _is_loopback(const unsigned char* address) {
    return memcmp(address, kLoopback, sizeof kLoopback) == 0;
}

void _enumerate(std::vector<std::shared_ptr<EthernetAdapterInfo>>& adapters) {
    const int fd = _open_socket();
    if (fd < 0) return;
    struct ifreq records[kMaxInterfaces];
    memset(records, 0, sizeof records);
    struct ifconf list {};
    // Goes in as the room available and comes back as the bytes filled.
    list.ifc_len = sizeof records;
    list.ifc_req = records;
    if (ioctl(fd, SIOCGIFCONF, &list) != 0) {
        close(fd);
        return;
    }
    // On 64-bit Linux a record takes 40 bytes, so a returned length of 80 means two interfaces.
    const int count = list.ifc_len / static_cast<int>(sizeof(struct ifreq));
    for (int i = 0; i < count && i < kMaxInterfaces; ++i) {
        struct ifreq request = records[i];
        // Only success matters; the flags are not examined, so an interface that is down can still
        // enter the list.
        if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) continue;
        request = records[i];
        if (ioctl(fd, SIOCGIFHWADDR, &request) != 0) continue;
        unsigned char hardware[sizeof request.ifr_hwaddr.sa_data];
        memcpy(hardware, request.ifr_hwaddr.sa_data, sizeof hardware);
        // The answers share one union inside ifreq, so the hardware address had to be copied out
        // before this reset and the next request.
        request = records[i];
        if (ioctl(fd, SIOCGIFADDR, &request) != 0) continue;
        struct sockaddr_in address {};
        memcpy(&address, &request.ifr_addr, sizeof address);
        unsigned char ipv4[4];
        memcpy(ipv4, &address.sin_addr.s_addr, sizeof ipv4);
        if (_is_loopback(ipv4)) continue;

        auto adapter = std::make_shared<EthernetAdapterInfo>();
        // These zeros remain behind the shorter copies below, in the name after 16 bytes and in
        // the last four bytes of ipv4Address. Clearing by memset requires the struct to stay plain
        // data.
        memset(adapter.get(), 0, sizeof(EthernetAdapterInfo));
        quenz_mobilekey_memcpy_s(__FILE__, __LINE__, adapter->name, sizeof adapter->name, records[i].ifr_name,
                                 sizeof records[i].ifr_name);
        quenz_mobilekey_memcpy_s(__FILE__, __LINE__, adapter->hardwareAddress,
                                 sizeof adapter->hardwareAddress, hardware, sizeof adapter->hardwareAddress);
        quenz_mobilekey_memcpy_s(__FILE__, __LINE__, adapter->ipv4Address, sizeof adapter->ipv4Address, ipv4,
                                 sizeof ipv4);
        adapters.push_back(std::move(adapter));
    }
    close(fd);
}

// ETHTOOL_GLINK on one interface: true only for a request that succeeded
// and reports the link up.
bool _is_link_up(const EthernetAdapterInfo& adapter) {
    struct ethtool_value value {};
    value.cmd = ETHTOOL_GLINK;
    struct ifreq request {};
    // At most 15 characters and the terminating zero (already there).
    memcpy(request.ifr_name, adapter.name, strnlen(adapter.name, IFNAMSIZ - 1));
    // The kernel reads the command from value and writes its answer there, so value must live
    // until the ioctl returns.
    request.ifr_data = reinterpret_cast<char*>(&value);
    const int fd = _open_socket();
    if (fd < 0) return false;
    const bool answered = ioctl(fd, SIOCETHTOOL, &request) == 0;
    close(fd);
    return answered && value.data != 0;
}

}  // namespace

std::string LocalEnvironment::GetSystemName() {
    // Never destroyed: a broker thread may ask while the process ends.
    static const std::string* const name = [] {
        struct utsname names {};
        // A failure is kept as well: the name then stays empty for the rest of the process.
        if (uname(&names) != 0) return new std::string();
        return new std::string(std::string(names.sysname) + " " + names.machine);
    }();
    return *name;
}

// Asked afresh at each call, so a changed host name shows.
std::string LocalEnvironment::GetComputerName() {
    struct utsname names {};
    if (uname(&names) != 0) return std::string();
    return names.nodename;
}

std::vector<std::shared_ptr<EthernetAdapterInfo>> LocalEnvironment::GetEthernetAdapterInfos() {
    // An empty list doubles as "not enumerated yet", so a thread that found nothing tries again at
    // its next call.
    if (t_adapters.empty()) _enumerate(t_adapters);
    // Copies of the records too: what a caller does with them cannot
    // change the thread's list.
    std::vector<std::shared_ptr<EthernetAdapterInfo>> copy;
    copy.reserve(t_adapters.size());
    for (const auto& adapter : t_adapters) copy.push_back(std::make_shared<EthernetAdapterInfo>(*adapter));
    return copy;
}

bool LocalEnvironment::IsNetworkAlive() {
    // The first link that is up ends the search; with no adapters the answer is false.
    for (const auto& adapter : GetEthernetAdapterInfos()) {
        if (_is_loopback(adapter->ipv4Address)) continue;
        if (_is_link_up(*adapter)) return true;
    }
    return false;
}

std::string LocalEnvironment::GetServiceTopic(const std::string& settingsTopic) {
    std::string topic = settingsTopic;
    const auto adapters = GetEthernetAdapterInfos();
    // With the settings topic "mk" and the hardware bytes 02 1A 2B 3C 4D 5E 00 00 the result is
    // "mk/021A2B3C4D5E0000"; the two padding bytes are part of it.
    if (!adapters.empty())
        topic += "/" + Convert::ToHex(adapters.front()->hardwareAddress,
                                      static_cast<int>(sizeof adapters.front()->hardwareAddress), true);
    return topic;
}
