// The plain rules of the wizard's network step, beside its three pages: the network
// check's wait, the Ethernet page's choices and what it loads and stores, the PPPoE
// page's checks and what it stores, and what a confirmed answer changes.
#ifndef BRAMBLE_WIZARD_NETSETUPLOGIC_H
#define BRAMBLE_WIZARD_NETSETUPLOGIC_H

#include "device/PortRule.h"

#include <wx/string.h>

class NAS;

// The network check's wait for the device's answer: one-second ticks counted from the
// start; the wait fails on the first tick past the limit (the 41st).
class NetCheckWait
{
public:
    static const int kTickLimit = 40;

    // Starts a wait with the full limit (also when one is running).
    void Start();
    // One tick of the timer. True when this tick ends the wait by time-out; a tick
    // while no wait runs does nothing.
    bool Tick();
    // Ends the wait (an answer came, or the wizard was closed). True when one was running.
    bool End();
    bool IsWaiting() const { return m_waiting; }
    int GetTick() const { return m_tick; }

private:
    bool m_waiting = false;
    int m_tick = 0;
};

// The Ethernet page's two choices and which of its controls they enable. Each Choose...
// is what a click on that radio button does (and what loading the device's settings
// applies): a static address always comes with DNS servers entered by hand, and going
// back to an automatic address keeps the DNS choice.
struct EthChoices
{
    bool autoIP = true;    // "Automatically get IP address" (else the static address)
    bool autoDNS = true;   // "Use from DHCP server" (else DNS by hand)
    bool addressBoxesEnabled = false;
    bool autoDNSEnabled = true;   // the "Use from DHCP server" button itself
    bool manualDNSEnabled = true;
    bool dnsBoxesEnabled = false;

    void ChooseAutoIP();
    void ChooseManualIP();
    void ChooseAutoDNS();
    void ChooseManualDNS();
    // The choices for a device's DHCP and DNS-from-DHCP flags; the DNS flag counts only
    // with DHCP.
    void Load(bool dhcp, bool autoDNS);
};

// What the Ethernet page shows and stores.
struct EthEntries
{
    wxString ip, mask, gateway, dns1, dns2;
    bool dhcp = true;
    bool autoDNS = true;
};

// The device's current settings for the page: the address, mask and gateway of the port
// the computer reaches by the port rule, the DNS servers, and port 1's flags.
EthEntries EthEntriesFromDevice(const NAS& device, const KTBIsLocalAddress& isLocal);
// Writes the entries into port 1's fields of the working record, texts as they stand.
void StoreEthEntries(NAS& working, const EthEntries& entries);

// The PPPoE page's box to correct after a failed check.
enum PPPoEBox
{
    PPPOE_BOX_NONE,
    PPPOE_BOX_USER,
    PPPOE_BOX_PASSWORD
};

struct PPPoEProblem
{
    PPPoEBox box;          // PPPOE_BOX_NONE when the entries pass
    const char* message;   // untranslated; nullptr when they pass
};

// Checks of a ticked box: all three filled (blanks count), then the password equal to
// its verification (exactly). An unticked box passes whatever the boxes hold.
PPPoEProblem CheckPPPoEEntries(bool enabled, const wxString& user, const wxString& password, const wxString& verify);
// Ticked: PPPoE on with the user name and password as typed. Unticked: PPPoE off,
// whatever the record held, so no PPPoE key is sent.
void StorePPPoEEntries(NAS& working, bool enabled, const wxString& user, const wxString& password);
// Why a network-settings request could not be built (the controller's send result):
// the settings dialog's message for it (untranslated; empty for a request that went
// out) and the box to correct.
struct NetworkSendRefusal
{
    PPPoEBox box;
    wxString message;
};
NetworkSendRefusal NetworkSendProblem(int sendResult);

// A confirmed answer: port 1's address, mask, gateway and DHCP flag, both DNS servers
// and the DNS-from-DHCP flag go into the selected record; nothing else changes.
void ApplyConfirmedNetwork(NAS& selected, const NAS& answer);

#endif
