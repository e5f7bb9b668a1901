// The discovery controller's device directory: the device maps, the selection and the
// working copy, the remembered device's address kept with the selection, the keys and
// addresses heard from each device, and the claims of several hosts to one device.
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/WBKTBControllerStore.h"
#include "discovery/DeviceClaims.h"
#include "discovery/IgnoredLog.h"
#include "discovery/PendingRequests.h"
#include "device/NDUPacket.h"
#include "device/PortRule.h"
#include "core/MACText.h"

#include <wx/log.h>

#include <cstring>
#include <ctime>

namespace
{
const char* const kNeverAutoSelected[] = {"RVM-480", "RVM-480 PLUS", "DataCrate", "QD-HUB2",
                                          "QD-HUB4", "RVM-8600",     "RVM-8601"};

bool IsAutoSelectable(const wxString& model)
{
    for (const char* excluded : kNeverAutoSelected)
        if (model == excluded)
            return false;
    return true;
}

}   // namespace

void WBKTBController::ClearAllNAS()
{
    {
        wxMutexLocker lock(m_shareLock);
        m_allNAS.clear();
    }
    ClearSelected();
    ForgetDeviceWord();
}

void WBKTBController::ForgetDeviceWord()
{
    // The user's new search takes the keys and addresses heard in it, as a first start.
    m_known.clear();
    m_searchSender.clear();
    m_newPerSender.clear();
    m_claims->Clear();
}

void WBKTBController::SetSelectedNAS(NAS* nas)
{
    if (!nas)
        return;
    {
        wxMutexLocker lock(m_shareLock);
        m_selectedNAS = nas;
    }
    m_selectedByItself = false;
    if (m_claims->IsWithdrawn(nas->GetMACText().Lower()))
        m_claims->Settle(nas->GetMACText().Lower(), wxString());
    if (!m_store)
        return;
    m_store->SetRememberedDevice(nas->GetMACText(), nas->GetModelID());
    // The address it was selected at goes with the selection: the next start asks the
    // device there, and its upload jobs go there. An upload login kept for another
    // device keeps its address (it goes at the next start).
    const wxString jobsMAC = m_store->GetJobsMAC();
    if (jobsMAC.empty() || jobsMAC.CmpNoCase(nas->GetMACText()) == 0)
        KeepJobsAddress(jobsMAC.empty() ? nas->GetMACText() : jobsMAC, *nas);
}

void WBKTBController::ClearSelected()
{
    if (m_store)
        m_store->ClearRememberedDevice();
    wxMutexLocker lock(m_shareLock);
    m_selectedNAS = nullptr;
}

wxArrayString WBKTBController::GetSelectedShareList() const
{
    wxMutexLocker lock(m_shareLock);
    if (!m_selectedNAS)
        return wxArrayString();
    wxArrayString copy = m_selectedNAS->GetShareList();
    // wxArrayString shares nothing between copies, but its strings may: make them
    // independent of the record before the lock is released.
    wxArrayString result;
    for (const wxString& item : copy)
        result.Add(wxString(item.wc_str()));
    return result;
}

NAS* WBKTBController::CloneSelectedNAS()
{
    if (!m_selectedNAS)
        return m_workingNAS;
    NAS* copy = new NAS(*m_selectedNAS);
    copy->SetMAC(m_selectedNAS->GetMAC());
    delete m_workingNAS;
    m_workingNAS = copy;
    return m_workingNAS;
}

void WBKTBController::SetWorkingNAS(NAS* nas)
{
    if (!nas || nas == m_workingNAS)
        return;
    delete m_workingNAS;
    m_workingNAS = nas;
}

void WBKTBController::StoreAnswer(const wxString& key, const NAS& record)
{
    wxMutexLocker lock(m_shareLock);
    StoreRecord(m_allNAS[key], record);
    if (record.IsWired())
        StoreRecord(m_wiredNAS[key], record);
    else
        StoreRecord(m_wirelessNAS[key], record);
}

bool WBKTBController::MayFile(const wxString& key)
{
    if (m_allNAS.find(key) != m_allNAS.end())
        return true;
    if (m_newRecords >= kMaxNewRecordsPerSearch) {
        if (m_newRecords++ == kMaxNewRecordsPerSearch)
            wxLogMessage("More than %zu devices answered this search; the others are left out.",
                         kMaxNewRecordsPerSearch);
        return false;
    }
    ++m_newRecords;
    return true;
}

void WBKTBController::StoreRecord(NAS& target, const NAS& record)
{
    if (!IsAuthPending() || &target != m_selectedNAS) {
        target = record;
        return;
    }
    // The login popup waits for these three on the selected record: an answer to
    // another request must not look like the login's answer.
    const wxInt32 errCode = target.GetErrCode();
    const wxArrayString shares = target.GetShareList();
    const bool admin = target.IsAdmin();
    target = record;
    target.SetErrCode(errCode);
    target.SetShareList(shares);
    target.SetAdmin(admin ? 1 : 0);
}

void WBKTBController::DropOtherRows(const unsigned char* mac, const wxString& key)
{
    wxMutexLocker lock(m_shareLock);
    for (NASLIST* map : {&m_allNAS, &m_wiredNAS, &m_wirelessNAS}) {
        std::vector<wxString> gone;
        for (NASLIST::iterator it = map->begin(); it != map->end(); ++it)
            if (it->first != key && &it->second != m_selectedNAS && memcmp(it->second.GetMAC(), mac, 6) == 0)
                gone.push_back(it->first);
        for (const wxString& k : gone)
            map->erase(k);
    }
}

bool WBKTBController::AdmitDevice(const NAS& record, const wxString& sourceIP, bool askedThere)
{
    const wxString macText = record.GetMACText().Lower();
    std::map<wxString, KnownDevice>::const_iterator known = m_known.find(macText);
    if (known != m_known.end()) {
        // A public key once heard is the device's: an answer with another one is not
        // taken, so no password is ever encrypted under a key the user was not shown.
        const wxString key = record.GetKey();
        if (!known->second.key.empty() && !key.empty() && key != known->second.key) {
            LogIgnored(sourceIP,
                       wxString::Format("Answer for %s from %s ignored: another public key.", macText, sourceIP));
            ReportClaim(macText, sourceIP, true);
            return false;
        }
    }
    // The user chose another sender's word for this device.
    if (m_claims->IsSettledElsewhere(macText, sourceIP))
        return false;
    if (askedThere)
        return true;
    // Two senders in one search for one device: the first keeps its row, unless the
    // second is where the device was before the search; the device is withdrawn until
    // the user has chosen.
    std::map<wxString, wxString>::const_iterator heard = m_searchSender.find(macText);
    if (heard != m_searchSender.end() && heard->second != sourceIP) {
        const bool wasHere = known != m_known.end() && known->second.beforeSearch == sourceIP;
        LogIgnored(sourceIP,
                   wxString::Format("Two senders claim the device %s: %s and %s.", macText, heard->second, sourceIP));
        ReportClaim(macText, wasHere ? heard->second : sourceIP);
        if (!wasHere)
            return false;
    }
    return true;
}

void WBKTBController::ReportClaim(const wxString& macText, const wxString& sourceIP, bool otherKey)
{
    // The claim names every sender heard for the device, not only the latest.
    std::vector<wxString> earlier;
    std::map<wxString, wxString>::const_iterator heard = m_searchSender.find(macText);
    if (heard != m_searchSender.end())
        earlier.push_back(heard->second);
    std::map<wxString, KnownDevice>::const_iterator known = m_known.find(macText);
    if (known != m_known.end() && KTBIsSetAddress(known->second.address))
        earlier.push_back(known->second.address);
    if (!m_claims->Add(macText, earlier, sourceIP, otherKey))
        return;
    // What the earlier senders said stays at hand for the user's choice.
    for (NASLIST::iterator it = m_allNAS.begin(); it != m_allNAS.end(); ++it)
        if (it->second.GetMACText().Lower() == macText)
            m_claims->KeepAnswer(macText, it->second.GetIP(), it->second, it->first);
    WithdrawSelection(macText);
    if (m_listener)
        m_listener->OnDeviceClaimed(*m_claims->Find(macText));
}

void WBKTBController::WithdrawSelection(const wxString& macText)
{
    if (!m_selectedNAS || m_selectedNAS->GetMACText().Lower() != macText)
        return;
    // A login under way may be answered by either sender: it ends here.
    EndLogin();
    if (!m_selectedByItself)
        return;
    // The program chose this device by itself: that choice is undone, and the user
    // chooses in the device list.
    m_selectedByItself = false;
    ClearSelected();
    if (m_listener)
        m_listener->OnSelectionWithdrawn();
}

void WBKTBController::CompareWithTaken(NAS record, const wxString& sourceIP, wxDatagramSocket* socket, int version)
{
    const wxString macText = record.GetMACText().Lower();
    const int differs = m_claims->CompareWithTaken(macText, sourceIP, record.GetKey());
    if (differs == 0)
        return;
    LogIgnored(sourceIP, wxString::Format("Answer for %s from %s differs from the one taken: %s.", macText, sourceIP,
                                          differs == 2 ? "another public key" : "another sender"));
    ReportClaim(macText, sourceIP, differs == 2);
    KeepClaimedAnswer(record, sourceIP, socket, version);
}

void WBKTBController::KeepClaimedAnswer(NAS record, const wxString& sourceIP, wxDatagramSocket* socket, int version)
{
    const wxString macText = record.GetMACText().Lower();
    if (!m_claims->Find(macText))
        return;
    record.SetSocket(socket);
    const wxString key = KeyAnswer(record, version);
    m_claims->KeepAnswer(macText, sourceIP, record, key);
}

int WBKTBController::RefuseWithdrawn(const NAS* nas, const NAS* also) const
{
    for (const NAS* n : {nas, also}) {
        if (IsWithdrawn(n)) {
            wxLogMessage("Nothing sent to %s: hosts disagree about it; the user has not chosen yet.", n->GetMACText());
            return NDU_ERR_DEVICE_CONTESTED;
        }
    }
    return NDU_OK;
}

bool WBKTBController::IsWithdrawn(const NAS* nas) const
{
    return nas && m_claims->IsWithdrawn(nas->GetMACText().Lower());
}

const DeviceClaim* WBKTBController::FindClaim(const wxString& mac) const
{
    return m_claims->Find(mac.Lower());
}

bool WBKTBController::TakeClaimToShow(DeviceClaim* claim)
{
    return m_claims->TakeToShow(claim);
}

bool WBKTBController::ChooseClaim(const wxString& mac, const wxString& address)
{
    const wxString macText = mac.Lower();
    wxString key;
    const NAS* kept = m_claims->AnswerOf(macText, address, &key);
    if (!kept)
        return false;
    const NAS answer = *kept;
    m_claims->Settle(macText, address);
    KnownDevice& known = m_known[macText];
    known.address = address;
    known.key = answer.GetKey();
    m_searchSender[macText] = address;
    DropOtherRows(answer.GetMAC(), key);
    StoreAnswer(key, answer);
    SetSelectedNAS(&m_allNAS[key]);
    if (m_listener)
        m_listener->OnDeviceSelected();
    RequestListUpdate();
    return true;
}

void WBKTBController::AutoSelect(const wxString& key, const wxString& model)
{
    if (!m_queries || !m_queries->MayAutoSelect() || !IsAutoSelectable(model))
        return;
    NASLIST::iterator it = m_allNAS.find(key);
    if (it == m_allNAS.end() || m_claims->IsWithdrawn(it->second.GetMACText().Lower()))
        return;
    SetSelectedNAS(&it->second);
    m_selectedByItself = true;
    if (m_listener)
        m_listener->OnDeviceSelected();
}

void WBKTBController::KeepJobsAddress(const wxString& macText, const NAS& nas)
{
    // Neither the jobs nor "/Dorvik/IP" get "0.0.0.0": without a real address the
    // stored one stays.
    const wxString address = GetJobsAddress(nas);
    if (address.empty() || !m_store)
        return;
    if (m_store->GetJobsAddress() != address && m_listener)
        m_listener->OnDeviceAddressChanged(macText, address);
    m_store->SetJobsAddress(address);
}
