/*
 * Holds the records of found devices and, per MAC, the last word taken from each. Records sit in
 * m_all and again in m_wired or m_wireless; m_selected points at a record without owning it. The
 * methods that store, drop or reselect records take m_shareLock, as SelectedShareList does while
 * it copies. BeginSearch resets the counts and senders of a search, MayFile limits its new rows,
 * and NoteAnswer records the word that OtherSearchSender, CompareWithTaken and RepeatsTaken weigh
 * later answers against.
 */
#include "discovery/DeviceDirectory.h"
#include "discovery/DeviceClaims.h"
#include "device/PortRule.h"

#include <wx/log.h>

#include <chrono>
#include <cstring>
#include <vector>

// An unset address names nothing, so an unset sender does not match an unset port.
bool NamesAddress(const DeviceWord& word, const wxString& address)
{
    return KTBIsSetAddress(address) && (address == word.ip || address == word.ip2);
}

bool NamesNoAddress(const DeviceWord& word)
{
    return !KTBIsSetAddress(word.ip) && !KTBIsSetAddress(word.ip2);
}

bool ComesFromNamedAddress(const DeviceWord& word)
{
    return NamesAddress(word, word.sender);
}

// Example: words from A and from B, both with one key and the ports A, B, are one device; if one
// gives the ports as B, A, they are not. Without a key only the same sender matches.
bool IsOneDevice(const DeviceWord& a, const DeviceWord& b)
{
    if (a.key != b.key)
        return false;
    if (a.sender == b.sender)
        return true;
    // Two ports of one device describe the same pair of ports in the same order
    // under the same key: a host at one of them that names the pair another way, or
    // shows no key, is somebody else.
    return !a.key.empty() && a.ip == b.ip && a.ip2 == b.ip2 && NamesAddress(a, b.sender) && NamesAddress(b, a.sender);
}

DeviceWord WordOf(const NAS& record, const wxString& sender)
{
    DeviceWord word;
    word.sender = sender;
    word.ip = record.GetIP();
    word.ip2 = record.GetIP2();
    word.key = record.GetKey();
    return word;
}

DeviceDirectory::DeviceDirectory()
    : m_all(100),
      m_wired(100),
      m_wireless(100),
      m_selected(nullptr),
      m_working(new NAS),
      m_remembered(new NAS),
      m_selectedByItself(false),
      m_newRecords(0),
      m_claims(new DeviceClaims),
      m_clock([]() {
          return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
    // The blank m_remembered stands in until a device is selected, so m_selected is not null from
    // the start.
    m_selected = m_remembered;
}

DeviceDirectory::~DeviceDirectory()
{
    delete m_remembered;
    delete m_working;
}

// Empties m_all only and leaves m_selected as it is: a selection pointing into m_all has to be
// moved first.
void DeviceDirectory::ClearAll()
{
    wxMutexLocker lock(m_shareLock);
    m_all.clear();
}

// With keepLogin the error code, shares and admin flag outlive a new answer: they are copied out
// first because the assignment overwrites the whole record.
void DeviceDirectory::StoreRecord(NAS& target, const NAS& record, bool keepLogin)
{
    if (!keepLogin) {
        target = record;
        return;
    }
    const wxInt32 errCode = target.GetErrCode();
    const wxArrayString shares = target.GetShareList();
    const bool admin = target.IsAdmin();
    target = record;
    target.SetErrCode(errCode);
    target.SetShareList(shares);
    target.SetAdmin(admin ? 1 : 0);
}

// A name counts only when ';' follows it: "a;b;" adds a and b, "a;b" adds a alone.
void DeviceDirectory::AddKeptShares(NAS& target, const wxString& kept)
{
    wxString rest = kept;
    int pos;
    while ((pos = rest.Find(';')) != wxNOT_FOUND) {
        target.AddShare(rest.Left(pos));
        rest = rest.Mid(pos + 1);
    }
}

void DeviceDirectory::Store(const wxString& key, const NAS& record)
{
    wxMutexLocker lock(m_shareLock);
    NASLIST& side = record.IsWired() ? m_wired : m_wireless;
    for (NAS* target : {&m_all[key], &side[key]})
        StoreRecord(*target, record, target == m_selected);
}

// The selected row stays, or m_selected would dangle; KeepSelectionApart, called first, moves the
// selection off it so that the row can go.
void DeviceDirectory::DropOtherRows(const unsigned char* mac, const wxString& key)
{
    wxMutexLocker lock(m_shareLock);
    for (NASLIST* map : {&m_all, &m_wired, &m_wireless}) {
        std::vector<wxString> gone;
        for (NASLIST::iterator it = map->begin(); it != map->end(); ++it)
            if (it->first != key && &it->second != m_selected && memcmp(it->second.GetMAC(), mac, 6) == 0)
                gone.push_back(it->first);
        for (const wxString& k : gone)
            map->erase(k);
    }
}

void DeviceDirectory::MarkAllDown()
{
    for (NASLIST* map : {&m_wired, &m_wireless})
        for (NASLIST::iterator it = map->begin(); it != map->end(); ++it)
            it->second.SetStatus(DeviceStatus::Down);
}

void DeviceDirectory::Select(NAS* nas)
{
    wxMutexLocker lock(m_shareLock);
    m_selected = nas;
}

void DeviceDirectory::KeepSelectionApart(const unsigned char* mac)
{
    wxMutexLocker lock(m_shareLock);
    if (!m_selected || m_selected == m_remembered || memcmp(m_selected->GetMAC(), mac, 6) != 0)
        return;
    *m_remembered = *m_selected;
    m_selected = m_remembered;
}

// The result belongs to the directory and lives until the next CloneSelected or SetWorking
// replaces it.
NAS* DeviceDirectory::CloneSelected()
{
    if (!m_selected)
        return m_working;
    NAS* copy = new NAS(*m_selected);
    copy->SetMAC(m_selected->GetMAC());
    delete m_working;
    m_working = copy;
    return m_working;
}

void DeviceDirectory::SetWorking(NAS* nas)
{
    // The directory takes ownership of nas; the current pointer is ignored, since it would
    // otherwise be deleted and then kept.
    if (!nas || nas == m_working)
        return;
    delete m_working;
    m_working = nas;
}

wxArrayString DeviceDirectory::SelectedShareList() const
{
    wxMutexLocker lock(m_shareLock);
    if (!m_selected)
        return wxArrayString();
    wxArrayString copy = m_selected->GetShareList();
    // wxArrayString shares nothing between copies, but its strings may: make them
    // independent of the record before the lock is released.
    wxArrayString result;
    for (const wxString& item : copy)
        result.Add(wxString(item.wc_str()));
    return result;
}

const DeviceDirectory::KnownDevice* DeviceDirectory::Find(const wxString& macText) const
{
    std::map<wxString, KnownDevice>::const_iterator it = m_known.find(macText);
    return it == m_known.end() ? nullptr : &it->second;
}

// beforeSearch saves the address, so that WasAt still knows it after NoteAnswer has overwritten
// it. The known key and the taken word last through the new search.
void DeviceDirectory::BeginSearch()
{
    m_newRecords = 0;
    m_newPerSender.clear();
    for (auto& known : m_known) {
        known.second.beforeSearch = known.second.address;
        known.second.searchSender.clear();
    }
}

size_t DeviceDirectory::NewFrom(const wxString& sender) const
{
    std::map<wxString, size_t>::const_iterator it = m_newPerSender.find(sender);
    return it == m_newPerSender.end() ? 0 : it->second;
}

bool DeviceDirectory::MayFile(const wxString& key, size_t limit)
{
    if (m_all.find(key) != m_all.end())
        return true;
    if (m_newRecords >= limit) {
        // With limit 100, the 101st new key finds the count at 100 and logs; the 102nd finds 101
        // and is refused quietly.
        if (m_newRecords++ == limit)
            wxLogMessage("More than %zu devices answered this search; the others are left out.", limit);
        return false;
    }
    ++m_newRecords;
    return true;
}

bool DeviceDirectory::NoteAnswer(const wxString& macText, const DeviceWord& word)
{
    KnownDevice& device = m_known[macText];
    const bool otherSender = !device.searchSender.empty() && device.searchSender != word.sender;
    device.searchSender = word.sender;
    device.address = word.sender;
    // A key, once known, is never replaced: no password is ever encrypted under a key
    // the user was not shown.
    if (device.key.empty())
        device.key = word.key;
    device.taken = true;
    device.takenWord = word;
    device.takenAt = m_clock();
    return otherSender;
}

// The user's choice replaces a known key, which NoteAnswer does not do. The taken word stays as it
// was until NoteAnswer takes another.
void DeviceDirectory::NoteChoice(const wxString& macText, const wxString& sender, const wxString& key)
{
    KnownDevice& device = m_known[macText];
    device.address = sender;
    device.key = key;
    device.searchSender = sender;
}

void DeviceDirectory::KnowKey(const wxString& macText, const wxString& key)
{
    if (!macText.empty() && !key.empty())
        m_known[macText].key = key;
}

// Once a key is known, an answer with an empty key counts as another key too.
bool DeviceDirectory::IsOtherKey(const wxString& macText, const wxString& key) const
{
    const KnownDevice* device = Find(macText);
    return device && !device->key.empty() && key != device->key;
}

bool DeviceDirectory::WasAt(const wxString& macText, const wxString& sender) const
{
    const KnownDevice* device = Find(macText);
    return device && (device->address == sender || device->beforeSearch == sender);
}

// After NoteChoice, searchSender may differ from the taken word's sender; that word then cannot
// speak for it, and the earlier sender is returned.
wxString DeviceDirectory::OtherSearchSender(const wxString& macText, const DeviceWord& word) const
{
    const KnownDevice* device = Find(macText);
    if (!device || device->searchSender.empty() || device->searchSender == word.sender)
        return wxString();
    // Answers from the two ports of one device are one device's word.
    if (device->taken && device->takenWord.sender == device->searchSender && IsOneDevice(device->takenWord, word))
        return wxString();
    return device->searchSender;
}

// Gives 0 for agreement or when no word was taken, 1 for another sender with the same key, 2 for
// another key. Keys are compared first, so a sender that changes its own key gives 2.
int DeviceDirectory::CompareWithTaken(const wxString& macText, const DeviceWord& word) const
{
    const KnownDevice* device = Find(macText);
    // However late it comes: a second sender at any moment is for the user to weigh.
    if (!device || !device->taken)
        return 0;
    const DeviceWord& taken = device->takenWord;
    if (word.key != taken.key)
        return 2;
    return IsOneDevice(taken, word) ? 0 : 1;
}

// takenAt moves only in NoteAnswer, so asking here does not lengthen the wait.
bool DeviceDirectory::RepeatsTaken(const wxString& macText, const DeviceWord& word) const
{
    const KnownDevice* device = Find(macText);
    return device && device->taken && m_clock() - device->takenAt <= kSameWaitMs &&
           IsOneDevice(device->takenWord, word);
}

bool DeviceDirectory::AnsweredLately(const wxString& macText, const wxString& sender) const
{
    const KnownDevice* device = Find(macText);
    return device && device->taken && device->takenWord.sender == sender && m_clock() - device->takenAt <= kSameWaitMs;
}

void DeviceDirectory::Forget()
{
    // The user's new search takes the keys and addresses heard in it, as a first start.
    m_known.clear();
    m_newPerSender.clear();
    m_claims->Clear();
}

// Claims are found by lower-case MAC text, so the text is lowered before the lookup; a null nas is
// not withdrawn.
bool DeviceDirectory::IsWithdrawn(const NAS* nas) const
{
    return nas && m_claims->IsWithdrawn(nas->GetMACText().Lower());
}
