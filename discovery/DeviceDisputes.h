// Where the user's devices were placed for their uploads, and the hosts that
// dispute a device: a host that answers alone for it at another address is not
// taken for it (it may be the device with a new lease, or a stranger that copied
// its MAC and key): the device stays where it was placed, shown disputed, and no
// login, password or share goes to that host until the user chooses where the
// device is (or it answers again where it was placed). A dispute outlives the
// run: the controller keeps the device's one open dispute in its store. Kept only
// for the user's own devices (the controller decides which), so that a flood of
// made-up devices cannot push them out. Main thread only.
#ifndef BRAMBLE_DISCOVERY_DEVICEDISPUTES_H
#define BRAMBLE_DISCOVERY_DEVICEDISPUTES_H

#include <wx/string.h>

#include <map>
#include <vector>

class DeviceDisputes
{
public:
    // Hosts kept per dispute (more are not listed), and devices kept at all.
    static constexpr size_t kMaxHosts = 8;
    static constexpr size_t kMaxDevices = 16;

    struct Dispute
    {
        wxString home;                 // where the device was placed
        std::vector<wxString> hosts;   // who answers for it elsewhere, first heard first
    };

    // The device `mac` was placed at `address` (a lone answer there, or the user's
    // choice): that is its home, and a dispute on it is settled. True when a dispute
    // ended.
    bool Placed(const wxString& mac, const wxString& address);
    // `host` answers for device `mac` away from its home. True when this opened a
    // dispute or added a host to it; false when the device has no home, `host` is
    // its home, or it is listed already.
    bool Add(const wxString& mac, const wxString& host);
    // A dispute kept from an earlier run (a home without hosts keeps nothing).
    void Restore(const wxString& mac, const wxString& home, const std::vector<wxString>& hosts);
    // Where device `mac` was placed; empty when it was not.
    wxString HomeOf(const wxString& mac) const;
    // The open dispute on device `mac`; null when none.
    const Dispute* Find(const wxString& mac) const;
    // The devices (MAC texts, lower case) with an open dispute.
    std::vector<wxString> Open() const;

private:
    struct Entry
    {
        Dispute dispute;
        unsigned long long order = 0;   // when it was last placed or disputed
    };
    Entry& Make(const wxString& key);

    std::map<wxString, Entry> m_entries;   // by MAC text, lower case
    unsigned long long m_changes = 0;
};

#endif
