// Interface list from getifaddrs (Linux and other POSIX systems).
#include "platform/AdapterList.h"
#include "platform/Utf8Text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstring>
#ifdef __linux__
#include <linux/if_packet.h>
#include <net/if_arp.h>
#else
#include <net/if_dl.h>
#include <net/if_types.h>
#endif

namespace
{
wxString AddressText(const sockaddr* sa)
{
    // An interface may have no netmask record, so null is accepted and gives the same text as a
    // non-IPv4 address.
    if (!sa || sa->sa_family != AF_INET)
        return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {0};
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(sa);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)))
        return "0.0.0.0";
    return wxString::FromAscii(text);
}

// The Ethernet address of a link-level record, or false when it is not Ethernet.
bool EthernetAddress(const sockaddr* sa, unsigned char* mac)
{
    if (!sa)
        return false;
#ifdef __linux__
    if (sa->sa_family != AF_PACKET)
        return false;
    const sockaddr_ll* ll = reinterpret_cast<const sockaddr_ll*>(sa);
    // The type check leaves out the loopback interface, and the length check guarantees the six
    // bytes copied below.
    if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6)
        return false;
    memcpy(mac, ll->sll_addr, 6);
    return true;
#else
    if (sa->sa_family != AF_LINK)
        return false;
    const sockaddr_dl* dl = reinterpret_cast<const sockaddr_dl*>(sa);
    if (dl->sdl_type != IFT_ETHER || dl->sdl_alen != 6)
        return false;
    // LLADDR skips the interface name, which is stored ahead of the address in the same buffer.
    memcpy(mac, LLADDR(dl), 6);
    return true;
#endif
}
}   // namespace

bool ListNetInterfaces(std::vector<NetInterfaceInfo>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;

    // getifaddrs gives one record per address, so an interface can turn up several times; its
    // records are gathered here under its name.
    struct Seen
    {
        NetInterfaceInfo info;
        bool up = false;
        bool hasIPv4 = false;
    };
    std::vector<Seen> seen;

    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name)
            continue;
        wxString name = Utf8ToText(it->ifa_name, std::strlen(it->ifa_name));
        Seen* entry = nullptr;
        for (Seen& s : seen)
            if (s.info.name == name) {
                entry = &s;
                break;
            }
        if (!entry) {
            seen.emplace_back();
            // Points into the vector and would dangle after a later emplace_back, so it is looked
            // up afresh for each record.
            entry = &seen.back();
            entry->info.name = name;
            entry->info.ip = "0.0.0.0";
            entry->info.mask = "0.0.0.0";
        }
        entry->up = (it->ifa_flags & IFF_UP) != 0;
        // The entry exists by now, so an interface that is down or has no address is still listed,
        // with zero values.
        if (!entry->up || !it->ifa_addr)
            continue;
        if (it->ifa_addr->sa_family == AF_INET) {
            // Only the first IPv4 address of an interface counts.
            if (!entry->hasIPv4) {
                entry->hasIPv4 = true;
                entry->info.ip = AddressText(it->ifa_addr);
                entry->info.mask = AddressText(it->ifa_netmask);
            }
        } else {
            // IPv6 records come here too; they return false and leave a MAC found earlier
            // untouched.
            EthernetAddress(it->ifa_addr, entry->info.mac);
        }
    }
    // Names, addresses and MACs have been copied into `seen`, so the system's list can go.
    freeifaddrs(list);

    for (Seen& s : seen) {
        // An interface can go down between two of its records; the last record's flag decides, and
        // values gathered earlier are reset.
        if (!s.up) {
            s.info.ip = "0.0.0.0";
            s.info.mask = "0.0.0.0";
            memset(s.info.mac, 0, sizeof(s.info.mac));
        }
        out.push_back(s.info);
    }
    return true;
}
