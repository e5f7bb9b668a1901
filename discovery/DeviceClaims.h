// Conflicting word about one device: several hosts answering as the same MAC, or the
// device heard with two public keys. A device so claimed is withdrawn: it is not
// selected by itself, logged in to or sent a password until the user has seen the
// claim and chosen. What is kept stays small however many hosts claim: a few senders
// are listed (each with the answer it gave), the rest counted. What each device last
// answered is kept with the rest of its word in the device directory. Main thread only.
#ifndef BRAMBLE_DISCOVERY_DEVICECLAIMS_H
#define BRAMBLE_DISCOVERY_DEVICECLAIMS_H

#include "device/NAS.h"

#include <wx/string.h>

#include <map>
#include <set>
#include <vector>

struct DeviceClaim
{
    wxString mac;                      // MAC text, lower case
    std::vector<wxString> addresses;   // the senders, the device's known address first, then as heard
                                       // (at most kListedAddresses)
    size_t unlisted = 0;               // further claims from senders not listed
    bool otherKey = false;             // the device was heard with more than one public key
    bool open = true;                  // the user has not chosen since the last change
    wxString home;                     // where the device was known to be: always listed once it
                                       // answers there, however many senders came before
    wxString key;                      // the device's known public key: a sender answering with it
                                       // is listed before those that do not, as the home is
    bool newKey = false;               // a sender answered with a key of its own (the device
                                       // after a reset, at its home or elsewhere, or another host)
};

// The text that tells the user of a claim: the addresses (or their count), whether a
// key changed, and what to do. It does not say which sender is the device. The
// device is named by `label` (its MAC when empty).
wxString DeviceClaimText(const DeviceClaim& claim, const wxString& label = wxString());

class DeviceClaims
{
public:
    static constexpr size_t kListedAddresses = 32;
    // Claimed devices whose senders' answers are kept for the user's choice. A claim
    // beyond them first makes room by dropping the oldest settled claim; when none is
    // settled it is kept without answers. A claimed device is always withdrawn.
    static constexpr size_t kMaxDevices = 32;
    // Senders remembered per device, so that one heard again is not counted again.
    static constexpr size_t kMaxHeardSenders = 1024;

    // `sender` claims device `mac` against what `earlier` senders said (its address or
    // key conflicts with theirs). True when this changed the claim: a sender or a key
    // conflict not heard before, or a claim the user had settled opened again. A new
    // claim needs two senders or `otherKey`: one sender alone claims nothing.
    // `home` (when set) is where the device was known to be (DeviceClaim::home), `key`
    // its known public key (DeviceClaim::key), `answerKey` the key `sender` answered
    // with. A settled claim opens again on news only: another key from the sender
    // whose word the user took, from a sender not heard before, or from one whose
    // kept answer gave another key; a sender passed over saying again what it
    // said is none.
    bool Add(const wxString& mac, const std::vector<wxString>& earlier, const wxString& sender, bool otherKey,
             const wxString& home = wxString(), const wxString& key = wxString(),
             const wxString& answerKey = wxString());
    // `sender` answered for `mac` with `answerKey`, another key than the device's:
    // not empty, the claim says so (newKey).
    void NoteOtherKey(const wxString& mac, const wxString& sender, const wxString& answerKey);
    // The one sender of a claim on `mac` answered with a new key, and `sender`
    // answers with that same key from another address: the device moved (a
    // reset device that DHCP gives a new address). The claim names `sender` in
    // its place, where the device was kept as before. True when it did so; false
    // (nothing changed) for any other claim or key.
    bool MoveNewKey(const wxString& mac, const wxString& sender, const wxString& answerKey);
    // Senders of a claim on `mac` heard but not kept (beyond another list's bound).
    void CountUnlisted(const wxString& mac, size_t senders);
    // Keeps what a listed sender answered, filed under `key`, for the user's choice.
    // The claim's home, and a sender answering with the device's known key, are listed
    // whatever came before them: true when that changed the claim.
    bool KeepAnswer(const wxString& mac, const wxString& sender, const NAS& answer, const wxString& key);
    // The answer a listed sender gave; null when none is kept or the sender answered
    // with two keys (then its word cannot be chosen).
    const NAS* AnswerOf(const wxString& mac, const wxString& sender, wxString* key) const;

    // The host name that a kept answer of a listed sender gave for `mac` (the
    // first listed that gave one); empty when none did.
    wxString HostNameOf(const wxString& mac) const;
    const DeviceClaim* Find(const wxString& mac) const;
    // True while a claim on `mac` waits for the user.
    bool IsWithdrawn(const wxString& mac) const;
    // True when the user settled the claim on `mac` for another sender than `sender`.
    bool IsSettledElsewhere(const wxString& mac, const wxString& sender) const;
    // The user chose `sender` (empty: the device as it stands, e.g. Connect on its row).
    void Settle(const wxString& mac, const wxString& sender);
    // A claim changed since it was last taken; false when none did.
    bool TakeToShow(DeviceClaim* claim);
    // Forgets every claim (a new search the user asked for). A claim of one sender
    // with another key that the user was told of is not told again when it comes
    // back the same.
    void Clear();

private:
    struct Kept
    {
        NAS answer;
        wxString key;
        wxString publicKey;
        bool twoKeys = false;
    };
    struct Entry
    {
        DeviceClaim claim;
        std::map<wxString, Kept> answers;   // by sender, listed senders only
        std::set<wxString> heard;           // every sender, up to kMaxHeardSenders
        wxString settledOn;
        unsigned revision = 0;
        unsigned shown = 0;
        unsigned long long order = 0;   // when the claim was first made
        wxString newKeyOfLone;          // the key the claim's one sender answered with
        bool keepsAnswers = true;       // false beyond kMaxDevices
    };
    void DropOldestSettled();
    // Lists `address` among the senders of `entry`; false when it was heard before.
    // The home, and a sender that answered with the device's key (`keyed`), are listed
    // before the others: in a full list each takes the place of the last other sender.
    static bool List(Entry& entry, const wxString& address, bool keyed = false);
    // True for a listed sender that is the home or answered with the device's key.
    static bool IsMarked(const Entry& entry, const wxString& address);
    std::map<wxString, Entry> m_entries;
    unsigned long long m_added = 0;
    // "MAC<TAB>sender" of the one-sender claims of another key the user was
    // told of when they were last cleared.
    std::set<wxString> m_toldNewKey;
};

#endif
