// What the controller asked and has not yet had answered: one entry per kind of
// request, each with the device asked (its MAC), the addresses an answer may come from
// and the time after which no answer counts. Every answer handler asks this record
// before it takes anything, so an answer nobody asked for, one from another address,
// one naming another device and one replayed after the request ended are all turned
// away in one place. The device protocol carries no request id: the record matches
// what can be matched (kind, device, sender, time). Main thread only.
#ifndef BRAMBLE_DISCOVERY_PENDINGREQUESTS_H
#define BRAMBLE_DISCOVERY_PENDINGREQUESTS_H

#include <wx/string.h>

#include <functional>
#include <vector>

enum class PendingKind
{
    Search,      // discovery broadcast: answers (0x02) of any device, from anywhere
    GetConfig,   // one device's settings (0x02)
    Settings,    // new settings (0x04)
    Network,     // network settings (0x06)
    Apply,       // wizard apply: progress reports (0x09) and its result (0x4A)
    Login,       // login (0x42): the answer names no device
    Count
};

class PendingRequests
{
public:
    // Milliseconds from any fixed point; never goes back.
    using Clock = std::function<long long()>;

    PendingRequests();

    // Test seam: the clock (steady clock).
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Records a request sent now. `mac` is the device asked (null: any device, for a
    // search and a login); `addresses` the senders its answer may come from (empty: none
    // for a get-config and a login, any sender else); `lifetimeMs` how long an answer
    // counts (0: until Close()). A request of the same kind sent earlier is replaced:
    // only the newest one's answer counts.
    void Open(PendingKind kind, const unsigned char* mac, const std::vector<wxString>& addresses, long long lifetimeMs);
    void Close(PendingKind kind);
    // True while a request of this kind waits (open and not past its time).
    bool IsOpen(PendingKind kind) const;
    // True when an answer of this kind, naming device `mac` (null: the answer names
    // none), sent from `source`, answers the request waiting now.
    bool Matches(PendingKind kind, const unsigned char* mac, const wxString& source) const;
    // The device asked (valid while IsOpen(kind)).
    const unsigned char* AskedMAC(PendingKind kind) const;
    // Narrows the senders of a waiting request to `address` alone.
    void OnlyFrom(PendingKind kind, const wxString& address);

private:
    struct Entry
    {
        bool open = false;
        bool anyDevice = true;
        unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
        std::vector<wxString> addresses;
        long long deadline = 0;   // 0: none
    };
    const Entry& At(PendingKind kind) const { return m_entries[static_cast<int>(kind)]; }
    Entry& At(PendingKind kind) { return m_entries[static_cast<int>(kind)]; }

    Entry m_entries[static_cast<int>(PendingKind::Count)];
    Clock m_clock;
};

#endif
