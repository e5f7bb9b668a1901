#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/WBKTBControllerStore.h"
#include "discovery/WBKTBReachTester.h"
#include "discovery/UpdateCoalescer.h"
#include "discovery/BoundedRetry.h"
#include "discovery/OneShotTimer.h"
#include "discovery/PendingRequests.h"
#include "discovery/IgnoredLog.h"
#include "discovery/DeviceClaims.h"
#include "discovery/LoginAnswers.h"
#include "discovery/WBKTBSocketHandler.h"
#include "discovery/DiscoveryTransport.h"
#include "device/Adapter.h"
#include "device/NDUPacket.h"
#include "device/PortRule.h"
#include "core/KTBHelpers.h"
#include "core/MACText.h"

#include <wx/file.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/socket.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
const char* const kMakerCustomer = "Quorv";
const char* const kAllVendorsMarker = "C:\\KORVENTAL_ALL";

const char* const kNeverAutoSelected[] = {"RVM-480", "RVM-480 PLUS", "DataCrate", "QD-HUB2",
                                          "QD-HUB4", "RVM-8600",     "RVM-8601"};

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

// A device answers from one of its own addresses; an answer that names addresses and
// comes from none of them speaks for somebody else.
bool ComesFromNamedAddress(const NAS& record, const wxString& sourceIP)
{
    const wxString ip = record.GetIP();
    const wxString ip2 = record.GetIP2();
    return !(KTBIsSetAddress(ip) || KTBIsSetAddress(ip2)) || sourceIP == ip || sourceIP == ip2;
}

bool IsAutoSelectable(const wxString& model)
{
    for (const char* excluded : kNeverAutoSelected)
        if (model == excluded)
            return false;
    return true;
}

}   // namespace

// --- construction --------------------------------------------------------------------

WBKTBController::WBKTBController() : WBKTBController(std::vector<Adapter>())
{
    m_transport->ListSystemAdapters();
}

WBKTBController::WBKTBController(const std::vector<Adapter>& adapters)
    : m_transport(new DiscoveryTransport(adapters)),
      m_tcpSocket(nullptr),
      m_allNAS(100),
      m_wiredNAS(100),
      m_wirelessNAS(100),
      m_awaitingNetConfig(false),
      m_selectedNAS(nullptr),
      m_workingNAS(nullptr),
      m_rememberedNAS(nullptr),
      m_listener(nullptr),
      m_queries(nullptr),
      m_store(nullptr),
      m_pending(new PendingRequests),
      m_ignoredLog(new IgnoredLog),
      m_loginAnswers(new LoginAnswers),
      m_loginHoldMs(kLoginHoldMs),
      m_claims(new DeviceClaims),
      m_selectedByItself(false),
      m_generation(0),
      m_newRecords(0),
      m_reachPort(80),
      m_reachTimeoutMs(10000)
{
    memset(m_followMAC, 0, sizeof(m_followMAC));
    m_rememberedNAS = new NAS;
    m_selectedNAS = m_rememberedNAS;
    m_workingNAS = new NAS;
    m_listUpdates.reset(new UpdateCoalescer([this]() {
        if (m_listener)
            m_listener->OnDeviceListChanged();
    }));
    m_followUp.reset(
        new BoundedRetry([this]() { return AskFollowedDevice(); }, kFollowUpRequests, kFollowUpIntervalMs));
    m_reach.reset(
        new WBKTBReachTester([this](const WBKTBReachProbe& probe, bool reachable) { OnTestDone(probe, reachable); }));
    m_rememberedTimer.reset(new OneShotTimer([this]() { EndRememberedWait(); }));
    m_loginHold.reset(new OneShotTimer([this]() { TakeHeldLogin(); }));
    RouteAnswers();
}

void WBKTBController::RouteAnswers()
{
    using namespace std::placeholders;
    m_transport->On(0x02, std::bind(&WBKTBController::HandleDiscoverAnswer, this, _1, _2, _3, _4));
    m_transport->On(0x04, [this](const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket*) {
        HandleConfigurationAnswer(data, size, sourceIP);
    });
    m_transport->On(0x06, [this](const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket*) {
        HandleNetworkAnswer(data, size, sourceIP);
    });
    m_transport->On(0x08, [](const unsigned char* data, size_t size, const wxString&, wxDatagramSocket*) {
        NAS record;
        InitSystemRespPacket packet;
        packet.Parse(data, size, &record);
    });
    m_transport->On(0x09, [this](const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket*) {
        HandleProgress(data, size, sourceIP);
    });
    m_transport->On(0x42, [this](const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket*) {
        HandleAuthAnswer(data, size, sourceIP);
    });
    m_transport->On(0x4A, [this](const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket*) {
        HandleWizardResult(data, size, sourceIP);
    });
}

WBKTBController::~WBKTBController()
{
    CloseTCP();
    if (m_tcpSocket) {
        m_tcpSocket->SetClientData(nullptr);
        m_tcpSocket->Destroy();
        m_tcpSocket = nullptr;
    }
    m_reach.reset();
    m_rememberedTimer.reset();
    m_loginHold.reset();
    m_transport.reset();
    delete m_rememberedNAS;
    delete m_workingNAS;
}

const std::vector<Adapter>& WBKTBController::GetAdapters() const
{
    return m_transport->GetAdapters();
}

const HostNetConfig& WBKTBController::GetHostConfig() const
{
    return m_transport->GetHostConfig();
}

int WBKTBController::SelectAdapter(int index)
{
    return m_transport->SelectAdapter(index, this);
}

size_t WBKTBController::GetSocketCount() const
{
    return m_transport->GetSocketCount();
}

wxDatagramSocket* WBKTBController::GetSocket(size_t index) const
{
    return m_transport->GetSocket(index);
}

void WBKTBController::SetUDPPort(unsigned short port)
{
    m_transport->SetPort(port);
}

unsigned short WBKTBController::GetUDPPort() const
{
    return m_transport->GetPort();
}

// --- maps and selection ------------------------------------------------------------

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

// --- sending -------------------------------------------------------------------------

void WBKTBController::SendPacket(const unsigned char* data, size_t size, wxDatagramSocket* only)
{
    m_transport->Send(data, size, only);
}

int WBKTBController::StartDiscovery()
{
    for (NASLIST::iterator it = m_wiredNAS.begin(); it != m_wiredNAS.end(); ++it)
        it->second.SetStatus(DeviceStatus::Down);
    for (NASLIST::iterator it = m_wirelessNAS.begin(); it != m_wirelessNAS.end(); ++it)
        it->second.SetStatus(DeviceStatus::Down);
    // Reachability results of earlier rounds no longer apply.
    ++m_generation;
    m_reach->DropWaitingBefore(m_generation);
    m_newRecords = 0;
    m_searchSender.clear();
    m_newPerSender.clear();
    for (auto& known : m_known)
        known.second.beforeSearch = known.second.address;
    DiscoverPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig());
    if (rc != NDU_OK)
        return rc;
    // Every device may answer a search, from wherever it is.
    m_pending->Open(PendingKind::Search, nullptr, std::vector<wxString>(), kSearchWindowMs);
    SendPacket(packet.GetBuffer(), packet.GetLength(), nullptr);
    return NDU_OK;
}

int WBKTBController::SendGetConfig()
{
    if (!m_selectedNAS)
        return -1;
    GetConfigPacket packet;
    int rc = packet.Build(m_transport->GetHostConfig().GetMAC(), m_selectedNAS);
    if (rc != NDU_OK)
        return rc;
    // The device answers from where it is known; the remembered device, before its
    // first answer, from where the upload jobs last reached it. With no address known at
    // all, the answer's sender must still be one of the addresses it names.
    std::vector<wxString> from = DeviceAddresses(m_selectedNAS);
    if (m_selectedNAS == m_rememberedNAS && m_store)
        from.push_back(m_store->GetJobsAddress());
    const wxString macText = m_selectedNAS->GetMACText();
    std::map<wxString, KnownDevice>::const_iterator known = m_known.find(macText.Lower());
    if (known != m_known.end())
        from.push_back(known->second.address);
    m_pending->Open(PendingKind::GetConfig, m_selectedNAS->GetMAC(), from, kGetConfigWindowMs);
    if (m_followUp->IsRunning() && !m_followAddress.empty())
        m_pending->OnlyFrom(PendingKind::GetConfig, m_followAddress);
    SendPacket(packet.GetBuffer(), packet.GetLength(), nullptr);
    return NDU_OK;
}

int WBKTBController::ContactRemembered(const unsigned char* mac, const wxString& modelID, int waitMs)
{
    m_rememberedNAS->SetMAC(mac);
    m_rememberedNAS->SetModelID(modelID);
    SelectRemembered();
    m_rememberedWait = RememberedWait();
    m_rememberedWait.running = true;
    m_rememberedTimer->Start(waitMs);
    return SendGetConfig();
}

bool WBKTBController::KeepMovedAnswer(const NAS& record, const unsigned char* data, size_t size,
                                      const wxString& sourceIP, wxDatagramSocket* socket)
{
    // Also after the device has answered where it was kept: whoever else speaks for it
    // within the wait is told to the user.
    if (!m_rememberedWait.running || m_selectedNAS != m_rememberedNAS ||
        memcmp(record.GetMAC(), m_rememberedNAS->GetMAC(), 6) != 0)
        return false;
    // Only from an address the answer names, on one of our subnets.
    const bool named = (KTBIsSetAddress(record.GetIP()) && sourceIP == record.GetIP()) ||
                       (KTBIsSetAddress(record.GetIP2()) && sourceIP == record.GetIP2());
    if (!named || !IsLocalSubnet(sourceIP))
        return false;
    std::map<wxString, MovedAnswer>& moved = m_rememberedWait.moved;
    if (moved.find(sourceIP) == moved.end() && moved.size() >= kMaxMovedSenders)
        return true;
    if (moved.find(sourceIP) == moved.end())
        wxLogMessage("The remembered device answered from %s, not where it was kept; decided when the start-up "
                     "wait ends.",
                     sourceIP);
    MovedAnswer& answer = moved[sourceIP];
    answer.data.assign(data, data + size);
    answer.socket = socket;
    return true;
}

void WBKTBController::EndRememberedWait()
{
    if (!m_rememberedWait.running)
        return;
    m_rememberedTimer->Stop();
    RememberedWait wait = std::move(m_rememberedWait);
    m_rememberedWait = RememberedWait();
    if (m_selectedNAS != m_rememberedNAS || wait.moved.empty())
        return;
    const wxString macText = m_rememberedNAS->GetMACText();
    if (wait.answered) {
        // The device answered where it was kept: the others speak for somebody else.
        for (const auto& other : wait.moved)
            ReportClaim(macText, other.first);
        return;
    }
    if (wait.moved.size() > 1) {
        std::vector<wxString> senders;
        for (const auto& other : wait.moved)
            senders.push_back(other.first);
        wxLogMessage("The remembered device %s was not followed: %zu senders answered for it.", macText,
                     senders.size());
        if (m_listener)
            m_listener->OnRememberedDeviceDisputed(macText, senders);
        return;
    }
    // One sender alone: the device's new address. Its answer is taken as if asked there.
    const wxString& sender = wait.moved.begin()->first;
    const MovedAnswer& answer = wait.moved.begin()->second;
    wxLogMessage("The remembered device %s is followed to %s.", macText, sender);
    m_pending->Open(PendingKind::GetConfig, m_rememberedNAS->GetMAC(), std::vector<wxString>(1, sender),
                    kGetConfigWindowMs);
    HandleDiscoverAnswer(answer.data.data(), answer.data.size(), sender, answer.socket);
}

int WBKTBController::SendAuth(const wxString& user, const wxString& password, bool wantShareList, bool wantFTP)
{
    if (!m_selectedNAS)
        return -1;
    if (int refused = RefuseWithdrawn(m_selectedNAS)) {
        EndLogin();
        return refused;
    }
    AuthPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig(), m_selectedNAS, user, password, wantShareList, wantFTP);
    if (rc != NDU_OK) {
        // An answer to an earlier attempt must not pass for the answer to this one.
        EndLogin();
        return rc;
    }
    // A login answer names no device: only its sender ties it to the selected one.
    EndLogin();
    m_loginAnswers->Start();
    m_loginRequest.assign(packet.GetBuffer(), packet.GetBuffer() + packet.GetLength());
    m_pending->Open(PendingKind::Login, nullptr, DeviceAddresses(m_selectedNAS), 0);
    SendPacket(m_loginRequest.data(), m_loginRequest.size(), nullptr);
    return NDU_OK;
}

int WBKTBController::SendConfigNetwork(NAS* nas)
{
    if (!nas)
        return -1;
    if (int refused = RefuseWithdrawn(nas, m_selectedNAS))
        return refused;
    ConfigNetworkPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig(), nas);
    if (rc != NDU_OK)
        return rc;
    // The device answers from its address before the new settings move it.
    m_pending->Open(PendingKind::Network, nas->GetMAC(), DeviceAddresses(nas, m_selectedNAS), kSettingsWindowMs);
    SendPacket(packet.GetBuffer(), packet.GetLength(), nullptr);
    return NDU_OK;
}

int WBKTBController::SendConfiguration(NAS* current, NAS* newSettings)
{
    if (!current || !newSettings)
        return -1;
    if (int refused = RefuseWithdrawn(current, newSettings))
        return refused;
    ConfigurationPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig(), current, newSettings);
    if (rc != NDU_OK)
        return rc;
    m_pending->Open(PendingKind::Settings, newSettings->GetMAC(), DeviceAddresses(current, newSettings),
                    kSettingsWindowMs);
    // Whatever an earlier apply waited for, this one's answer decides.
    m_followUp->Stop();
    m_followAddress.clear();
    SendPacket(packet.GetBuffer(), packet.GetLength(), nullptr);
    current->SetStatus(DeviceStatus::Configuring);
    current->SetConfigSentTime(time(nullptr));
    return NDU_OK;
}

int WBKTBController::SendWizConfig(NAS* nas)
{
    if (!nas)
        return -1;
    if (int refused = RefuseWithdrawn(nas, m_selectedNAS))
        return refused;
    WIZ_ConfigPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig(), nas);
    if (rc != NDU_OK)
        return rc;
    wxDatagramSocket* only = m_transport->OwnSocket(nas->GetSocket());
    // Until the result or CancelWizConfig(): the wizard bounds its own wait.
    m_pending->Open(PendingKind::Apply, nas->GetMAC(), DeviceAddresses(nas, m_selectedNAS), 0);
    SendPacket(packet.GetBuffer(), packet.GetLength(), only);
    return NDU_OK;
}

void WBKTBController::CancelAuth()
{
    EndLogin();
}

void WBKTBController::EndLogin()
{
    m_pending->Close(PendingKind::Login);
    m_loginAnswers->Clear();
    m_loginHold->Stop();
}

bool WBKTBController::IsAuthPending() const
{
    return m_pending->IsOpen(PendingKind::Login);
}

bool WBKTBController::IsSettingsPending() const
{
    return m_pending->IsOpen(PendingKind::Settings);
}

void WBKTBController::CancelWizConfig()
{
    m_pending->Close(PendingKind::Apply);
}

bool WBKTBController::IsWizConfigPending() const
{
    return m_pending->IsOpen(PendingKind::Apply);
}

std::vector<wxString> WBKTBController::DeviceAddresses(const NAS* nas, const NAS* also) const
{
    std::vector<wxString> addresses;
    for (const NAS* n : {nas, also}) {
        if (!n)
            continue;
        if (n == also && nas && memcmp(nas->GetMAC(), also->GetMAC(), 6) != 0)
            continue;
        for (const wxString& a : {n->GetIP(), n->GetIP2(), n->GetAccessIP()})
            if (KTBIsSetAddress(a))
                addresses.push_back(a);
    }
    return addresses;
}

// --- receive path ----------------------------------------------------------------------

void WBKTBController::OnReceiveUDPPacket(wxDatagramSocket* socket)
{
    m_transport->Receive(socket);
}

void WBKTBController::HandleDatagram(const unsigned char* data, size_t size, const wxString& sourceIP,
                                     wxDatagramSocket* socket)
{
    m_transport->Dispatch(data, size, sourceIP, socket);
}

wxString WBKTBController::KeyAnswer(NAS& record, int version) const
{
    wxString key;
    if (version == 2) {
        key = record.GetNASIDText();
        ChooseNASAddress(&record);
    } else if (version == 1) {
        if (KTBPortRuleChoosesPort2(record.GetIP(), record.GetIP2(), IsLocalPredicate())) {
            record.SetAccessIP(record.GetIP2());
            key = record.GetMAC2Text();
        } else {
            record.SetAccessIP(record.GetIP());
            key = record.GetMACText();
        }
    } else {
        key = record.GetNASIDText();
        // No access address for this layout, but never the device's own URL either.
        record.SetURL(wxS("http://") + GetReachableIP(record));
    }
    return key;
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

    // Filed only during a search, or as the answer of the device asked for its settings.
    const bool inSearch = m_pending->Matches(PendingKind::Search, nullptr, sourceIP);
    const bool asked = m_pending->Matches(PendingKind::GetConfig, record.GetMAC(), sourceIP);
    if (!inSearch && !asked) {
        if (KeepMovedAnswer(record, data, size, sourceIP, socket))
            return;
        if (ComesFromNamedAddress(record, sourceIP))
            CompareWithTaken(record, sourceIP, socket, packet.GetVersion());
        LogIgnored(sourceIP, wxString::Format("Device answer from %s ignored: nothing was asked of it.", sourceIP));
        return;
    }
    // A device answers from one of its own addresses; an answer that names addresses
    // and comes from none of them speaks for somebody else.
    if (!ComesFromNamedAddress(record, sourceIP)) {
        LogIgnored(sourceIP,
                   wxString::Format("Device answer from %s ignored: not one of the addresses it names.", sourceIP));
        return;
    }
    if (!AdmitDevice(record, sourceIP, asked)) {
        KeepClaimedAnswer(record, sourceIP, socket, packet.GetVersion());
        return;
    }

    record.SetSocket(socket);
    const wxString key = KeyAnswer(record, packet.GetVersion());
    const bool isNew = m_allNAS.find(key) == m_allNAS.end();
    // One sender files one device per search: a flood of made-up devices from one
    // address cannot crowd out the others.
    const wxString macText = record.GetMACText().Lower();
    std::map<wxString, KnownDevice>::const_iterator known = m_known.find(macText);
    const bool knownHere =
        known != m_known.end() && (known->second.address == sourceIP || known->second.beforeSearch == sourceIP);
    if (isNew && !knownHere && m_newPerSender[sourceIP] >= kMaxNewRecordsPerSender)
        return;
    if (!MayFile(key))
        return;
    if (isNew)
        ++m_newPerSender[sourceIP];
    // One device is one row: rows another sender filed for this MAC go.
    std::map<wxString, wxString>::const_iterator before = m_searchSender.find(macText);
    if (before != m_searchSender.end() && before->second != sourceIP)
        DropOtherRows(record.GetMAC(), key);
    m_searchSender[macText] = sourceIP;
    KnownDevice& entry = m_known[macText];
    entry.address = sourceIP;
    if (entry.key.empty())
        entry.key = record.GetKey();
    m_claims->NoteTaken(macText, sourceIP, record.GetKey());
    m_claims->KeepAnswer(macText, sourceIP, record, key);
    if (asked && !inSearch)
        m_pending->Close(PendingKind::GetConfig);
    StoreAnswer(key, record);

    if (record.GetStatus() == DeviceStatus::Unreachable)
        TestConnection(record, key);

    if (!m_store || !m_store->HasRememberedDevice())
        AutoSelect(key, record.GetModelID());
    else
        HandleRememberedAnswer(record, sourceIP);

    RequestListUpdate();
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

void WBKTBController::LogIgnored(const wxString& sourceIP, const wxString& line)
{
    m_ignoredLog->Log(sourceIP, line);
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

void WBKTBController::RequestListUpdate()
{
    m_listUpdates->Request();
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
    wxString ip = record.GetIP();
    wxString ip2 = record.GetIP2();
    if (!((KTBIsSetAddress(ip) && sourceIP == ip) || (KTBIsSetAddress(ip2) && sourceIP == ip2))) {
        LogIgnored(
            sourceIP,
            wxString::Format("Answer for the remembered device from %s ignored: not one of its addresses.", sourceIP));
        return;
    }
    if (selected == m_rememberedNAS)
        m_rememberedWait.answered = true;

    wxString storedShares;
    const bool haveShares = m_store->GetJobsShareList(&storedShares);
    {
        wxMutexLocker lock(m_shareLock);
        // A pending login keeps its fields, the share list included (the login's
        // answer brings the list).
        bool loginPending = IsAuthPending();
        StoreRecord(*selected, record);
        if (haveShares && !loginPending) {
            wxString rest = storedShares;
            int pos;
            while ((pos = rest.Find(';')) != wxNOT_FOUND) {
                selected->AddShare(rest.Left(pos));
                rest = rest.Mid(pos + 1);
            }
        }
    }

    // The device followed after new settings has answered from where they put it.
    if (m_followUp->IsRunning() && memcmp(m_followMAC, record.GetMAC(), 6) == 0 &&
        GetJobsAddress(*selected) == m_followAddress) {
        m_followUp->Stop();
        m_followAddress.clear();
    }

    TestConnection(*selected, wxString());
    if (m_listener)
        m_listener->OnSelectedDeviceChanged();

    KeepJobsAddress(macText, *selected);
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

void WBKTBController::HandleConfigurationAnswer(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    if (!m_pending->IsOpen(PendingKind::Settings))
        return;
    NAS record;
    ConfigurationRespPacket packet;
    if (packet.Parse(data, size, &record) != NDU_OK)
        return;
    // Only the device that was asked may answer, from where it was asked.
    if (!m_pending->Matches(PendingKind::Settings, record.GetMAC(), sourceIP)) {
        LogIgnored(sourceIP, wxString::Format("Settings answer from %s ignored: not the device asked.", sourceIP));
        return;
    }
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
    m_followAddress.clear();
    const wxString address = GetJobsAddress(answer);
    if (!m_selectedNAS || memcmp(m_selectedNAS->GetMAC(), answer.GetMAC(), 6) != 0 || address.empty()) {
        SendGetConfig();
        return;
    }
    // The selected record, the main screen, the tools and the upload jobs take the new
    // address from the device's own answer there, which the remembered device's
    // handling accepts only from one of the addresses it names.
    memcpy(m_followMAC, answer.GetMAC(), 6);
    m_followAddress = address;
    m_followUp->Start();
}

bool WBKTBController::AskFollowedDevice()
{
    // Another device selected, or none: nobody waits for the followed one any more.
    if (!m_selectedNAS || memcmp(m_selectedNAS->GetMAC(), m_followMAC, 6) != 0) {
        m_followAddress.clear();
        return false;
    }
    SendGetConfig();
    return true;
}

void WBKTBController::HandleNetworkAnswer(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    if (!IsAwaitingNetConfig() || !m_pending->IsOpen(PendingKind::Network))
        return;
    NAS record;
    ConfigNetworkRespPacket packet;
    if (packet.Parse(data, size, &record) != NDU_OK)
        return;
    if (!m_pending->Matches(PendingKind::Network, record.GetMAC(), sourceIP)) {
        LogIgnored(sourceIP,
                   wxString::Format("Network settings answer from %s ignored: not the device asked.", sourceIP));
        return;
    }
    if (!AdmitDevice(record, sourceIP, true))
        return;
    // The device's own URL never survives: the address is ours to choose.
    record.SetURL(wxS("http://") + GetReachableIP(record));
    wxString tag = record.GetErrorText();
    bool failed = record.GetStatus() == DeviceStatus::ConfigFailed;
    if (tag == "NetworkSetting" && !failed)
        StoreAnswer(record.GetMACText(), record);
    else if (tag == "WizardNetworkSetting" && m_listener) {
        if (failed)
            m_listener->OnNetworkSettingsFailed();
        else
            m_listener->OnNetworkSettingsDone(record);
    }
}

void WBKTBController::HandleProgress(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    if (!m_pending->IsOpen(PendingKind::Apply))
        return;
    NAS record;
    // The decoder leaves a percentage above 100 untaken: such a report is dropped
    // whole, and the page keeps the last one it was given.
    const unsigned char kNoPercentage = 0xFF;
    unsigned char progress = kNoPercentage;
    unsigned char step = 0;
    ProgressPacket packet;
    if (packet.Parse(data, size, &record, &progress, &step) != NDU_OK || progress == kNoPercentage)
        return;
    if (!m_pending->Matches(PendingKind::Apply, record.GetMAC(), sourceIP) || !m_listener)
        return;

    m_listener->OnSetupProgress(progress);
    // "None" is the protocol text for no volume, never translated.
    bool hasVolume = m_workingNAS && m_workingNAS->GetRaidType() != "None";
    m_listener->OnSetupStep(SetupStepText(step, m_queries && m_queries->IsAdminPasswordEntered(), hasVolume));
    m_listener->OnSetupReportHeard();
}

void WBKTBController::HandleAuthAnswer(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    if (!IsAuthPending() || !m_selectedNAS)
        return;
    NAS* selected = m_selectedNAS;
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
    // The device also answers another host's login with our adapter in its header
    // from the same address: an answer is believed only when no other result comes
    // within the hold.
    switch (m_loginAnswers->Offer(record)) {
    case LoginAnswers::Held:
        if (m_loginHoldMs > 0)
            m_loginHold->Start(m_loginHoldMs);
        else
            TakeHeldLogin();
        return;
    case LoginAnswers::Repeated:
        return;
    case LoginAnswers::AskAgain:
        wxLogMessage("Two login answers from %s disagree; the login is sent again.", sourceIP);
        m_loginHold->Stop();
        SendPacket(m_loginRequest.data(), m_loginRequest.size(), nullptr);
        return;
    case LoginAnswers::Disagreed: {
        wxLogMessage("The login answers from %s disagree again; none is believed.", sourceIP);
        EndLogin();
        wxMutexLocker lock(m_shareLock);
        selected->SetErrCode(NDU_ERRCODE_DISAGREED);
        return;
    }
    }
}

void WBKTBController::TakeHeldLogin()
{
    if (!IsAuthPending() || !m_loginAnswers->IsHolding() || !m_selectedNAS)
        return;
    const NAS record = m_loginAnswers->HeldAnswer();
    EndLogin();
    wxMutexLocker lock(m_shareLock);
    if (!record.GetShareList().IsEmpty())
        m_selectedNAS->SetShareList(record.GetShareList());
    m_selectedNAS->SetAdmin(record.IsAdmin() ? 1 : 0);
    m_selectedNAS->SetErrCode(record.GetErrCode());
}

void WBKTBController::HandleWizardResult(const unsigned char* data, size_t size, const wxString& sourceIP)
{
    if (!m_pending->IsOpen(PendingKind::Apply))
        return;
    NAS record;
    WIZ_ConfigRespPacket packet;
    if (packet.Parse(data, size, &record) != NDU_OK)
        return;
    if (!m_pending->Matches(PendingKind::Apply, record.GetMAC(), sourceIP)) {
        LogIgnored(sourceIP, wxString::Format("Setup result from %s ignored: not the device asked.", sourceIP));
        return;
    }
    m_pending->Close(PendingKind::Apply);
    if (m_selectedNAS)
        m_selectedNAS->SetErrCode(record.GetErrCode());
}

// --- addresses and reachability ------------------------------------------------------

bool WBKTBController::IsLocalSubnet(const wxString& ip) const
{
    return m_transport->IsLocalSubnet(ip);
}

KTBIsLocalAddress WBKTBController::IsLocalPredicate() const
{
    return [this](const wxString& ip) { return IsLocalSubnet(ip); };
}

wxString WBKTBController::GetReachableIP(const NAS& nas) const
{
    return KTBPortRuleAddress(nas.GetIP(), nas.GetIP2(), IsLocalPredicate());
}

wxString WBKTBController::GetJobsAddress(const NAS& nas) const
{
    return KTBStoredDeviceAddress(nas.GetIP(), nas.GetIP2(), nas.GetAccessIP(), IsLocalPredicate());
}

void WBKTBController::ChooseNASAddress(NAS* nas) const
{
    if (!nas)
        return;
    wxUint32 ip1 = nas->GetIPInAddr();
    wxUint32 ip2 = nas->GetIP2InAddr();
    wxUint32 host = m_transport->GetHostConfig().GetIPInAddr();
    wxUint32 mask = m_transport->GetHostConfig().GetMaskInAddr();
    bool in1 = (ip1 & mask) == (host & mask);
    bool in2 = (ip2 & mask) == (host & mask);
    bool usePort2;
    if (in1 != in2)
        usePort2 = in2;
    else {
        long metric1 = 0, metric2 = 0;
        if (!nas->GetIfMetric1().ToLong(&metric1))
            metric1 = 0;
        if (!nas->GetIfMetric2().ToLong(&metric2))
            metric2 = 0;
        usePort2 = metric1 > metric2;
    }
    nas->SetAccessIP(usePort2 ? nas->GetIP2() : nas->GetIP());
}

void WBKTBController::TestConnection(const NAS& nas, const wxString& key)
{
    bool selected = key.empty();
    if (m_reach->IsRunning(key, selected, m_generation))
        return;
    WBKTBReachProbe probe;
    probe.key = key;
    probe.wired = nas.IsWired();
    probe.selected = selected;
    probe.selectedMAC = nas.GetMACText();
    probe.generation = m_generation;

    // Always the IPv4 address chosen by the port rule, never a host the device names.
    wxString host = GetReachableIP(nas);
    probe.url = "http://" + host;
    wxIPV4address remote;
    bool valid = KTBIsSetAddress(host) && remote.Hostname(host);
    // wxIPV4address::Hostname also resolves names; accept dotted addresses only.
    if (valid && remote.IPAddress() != host)
        valid = false;
    remote.Service(m_reachPort);

    wxIPV4address local;
    bool haveLocal = valid && m_transport->GetLocalAddressFor(host, local);
    m_reach->Start(probe, remote, haveLocal ? &local : nullptr, m_reachTimeoutMs);
}

size_t WBKTBController::GetPendingTests() const
{
    return m_reach ? m_reach->Pending() : 0;
}

void WBKTBController::OnTestDone(const WBKTBReachProbe& probe, bool reachable)
{
    if (!reachable)
        return;
    if (probe.selected) {
        // The selection may have changed while the test ran.
        NAS* nas = GetSelectedNAS();
        if (!nas || nas->GetMACText() != probe.selectedMAC)
            return;
        nas->SetStatus(DeviceStatus::Online);
        if (m_listener)
            m_listener->OnSelectedDeviceChanged();
        RequestListUpdate();
        return;
    }
    if (probe.generation != m_generation)
        return;
    // Look the device up again: the list may have been refreshed meanwhile.
    bool changed = false;
    NASLIST::iterator it = m_allNAS.find(probe.key);
    if (it != m_allNAS.end()) {
        it->second.SetStatus(DeviceStatus::Online);
        changed = true;
    }
    NASLIST& side = probe.wired ? m_wiredNAS : m_wirelessNAS;
    it = side.find(probe.key);
    if (it != side.end())
        it->second.SetStatus(DeviceStatus::Online);
    if (changed)
        RequestListUpdate();
}

// --- TCP channel -------------------------------------------------------------------------

bool WBKTBController::ConnectTCP(NAS* nas, int timeoutSeconds)
{
    if (!nas)
        return false;
    if (m_tcpSocket) {
        m_tcpSocket->Notify(false);
        m_tcpSocket->SetClientData(nullptr);
        m_tcpSocket->Destroy();
    }
    // Blocking waits that do not run the event loop: nothing here may re-enter it.
    m_tcpSocket = new wxSocketClient(wxSOCKET_BLOCK);
    m_tcpSocket->SetClientData(this);
    wxIPV4address address;
    address.Hostname(GetReachableIP(*nas));
    address.Service(NDU_TCP_PORT);
    m_tcpSocket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    m_tcpSocket->SetEventHandler(g_socketHandler, ID_TCP_SOCKET);
    m_tcpSocket->Notify(true);
    m_tcpSocket->Connect(address, false);
    m_tcpSocket->WaitOnConnect(timeoutSeconds, 0);
    return m_tcpSocket->IsConnected();
}

void WBKTBController::OnReceiveTCPPacket()
{
    if (!m_tcpSocket)
        return;
    unsigned char buffer[NDU_PACKET_SIZE];
    memset(buffer, 0, sizeof(buffer));
    m_tcpSocket->Read(buffer, sizeof(buffer));
    size_t received = m_tcpSocket->LastCount();
    unsigned char mac[6];
    int code = NDUPacket::ParseHeader(buffer, received, mac);
    wxLogMessage("TCP packet pcode is %d", code);
    NAS record;
    InitSystemRespPacket packet;
    packet.Parse(buffer, received, &record);
}

void WBKTBController::CloseTCP()
{
    if (m_tcpSocket)
        m_tcpSocket->Close();
}
