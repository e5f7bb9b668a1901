// The computer's network interfaces, one entry per interface name in the system's order.
#ifndef BRAMBLE_PLATFORM_ADAPTERLIST_H
#define BRAMBLE_PLATFORM_ADAPTERLIST_H

#include <wx/string.h>

#include <vector>

struct NetInterfaceInfo
{
    wxString name;
    // Dotted IPv4 address and netmask; "0.0.0.0" when the interface is down or has no
    // IPv4 address.
    wxString ip;
    wxString mask;
    // Ethernet hardware address of an interface that is up; zero otherwise.
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
};

// Fills `out` (cleared first). Returns false when the system's list cannot be read;
// `out` is then empty.
bool ListNetInterfaces(std::vector<NetInterfaceInfo>& out);

#endif
