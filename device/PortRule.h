// Which of a device's two LAN port addresses the computer uses.
#ifndef BRAMBLE_DEVICE_PORTRULE_H
#define BRAMBLE_DEVICE_PORTRULE_H

#include <wx/string.h>

#include <functional>

// Whether an address lies on the subnet of one of the computer's adapters.
using KTBIsLocalAddress = std::function<bool(const wxString&)>;

// True when the address is set: neither empty nor "0.0.0.0".
bool KTBIsSetAddress(const wxString& address);

// The port rule: port 1 when its address is set and local, else port 2 when its
// address is set and local, else port 1 (whatever its address holds). An empty
// predicate finds nothing local. True when the rule picks port 2; a caller that takes
// more than the address (a MAC, a netmask) takes it from the same port.
bool KTBPortRuleChoosesPort2(const wxString& ip, const wxString& ip2, const KTBIsLocalAddress& isLocal);

// The address the port rule picks.
wxString KTBPortRuleAddress(const wxString& ip, const wxString& ip2, const KTBIsLocalAddress& isLocal);

// An address that is always set, for what is stored and used later without the
// record at hand (the upload jobs, "/Dorvik/IP"): the port rule's address when it is
// set, else the first set one of port 1, port 2 and the access address; empty when
// none is.
wxString KTBStoredDeviceAddress(const wxString& ip, const wxString& ip2, const wxString& accessIP,
                                const KTBIsLocalAddress& isLocal);

#endif
