/*
 * Holds the network step's state and decisions without touching a control. The wait is a counter
 * driven by the page's timer, the Ethernet choices keep each radio state in line with the boxes it
 * enables, and the PPPoE check names the box to correct. Entries go from a device record to the
 * page and then into the working record; a confirmed answer later updates the selected record.
 */
#include "wizard/NetSetupLogic.h"

#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "ui/ConfigDlgLogic.h"

#include <wx/translation.h>

void NetCheckWait::Start()
{
    m_tick = 0;
    m_waiting = true;
}

bool NetCheckWait::Tick()
{
    if (!m_waiting)
        return false;
    ++m_tick;
    if (m_tick <= kTickLimit)
        return false;
    // Lowered before reporting, so a wait times out once: later ticks stop at the first check
    // until Start runs again.
    m_waiting = false;
    return true;
}

bool NetCheckWait::End()
{
    const bool was = m_waiting;
    m_waiting = false;
    return was;
}

void EthChoices::ChooseAutoIP()
{
    autoIP = true;
    addressBoxesEnabled = false;
    autoDNSEnabled = true;
    manualDNSEnabled = true;
}

void EthChoices::ChooseManualIP()
{
    autoIP = false;
    addressBoxesEnabled = true;
    autoDNSEnabled = false;
    manualDNSEnabled = true;
    // Comes last to move the DNS choice off the button just disabled. ChooseAutoIP does not undo
    // this: after a detour through the static address, DNS stays manual until the automatic button
    // is clicked.
    ChooseManualDNS();
}

void EthChoices::ChooseAutoDNS()
{
    autoDNS = true;
    dnsBoxesEnabled = false;
}

void EthChoices::ChooseManualDNS()
{
    autoDNS = false;
    dnsBoxesEnabled = true;
}

void EthChoices::Load(bool dhcp, bool dnsFromDHCP)
{
    if (!dhcp) {
        ChooseManualIP();
        return;
    }
    ChooseAutoIP();
    if (dnsFromDHCP)
        ChooseAutoDNS();
    else
        ChooseManualDNS();
}

EthEntries EthEntriesFromDevice(const NAS& device, const KTBIsLocalAddress& isLocal)
{
    EthEntries e;
    // Decided once for all three values, so address, mask and gateway come from the same port.
    if (KTBPortRuleChoosesPort2(device.GetIP(), device.GetIP2(), isLocal)) {
        e.ip = device.GetIP2();
        e.mask = device.GetMask2();
        e.gateway = device.GetGateway2();
    } else {
        e.ip = device.GetIP();
        e.mask = device.GetMask();
        e.gateway = device.GetGateway();
    }
    e.dns1 = device.GetDNS1();
    e.dns2 = device.GetDNS2();
    e.dhcp = device.GetDHCP() != 0;
    e.autoDNS = device.GetAutoDNS() != 0;
    return e;
}

void StoreEthEntries(NAS& working, const EthEntries& e)
{
    working.SetIP(e.ip);
    working.SetMask(e.mask);
    working.SetGateway(e.gateway);
    working.SetDHCP(e.dhcp ? 1 : 0);
    working.SetAutoDNS(e.autoDNS ? 1 : 0);
    working.SetDNS1(e.dns1);
    working.SetDNS2(e.dns2);
}

PPPoEProblem CheckPPPoEEntries(bool enabled, const wxString& user, const wxString& password, const wxString& verify)
{
    if (!enabled)
        return {PPPOE_BOX_NONE, nullptr};
    // Tested before the comparison, because two empty password boxes would otherwise count as a
    // match.
    if (user.empty() || password.empty() || verify.empty())
        return {PPPOE_BOX_USER,
                wxTRANSLATE("Please input username and password, or uncheck \"Enable PPPoE connection\".")};
    if (password != verify)
        return {PPPOE_BOX_PASSWORD, wxTRANSLATE("The password verification failed, please re-enter the password.")};
    return {PPPOE_BOX_NONE, nullptr};
}

void StorePPPoEEntries(NAS& working, bool enabled, const wxString& user, const wxString& password)
{
    working.SetPPPoEEnable(enabled ? 1 : 0);
    // The user name and password already in the record stay as they were; only the enable flag
    // changes.
    if (!enabled)
        return;
    working.SetPPPoEUserID(user);
    working.SetPPPoEPassword(password);
}

NetworkSendRefusal NetworkSendProblem(int sendResult)
{
    // A key that is missing or too small for the password: the password is to blame;
    // a tab or line break can only have come with the typed user name or password.
    const PPPoEBox box =
        sendResult == NDU_ERR_BAD_VALUE || sendResult == NDU_ERR_TOO_LONG ? PPPOE_BOX_USER : PPPOE_BOX_PASSWORD;
    // NDU_OK falls into the password branch above, so it is turned into "no box" here.
    return {sendResult == NDU_OK ? PPPOE_BOX_NONE : box, ConfigSendProblem(sendResult)};
}

void ApplyConfirmedNetwork(NAS& selected, const NAS& answer)
{
    selected.CopyNetworkFrom(answer);
    selected.SetDNS1(answer.GetDNS1());
    selected.SetDNS2(answer.GetDNS2());
    selected.SetAutoDNS(answer.GetAutoDNS());
}
