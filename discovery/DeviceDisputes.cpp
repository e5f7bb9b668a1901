/*
 * Keeps, per device MAC, the address where the device was placed (its home) and the hosts that
 * answer for it from elsewhere. Placing a device sets its home and empties its host list; adding a
 * host works only once a home exists, so placing or restoring comes first. A dispute is open
 * exactly while the host list is not empty. Keys are lower-cased on entry, so the case of a MAC
 * text makes no difference.
 */
#include "discovery/DeviceDisputes.h"

#include <algorithm>

DeviceDisputes::Entry& DeviceDisputes::Make(const wxString& key)
{
    if (!m_entries.count(key) && m_entries.size() >= kMaxDevices) {
        // The oldest device without a dispute makes room; without one, the oldest.
        auto oldest = m_entries.begin();
        for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
            const bool open = !at->second.dispute.hosts.empty();
            const bool oldestOpen = !oldest->second.dispute.hosts.empty();
            // With order 3 disputed and orders 5 and 7 undisputed, 5 goes: being undisputed counts
            // before age.
            if ((oldestOpen && !open) || (open == oldestOpen && at->second.order < oldest->second.order))
                oldest = at;
        }
        m_entries.erase(oldest);
    }
    Entry& entry = m_entries[key];
    // The counter only grows, so a larger order means a later change.
    entry.order = ++m_changes;
    return entry;
}

bool DeviceDisputes::Placed(const wxString& mac, const wxString& address)
{
    if (address.empty())
        return false;
    Entry& entry = Make(mac.Lower());
    // Read before the list is cleared below, since the caller learns from it whether a dispute
    // ended.
    const bool settled = !entry.dispute.hosts.empty();
    entry.dispute.home = address;
    entry.dispute.hosts.clear();
    return settled;
}

bool DeviceDisputes::Add(const wxString& mac, const wxString& host)
{
    auto it = m_entries.find(mac.Lower());
    if (it == m_entries.end() || it->second.dispute.home.empty() || host.empty() || host == it->second.dispute.home)
        return false;
    std::vector<wxString>& hosts = it->second.dispute.hosts;
    if (std::find(hosts.begin(), hosts.end(), host) != hosts.end() || hosts.size() >= kMaxHosts)
        return false;
    hosts.push_back(host);
    it->second.order = ++m_changes;
    return true;
}

void DeviceDisputes::Restore(const wxString& mac, const wxString& home, const std::vector<wxString>& hosts)
{
    if (mac.empty() || home.empty() || hosts.empty())
        return;
    Entry& entry = Make(mac.Lower());
    entry.dispute.home = home;
    entry.dispute.hosts.clear();
    // The kept list passes the same limits as in Add; the first hosts win.
    for (const wxString& host : hosts)
        if (host != home && entry.dispute.hosts.size() < kMaxHosts &&
            std::find(entry.dispute.hosts.begin(), entry.dispute.hosts.end(), host) == entry.dispute.hosts.end())
            entry.dispute.hosts.push_back(host);
}

wxString DeviceDisputes::HomeOf(const wxString& mac) const
{
    auto it = m_entries.find(mac.Lower());
    return it == m_entries.end() ? wxString() : it->second.dispute.home;
}

const DeviceDisputes::Dispute* DeviceDisputes::Find(const wxString& mac) const
{
    auto it = m_entries.find(mac.Lower());
    return it == m_entries.end() || it->second.dispute.hosts.empty() ? nullptr : &it->second.dispute;
}

std::vector<wxString> DeviceDisputes::Open() const
{
    std::vector<wxString> open;
    for (const auto& entry : m_entries)
        if (!entry.second.dispute.hosts.empty())
            open.push_back(entry.first);
    return open;
}
