/*
 * Keeps a map from lower-case MAC to entry and moves each entry between its states under m_lock.
 * Calls that may have to create an entry hand a lambda to Change, which first makes room when the
 * map is full; the other calls look the entry up themselves and do nothing without one. A change
 * of state or hosts stamps the entry from m_changes, and MakeRoomLocked compares those stamps to
 * find the oldest. A caller reads HeardAt first and passes that count to AwaitAnswer, which
 * Answered wakes from another thread.
 */
#include "upload/UploadDoor.h"

#include "core/MACText.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>

bool UploadDoor::NamesDevice(const wxString& mac)
{
    unsigned char bytes[6];
    // The bytes are read only after the parse succeeded; until then they are uninitialised.
    return KTBParseMACText(mac, bytes) && std::any_of(bytes, bytes + 6, [](unsigned char b) { return b != 0; });
}

// One pass finds the entry to drop: Placed beats every other state, and within the same group the
// lower order wins. With Disputed at order 3, Placed at 9 and Placed at 7, the one at 7 goes. The
// caller holds m_lock.
wxString UploadDoor::MakeRoomLocked(const std::set<wxString>& named)
{
    auto oldest = m_devices.end();
    for (auto at = m_devices.begin(); at != m_devices.end(); ++at) {
        if (named.count(at->first))
            continue;
        const bool placed = at->second.state == State::Placed;
        if (oldest == m_devices.end() || (placed && oldest->second.state != State::Placed) ||
            (placed == (oldest->second.state == State::Placed) && at->second.order < oldest->second.order))
            oldest = at;
    }
    if (oldest == m_devices.end())
        return wxString();
    const wxString forgotten = oldest->first;
    m_devices.erase(oldest);
    return forgotten;
}

bool UploadDoor::ChangeLocked(const wxString& key, const std::function<bool(Entry&)>& change,
                              const std::set<wxString>* named, bool* changed, wxString* forgotten, bool* refused)
{
    // The bound matters only for a new key. Past this block the map lookup creates a missing
    // entry, which stays even when the lambda then reports no change.
    if (!m_devices.count(key) && m_devices.size() >= kMaxDevices) {
        if (!named)
            return false;
        *forgotten = MakeRoomLocked(*named);
        *refused = forgotten->empty() && !named->count(key);
        // A new device that is itself named goes in even when nothing could be forgotten, so the
        // map can outgrow the bound: 1024 named entries and a named newcomer make 1025.
        if (*refused)
            return true;
    }
    *changed = change(m_devices[key]);
    return true;
}

// Tries once under the lock, and a second time only when the map is full. A failed first try has
// touched nothing, so the second starts afresh and finds the key present if another thread added
// it in between. The lambda runs with m_lock held: it may use m_changes but must not call a method
// that locks.
bool UploadDoor::Change(const wxString& mac, const std::function<bool(Entry&)>& change)
{
    if (!NamesDevice(mac))
        return false;
    const wxString key = mac.Lower();
    wxString forgotten;
    bool changed = false;
    bool refused = false;
    bool done;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        done = ChangeLocked(key, change, nullptr, &changed, &forgotten, &refused);
    }
    if (!done) {
        // Full: what the jobs and settings name is asked without the lock, and
        // the door decides while nothing can come to name another device.
        const Decide decide = [&](const std::set<wxString>& named) {
            std::lock_guard<std::mutex> lock(m_lock);
            ChangeLocked(key, change, &named, &changed, &forgotten, &refused);
        };
        if (m_named)
            m_named(decide);
        else
            decide(std::set<wxString>());
    }
    // Logged with the lock released: it is innermost.
    if (!forgotten.empty())
        wxLogMessage("Uploads to %s: forgotten; more than %zu devices answered, and no job or setting names it.",
                     forgotten, kMaxDevices);
    else if (refused)
        wxLogMessage("Uploads to %s: not kept; the door is full of devices that jobs or settings name.", key);
    return changed;
}

// With By::Wait, a device placed at A and then heard at B becomes Disputed and keeps A; B again
// changes nothing, while A again counts as home and places it. After Dispute the kept address
// reads as empty, so no wait can count as home.
bool UploadDoor::Place(const wxString& mac, const wxString& address, By by)
{
    if (address.empty())
        return false;
    return Change(mac, [&](Entry& entry) {
        // Placed, or kept when not reached, at another address in this run (or
        // in a run whose dispute on it is still open).
        const wxString kept = entry.hidden ? wxString() : entry.address;
        const bool elsewhere = !kept.empty() && kept != address;
        const bool home = !kept.empty() && kept == address;
        if (by == By::Wait && (elsewhere || (entry.state == State::Disputed && !home))) {
            // A lone host elsewhere leaves the address where it was placed: heard
            // alone there again, it is placed there again.
            if (entry.state == State::Disputed)
                return false;
            entry.state = State::Disputed;
        } else {
            // Where it is now: a dispute on it is settled.
            ++entry.answers;
            // The count has already gone up, so AnswersAt shows a repeated placement even though
            // this returns false. Listed hosts still make it a change, because they are cleared
            // below.
            if (entry.state == State::Placed && entry.address == address && entry.hosts.empty())
                return false;
            entry.state = State::Placed;
            entry.address = address;
            entry.hidden = false;
            entry.hosts.clear();
        }
        entry.order = ++m_changes;
        return true;
    });
}

bool UploadDoor::Dispute(const wxString& mac)
{
    return Change(mac, [&](Entry& entry) {
        if (entry.state == State::Disputed)
            return false;
        entry.state = State::Disputed;
        // A hidden entry is always Disputed: Place and Rekeyed clear the flag as they leave that
        // state, and DropDispute leaves the state of a hidden entry alone.
        entry.hidden = true;
        entry.order = ++m_changes;
        return true;
    });
}

bool UploadDoor::Rekeyed(const wxString& mac)
{
    return Change(mac, [&](Entry& entry) {
        if (entry.state == State::NotPlaced && entry.address.empty() && entry.hosts.empty() && !entry.hidden)
            return false;
        // The answers and heard counts run on through the reset, so a count read earlier does not
        // come round again in this entry.
        entry.state = State::NotPlaced;
        entry.address.clear();
        entry.hidden = false;
        entry.hosts.clear();
        entry.order = ++m_changes;
        return true;
    });
}

bool UploadDoor::Unreached(const wxString& mac, const wxString& address)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    // The address must match, so a late failure at A cannot unplace a device that has since been
    // placed at B.
    if (it == m_devices.end() || it->second.state != State::Placed || it->second.address != address)
        return false;
    // Where it was placed stays: a lone answer there places it again.
    it->second.state = State::NotPlaced;
    it->second.order = ++m_changes;
    return true;
}

void UploadDoor::Answered(const wxString& mac, const wxString& address)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_devices.find(mac.Lower());
        if (it == m_devices.end() || it->second.state != State::Placed || it->second.address != address ||
            address.empty())
            return;
        // Counted under the lock because AwaitAnswer compares it there; the notify comes after the
        // release, so a woken thread need not wait for this one.
        ++it->second.heard;
    }
    m_answered.notify_all();
}

bool UploadDoor::Heard(const wxString& mac)
{
    return Change(mac, [&](Entry& entry) {
        // A device already Heard gives false too, so only the first answer of a wait reports a
        // change.
        if (entry.state != State::NotPlaced)
            return false;
        entry.state = State::Heard;
        entry.order = ++m_changes;
        return true;
    });
}

bool UploadDoor::Unheard(const wxString& mac)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    if (it == m_devices.end() || it->second.state != State::Heard)
        return false;
    it->second.state = State::NotPlaced;
    it->second.order = ++m_changes;
    return true;
}

bool UploadDoor::Keep(const wxString& mac, const wxString& address, const std::vector<wxString>& hosts)
{
    if (address.empty())
        return false;
    return Change(mac, [&](Entry& entry) {
        if (entry.state == State::Placed || entry.state == State::Disputed || !entry.address.empty())
            return false;
        // Set before the hosts, since AddHost compares each with it. For home A, the hosts A, B, B
        // leave just B listed and the device Disputed; A alone leaves the list empty and the state
        // as it was.
        entry.address = address;
        entry.hosts.clear();
        for (const wxString& host : hosts)
            entry.AddHost(host);
        // Disputed as it was when that run ended: its uploads wait for the user.
        if (!entry.hosts.empty())
            entry.state = State::Disputed;
        entry.order = ++m_changes;
        return true;
    });
}

bool UploadDoor::DropDispute(const wxString& mac)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    if (it == m_devices.end() || it->second.hosts.empty())
        return false;
    Entry& entry = it->second;
    entry.hosts.clear();
    // A Placed device can have hosts too, listed by Away; it loses the list and stays placed.
    if (entry.state == State::Disputed && !entry.hidden)
        entry.state = State::NotPlaced;
    entry.order = ++m_changes;
    return true;
}

bool UploadDoor::Away(const wxString& mac, const wxString& host)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    // AddHost comes last because it is the test that writes. Requiring an address first keeps the
    // rule that an entry with hosts has a home.
    if (it == m_devices.end() || it->second.address.empty() || !it->second.AddHost(host))
        return false;
    it->second.order = ++m_changes;
    return true;
}

bool UploadDoor::Entry::AddHost(const wxString& host)
{
    if (host.empty() || host == address || hosts.size() >= kMaxHosts ||
        std::find(hosts.begin(), hosts.end(), host) != hosts.end())
        return false;
    hosts.push_back(host);
    return true;
}

UploadDoor::State UploadDoor::StateOf(const wxString& mac, wxString* address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    // State and address are read under one lock, so they belong together; two separate calls could
    // straddle a change.
    if (address)
        *address = it == m_devices.end() || it->second.hidden ? wxString() : it->second.address;
    return it == m_devices.end() ? State::NotPlaced : it->second.state;
}

unsigned long long UploadDoor::AnswersAt(const wxString& mac, const wxString& address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    return it == m_devices.end() || it->second.address != address ? 0 : it->second.answers;
}

unsigned long long UploadDoor::HeardAt(const wxString& mac, const wxString& address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    return it == m_devices.end() || it->second.address != address ? 0 : it->second.heard;
}

bool UploadDoor::AwaitAnswer(const wxString& mac, const wxString& address, unsigned long long since, int ms,
                             const std::function<bool()>& ended) const
{
    const wxString key = mac.Lower();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Looked up again on each round: the lock was released meanwhile, and the entry may have
        // been erased.
        auto it = m_devices.find(key);
        if (it == m_devices.end() || it->second.state != State::Placed || it->second.address != address)
            return false;
        // Tested before the deadline, so an answer that came between HeardAt and this call counts
        // even with ms at 0: since 4 against heard 5 returns true at once.
        if (it->second.heard != since)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return false;
        // `ended` takes locks of its own: asked with the door's released.
        lock.unlock();
        if (ended && ended())
            return false;
        lock.lock();
        // An answer that arrives while the lock is released for `ended` sends its notify before
        // this wait begins; the 50 ms cap bounds that delay. Unplacing a device sends no notify,
        // so it is noticed on the next round as well.
        m_answered.wait_for(lock,
                            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
    }
}

bool UploadDoor::MayGo(const wxString& mac, const wxString& address) const
{
    wxString placed;
    // StateOf has to stay leftmost: it fills placed, which the next test reads.
    return StateOf(mac, &placed) == State::Placed && placed == address && !address.empty();
}

// With before at A and address B, a Disputed device gives Elsewhere; with before empty, as when
// the home is hidden, it gives Disputed. Place leaves a device it kept Placed or Disputed, so
// NotPlaced is read as not kept. The lock is taken anew for each StateOf call, so another thread
// can change the answer in between.
UploadDoor::Placement UploadDoor::PlacedAs(const wxString& mac, const wxString& address, const wxString& before) const
{
    if (MayGo(mac, address))
        return Placement::Placed;
    const State now = StateOf(mac);
    if (now == State::Disputed && !before.empty() && before != address)
        return Placement::Elsewhere;
    if (now == State::NotPlaced)
        return NamesDevice(mac) ? Placement::TooManyDevices : Placement::NoDevice;
    return Placement::Disputed;
}

wxString UploadDoor::HomeOf(const wxString& mac, std::vector<wxString>* hosts) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    if (hosts)
        *hosts = it == m_devices.end() ? std::vector<wxString>() : it->second.hosts;
    // Unlike StateOf, this gives the address even when it is hidden.
    return it == m_devices.end() ? wxString() : it->second.address;
}

std::vector<KTBDispute> UploadDoor::Disputes() const
{
    std::vector<KTBDispute> disputes;
    std::lock_guard<std::mutex> lock(m_lock);
    // Goes by the hosts and not the state: a Placed device with hosts is included, a Disputed one
    // without any is left out.
    for (const auto& device : m_devices)
        if (!device.second.hosts.empty())
            disputes.push_back({device.first, device.second.address, device.second.hosts});
    return disputes;
}

bool UploadDoor::IsUsers(const wxString& mac) const
{
    // m_users is tested first because calling an empty std::function throws.
    return m_users && NamesDevice(mac) && m_users(mac.Lower());
}
