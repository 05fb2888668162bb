// What the service needs to know of its host: its names (the CONNECTED
// answer to a phone), its IPv4 network adapters (the first one's hardware
// address makes the base topic) and whether a link is up (the network
// watch).
#ifndef MOBILEKEY_LOCAL_ENVIRONMENT_H
#define MOBILEKEY_LOCAL_ENVIRONMENT_H

#include <memory>
#include <string>
#include <vector>

// One network interface with an IPv4 address.
struct EthernetAdapterInfo {
    // The interface name (at most 16 bytes used, zero-filled).
    char name[256];
    // The first 8 bytes of the hardware address field: for Ethernet the
    // MAC address and two zero bytes.
    unsigned char hardwareAddress[8];
    // The IPv4 address in network order, then zeros.
    unsigned char ipv4Address[8];
};

class LocalEnvironment {
public:
    // The kernel name, a blank and the machine name from uname ("Linux
    // aarch64"), read on the first call.
    static std::string GetSystemName();
    // The node name from uname.
    static std::string GetComputerName();

    // A copy of the calling thread's adapter list (records included), in
    // the kernel's order,
    // without an interface whose address is exactly 127.0.0.1. A thread
    // enumerates until it finds an adapter, then keeps that list for its
    // life (adapters that come or go later are not seen by it); at most
    // the first 16 interfaces the kernel reports are looked at.
    static std::vector<std::shared_ptr<EthernetAdapterInfo>> GetEthernetAdapterInfos();

    // The service's base topic: the settings topic, then "/" and the first
    // adapter's hardware address field as 16 upper-case hex digits; the
    // settings topic alone when no adapter is there. The service subscribes
    // below it and the QR code hands it to the phone, so both must build it
    // here alike.
    static std::string GetServiceTopic(const std::string& settingsTopic);

    // Whether an adapter of the calling thread's list (other than
    // 127.0.0.1) reports its link up. Leaves no descriptor open.
    static bool IsNetworkAlive();
};

#endif
