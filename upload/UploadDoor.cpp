#include "upload/UploadDoor.h"

UploadDoor::Entry& UploadDoor::EntryLocked(const wxString& key)
{
    auto it = m_devices.find(key);
    if (it != m_devices.end())
        return it->second;
    if (m_devices.size() >= kMaxDevices) {
        // A placed device is forgotten first: a disputed one only when all are.
        auto oldest = m_devices.end();
        for (auto at = m_devices.begin(); at != m_devices.end(); ++at) {
            const bool placed = at->second.state == State::Placed;
            if (oldest == m_devices.end() || (placed && oldest->second.state != State::Placed) ||
                (placed == (oldest->second.state == State::Placed) && at->second.order < oldest->second.order))
                oldest = at;
        }
        m_devices.erase(oldest);
    }
    return m_devices[key];
}

bool UploadDoor::Place(const wxString& mac, const wxString& address, By by)
{
    if (mac.empty() || address.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Entry& entry = EntryLocked(mac.Lower());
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
}

bool UploadDoor::Dispute(const wxString& mac)
{
    if (mac.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Entry& entry = EntryLocked(mac.Lower());
    if (entry.state == State::Disputed)
        return false;
    entry.state = State::Disputed;
    entry.address.clear();
    entry.order = ++m_changes;
    return true;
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
    if (mac.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Entry& entry = EntryLocked(mac.Lower());
    if (entry.state != State::NotPlaced)
        return false;
    entry.state = State::Heard;
    entry.order = ++m_changes;
    return true;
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
