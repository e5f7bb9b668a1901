// The discovery controller's side of the device directory: selecting a device (and
// keeping its address for the next start and the jobs), admitting a device's answer
// against what was heard of it, the claims of several hosts to one device, and the
// program's own selection.
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/WBKTBControllerStore.h"
#include "discovery/DeviceClaims.h"
#include "discovery/DeviceDirectory.h"
#include "discovery/IgnoredLog.h"
#include "discovery/PendingRequests.h"
#include "discovery/PlacementWaits.h"
#include "discovery/SettingsFollowUp.h"
#include "device/NDUPacket.h"
#include "device/PortRule.h"
#include "core/MACText.h"

#include <wx/log.h>

#include <algorithm>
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
    // Where uploads go is not the list's to change: a device disputed stays so.
    m_directory->ClearAll();
    ClearSelected();
    m_directory->Forget();
    KnowKeptKey();
}

void WBKTBController::SetStore(WBKTBControllerStore* store)
{
    m_store = store;
    if (store) {
        // A login of an earlier version kept no address of its own: it named the
        // address kept for its jobs, before anything in this run follows the device.
        if (!store->GetJobsMAC().empty() && store->GetLoginAddress().empty() && !store->GetJobsAddress().empty())
            store->SetLoginAddress(store->GetJobsAddress());
        // The disputes kept are open again, in the upload door.
        bool damaged = false;
        const std::vector<KTBDispute> kept = store->GetDisputes(&damaged);
        for (const KTBDispute& dispute : kept) {
            if (m_listener)
                m_listener->OnDisputeKept(dispute);
            m_keptUnheard.insert(dispute.mac.Lower());
            // What the door kept of it: its hosts are bounded there.
            std::vector<wxString> hosts = dispute.hosts;
            if (m_queries)
                m_queries->DeviceHome(dispute.mac, &hosts);
            wxLogMessage("Uploads to %s: still disputed; it was placed at %s, and %zu other host(s) answered for it.",
                         dispute.mac.Lower(), dispute.home, hosts.size());
        }
        // What is no whole dispute does not stay in the store.
        if (damaged)
            store->SetDisputes(kept, false);
    }
    KnowKeptKey();
}

bool WBKTBController::IsUsersDevice(const wxString& macText) const
{
    const NAS* selected = GetSelectedNAS();
    if (selected && selected->GetMACText().CmpNoCase(macText) == 0)
        return true;
    return m_queries && m_queries->IsUsersDevice(macText.Lower());
}

WBKTBControllerQueries::DoorWait WBKTBController::DoorWaitOf(const NAS* nas) const
{
    if (!nas || !m_queries)
        return WBKTBControllerQueries::DoorWait::None;
    return m_queries->DeviceDoorWait(nas->GetMACText().Lower());
}

bool WBKTBController::IsAwayFromHome(const wxString& macText, const wxString& address) const
{
    const wxString home = m_queries ? m_queries->DeviceHome(macText.Lower(), nullptr) : wxString();
    if (home.empty() || address.empty() || address == home)
        return false;
    // The user's own new settings put it there: followed, not disputed.
    const NAS* selected = GetSelectedNAS();
    if (m_followUp->IsRunning() && m_followUp->Address() == address && selected &&
        selected->GetMACText().CmpNoCase(macText) == 0)
        return false;
    return IsUsersDevice(macText);
}

void WBKTBController::KeepDisputes(bool wait)
{
    if (!m_store || !m_queries)
        return;
    const std::vector<KTBDispute> open = m_queries->OpenDisputes();
    if (!m_store->SetDisputes(open, wait) && wait)
        wxLogError("The open disputes (%zu) are not on disk: the settings could not be saved, and a restart before "
                   "they are would not know them.",
                   open.size());
}

void WBKTBController::DropDisputesNotUsers()
{
    // While the saved jobs are read back, a device only they name is not known
    // as the user's yet.
    if (!m_queries || !m_queries->KnowsUsersDevices())
        return;
    bool dropped = false;
    for (const KTBDispute& dispute : m_queries->OpenDisputes()) {
        if (IsUsersDevice(dispute.mac))
            continue;
        if (m_listener)
            m_listener->OnDisputeDropped(dispute.mac);
        m_keptUnheard.erase(dispute.mac.Lower());
        wxLogMessage("Uploads to %s: no longer disputed; no job, upload login, remembered or selected device names it.",
                     dispute.mac);
        dropped = true;
    }
    if (dropped)
        KeepDisputes(false);
}

bool WBKTBController::IsDisputed(const NAS* nas, wxString* home, std::vector<wxString>* hosts) const
{
    if (!nas)
        return false;
    const wxString macText = nas->GetMACText().Lower();
    std::vector<wxString> disputing;
    const wxString placed = m_queries ? m_queries->DeviceHome(macText, &disputing) : wxString();
    const DeviceClaim* claim =
        m_directory->Claims().IsWithdrawn(macText) ? m_directory->Claims().Find(macText) : nullptr;
    if (disputing.empty() && !claim)
        return false;
    if (home)
        *home = disputing.empty() ? wxString() : placed;
    if (hosts)
        *hosts = disputing.empty() ? claim->addresses : disputing;
    return true;
}

void WBKTBController::KnowKeptKey()
{
    // The upload login's device is known by the key kept with the login: an answer
    // for it with another key is a claim, in this run and after a Refresh.
    if (m_store)
        m_directory->KnowKey(m_store->GetJobsMAC().Lower(), m_store->GetJobsKey());
}

void WBKTBController::SetSelectedNAS(NAS* nas)
{
    if (!nas)
        return;
    m_directory->Select(nas);
    m_directory->SetSelectedByItself(false);
    GiveJobsShares(nas);
    if (!m_store)
        return;
    m_store->SetRememberedDevice(nas->GetMACText(), nas->GetModelID());
    // Without an upload login its address is where a login made next takes its
    // jobs; a login's own device keeps the address where its uploads go.
    const wxString address = GetJobsAddress(*nas);
    if (m_store->GetJobsMAC().empty() && !address.empty())
        m_store->SetJobsAddress(address);
}

bool WBKTBController::ConnectTo(NAS* nas)
{
    if (!nas || m_directory->IsWithdrawn(nas))
        return false;
    SetSelectedNAS(nas);
    // The user took the only host heard for the device: its uploads go there.
    PlaceDevice(nas->GetMACText().Lower(), GetJobsAddress(*nas), true);
    return true;
}

PlacementWaits::Outcome WBKTBController::PlaceDevice(const wxString& macText, const wxString& address, bool chosen)
{
    if (address.empty())
        return PlacementWaits::Outcome::Disputed;
    if (chosen)
        m_placing->Cancel(macText, "the user chose where it is");
    std::vector<wxString> disputing;
    if (m_queries)
        m_queries->DeviceHome(macText.Lower(), &disputing);
    const PlacementWaits::Outcome outcome =
        m_listener ? m_listener->OnDevicePlaced(macText.Lower(), address, chosen) : PlacementWaits::Outcome::Placed;
    if (outcome != PlacementWaits::Outcome::Placed) {
        TellSelectedStands(macText);
        return outcome;
    }
    if (m_seekingNewKey.erase(macText.Lower()) && m_listener)
        m_listener->OnSelectedDeviceChanged();
    else
        TellSelectedStands(macText);
    // Where the device is now: the door settled a dispute on it.
    std::vector<wxString> still;
    if (m_queries)
        m_queries->DeviceHome(macText.Lower(), &still);
    if (!disputing.empty() && still.empty()) {
        wxLogMessage("Uploads to %s: no longer disputed; %s at %s.", macText.Lower(),
                     chosen ? "the user chose it" : "it answered alone", address);
        if (m_listener)
            m_listener->OnSelectedDeviceChanged();
        KeepDisputes(false);
    }
    // The next start asks the device of the upload login (without one, the
    // remembered device) where its uploads went.
    if (!m_store)
        return PlacementWaits::Outcome::Placed;
    const wxString jobsMAC = m_store->GetJobsMAC();
    if ((jobsMAC.empty() ? m_store->GetRememberedMAC() : jobsMAC).CmpNoCase(macText) == 0)
        m_store->SetJobsAddress(address);
    // A login kept without its device's key takes the key heard from the device placed
    // where the login named it, or where the user took it: a host followed elsewhere
    // has no say in what the device's key is.
    const bool loginsDevice = !jobsMAC.empty() && jobsMAC.CmpNoCase(macText) == 0;
    const DeviceDirectory::KnownDevice* known = m_directory->Find(macText.Lower());
    const bool named = m_store->GetLoginAddress() == address;
    if (loginsDevice && m_store->GetJobsKey().empty() && known && !known->key.empty() && (chosen || named))
        m_store->SetJobsKey(macText.Lower(), known->key);
    // The user gave this address: a key may be taken there from now on.
    if (loginsDevice && chosen)
        m_store->SetLoginAddress(address);
    return PlacementWaits::Outcome::Placed;
}

void WBKTBController::TellSelectedStands(const wxString& macText)
{
    const NAS* selected = GetSelectedNAS();
    if (m_listener && selected && selected->GetMACText().CmpNoCase(macText) == 0)
        m_listener->OnSelectedDeviceChanged();
}

void WBKTBController::DisputeDevice(const wxString& macText)
{
    m_placing->Cancel(macText, "another host answers for it");
    if (m_listener)
        m_listener->OnDeviceDisputed(macText.Lower());
}

void WBKTBController::ClearSelected()
{
    if (m_store)
        m_store->ClearRememberedDevice();
    m_directory->Select(nullptr);
}

wxArrayString WBKTBController::GetSelectedShareList() const
{
    return m_directory->SelectedShareList();
}

NAS* WBKTBController::CloneSelectedNAS()
{
    return m_directory->CloneSelected();
}

void WBKTBController::SetWorkingNAS(NAS* nas)
{
    m_directory->SetWorking(nas);
}

void WBKTBController::StoreAnswer(const wxString& key, const NAS& record)
{
    m_directory->Store(key, record);
    GiveJobsShares(GetSelectedNAS());
}

void WBKTBController::GiveJobsShares(NAS* record)
{
    wxString kept;
    if (!record || !m_store || !record->GetShareList().IsEmpty() ||
        m_store->GetJobsMAC().CmpNoCase(record->GetMACText()) != 0 || !m_store->GetJobsShareList(&kept))
        return;
    wxMutexLocker lock(m_directory->ShareLock());
    DeviceDirectory::AddKeptShares(*record, kept);
}

bool WBKTBController::AdmitDevice(const NAS& record, const wxString& sourceIP, bool askedThere, bool keyed)
{
    const wxString macText = record.GetMACText().Lower();
    // A public key once heard is the device's: an answer with another one, or without
    // one where its kind carries it, is not taken, so no password is ever encrypted
    // under a key the user was not shown.
    if ((keyed || !record.GetKey().empty()) && m_directory->IsOtherKey(macText, record.GetKey())) {
        LogIgnored(sourceIP, wxString::Format("Answer for %s from %s ignored: another public key.", macText, sourceIP));
        ReportClaim(macText, sourceIP, true, std::vector<wxString>(), record.GetKey());
        return false;
    }
    // The user chose another sender's word for this device.
    if (m_directory->Claims().IsSettledElsewhere(macText, sourceIP))
        return false;
    if (askedThere)
        return true;
    // Two senders in one search for one device: the first keeps its row, unless the
    // second is where the device was before the search; the device is withdrawn until
    // the user has chosen.
    // Answers from the two ports of one device are one device's word.
    const wxString heard = m_directory->OtherSearchSender(macText, WordOf(record, sourceIP));
    if (!heard.empty()) {
        const bool wasHere = m_directory->Find(macText)->beforeSearch == sourceIP;
        LogIgnored(sourceIP, wxString::Format("Two senders claim the device %s: %s and %s.", macText, heard, sourceIP));
        ReportClaim(macText, wasHere ? heard : sourceIP);
        if (!wasHere)
            return false;
    }
    return true;
}

void WBKTBController::ReportClaim(const wxString& macText, const wxString& sourceIP, bool otherKey,
                                  const std::vector<wxString>& also, const wxString& answerKey)
{
    DeviceClaims& claims = m_directory->Claims();
    // The device heard alone with a new key answers with it elsewhere now: the
    // claim names where it answers, not the address it left as a second host.
    if (otherKey && claims.MoveNewKey(macText, sourceIP, answerKey)) {
        wxLogMessage("Device %s answers with its new public key at %s now: the claim on it names that address.",
                     macText, sourceIP);
        DisputeDevice(macText);
        WithdrawSelection(macText);
        if (m_listener)
            m_listener->OnDeviceClaimed(*claims.Find(macText));
        return;
    }
    // The claim names every sender heard for the device, not only the latest.
    // Where the device was known to be comes first.
    std::vector<wxString> earlier;
    const DeviceDirectory::KnownDevice* known = m_directory->Find(macText);
    // Against an answer with another key, where the device was is a sender only
    // when it answers now: a device reset and moved on is named where it answers,
    // its old address as where it was (it joins the claim once it answers there).
    if (known && KTBIsSetAddress(known->address) && (!otherKey || m_directory->AnsweredLately(macText, known->address)))
        earlier.push_back(known->address);
    // Where it was in this run, else where its uploads went: offered once it answers
    // there, however many senders came first.
    wxString home = known && KTBIsSetAddress(known->address) ? known->address : wxString();
    if (home.empty() && m_store) {
        const wxString jobsMAC = m_store->GetJobsMAC();
        if ((jobsMAC.empty() ? m_store->GetRememberedMAC() : jobsMAC).CmpNoCase(macText) == 0)
            home = m_store->GetJobsAddress();
    }
    if (known && !known->searchSender.empty())
        earlier.push_back(known->searchSender);
    // In the order they were heard, `sourceIP` among them.
    for (const wxString& sender : also)
        earlier.push_back(sender);
    // A sender with the device's known key is offered as its home is.
    const bool changed =
        claims.Add(macText, earlier, sourceIP, otherKey, home, known ? known->key : wxString(), answerKey);
    if (otherKey)
        claims.NoteOtherKey(macText, sourceIP, answerKey);
    if (claims.IsWithdrawn(macText))
        DisputeDevice(macText);
    if (!changed)
        return;
    // What the earlier senders said stays at hand for the user's choice (against
    // another key, of those that answer now).
    const DeviceClaim* claim = claims.Find(macText);
    for (NASLIST::iterator it = GetAllNAS().begin(); claim && it != GetAllNAS().end(); ++it) {
        const wxString sender = it->second.GetIP();
        const std::vector<wxString>& listed = claim->addresses;
        if (it->second.GetMACText().Lower() != macText ||
            (otherKey && std::find(listed.begin(), listed.end(), sender) == listed.end() &&
             !m_directory->AnsweredLately(macText, sender)))
            continue;
        claims.KeepAnswer(macText, sender, it->second, it->first);
    }
    WithdrawSelection(macText);
    if (m_listener)
        m_listener->OnDeviceClaimed(*claims.Find(macText));
}

void WBKTBController::WithdrawSelection(const wxString& macText)
{
    NAS* selected = GetSelectedNAS();
    if (!selected || selected->GetMACText().Lower() != macText)
        return;
    // A login under way may be answered by either sender: it ends here.
    EndLogin();
    if (!m_directory->IsSelectedByItself())
        return;
    // The program chose this device by itself: that choice is undone, and the user
    // chooses in the device list.
    m_directory->SetSelectedByItself(false);
    ClearSelected();
    if (m_listener)
        m_listener->OnSelectionWithdrawn();
}

void WBKTBController::CompareWithTaken(const NAS& record, const wxString& sourceIP, wxDatagramSocket* socket,
                                       int version)
{
    // The answer as it came: a copy of a record keeps its second port only for a
    // two-port model.
    const wxString macText = record.GetMACText().Lower();
    const int differs = m_directory->CompareWithTaken(macText, WordOf(record, sourceIP));
    if (differs == 0)
        return;
    LogIgnored(sourceIP, wxString::Format("Answer for %s from %s differs from the one taken: %s.", macText, sourceIP,
                                          differs == 2 ? "another public key" : "another sender"));
    ReportClaim(macText, sourceIP, differs == 2, std::vector<wxString>(), record.GetKey());
    KeepClaimedAnswer(record, sourceIP, socket, version);
}

void WBKTBController::KeepClaimedAnswer(NAS record, const wxString& sourceIP, wxDatagramSocket* socket, int version)
{
    const wxString macText = record.GetMACText().Lower();
    DeviceClaims& claims = m_directory->Claims();
    if (!claims.Find(macText))
        return;
    record.SetSocket(socket);
    const wxString key = KeyAnswer(record, version);
    claims.KeepAnswer(macText, sourceIP, record, key);
}

int WBKTBController::RefuseWithdrawn(const NAS* nas, const NAS* also) const
{
    for (const NAS* n : {nas, also}) {
        if (IsDisputed(n)) {
            wxLogMessage("Nothing sent to %s: hosts disagree about it; the user has not chosen yet.", n->GetMACText());
            return NDU_ERR_DEVICE_CONTESTED;
        }
        if (IsSeekingNewKey(n)) {
            wxLogMessage("Nothing sent to %s: it has not answered alone with its new key since the user took it.",
                         n->GetMACText());
            return NDU_ERR_DEVICE_CONTESTED;
        }
    }
    return NDU_OK;
}

bool WBKTBController::IsWithdrawn(const NAS* nas) const
{
    return m_directory->IsWithdrawn(nas);
}

const DeviceClaim* WBKTBController::FindClaim(const wxString& mac) const
{
    return m_directory->Claims().Find(mac.Lower());
}

bool WBKTBController::TakeClaimToShow(DeviceClaim* claim)
{
    return m_directory->Claims().TakeToShow(claim);
}

bool WBKTBController::ChooseClaim(const wxString& mac, const wxString& address)
{
    const wxString macText = mac.Lower();
    wxString key;
    DeviceClaims& claims = m_directory->Claims();
    const NAS* kept = claims.AnswerOf(macText, address, &key);
    if (!kept)
        return false;
    const NAS answer = *kept;
    TakeAnswer(macText, address, answer, key);
    return true;
}

void WBKTBController::TakeAnswer(const wxString& macText, const wxString& sender, const NAS& answer,
                                 const wxString& key, bool keyOnly)
{
    // Taking only its key, the user chose no sender.
    m_directory->Claims().Settle(macText, keyOnly ? wxString() : sender);
    m_directory->NoteChoice(macText, sender, answer.GetKey());
    // The user took this word for the upload login's device: its key with it.
    if (m_store && m_store->GetJobsMAC().CmpNoCase(macText) == 0)
        m_store->SetJobsKey(macText, answer.GetKey());
    m_directory->DropOtherRows(answer.GetMAC(), key);
    StoreAnswer(key, answer);
    if (keyOnly) {
        m_placing->Cancel(macText, "the user took its new key");
        m_seekingNewKey.insert(macText);
    }
    SetSelectedNAS(&GetAllNAS()[key]);
    if (!keyOnly) {
        // Its address and the leave to upload there, in one step.
        PlaceDevice(macText, GetJobsAddress(answer), true);
    } else {
        // Where it was is no answer any more: it is asked for at once,
        // wherever it is, and its answer with the key begins the wait that
        // places it.
        if (m_listener)
            m_listener->OnDeviceRekeyed(macText);
        KeepDisputes(false);
    }
    if (m_listener)
        m_listener->OnDeviceSelected();
    if (keyOnly)
        StartDiscovery();
    RequestListUpdate();
}

namespace
{
// One sender alone answers for the claim's device, with a key of its own: the
// device after a reset, wherever it came back, or another host.
bool IsLoneNewKey(const DeviceClaim* claim)
{
    return claim && claim->open && claim->otherKey && claim->newKey && claim->addresses.size() == 1 &&
           claim->unlisted == 0;
}
}   // namespace

bool WBKTBController::IsNewKeyAnswer(const NAS& record, const wxString& sourceIP) const
{
    // An answer without a key is never the device's.
    const wxString macText = record.GetMACText().Lower();
    const DeviceClaim* claim = m_directory->Claims().Find(macText);
    return IsLoneNewKey(claim) && claim->addresses[0] == sourceIP && !record.GetKey().empty() &&
           m_directory->IsOtherKey(macText, record.GetKey());
}

bool WBKTBController::AnswersWithNewKey(const NAS* nas) const
{
    return nas && IsLoneNewKey(m_directory->Claims().Find(nas->GetMACText().Lower()));
}

void WBKTBController::FileNewKeyRow(NAS record, wxDatagramSocket* socket, int version)
{
    record.SetSocket(socket);
    const wxString key = KeyAnswer(record, version);
    // A row the device's known key filed stays as it is: only a Refresh, which
    // forgets it, makes room for the answer with the new key.
    NASLIST::const_iterator filed = GetAllNAS().find(key);
    if (filed != GetAllNAS().end() && filed->second.GetKey() != record.GetKey())
        return;
    if (!m_directory->MayFile(key, kMaxNewRecordsPerSearch))
        return;
    // Whatever a window shows of the device stays as it was: only the row is new.
    m_directory->KeepSelectionApart(record.GetMAC());
    StoreAnswer(key, record);
    const DeviceClaim* claim = m_directory->Claims().Find(record.GetMACText().Lower());
    const wxString address = GetJobsAddress(record);
    const wxString home = claim ? claim->home : wxString();
    // Where it was, only when that is another address than where it answers now.
    const wxString where = home == address ? wxString("at the address where it was")
                           : home.empty()  ? wxString("it was at no known address")
                                           : wxString::Format("it was at %s", home);
    wxLogMessage("Device %s answers at %s with another public key than before (%s): listed for the user to take; "
                 "nothing is sent to it until then.",
                 record.GetMACText().Lower(), address, where);
    RequestListUpdate();
}

bool WBKTBController::IsNewKeyRow(const NAS* nas) const
{
    return nas && IsNewKeyAnswer(*nas, GetJobsAddress(*nas));
}

bool WBKTBController::TakeNewKey(const NAS* nas)
{
    if (!IsNewKeyRow(nas))
        return false;
    for (NASLIST::iterator it = GetAllNAS().begin(); it != GetAllNAS().end(); ++it) {
        if (&it->second != nas)
            continue;
        const NAS answer = it->second;
        const wxString key = it->first;
        const wxString macText = answer.GetMACText().Lower();
        const wxString listed = GetJobsAddress(answer);
        wxLogMessage("The user takes the device %s with its new public key (listed at %s): its uploads go where it "
                     "answers alone with that key.",
                     macText, listed);
        // The key is the user's word, the address only where it was heard: the
        // device may have moved on since, and another host taken that address.
        TakeAnswer(macText, listed, answer, key, true);
        return true;
    }
    return false;
}

bool WBKTBController::IsSeekingNewKey(const NAS* nas) const
{
    return nas && m_seekingNewKey.count(nas->GetMACText().Lower()) != 0;
}

wxString WBKTBController::NewKeyRowHome(const NAS* nas) const
{
    if (!IsNewKeyRow(nas))
        return wxString();
    return m_directory->Claims().Find(nas->GetMACText().Lower())->home;
}

wxString WBKTBController::ClaimText(const DeviceClaim& claim) const
{
    return DeviceClaimText(claim, DeviceLabel(claim.mac));
}

void WBKTBController::AutoSelect(const wxString& key, const wxString& model)
{
    if (!m_queries || !m_queries->MayAutoSelect() || !IsAutoSelectable(model))
        return;
    NASLIST::iterator it = GetAllNAS().find(key);
    if (it == GetAllNAS().end() || m_directory->IsWithdrawn(&it->second))
        return;
    SetSelectedNAS(&it->second);
    m_directory->SetSelectedByItself(true);
    if (m_listener)
        m_listener->OnDeviceSelected();
}
