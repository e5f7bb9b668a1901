/*
 * Turns a device record into the settings dialog's entries, checks them and writes them back into
 * the record to be sent. The port rule picks one of two ports both when reading and when applying,
 * so both need the same addresses and the same isLocal answers, or the entries land on the other
 * port. The checks return untranslated text or nullptr and change nothing. ConfigApplyToRecord
 * does not run them, so a caller has to do that first.
 */
#include "ui/ConfigDlgLogic.h"

#include "core/KTBDefs.h"
#include "core/KTBHelpers.h"
#include "core/KTBTimeZone.h"
#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "ui/PopLoginLogic.h"

#include <wx/intl.h>

ConfigEnabling ConfigEnablingFor(bool autoIP, bool dhcpDNS, bool pppoe)
{
    ConfigEnabling states;
    states.addressBoxes = !autoIP;
    states.dhcpDNS = autoIP;
    states.manualDNS = true;
    // Depends on dhcpDNS alone: with a manual address and dhcpDNS still true, the boxes would be
    // disabled together with the DHCP button.
    states.dnsBoxes = !dhcpDNS;
    states.pppoeBoxes = pppoe;
    return states;
}

namespace
{
// Empty text and a lone sign pass too, as the loop finds nothing to reject; both then read as
// offset 0.
bool IsOffsetText(const wxString& text)
{
    size_t start = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        start = 1;
    for (size_t i = start; i < text.length(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// A signed decimal number from at most `count` characters at `from`; what is
// missing or holds no digits counts as 0.
long NumberAt(const wxString& text, size_t from, size_t count)
{
    long value = 0;
    text.Mid(from, count).ToLong(&value);
    return value;
}
}

int ConfigTimeZoneIndex(const wxString& text)
{
    if (IsOffsetText(text)) {
        const long hours = NumberAt(text, 0, 3);
        long minutes = NumberAt(text, 3, 2);
        // The sign comes from the text because "-00" reads as plain 0: "-0030" gives 0 hours and
        // -30 minutes. For "-0430" the result is -4 and -30; with +30 it would mean -3:30.
        if (text.StartsWith(wxS("-")))
            minutes = -minutes;
        return KTBTimeZoneRowForOffset(wxTimeSpan(hours, minutes));
    }
    const int count = KTBTimeZoneEntryCount();
    for (int row = 0; row < count; ++row) {
        if (TimeZoneList[row].displayName == text)
            return row;
    }
    return count - 1;
}

ConfigEntries ConfigEntriesFromRecord(const NAS& nas, const KTBIsLocalAddress& isLocal)
{
    ConfigEntries entries;
    entries.hostName = nas.GetHostName();
    entries.dns1 = nas.GetDNS1();
    entries.dns2 = nas.GetDNS2();
    const bool port2 = KTBPortRuleChoosesPort2(nas.GetIP(), nas.GetIP2(), isLocal);
    entries.ip = port2 ? nas.GetIP2() : nas.GetIP();
    entries.mask = port2 ? nas.GetMask2() : nas.GetMask();
    entries.gateway = port2 ? nas.GetGateway2() : nas.GetGateway();
    entries.autoIP = (port2 ? nas.GetDHCP2() : nas.GetDHCP()) != 0;
    // AutoDNS has no effect on a static address: DHCP 0 with AutoDNS 1 loads as manual DNS.
    entries.dhcpDNS = entries.autoIP && nas.GetAutoDNS() != 0;
    entries.pppoe = nas.GetPPPoEEnable() != 0;
    if (entries.pppoe) {
        entries.pppoeUser = nas.GetPPPoEUserID();
        entries.pppoePassword = nas.GetPPPoEPassword();
        // Starts out equal, so an account the user leaves alone does not fail the comparison in
        // ConfigPPPoEProblem.
        entries.pppoeVerify = entries.pppoePassword;
    }
    entries.timeZoneRow = ConfigTimeZoneIndex(nas.GetTimeZone());
    return entries;
}

const char* ConfigIPSettingsProblem(const ConfigEntries& entries)
{
    KTBAddressEntries address;
    address.manualIP = !entries.autoIP;
    address.manualDNS = !entries.dhcpDNS;
    address.ip = entries.ip;
    address.mask = entries.mask;
    address.gateway = entries.gateway;
    address.dns1 = entries.dns1;
    return KTBAddressEntriesProblem(address).message;
}

const char* ConfigPPPoEProblem(const ConfigEntries& entries)
{
    if (!entries.pppoe)
        return nullptr;
    // Tested before the comparison, since two empty passwords would match and pass.
    if (entries.pppoeUser.empty() || entries.pppoePassword.empty())
        return wxTRANSLATE("Please input username and password.");
    if (entries.pppoePassword != entries.pppoeVerify)
        return wxTRANSLATE("The password verification failed, please re-enter the password.");
    return nullptr;
}

void ConfigApplyToRecord(NAS& working, const NAS& selected, const ConfigEntries& entries, const wxString& adminPassword,
                         const KTBIsLocalAddress& isLocal, const wxDateTime& now)
{
    const unsigned char dhcp = entries.autoIP ? 1 : 0;
    // Asked of `selected`, because the branches overwrite the address in `working` and a later
    // call could then pick the other port. The port not picked keeps its values.
    if (KTBPortRuleChoosesPort2(selected.GetIP(), selected.GetIP2(), isLocal)) {
        working.SetIP2(entries.ip);
        working.SetMask2(entries.mask);
        working.SetGateway2(entries.gateway);
        working.SetDHCP2(dhcp);
    } else {
        working.SetIP(entries.ip);
        working.SetMask(entries.mask);
        working.SetGateway(entries.gateway);
        working.SetDHCP(dhcp);
    }
    working.SetHostName(entries.hostName);
    working.SetAutoDNS(entries.dhcpDNS ? 1 : 0);
    working.SetDNS1(entries.dns1);
    working.SetDNS2(entries.dns2);
    working.SetAdminPassword(adminPassword);
    working.SetPPPoEEnable(entries.pppoe ? 1 : 0);
    // The entries hold no account when the record was read with PPPoE off, so writing them
    // regardless would blank the one in `working`.
    if (entries.pppoe) {
        working.SetPPPoEUserID(entries.pppoeUser);
        working.SetPPPoEPassword(entries.pppoePassword);
    }
    // Not range-checked: the row must be a valid entry, such as ConfigTimeZoneIndex returns.
    const _TimeZone& zone = TimeZoneList[entries.timeZoneRow];
    working.SetTimeZone(zone.displayName);
    working.SetTZData(zone.tzName);
    working.SetTZValue(zone.offsetText);
    working.SetCurDate(now.Format(wxS("%Y-%m-%d")));
    working.SetCurTime(now.Format(wxS("%H:%M:%S")));
}

wxString ConfigSendProblem(int sendResult)
{
    // wxTRANSLATE only marks a literal for the catalogue and returns it unchanged, so the caller
    // still has to look it up.
    switch (sendResult) {
    case NDU_OK:
        return wxString();
    case NDU_ERR_NO_DEVICE_KEY:
        return wxTRANSLATE("The NAS has not reported its encryption key. Please search for it again.");
    case NDU_ERR_PASSWORD_TOO_LONG:
        return wxTRANSLATE("A password is too long to be sent to the NAS.");
    case NDU_ERR_BAD_VALUE:
        return wxTRANSLATE("A setting contains a character that cannot be sent.");
    case NDU_ERR_DEVICE_CONTESTED:
        // The words of the login popup, which meets the same refusal.
        return LoginSendProblem(sendResult);
    // Catches any result without a case of its own, so that an unfamiliar failure is not taken for
    // success.
    default:
        return wxTRANSLATE("The settings could not be sent to the NAS.");
    }
}
