/*
 * Keeps one slot per request kind and tests each answer against it in turn: still waiting, right
 * device, allowed sender. Expiry is judged when asked, so no timer runs.
 */
#include "discovery/PendingRequests.h"

#include "device/PortRule.h"
#include "platform/MonotonicClock.h"

#include <cstring>

PendingRequests::PendingRequests()
{
    m_clock = MonotonicMs;
}

void PendingRequests::Open(PendingKind kind, const unsigned char* mac, const std::vector<wxString>& addresses,
                           long long lifetimeMs)
{
    Entry& e = At(kind);
    e.open = true;
    e.anyDevice = mac == nullptr;
    if (mac)
        memcpy(e.mac, mac, 6);
    else
        memset(e.mac, 0, 6);
    e.addresses.clear();
    // Unset addresses are dropped; a list of nothing else ends up empty, which Matches() treats by
    // kind.
    for (const wxString& address : addresses)
        if (KTBIsSetAddress(address))
            e.addresses.push_back(address);
    // Opened at 5000 for 3000 ms, it still counts at 8000 but not at 8001.
    e.deadline = lifetimeMs > 0 ? m_clock() + lifetimeMs : 0;
}

void PendingRequests::Close(PendingKind kind)
{
    // The MAC and addresses stay until the next Open().
    At(kind).open = false;
}

bool PendingRequests::IsOpen(PendingKind kind) const
{
    const Entry& e = At(kind);
    return e.open && (e.deadline == 0 || m_clock() <= e.deadline);
}

bool PendingRequests::Matches(PendingKind kind, const unsigned char* mac, const wxString& source) const
{
    if (!IsOpen(kind))
        return false;
    const Entry& e = At(kind);
    // An answer without a MAC cannot satisfy a request made to one device.
    if (!e.anyDevice && (!mac || memcmp(mac, e.mac, 6) != 0))
        return false;
    // A device's settings or a login asked where no address is known hear nobody: the
    // first to answer is not taken for the device.
    if (e.addresses.empty())
        return kind != PendingKind::GetConfig && kind != PendingKind::Login;
    for (const wxString& address : e.addresses)
        if (address == source)
            return true;
    return false;
}

const unsigned char* PendingRequests::AskedMAC(PendingKind kind) const
{
    return At(kind).mac;
}

void PendingRequests::OnlyFrom(PendingKind kind, const wxString& address)
{
    // An unset address must not replace the list: no sender could then match.
    if (!KTBIsSetAddress(address))
        return;
    Entry& e = At(kind);
    e.addresses.assign(1, address);
}
