#include "upload/UploadDoor.h"

#include "core/MACText.h"

#include <wx/log.h>

#include <algorithm>

namespace
{
// A device's MAC text: six bytes, not all zero.
bool NamesDevice(const wxString& mac)
{
    unsigned char bytes[6];
    return KTBParseMACText(mac, bytes) && std::any_of(bytes, bytes + 6, [](unsigned char b) { return b != 0; });
}
}   // namespace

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

bool UploadDoor::Change(const wxString& mac, const std::function<bool(Entry&)>& change)
{
    if (!NamesDevice(mac))
        return false;
    const wxString key = mac.Lower();
    std::set<wxString> named;
    bool asked = false;
    wxString forgotten;
    bool changed = false;
    bool refused = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(m_lock);
        auto it = m_devices.find(key);
        if (it == m_devices.end() && m_devices.size() >= kMaxDevices) {
            // What the jobs and settings name is asked outside the lock, then
            // the door is looked at again.
            if (!asked && m_named) {
                lock.unlock();
                named = m_named();
                asked = true;
                continue;
            }
            forgotten = MakeRoomLocked(named);
            refused = forgotten.empty() && !named.count(key);
            if (refused)
                break;
        }
        changed = change(m_devices[key]);
        break;
    }
    // Logged with the lock released: it is innermost.
    if (!forgotten.empty())
        wxLogMessage("Uploads to %s: forgotten; more than %zu devices answered, and no job or setting names it.",
                     forgotten, kMaxDevices);
    else if (refused)
        wxLogMessage("Uploads to %s: not kept; the door is full of devices that jobs or settings name.", key);
    return changed;
}

bool UploadDoor::Place(const wxString& mac, const wxString& address, By by)
{
    if (address.empty())
        return false;
    return Change(mac, [&](Entry& entry) {
        State state = State::Placed;
        const bool unplaced = entry.state == State::NotPlaced || entry.state == State::Heard;
        if (by == By::Wait && !unplaced && (entry.state != State::Placed || entry.address != address))
            state = State::Disputed;
        if (entry.state == state && (state != State::Placed || entry.address == address))
            return false;
        entry.state = state;
        entry.address = state == State::Placed ? address : wxString();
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
        entry.address.clear();
        entry.order = ++m_changes;
        return true;
    });
}

bool UploadDoor::Unreached(const wxString& mac, const wxString& address)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    if (it == m_devices.end() || it->second.state != State::Placed || it->second.address != address)
        return false;
    it->second.state = State::NotPlaced;
    it->second.address.clear();
    it->second.order = ++m_changes;
    return true;
}

bool UploadDoor::Heard(const wxString& mac)
{
    return Change(mac, [&](Entry& entry) {
        if (entry.state != State::NotPlaced)
            return false;
        entry.state = State::Heard;
        entry.order = ++m_changes;
        return true;
    });
}

UploadDoor::State UploadDoor::StateOf(const wxString& mac, wxString* address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(mac.Lower());
    if (address)
        *address = it == m_devices.end() ? wxString() : it->second.address;
    return it == m_devices.end() ? State::NotPlaced : it->second.state;
}

bool UploadDoor::MayGo(const wxString& mac, const wxString& address) const
{
    wxString placed;
    return StateOf(mac, &placed) == State::Placed && placed == address && !address.empty();
}
