// Where each device's uploads may go: the one place that says it. Per device
// MAC the door holds one of four states: not placed (its uploads wait, and the
// program looks for it), heard (not placed yet: it answered, and the wait its
// answer began runs), placed at an address (its uploads go there and nowhere
// else), or disputed (more than one host answered as the device: its uploads
// wait until the user chooses). Every run starts with every device not placed
// and at no address, whatever the settings and the task file say (but for a
// dispute kept from an earlier run: Keep); a job's stored address is only
// where the program first looks for its device.
//
// Beside its state the door keeps the address where the device was placed in
// this run (by a wait or by the user's choice), also once it is not placed any
// more because it could not be reached there: a wait that hears it alone there
// places it again, one that hears it alone anywhere else disputes it. Only the
// user tells a device that moved from another host at the new address.
//
// The upload worker asks the door when it takes a job and again right before it
// sends a login, and connects only to the address the door names then. A login on
// a new connection goes out only on an answer of the device heard there after the
// connection was made (Answered, AwaitAnswer): a placement is as fresh as its last
// answer.
//
// What may change a device's state is told by one call each:
// - Heard(mac): the device answered, and a wait for more answers began. A
//   device not placed is heard (at the address it kept); any other state stays.
// - Unheard(mac): asked as that wait ended, the device did not answer. A
//   device heard is not placed (at the address it kept): it is looked for
//   again; any other state stays.
// - Place(mac, address, By::Wait): a wait for answers ended with this one host
//   alone answering as the device. A device not placed or heard is placed
//   there unless it was placed at another address in this run; one placed
//   there stays. One placed (or kept) at another address becomes (or stays)
//   disputed, keeping that address: a second host since the run began, or
//   since the user's last choice, is for the user to choose, unless the device
//   is heard alone again where it was placed, which places it there again. One
//   disputed by several hosts at once (Dispute) stays disputed.
// - Place(mac, address, By::Choice): the user chose the address (or connected
//   to the device's only host, or the device moved where the user's own new
//   settings put it). Always placed there.
// - Dispute(mac): a second host answered as the device.
// - Rekeyed(mac): the user took the device's new key (a reset device): it is
//   not placed, at no address and disputed by nobody, so that the first wait
//   that hears it alone with that key places it, wherever it answers then.
// - Away(mac, host): host answers for the device away from where it was
//   placed: it is listed among the hosts that dispute the device there. Its
//   state stays (a wait that hears it alone there disputes it).
// - Keep(mac, address, hosts): the device was placed at address in an earlier
//   run, and a dispute on it by hosts is still open there: a device not placed
//   in this run, and at no address yet, is taken as placed there before and not
//   reached since, the hosts disputing it. With hosts it is disputed (as it
//   was when that run ended); with none, not placed.
// - DropDispute(mac): the device is the user's no more (see IsUsers): an open
//   dispute on it is dropped. Disputed by a lone host elsewhere, it is not
//   placed (at the address it kept); disputed by several hosts at once, it
//   stays so (the user's choice ends that).
// - Answered(mac, address): the device answered from address, with its key.
//   Its state stays; a worker waiting for that answer (AwaitAnswer) goes on.
// - Unreached(mac, address): the device, placed there, could not be reached
//   there (no connection, or it was lost or timed out): it is not placed any
//   more, and its uploads wait for a wait that hears it alone there again (or
//   the user's choice). A device placed elsewhere meanwhile, or disputed,
//   stays as it is.
//
// Where a device was placed (its home) and the hosts that dispute it there are
// kept together: an open dispute is a home with at least one such host. A
// placement (by a lone answer at home, or by the user's choice) settles it.
// Several hosts answering at once (Dispute) hide the home from the state (no
// lone answer places the device again), but the dispute stays open.
//
// Whether a device is the user's is asked here too (IsUsers): the upload
// login's device, the remembered (selected) one, and every device a job names,
// whatever its state. A host away is told (Away) only for a user's device.
//
// The door is bounded (kMaxDevices). The bound forgets only devices that no job
// and no setting names at the moment it forgets them (Named): the user's own
// device, placed or disputed, is never forgotten however many hosts answer;
// each device forgotten is logged. The all-zero MAC names no device and is
// never kept.
//
// Any thread. Its lock is innermost: nothing else is taken while it is held.
#ifndef BRAMBLE_UPLOAD_UPLOADDOOR_H
#define BRAMBLE_UPLOAD_UPLOADDOOR_H

#include "core/KTBDispute.h"
#include "core/KTBPlacement.h"

#include <wx/string.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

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
    using Placement = KTBPlacement;
    // Devices the door keeps; beyond them one that nothing names is forgotten,
    // the oldest placed first, then the oldest disputed. When every device kept
    // is named, a device nothing names is not kept (it stays not placed).
    static constexpr size_t kMaxDevices = 1024;
    // Hosts listed per dispute; more are not listed.
    static constexpr size_t kMaxHosts = 8;
    // Calls `decide` with the MACs (lower case) that a job or a setting names,
    // holding what keeps another from coming to name a device until `decide`
    // returns (the door's lock is taken inside it). Called without the door's
    // lock, only when the door is full; set before any other call.
    using Decide = std::function<void(const std::set<wxString>& named)>;
    using Named = std::function<void(const Decide& decide)>;
    void SetNamed(Named named) { m_named = std::move(named); }
    // Answers whether the device mac (lower case) is the user's; called
    // without the door's lock. Set before any other call; unset, no device is.
    using Users = std::function<bool(const wxString& mac)>;
    void SetUsers(Users users) { m_users = std::move(users); }

    // True when a text is a device's MAC: six bytes, not all zero.
    static bool NamesDevice(const wxString& mac);

    // True when the state of mac, or the address kept for it, changed.
    bool Place(const wxString& mac, const wxString& address, By by);
    bool Dispute(const wxString& mac);
    bool Rekeyed(const wxString& mac);
    bool Unreached(const wxString& mac, const wxString& address);
    // Counts an answer of mac from address (kept only while it is placed there)
    // and wakes AwaitAnswer.
    void Answered(const wxString& mac, const wxString& address);
    bool Heard(const wxString& mac);
    bool Unheard(const wxString& mac);
    bool Keep(const wxString& mac, const wxString& address, const std::vector<wxString>& hosts = {});
    // True when an open dispute on mac was dropped.
    bool DropDispute(const wxString& mac);
    // True when host was listed: this opened a dispute or added a host to it.
    // False when mac has no home, host is its home, it is listed already, or
    // kMaxHosts are.
    bool Away(const wxString& mac, const wxString& host);
    // The state of mac (any case) and its address: where it is placed, or where
    // it was placed in this run when it was not reached since or a lone host
    // elsewhere disputes it (empty otherwise).
    State StateOf(const wxString& mac, wxString* address = nullptr) const;
    // How often the device was placed at address (each a wait that heard it
    // alone there, or the user's choice) while it stands at that address; 0
    // when it stands at another. A change tells that it answered there since.
    unsigned long long AnswersAt(const wxString& mac, const wxString& address) const;
    // True when mac is placed at exactly address: a login may go there now.
    bool MayGo(const wxString& mac, const wxString& address) const;
    // Answers of mac heard from address while it stood placed there (Answered);
    // a change tells that it answered since.
    unsigned long long HeardAt(const wxString& mac, const wxString& address) const;
    // Waits until mac answers from address (HeardAt differs from since) while
    // placed there: true. False when ms pass first, when it is placed there no
    // more, or when `ended` (asked every 50 ms) says so.
    bool AwaitAnswer(const wxString& mac, const wxString& address, unsigned long long since, int ms,
                     const std::function<bool()>& ended) const;
    // What Place(mac, address, ...) came to, `before` being the address
    // StateOf gave just before it.
    Placement PlacedAs(const wxString& mac, const wxString& address, const wxString& before) const;
    // Where mac was placed, in this run or in the run whose dispute on it is
    // kept (also while hosts disputing it at once hide it from StateOf); empty
    // when nowhere. *hosts: the hosts that dispute it there (empty: no dispute
    // is open).
    wxString HomeOf(const wxString& mac, std::vector<wxString>* hosts = nullptr) const;
    // Every open dispute, MACs in lower case.
    std::vector<KTBDispute> Disputes() const;
    // Whether mac names the user's device (see SetUsers).
    bool IsUsers(const wxString& mac) const;

private:
    struct Entry
    {
        State state = State::NotPlaced;
        wxString address;                 // where it is placed, or was before it was not reached
        bool hidden = false;              // disputed by several hosts at once: address is no place
        std::vector<wxString> hosts;      // who answers for it away from address, first heard first
        unsigned long long order = 0;     // when it was last changed
        unsigned long long answers = 0;   // placements where it stands (AnswersAt)
        unsigned long long heard = 0;     // answers from where it is placed (HeardAt)
        // Lists host among those that dispute it: not its address, not listed
        // yet, and while there is room (kMaxHosts). True when listed now.
        bool AddHost(const wxString& host);
    };
    // Changes the entry of mac (made room for when new) with `change`; true when
    // it changed. False, nothing changed, for a MAC that names no device or one
    // the bound has no room for.
    bool Change(const wxString& mac, const std::function<bool(Entry&)>& change);
    // Change's step under the lock: false when the door is full, mac is not in
    // it and `named` is null (nothing was asked yet). Else done, with *forgotten
    // the device that made room and *refused true when there was none.
    bool ChangeLocked(const wxString& key, const std::function<bool(Entry&)>& change, const std::set<wxString>* named,
                      bool* changed, wxString* forgotten, bool* refused);
    // Forgets one device that `named` does not hold: its MAC; empty when there
    // is none.
    wxString MakeRoomLocked(const std::set<wxString>& named);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_answered;   // with m_lock: Answered
    std::map<wxString, Entry> m_devices;          // by MAC text, lower case
    unsigned long long m_changes = 0;
    Named m_named;
    Users m_users;
};

#endif
