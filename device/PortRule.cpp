/*
 * Picks one of a device's port addresses by asking the caller's predicate which is local; the
 * stored form then falls back to any set address.
 */
#include "device/PortRule.h"

bool KTBIsSetAddress(const wxString& address)
{
    return !address.empty() && address != wxS("0.0.0.0");
}

bool KTBPortRuleChoosesPort2(const wxString& ip, const wxString& ip2, const KTBIsLocalAddress& isLocal)
{
    if (!isLocal)
        return false;
    if (KTBIsSetAddress(ip) && isLocal(ip))
        return false;
    return KTBIsSetAddress(ip2) && isLocal(ip2);
}

wxString KTBPortRuleAddress(const wxString& ip, const wxString& ip2, const KTBIsLocalAddress& isLocal)
{
    return KTBPortRuleChoosesPort2(ip, ip2, isLocal) ? ip2 : ip;
}

wxString KTBStoredDeviceAddress(const wxString& ip, const wxString& ip2, const wxString& accessIP,
                                const KTBIsLocalAddress& isLocal)
{
    const wxString chosen = KTBPortRuleAddress(ip, ip2, isLocal);
    if (KTBIsSetAddress(chosen))
        return chosen;
    for (const wxString& address : {ip, ip2, accessIP})
        if (KTBIsSetAddress(address))
            return address;
    return wxString();
}
