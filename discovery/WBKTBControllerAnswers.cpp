// The discovery controller's answer handlers: one for each kind of answer, each taking
// an answer only as PendingRequests allows (the request waits, from an address of the
// device asked, naming it), then filing it in the device directory or telling the
// listener.
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/WBKTBControllerStore.h"
#include "discovery/DeviceClaims.h"
#include "discovery/DeviceDirectory.h"
#include "discovery/IgnoredLog.h"
#include "discovery/PendingLogin.h"
#include "discovery/PendingRequests.h"
#include "discovery/RememberedWait.h"
#include "discovery/PlacementWaits.h"
#include "discovery/SettingsFollowUp.h"
#include "device/NDUPacket.h"
#include "core/MACText.h"

#include <wx/file.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace
{
const char* const kMakerCustomer = "Quorv";
const char* const kAllVendorsMarker = "C:\\KORVENTAL_ALL";

// Answers of other makers' customers are shown only where the all-vendors marker exists.
bool IsShownCustomer(const wxString& customer)
{
    return customer.empty() || customer == kMakerCustomer || wxFile::Exists(kAllVendorsMarker);
}

// The wizard's status line for a setup step the device reports; empty for a step that
// does not apply (no new password, no volume) or that has no text.
wxString SetupStepText(unsigned char step, bool passwordEntered, bool hasVolume)
{
    switch (step) {
    case 1:
        return passwordEntered ? wxGetTranslation("Changing the password of admin...") : wxString();
    case 2:
        return wxGetTranslation("Setting the hostname...");
    case 3:
        return wxGetTranslation("Setting time zone...");
    case 4:
        return wxGetTranslation("Setting date/time...");
    case 5:
        return hasVolume ? wxGetTranslation("Deleting volume...") : wxString();
    case 6:
    case 7:
        return hasVolume ? wxGetTranslation("Creating volume...") : wxString();
    default:
        return wxString();
    }
}

}   // namespace

void WBKTBController::HandleDiscoverAnswer(const unsigned char* data, size_t size, const wxString& sourceIP,
                                           wxDatagramSocket* socket)
{
    time_t now = time(nullptr);
    NAS record;
    DiscoverRespPacket packet;
    if (packet.Parse(data, size, &record) != NDU_OK)
        return;
    record.SetLastSeen(now);
    if (!IsShownCustomer(record.GetCustomer()))
        return;

    // Filed only during a search, or as the answer of the device asked for its settings
    // (as its wait ended: from wherever it is now).
    const wxString macText = record.GetMACText().Lower();
    const bool inSearch = m_pending->Matches(PendingKind::Search, nullptr, sourceIP);
    const bool askedThere = m_pending->Matches(PendingKind::GetConfig, record.GetMAC(), sourceIP);
    const bool waitAsked = m_placing->IsAsking(macText);
    // The ask before a login is answered only from where the device's uploads go.
    // Other senders hear it too (it is broadcast, as every request): theirs is
    // weighed as any answer nobody asked for.
    const bool loginAsked = IsLoginAsking(macText);
    const bool fromHome = m_queries && sourceIP == m_queries->DeviceHome(macText, nullptr);
    const bool asked = askedThere || waitAsked || (loginAsked && fromHome);
    // An answer that names addresses and comes from none of them speaks for somebody
    // else.
    const DeviceWord word = WordOf(record, sourceIP);
    const bool fromDevice = NamesNoAddress(word) || ComesFromNamedAddress(word);
    if (!inSearch && !asked) {
        if (m_rememberedWait->Keep(record, data, size, sourceIP, socket))
            return;
        if (fromDevice)
            CompareWithTaken(record, sourceIP, socket, packet.GetVersion());
        LogIgnored(sourceIP, wxString::Format("Device answer from %s ignored: nothing was asked of it.", sourceIP));
        return;
    }
    if (!fromDevice) {
        LogIgnored(sourceIP,
                   wxString::Format("Device answer from %s ignored: not one of the addresses it names.", sourceIP));
        return;
    }
    if (!AdmitDevice(record, sourceIP, asked)) {
        KeepClaimedAnswer(record, sourceIP, socket, packet.GetVersion());
        // The device reset to a new key answers a search at its own address: a row
        // of its own, for the user to take with that key.
        if (inSearch && IsNewKeyAnswer(record, sourceIP))
            FileNewKeyRow(record, socket, packet.GetVersion());
        return;
    }

    record.SetSocket(socket);
    const wxString key = KeyAnswer(record, packet.GetVersion());
    const bool isNew = GetAllNAS().find(key) == GetAllNAS().end();
    // One sender files one device per search: a flood of made-up devices from one
    // address cannot crowd out the others.
    if (isNew && !m_directory->WasAt(macText, sourceIP) && m_directory->NewFrom(sourceIP) >= kMaxNewRecordsPerSender)
        return;
    if (!m_directory->MayFile(key, kMaxNewRecordsPerSearch))
        return;
    if (isNew)
        m_directory->CountNew(sourceIP);
    // Heard in this run: a kept dispute on it is searched for no more.
    m_keptUnheard.erase(macText);
    // One device is one row: rows another sender filed for this MAC go.
    if (m_directory->NoteAnswer(macText, word))
        m_directory->DropOtherRows(record.GetMAC(), key);
    // The device answering where it was known to be joins the claim's list.
    if (m_directory->Claims().KeepAnswer(macText, sourceIP, record, key) && m_listener)
        m_listener->OnDeviceClaimed(*m_directory->Claims().Find(macText));
    if (askedThere && !inSearch)
        m_pending->Close(PendingKind::GetConfig);
    // The user's device heard away from where it was placed: the host gets a row of
    // its own to connect to, but the device stays where it was for every window and
    // tool until the user chooses.
    const wxString address = GetJobsAddress(record);
    const bool away = IsAwayFromHome(macText, address);
    if (away) {
        m_directory->KeepSelectionApart(record.GetMAC());
        std::vector<wxString> before, hosts;
        m_queries->DeviceHome(macText, &before);
        if (m_listener)
            m_listener->OnDeviceAway(macText, address);
        const wxString home = m_queries->DeviceHome(macText, &hosts);
        const auto listed = [&address](const std::vector<wxString>& list) {
            return std::find(list.begin(), list.end(), address) != list.end();
        };
        if (!listed(before) && listed(hosts)) {
            wxLogMessage("Uploads to %s: disputed; %s answers for it, but it was placed at %s. Nothing goes there "
                         "until the user chooses.",
                         macText, address, home);
            KeepDisputes(true);
        }
    }
    StoreAnswer(key, record);
    // Heard from where its uploads go: a login that waits for it may go out.
    const bool atHome = !away && sourceIP == address && m_queries && m_queries->DeviceHome(macText, nullptr) == address;
    if (atHome) {
        m_loginAsks.erase(macText);
        if (m_listener)
            m_listener->OnDeviceAnswered(macText, address);
    }
    // A claim waits for the user: no wait places the device, so a host that
    // answers for it elsewhere joins the claim, and the user is told.
    if (away && m_directory->Claims().IsWithdrawn(macText)) {
        ReportClaim(macText, sourceIP);
        KeepClaimedAnswer(record, sourceIP, socket, packet.GetVersion());
    }

    if (record.GetStatus() == DeviceStatus::Unreachable)
        TestConnection(record, key);

    if (away) {
        const NAS* selected = GetSelectedNAS();
        if (m_listener && selected && selected->GetMACText().Lower() == macText)
            m_listener->OnSelectedDeviceChanged();
    } else if (!m_store || !m_store->HasRememberedDevice())
        AutoSelect(key, record.GetModelID());
    else
        HandleRememberedAnswer(record, sourceIP);
    // Its uploads go where it answered once it has been heard alone for a while
    // (after the follow-up of new settings, which places it by itself).
    // An answer taken only as the ask before a login, from where the device's
    // uploads go, places nothing new: no wait begins for it.
    const bool loginAnswer = loginAsked && !inSearch && !askedThere && !waitAsked && atHome;
    if (!loginAnswer && !m_directory->Claims().IsWithdrawn(macText)) {
        const bool waited = m_placing->IsWaiting(macText);
        m_placing->Heard(macText, word, address);
        if (!waited && m_placing->IsWaiting(macText) && m_listener) {
            m_listener->OnDeviceHeard(macText);
            TellSelectedStands(macText);
        }
    }

    RequestListUpdate();
}

void WBKTBController::HandleRememberedAnswer(const NAS& record, const wxString& sourceIP)
{
    const wxString macText = m_store->GetRememberedMAC();
    unsigned char remembered[6];
    if (!KTBParseMACText(macText, remembered) || memcmp(remembered, record.GetMAC(), 6) != 0)
        return;
    NAS* selected = GetSelectedNAS();
    if (!selected)
        return;
    // The remembered device's address is taken only from a datagram that comes from
    // one of the addresses the answer claims; anything else may be a stranger.
    if (!ComesFromNamedAddress(WordOf(record, sourceIP))) {
        LogIgnored(
            sourceIP,
            wxString::Format("Answer for the remembered device from %s ignored: not one of its addresses.", sourceIP));
        return;
    }
    m_rememberedWait->DeviceAnswered();

    wxString storedShares;
    const bool haveShares = m_store->GetJobsShareList(&storedShares);
    {
        wxMutexLocker lock(m_directory->ShareLock());
        // The login's fields stay (see DeviceDirectory::Store); a record that
        // holds no shares takes those the upload login heard.
        DeviceDirectory::StoreRecord(*selected, record, true);
        if (haveShares && selected->GetShareList().IsEmpty() && !IsAuthPending())
            DeviceDirectory::AddKeptShares(*selected, storedShares);
    }

    // The device followed after new settings has answered from where they put it:
    // the user's settings moved it, and its uploads follow.
    if (m_followUp->Found(record.GetMAC(), GetJobsAddress(*selected)))
        PlaceDevice(macText, GetJobsAddress(*selected), true);

    TestConnection(*selected, wxString());
    if (m_listener)
        m_listener->OnSelectedDeviceChanged();
}

template <class Packet>
bool WBKTBController::ReadAsked(PendingKind kind, const unsigned char* data, size_t size, const wxString& sourceIP,
                                const char* what, Packet& packet, NAS& record)
{
    if (!m_pending->IsOpen(kind))
        return false;
    if (packet.Parse(data, size, &record) != NDU_OK)
        return false;
    // Only the device that was asked may answer, from where it was asked.
    if (!m_pending->Matches(kind, record.GetMAC(), sourceIP)) {
        LogIgnored(sourceIP, wxString::Format("%s from %s ignored: not the device asked.", what, sourceIP));
        return false;
    }
    return true;
}

void WBKTBController::HandleConfigurationAnswer(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    NAS record;
    ConfigurationRespPacket packet;
    if (!ReadAsked(PendingKind::Settings, data, size, sourceIP, "Settings answer", packet, record))
        return;
    if (!AdmitDevice(record, sourceIP, true))
        return;
    m_pending->Close(PendingKind::Settings);

    const wxString key = KeyAnswer(record, packet.GetVersion());
    StoreAnswer(key, record);
    if (record.GetStatus() != DeviceStatus::ConfigFailed)
        TestConnection(record, key);
    FollowSettingsAnswer(record);
    RequestListUpdate();
}

void WBKTBController::FollowSettingsAnswer(const NAS& answer)
{
    m_followUp->Stop();
    const wxString address = GetJobsAddress(answer);
    if (!GetSelectedNAS() || memcmp(GetSelectedNAS()->GetMAC(), answer.GetMAC(), 6) != 0 || address.empty()) {
        SendGetConfig();
        return;
    }
    // The selected record, the main screen, the tools and the upload jobs take the new
    // address from the device's own answer there, which the remembered device's
    // handling accepts only from one of the addresses it names.
    m_followUp->Follow(answer.GetMAC(), address);
}

void WBKTBController::HandleNetworkAnswer(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    NAS record;
    ConfigNetworkRespPacket packet;
    if (!IsAwaitingNetConfig() ||
        !ReadAsked(PendingKind::Network, data, size, sourceIP, "Network settings answer", packet, record))
        return;
    if (!AdmitDevice(record, sourceIP, true, false))
        return;
    // The device's own URL never survives: the address is ours to choose.
    record.SetURL(wxS("http://") + GetReachableIP(record));
    wxString tag = record.GetErrorText();
    bool failed = record.GetStatus() == DeviceStatus::ConfigFailed;
    if (tag == "NetworkSetting" && !failed)
        StoreAnswer(record.GetMACText(), record);
    else if (tag == "WizardNetworkSetting") {
        // The device moves where its answer says, as after the settings
        // dialog's: its own answer from there moves its uploads with it.
        if (!failed)
            FollowSettingsAnswer(record);
        if (m_listener && failed)
            m_listener->OnNetworkSettingsFailed();
        else if (m_listener)
            m_listener->OnNetworkSettingsDone(record);
    }
}

void WBKTBController::HandleProgress(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    if (!m_pending->IsOpen(PendingKind::Apply)) {
        LogIgnored(sourceIP, wxString::Format("Progress report from %s ignored: no setup waits for it.", sourceIP));
        return;
    }
    NAS record;
    // Every report is taken: a figure above 100 goes on as sent (the page fills
    // its gauge and shows the number), and the wait starts again.
    unsigned char progress = 0;
    unsigned char step = 0;
    ProgressPacket packet;
    if (packet.Parse(data, size, &record, &progress, &step) != NDU_OK)
        return;
    if (!m_pending->Matches(PendingKind::Apply, record.GetMAC(), sourceIP) || !m_listener)
        return;

    // One line per report the device sends while the wizard waits, which it bounds.
    wxLogMessage("Progress report from %s taken: %d%%, step %d.", sourceIP, int(progress), int(step));
    m_listener->OnSetupProgress(progress);
    // "None" is the protocol text for no volume, never translated.
    bool hasVolume = GetWorkingNAS() && GetWorkingNAS()->GetRaidType() != "None";
    m_listener->OnSetupStep(SetupStepText(step, m_queries && m_queries->IsAdminPasswordEntered(), hasVolume));
    m_listener->OnSetupReportHeard();
}

void WBKTBController::HandleAuthAnswer(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    if (!IsAuthPending() || !GetSelectedNAS())
        return;
    NAS* selected = GetSelectedNAS();
    // A login answer counts only when it comes from an address of the selected device
    // (where the login was sent, or where the device is now).
    std::vector<wxString> addresses = DeviceAddresses(selected);
    bool fromDevice = m_pending->Matches(PendingKind::Login, nullptr, sourceIP);
    if (fromDevice && !addresses.empty())
        fromDevice = std::find(addresses.begin(), addresses.end(), sourceIP) != addresses.end();
    if (!fromDevice || addresses.empty()) {
        LogIgnored(sourceIP, wxString::Format("Login answer from %s ignored: not the selected device.", sourceIP));
        return;
    }
    NAS record;
    AuthRespPacket packet;
    if (packet.Parse(data, size, &record) != NDU_OK)
        return;
    if (m_login->Offer(record, sourceIP) == LoginAnswers::Disagreed) {
        EndLogin();
        wxMutexLocker lock(m_directory->ShareLock());
        selected->SetErrCode(NDU_ERRCODE_DISAGREED);
    }
}

void WBKTBController::TakeHeldLogin(const NAS& answer)
{
    if (!IsAuthPending() || !GetSelectedNAS())
        return;
    EndLogin();
    NAS* selected = GetSelectedNAS();
    wxMutexLocker lock(m_directory->ShareLock());
    if (!answer.GetShareList().IsEmpty())
        selected->SetShareList(answer.GetShareList());
    selected->SetAdmin(answer.IsAdmin() ? 1 : 0);
    selected->SetErrCode(answer.GetErrCode());
}

void WBKTBController::HandleWizardResult(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    NAS record;
    WIZ_ConfigRespPacket packet;
    if (!ReadAsked(PendingKind::Apply, data, size, sourceIP, "Setup result", packet, record))
        return;
    m_pending->Close(PendingKind::Apply);
    if (GetSelectedNAS())
        GetSelectedNAS()->SetErrCode(record.GetErrCode());
}
