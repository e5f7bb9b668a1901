// The settings dialog's rules without a window: which controls its radio
// buttons and check box enable, a device's time-zone text to a list entry, what
// a device record puts into the dialog, the checks before Apply, and what Apply
// writes into the record it sends.
#ifndef BRAMBLE_UI_CONFIGDLGLOGIC_H
#define BRAMBLE_UI_CONFIGDLGLOGIC_H

#include "device/PortRule.h"

#include <wx/datetime.h>
#include <wx/string.h>

class NAS;

// What the dialog's controls hold.
struct ConfigEntries
{
    wxString hostName;
    wxString ip, mask, gateway;   // of the port the port rule picks
    wxString dns1, dns2;
    wxString pppoeUser, pppoePassword, pppoeVerify;
    bool autoIP = true;    // "Automatically get IP address", else manual
    bool dhcpDNS = true;   // "Use from DHCP server", else manual DNS
    bool pppoe = false;    // "Enable PPPoE Connection"
    int timeZoneRow = 0;
};

// Enabled states that follow from the selections.
struct ConfigEnabling
{
    bool addressBoxes;   // IP address, subnet mask, default gateway
    bool dhcpDNS;        // the "Use from DHCP server" button
    bool manualDNS;      // the "Manually assign DNS server" button
    bool dnsBoxes;       // primary and secondary DNS
    bool pppoeBoxes;     // PPPoE user name, password, verification
};

// A manual address allows only manual DNS servers: choosing it selects manual
// DNS (the caller does so before asking for the states).
ConfigEnabling ConfigEnablingFor(bool autoIP, bool dhcpDNS, bool pppoe);

// The time-zone entry of a device's time-zone text: an optional sign and digits
// only is an offset ("-0430": hours from the first three characters, minutes
// from the next two, missing digits count as 0), anything else is matched
// against the display names exactly. Always a valid entry; an unknown name
// gives the last one.
int ConfigTimeZoneIndex(const wxString& text);

// The dialog's contents for a device record: the port the computer reaches (port
// rule), its DHCP flag, manual DNS unless both DHCP and AutoDNS are set, and the
// PPPoE account only while PPPoE is on (else the PPPoE boxes are emptied, so an
// earlier device's account never shows with, or is sent for, this one).
ConfigEntries ConfigEntriesFromRecord(const NAS& nas, const KTBIsLocalAddress& isLocal);

// The first problem of the address boxes, or nullptr. Manual address: IP, mask
// and gateway (present, dotted IPv4, gateway on the address's subnet), then the
// primary DNS. DHCP address: the primary DNS only when DNS is manual. Messages
// are untranslated.
const char* ConfigIPSettingsProblem(const ConfigEntries& entries);

// With PPPoE on: both user name and password given, and the verification equal.
const char* ConfigPPPoEProblem(const ConfigEntries& entries);

// Apply's mapping: the entries go into `working` (the copy of `selected` made
// when the dialog opened): address, mask, gateway and DHCP flag into the port the
// port rule picks on `selected`; host name, DNS, the admin password; PPPoE flag,
// and its account only while PPPoE is on; the chosen zone's three texts; the
// date and time of `now` in local time.
void ConfigApplyToRecord(NAS& working, const NAS& selected, const ConfigEntries& entries, const wxString& adminPassword,
                         const KTBIsLocalAddress& isLocal, const wxDateTime& now);

// The message (untranslated) for a settings request the controller could not
// build (its result other than 0); empty for 0.
wxString ConfigSendProblem(int sendResult);

#endif
