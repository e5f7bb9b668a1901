// What the controller knows of the devices: the device maps, the selected device, the
// remembered device's own record and the working copy, and what this run heard from
// each device (its address, its public key, the sender in the current search), with the
// claims of several hosts to one device behind it. Main thread only, except the
// selected record's share list, read under ShareLock() from any thread.
#ifndef BRAMBLE_DISCOVERY_DEVICEDIRECTORY_H
#define BRAMBLE_DISCOVERY_DEVICEDIRECTORY_H

#include "device/NAS.h"

#include <wx/arrstr.h>
#include <wx/hashmap.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <functional>
#include <map>
#include <memory>

class DeviceClaims;

// Device records by key text ("xx:xx:xx:xx:xx:xx": device id or port MAC), held by value.
// An entry keeps its address until the map is cleared.
WX_DECLARE_STRING_HASH_MAP(NAS, NASLIST);

// One answer's word about its device: who sent it, the addresses it names for the
// device's two ports, and the device's public key.
struct DeviceWord
{
    wxString sender;
    wxString ip;
    wxString ip2;
    wxString key;
};

// True when `address` is set and is one of the addresses `word` names for the device's
// ports.
bool NamesAddress(const DeviceWord& word, const wxString& address);
// True when the answer names no address for either port.
bool NamesNoAddress(const DeviceWord& word);
// A device answers from one of its own addresses: true when the answer's sender is one
// of the addresses it names.
bool ComesFromNamedAddress(const DeviceWord& word);
// True when two answers for one MAC come from one device: from one sender with one key,
// or from the two ports of one device: both name the same two port addresses in the
// same order, each sender is one of them, and both carry the same key, not empty.
// Anything else heard for the MAC is a second sender.
bool IsOneDevice(const DeviceWord& a, const DeviceWord& b);
// The word of `record`, an answer from `sender`.
DeviceWord WordOf(const NAS& record, const wxString& sender);

class DeviceDirectory
{
public:
    // What this run learnt of one device (by MAC text). A key, once known, is never
    // replaced.
    struct KnownDevice
    {
        wxString address;        // where its answers came from
        wxString key;            // its public key, as first heard
        wxString beforeSearch;   // the address when the current search began
        wxString searchSender;   // who answered for it in this search; empty: nobody yet
        // The answer last taken from it: its sender, ports and key, and when.
        bool taken = false;
        DeviceWord takenWord;
        long long takenAt = 0;
    };
    // Milliseconds from any fixed point; never goes back.
    using Clock = std::function<long long()>;
    // How long after an answer was taken a repeat of it is still compared with it.
    static constexpr long long kSameWaitMs = 10000;

    DeviceDirectory();
    ~DeviceDirectory();
    DeviceDirectory(const DeviceDirectory&) = delete;
    DeviceDirectory& operator=(const DeviceDirectory&) = delete;
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // --- maps ------------------------------------------------------------------------
    NASLIST& All() { return m_all; }
    NASLIST& Wired() { return m_wired; }
    NASLIST& Wireless() { return m_wireless; }
    // Empties the map of all devices (the wired and wireless ones keep their rows).
    void ClearAll();
    // Files `record` under `key` in the map of all devices and in the wired or wireless
    // one. The selected record keeps its ErrCode, share list and admin flag: only a
    // login's or an apply's answer sets them, and the login popup and the wizard read
    // them there once a second, so no answer filed in between may reset them.
    void Store(const wxString& key, const NAS& record);
    // target = record; with `keepLogin` the target keeps the three fields a login waits
    // for (ErrCode, share list, admin flag). The caller holds ShareLock() when `target`
    // may be the selected record.
    static void StoreRecord(NAS& target, const NAS& record, bool keepLogin);
    // Adds the entries of a kept share-list text (each ended by ';', as
    // "/Dorvik/ShareList" holds them) to the target's share list. The caller
    // holds ShareLock() when `target` may be the selected record.
    static void AddKeptShares(NAS& target, const wxString& kept);
    // Removes the rows of device `mac` filed under another key than `key`; the selected
    // record stays.
    void DropOtherRows(const unsigned char* mac, const wxString& key);
    // Marks the wired and wireless rows Down (a search begins).
    void MarkAllDown();

    // --- selection and the controller's own records ------------------------------------
    NAS* Selected() const { return m_selected; }
    // Selects `nas` (null: nothing) under the share lock.
    void Select(NAS* nas);
    bool IsSelectedByItself() const { return m_selectedByItself; }
    void SetSelectedByItself(bool byItself) { m_selectedByItself = byItself; }
    // When the selected record is a row of device `mac` in the maps, the selection
    // becomes a copy of it (the remembered record), so that filing another answer in
    // that row leaves what the windows show as it was.
    void KeepSelectionApart(const unsigned char* mac);
    NAS* Remembered() const { return m_remembered; }
    bool IsRememberedSelected() const { return m_selected == m_remembered; }
    NAS* Working() const { return m_working; }
    // Replaces the working record by a copy of the selected one (nothing selected: it
    // stays). Returns the working record.
    NAS* CloneSelected();
    // The directory owns `nas` from now on.
    void SetWorking(NAS* nas);
    // Copy of the selected record's share list; safe from any thread.
    wxArrayString SelectedShareList() const;
    // Guards the selected record's share list.
    wxMutex& ShareLock() const { return m_shareLock; }

    // --- what was heard ----------------------------------------------------------------
    // Null when nothing was heard of device `macText` in this run.
    const KnownDevice* Find(const wxString& macText) const;
    // An answer of device `macText` with `word` (its sender, ports and key) is taken: the
    // device is where it came from and has answered from there in this search, its key
    // stays the first one heard, and later answers are compared with this one. True
    // when another sender had answered for it in this search.
    bool NoteAnswer(const wxString& macText, const DeviceWord& word);
    // The user chose the word of `sender` for device `macText`: the device is there, with
    // `key`, whatever was heard of it before.
    void NoteChoice(const wxString& macText, const wxString& sender, const wxString& key);
    // The device `macText` is known by `key` (kept from an earlier run), whatever was
    // heard of it; an empty MAC or key changes nothing.
    void KnowKey(const wxString& macText, const wxString& key);
    // True when a public key is known for device `macText` and `key` is another one
    // (no key at all included).
    bool IsOtherKey(const wxString& macText, const wxString& key) const;
    // True when device `macText` was at `sender`, now or when the search began.
    bool WasAt(const wxString& macText, const wxString& sender) const;
    // Who answered for device `macText` in this search when that is another sender than
    // the one of `word` and not the other port of the device that answered; empty
    // otherwise.
    wxString OtherSearchSender(const wxString& macText, const DeviceWord& word) const;
    // A search begins: each device's address becomes its address before the search,
    // and nobody has answered or filed a device in it yet.
    void BeginSearch();
    // New devices `sender` filed in this search.
    size_t NewFrom(const wxString& sender) const;
    void CountNew(const wxString& sender) { ++m_newPerSender[sender]; }
    // False for a key that would be one device more than a search may add (`limit`).
    bool MayFile(const wxString& key, size_t limit);
    // For an answer of `macText` that came after the one taken (at any time since): 0
    // when it repeats it (the same device, see IsOneDevice) or none was taken, 1 when it
    // comes from another sender, 2 when it carries another key.
    int CompareWithTaken(const wxString& macText, const DeviceWord& word) const;
    // True when an answer with `word` was taken lately from the device `macText` itself.
    bool RepeatsTaken(const wxString& macText, const DeviceWord& word) const;
    // True when an answer of device `macText` from `sender` was taken within
    // kSameWaitMs.
    bool AnsweredLately(const wxString& macText, const wxString& sender) const;
    // Forgets the keys, addresses, answers taken and claims heard so far (the user's
    // Refresh).
    void Forget();

    DeviceClaims& Claims() { return *m_claims; }
    const DeviceClaims& Claims() const { return *m_claims; }
    // True while a claim on the device of `nas` waits for the user.
    bool IsWithdrawn(const NAS* nas) const;

private:
    NASLIST m_all;
    NASLIST m_wired;
    NASLIST m_wireless;
    NAS* m_selected;
    NAS* m_working;
    NAS* m_remembered;
    bool m_selectedByItself;   // the selection was the program's own (auto-selection)
    mutable wxMutex m_shareLock;
    std::map<wxString, KnownDevice> m_known;
    std::map<wxString, size_t> m_newPerSender;
    size_t m_newRecords;   // new keys filed since the last search began
    std::unique_ptr<DeviceClaims> m_claims;
    Clock m_clock;
};

#endif
