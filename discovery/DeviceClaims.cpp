/*
 * Keeps one entry per claimed MAC and words the claim for the user. Add makes an entry and must
 * come first: without one the other calls for a MAC change and report nothing. KeepAnswer then
 * files what listed senders said, AnswerOf gives it back for the choice, and Settle closes the
 * claim until Add finds news. Two counters decide what is told: news raises revision, and
 * TakeToShow hands out a claim whose shown differs from it, then brings the two level.
 */
#include "discovery/DeviceClaims.h"

#include <wx/intl.h>

#include <algorithm>

// Picks the text by the number of senders and, for a lone one, by newKey and where it answers. The
// newKey tests run from narrow to wide, each relying on those above having returned: at the home,
// away from a known home, then with no home known.
wxString DeviceClaimText(const DeviceClaim& claim, const wxString& label)
{
    const wxString device = label.empty() ? claim.mac : label;
    const size_t senders = claim.addresses.size() + claim.unlisted;
    if (senders <= 1) {
        const wxString address = claim.addresses.empty() ? wxString() : claim.addresses[0];
        // One sender with a new key: the device after a reset, or another host.
        // The user may take it from its row, knowing which it is.
        if (!address.empty() && claim.newKey && address == claim.home)
            return wxString::Format(
                wxGetTranslation("The device %s answers at its address %s with another key than before, as it does "
                                 "after a reset, or another host answers at that address. Nothing is sent to it until "
                                 "you take it. If you reset the device, press Refresh in DER Edider, select the row of "
                                 "%s marked \"Other key\", press Connect, then OK to take it with its new key."),
                device, address, address);
        if (!address.empty() && claim.newKey && !claim.home.empty())
            return wxString::Format(
                wxGetTranslation("The device %s answers at %s with another key than before, not at its address %s. A "
                                 "device does so after a reset, which also drops an address set by hand; but another "
                                 "host can answer with your device's MAC too. Nothing is sent to %s until you take it. "
                                 "If you reset the device, press Refresh in DER Edider, select the row of %s marked "
                                 "\"Other key\", press Connect, then OK to take it at its new address with its new "
                                 "key."),
                device, address, claim.home, address, address);
        if (!address.empty() && claim.newKey)
            return wxString::Format(
                wxGetTranslation("The device %s answers at %s with another key than before, as it does after a reset, "
                                 "or another host answers with its MAC. Nothing is sent to it until you take it. If "
                                 "you reset the device, press Refresh in DER Edider, select the row of %s marked "
                                 "\"Other key\", press Connect, then OK to take it with its new key."),
                device, address, address);
        // NoteOtherKey sets newKey only for a key that is not empty, so the two texts from here on
        // speak of a missing key.
        if (!address.empty() && address == claim.home)
            return wxString::Format(wxGetTranslation("The device %s answers at its address %s without the key it "
                                                     "had before. Nothing is sent to it while it answers so."),
                                    device, address);
        return wxString::Format(wxGetTranslation("A host at %s answers for the device %s without the key it had "
                                                 "before. Nothing is sent to it while it answers so."),
                                address, device);
    }
    wxString listed;
    for (size_t i = 0; i < claim.addresses.size(); ++i)
        listed += (i ? wxS(", ") : wxS("")) + claim.addresses[i];
    if (claim.unlisted)
        listed += wxS(" ") + wxString::Format(wxPLURAL("and %zu more", "and %zu more", claim.unlisted), claim.unlisted);
    wxString text = wxString::Format(
        wxPLURAL("%zu host answers as the device %s: %s.", "%zu hosts answer as the device %s: %s.", senders), senders,
        device, listed);
    if (claim.otherKey)
        text += wxS(" ") + wxGetTranslation("They answer with different keys.");
    text += wxS(" ") + wxGetTranslation("None of them is used for a login, new settings or uploads until you choose "
                                        "one. Choose the address of your device, as the device or your router "
                                        "shows it; when you cannot tell, choose none.");
    return text;
}

// Tells List which senders keep their place in a full list. A sender without a kept answer has
// shown no key, so it is marked only as the home; an empty known key marks nobody, or senders
// without a key would match it.
bool DeviceClaims::IsMarked(const Entry& entry, const wxString& address)
{
    if (address == entry.claim.home)
        return true;
    std::map<wxString, Kept>::const_iterator kept = entry.answers.find(address);
    return !entry.claim.key.empty() && kept != entry.answers.end() && kept->second.publicKey == entry.claim.key;
}

bool DeviceClaims::List(Entry& entry, const wxString& address, bool keyed)
{
    DeviceClaim& claim = entry.claim;
    std::vector<wxString>& listed = claim.addresses;
    if (address.empty() || std::find(listed.begin(), listed.end(), address) != listed.end())
        return false;
    const bool home = address == claim.home;
    const bool heard = entry.heard.count(address) != 0;
    // A heard sender that is not listed has been counted already; only the home or a keyed sender
    // may still take a place in the list.
    if (heard && !home && !keyed)
        return false;
    if (!heard && entry.heard.size() < kMaxHeardSenders)
        entry.heard.insert(address);
    if (listed.size() < kListedAddresses) {
        listed.push_back(address);
        return true;
    }
    // Where the device was known to be, and a sender with its key, are always offered:
    // each takes the place of the last sender listed that is neither (the home, of the
    // last but itself), and the sender there is counted with the others.
    std::vector<wxString>::reverse_iterator place = listed.rend();
    if (home || keyed)
        place = std::find_if(listed.rbegin(), listed.rend(),
                             [&](const wxString& other) { return !IsMarked(entry, other); });
    if (home && place == listed.rend())
        place =
            std::find_if(listed.rbegin(), listed.rend(), [&](const wxString& other) { return other != claim.home; });
    if (place == listed.rend()) {
        if (!heard)
            ++claim.unlisted;
        return !heard;
    }
    entry.answers.erase(*place);
    *place = address;
    // For an unheard sender the total grows by one: 32 listed and 3 unlisted become 32 and 4. A
    // heard one is taken to be among the 3 already, so the two senders swap and the total stays
    // 35.
    if (!heard)
        ++claim.unlisted;
    return true;
}

// Makes the entry if there is none, lists the senders, compares keys, and only then decides
// whether there is news. The first home and the first key that are not empty stay for the entry's
// life, even if a later call brings others.
bool DeviceClaims::Add(const wxString& mac, const std::vector<wxString>& earlier, const wxString& sender, bool otherKey,
                       const wxString& home, const wxString& key, const wxString& answerKey)
{
    std::map<wxString, Entry>::iterator it = m_entries.find(mac);
    if (it == m_entries.end()) {
        // A claim names two senders or two keys: one sender heard again is no claim.
        std::set<wxString> senders(earlier.begin(), earlier.end());
        // The set removes repeats, and the empty text goes too: earlier {A} with sender A leaves
        // one sender, which makes a claim only with otherKey.
        senders.insert(sender);
        senders.erase(wxString());
        if (senders.size() < 2 && !otherKey)
            return false;
        // Room is made by the oldest claim the user has settled; a new claim is never
        // left out: beyond the limit it keeps no answers (the user chooses in the
        // device list), but its device is withdrawn all the same.
        if (m_entries.size() >= kMaxDevices)
            DropOldestSettled();
        it = m_entries.emplace(mac, Entry()).first;
        it->second.claim.mac = mac;
        it->second.order = ++m_added;
        // The size includes the new entry. From 32 claims with one settled, the drop leaves 31 and
        // this one makes 32, so it keeps answers. With none settled it is the 33rd and keeps none,
        // even if others go later.
        it->second.keepsAnswers = m_entries.size() <= kMaxDevices;
    }
    Entry& entry = it->second;
    DeviceClaim& claim = entry.claim;
    if (claim.home.empty())
        claim.home = home;
    if (claim.key.empty())
        claim.key = key;
    // True while the sender says again what it said before: it was heard (taken
    // before List below notes it), and with the key its kept answer gave.
    bool saidBefore = entry.heard.count(sender) != 0;
    bool changed = false;
    for (const wxString& address : earlier)
        changed = List(entry, address) || changed;
    changed = List(entry, sender) || changed;
    if (otherKey && !claim.otherKey) {
        claim.otherKey = true;
        changed = true;
    }
    if (otherKey) {
        // A sender kept with the device's key answers with another one now; one
        // that repeats the other key it gave keeps its word (KeepAnswer compares).
        std::map<wxString, Kept>::iterator kept = entry.answers.find(sender);
        if (kept != entry.answers.end() && (claim.key.empty() || kept->second.publicKey == claim.key))
            kept->second.twoKeys = true;
        if (kept != entry.answers.end() && kept->second.publicKey != answerKey)
            saidBefore = false;
    }
    // A key heard anew opens the claim again: from the sender whose word the user
    // took, or a sender's other than it gave before.
    if (otherKey && !claim.open && (sender == entry.settledOn || !saidBefore))
        changed = true;
    // Example: the claim is settled on A, and B repeats the other key its kept answer gave:
    // nothing changes. If A then shows another key, the claim opens, settledOn is emptied and
    // TakeToShow offers it again.
    if (changed) {
        claim.open = true;
        entry.settledOn.clear();
        ++entry.revision;
    }
    return changed;
}

// Needs the entry that Add makes, so it has to follow Add. newKeyOfLone is set only while the
// claim lists this one sender; MoveNewKey compares against it to recognise the sender at a new
// address.
void DeviceClaims::NoteOtherKey(const wxString& mac, const wxString& sender, const wxString& answerKey)
{
    std::map<wxString, Entry>::iterator it = m_entries.find(mac);
    if (it == m_entries.end() || answerKey.empty() || sender.empty())
        return;
    Entry& entry = it->second;
    entry.claim.newKey = true;
    if (entry.claim.addresses.size() == 1 && entry.claim.addresses[0] == sender)
        entry.newKeyOfLone = answerKey;
    // The same word the user was told of before a Refresh is not told again: the
    // user is taking the steps it named.
    if (entry.claim.addresses.size() == 1 && entry.claim.unlisted == 0 && m_toldNewKey.count(mac + wxS("\t") + sender))
        entry.shown = entry.revision;
}

// Swaps the address only in an open claim with one sender, none unlisted, and a key equal to
// newKeyOfLone: with a second sender there would be no telling which one moved. The higher
// revision makes TakeToShow offer the claim again with its new address.
bool DeviceClaims::MoveNewKey(const wxString& mac, const wxString& sender, const wxString& answerKey)
{
    std::map<wxString, Entry>::iterator it = m_entries.find(mac);
    if (it == m_entries.end() || answerKey.empty() || sender.empty())
        return false;
    Entry& entry = it->second;
    DeviceClaim& claim = entry.claim;
    if (!claim.open || !claim.newKey || claim.addresses.size() != 1 || claim.unlisted != 0 ||
        claim.addresses[0] == sender || entry.newKeyOfLone != answerKey)
        return false;
    // Nothing of the address it left is offered any more: it answers elsewhere.
    entry.answers.erase(claim.addresses[0]);
    claim.addresses[0] = sender;
    if (entry.heard.size() < kMaxHeardSenders)
        entry.heard.insert(sender);
    ++entry.revision;
    return true;
}

// Adds to the count alone and does not note the senders in heard, so a second call for the same
// senders would count them twice.
void DeviceClaims::CountUnlisted(const wxString& mac, size_t senders)
{
    std::map<wxString, Entry>::iterator it = m_entries.find(mac);
    if (it == m_entries.end() || senders == 0)
        return;
    it->second.claim.unlisted += senders;
    ++it->second.revision;
}

// Returns true only when List changed the claim; filing or replacing an answer gives false by
// itself. Senders not listed are refused, which holds the kept records to kListedAddresses per
// device.
bool DeviceClaims::KeepAnswer(const wxString& mac, const wxString& sender, const NAS& answer, const wxString& key)
{
    std::map<wxString, Entry>::iterator it = m_entries.find(mac);
    if (it == m_entries.end())
        return false;
    Entry& entry = it->second;
    if (!entry.keepsAnswers)
        return false;
    bool changed = false;
    const std::vector<wxString>& listed = entry.claim.addresses;
    const bool keyed = !entry.claim.key.empty() && answer.GetKey() == entry.claim.key;
    if (entry.claim.open && (sender == entry.claim.home || keyed) &&
        std::find(listed.begin(), listed.end(), sender) == listed.end()) {
        changed = List(entry, sender, keyed);
        ++entry.revision;
    }
    // listed refers to the claim's own vector, so this second search sees a sender that List has
    // just brought in.
    if (std::find(listed.begin(), listed.end(), sender) == listed.end())
        return false;
    std::map<wxString, Kept>::iterator kept = entry.answers.find(sender);
    if (kept == entry.answers.end()) {
        Kept k;
        k.answer = answer;
        k.key = key;
        k.publicKey = answer.GetKey();
        entry.answers.emplace(sender, k);
        return changed;
    }
    // publicKey stays the first key this sender gave, while answer and key follow the latest word.
    // Keys K1, K2, K1 therefore set twoKeys at the second answer, and the third does not clear it.
    if (kept->second.publicKey != answer.GetKey())
        kept->second.twoKeys = true;
    kept->second.answer = answer;
    kept->second.key = key;
    return changed;
}

// The pointer leads into the entry and holds until that answer is dropped: by List giving its
// place away, MoveNewKey, DropOldestSettled or Clear. A later KeepAnswer changes the record behind
// it. When null is returned, *key is left as it was.
const NAS* DeviceClaims::AnswerOf(const wxString& mac, const wxString& sender, wxString* key) const
{
    std::map<wxString, Entry>::const_iterator it = m_entries.find(mac);
    if (it == m_entries.end())
        return nullptr;
    std::map<wxString, Kept>::const_iterator kept = it->second.answers.find(sender);
    if (kept == it->second.answers.end() || kept->second.twoKeys)
        return nullptr;
    if (key)
        *key = kept->second.key;
    return &kept->second.answer;
}

wxString DeviceClaims::HostNameOf(const wxString& mac) const
{
    std::map<wxString, Entry>::const_iterator it = m_entries.find(mac);
    if (it == m_entries.end())
        return wxString();
    for (const wxString& sender : it->second.claim.addresses) {
        std::map<wxString, Kept>::const_iterator kept = it->second.answers.find(sender);
        if (kept != it->second.answers.end() && !kept->second.answer.GetHostName().empty())
            return kept->second.answer.GetHostName();
    }
    return wxString();
}

const DeviceClaim* DeviceClaims::Find(const wxString& mac) const
{
    std::map<wxString, Entry>::const_iterator it = m_entries.find(mac);
    return it == m_entries.end() ? nullptr : &it->second.claim;
}

bool DeviceClaims::IsWithdrawn(const wxString& mac) const
{
    const DeviceClaim* claim = Find(mac);
    return claim && claim->open;
}

// After Settle with an empty sender, settledOn is empty and no sender counts as passed over.
bool DeviceClaims::IsSettledElsewhere(const wxString& mac, const wxString& sender) const
{
    std::map<wxString, Entry>::const_iterator it = m_entries.find(mac);
    return it != m_entries.end() && !it->second.claim.open && !it->second.settledOn.empty() &&
           it->second.settledOn != sender;
}

void DeviceClaims::Settle(const wxString& mac, const wxString& sender)
{
    std::map<wxString, Entry>::iterator it = m_entries.find(mac);
    if (it == m_entries.end())
        return;
    it->second.claim.open = false;
    it->second.settledOn = sender;
    // Nothing left to show for what the user has chosen on.
    it->second.shown = it->second.revision;
}

// Hands out one claim per call, in MAC order, and marks it shown even when claim is null, so a
// caller repeats it until false. Several changes between two calls are told once, in their latest
// state.
bool DeviceClaims::TakeToShow(DeviceClaim* claim)
{
    for (auto& item : m_entries) {
        Entry& entry = item.second;
        if (entry.shown == entry.revision)
            continue;
        entry.shown = entry.revision;
        if (claim)
            *claim = entry.claim;
        return true;
    }
    return false;
}

// order rises with each claim made, so the lowest among the settled ones is the oldest. While all
// are open nothing is erased and the map grows beyond kMaxDevices.
void DeviceClaims::DropOldestSettled()
{
    std::map<wxString, Entry>::iterator oldest = m_entries.end();
    for (std::map<wxString, Entry>::iterator it = m_entries.begin(); it != m_entries.end(); ++it)
        if (!it->second.claim.open && (oldest == m_entries.end() || it->second.order < oldest->second.order))
            oldest = it;
    if (oldest != m_entries.end())
        m_entries.erase(oldest);
}

// The notes must be made before the entries go, and only for claims whose latest state was shown.
// They reach one Clear back, since the old ones are dropped first; a claim that NoteOtherKey kept
// quiet has shown level with revision and is noted again.
void DeviceClaims::Clear()
{
    m_toldNewKey.clear();
    for (const auto& item : m_entries) {
        const Entry& entry = item.second;
        if (entry.claim.open && entry.claim.newKey && entry.claim.addresses.size() == 1 &&
            entry.shown == entry.revision)
            m_toldNewKey.insert(item.first + wxS("\t") + entry.claim.addresses[0]);
    }
    m_entries.clear();
}
