// Where each device's uploads may go: the one place that says it. Per device
// MAC the door holds one of four states: not placed (nothing is known of the
// device in this run: its uploads wait, and the program looks for it), heard
// (not placed yet: it answered, and the wait its answer began runs), placed at
// an address (its uploads go there and nowhere else), or disputed (more than
// one host answered as the device: its uploads wait until the user chooses). Every run starts with every
// device not placed, whatever the settings and the task file say; a job's
// stored address is only where the program first looks for its device.
//
// The upload worker asks the door when it takes a job and again right before it
// sends a login, and connects only to the address the door names then.
//
// What may change a device's state is told by one call each:
// - Heard(mac): the device answered, and a wait for more answers began. A
//   device not placed is heard; any other state stays.
// - Place(mac, address, By::Wait): a wait for answers ended with this one host
//   alone answering as the device. A device not placed (or heard) is placed there; one
//   placed there stays; one placed elsewhere, or disputed, becomes (or stays)
//   disputed: a second host since the run began is for the user to choose.
// - Place(mac, address, By::Choice): the user chose the address (or connected
//   to the device's only host, or the device moved where the user's own new
//   settings put it). Always placed there.
// - Dispute(mac): a second host answered as the device.
// - Unreached(mac, address): the device, placed there, could not be reached
//   there (no connection, or it was lost or timed out): it is not placed any
//   more, and its uploads wait for the next wait that finds it, wherever that
//   is. A device placed elsewhere meanwhile, or disputed, stays as it is.
//
// The door is bounded (kMaxDevices). The bound forgets only devices that no job
// and no setting names (Named): the user's own device, placed or disputed, is
// never forgotten however many hosts answer; each device forgotten is logged.
// The all-zero MAC names no device and is never kept.
//
// Any thread. Its lock is innermost: nothing else is taken while it is held.
#ifndef BRAMBLE_UPLOAD_UPLOADDOOR_H
#define BRAMBLE_UPLOAD_UPLOADDOOR_H

#include <wx/string.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>

class UploadDoor
{
public:
    enum class State
    {
        NotPlaced,
        Placed,
        Disputed,
        Heard,
    };
    enum class By
    {
        Wait,
        Choice,
    };
    // Devices the door keeps; beyond them one that nothing names is forgotten,
    // the oldest placed first, then the oldest disputed. When every device kept
    // is named, a device nothing names is not kept (it stays not placed).
    static constexpr size_t kMaxDevices = 1024;
    // The MACs (lower case) that a job or a setting names. Asked without the
    // door's lock, only when the door is full; set before any other call.
    using Named = std::function<std::set<wxString>()>;
    void SetNamed(Named named) { m_named = std::move(named); }

    // True when the state of mac changed. An empty MAC names no device.
    bool Place(const wxString& mac, const wxString& address, By by);
    bool Dispute(const wxString& mac);
    bool Unreached(const wxString& mac, const wxString& address);
    bool Heard(const wxString& mac);
    // The state of mac (any case) and, when placed, its address.
    State StateOf(const wxString& mac, wxString* address = nullptr) const;
    // True when mac is placed at exactly address: a login may go there now.
    bool MayGo(const wxString& mac, const wxString& address) const;

private:
    struct Entry
    {
        State state = State::NotPlaced;
        wxString address;
        unsigned long long order = 0;   // when it was last changed
    };
    // Changes the entry of mac (made room for when new) with `change`; true when
    // it changed. False, nothing changed, for a MAC that names no device or one
    // the bound has no room for.
    bool Change(const wxString& mac, const std::function<bool(Entry&)>& change);
    // Forgets one device that `named` does not hold: its MAC; empty when there
    // is none.
    wxString MakeRoomLocked(const std::set<wxString>& named);

    mutable std::mutex m_lock;
    std::map<wxString, Entry> m_devices;   // by MAC text, lower case
    unsigned long long m_changes = 0;
    Named m_named;
};

#endif
