#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "discovery/WBKTBControllerStore.h"
#include "discovery/WBKTBReachTester.h"
#include "discovery/UpdateCoalescer.h"
#include "discovery/BoundedRetry.h"
#include "discovery/SettingsFollowUp.h"
#include "discovery/PendingRequests.h"
#include "discovery/IgnoredLog.h"
#include "discovery/DeviceClaims.h"
#include "discovery/DeviceDirectory.h"
#include "discovery/PendingLogin.h"
#include "discovery/RememberedWait.h"
#include "discovery/PlacementWaits.h"
#include "discovery/AskingSchedule.h"
#include "discovery/WBKTBSocketHandler.h"
#include "discovery/DiscoveryTransport.h"
#include "device/Adapter.h"
#include "device/NDUPacket.h"
#include "device/PortRule.h"
#include "core/KTBHelpers.h"
#include "core/MACText.h"

#include <wx/log.h>
#include <wx/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

// --- construction --------------------------------------------------------------------

WBKTBController::WBKTBController() : WBKTBController(std::vector<Adapter>())
{
    m_transport->ListSystemAdapters();
}

WBKTBController::WBKTBController(const std::vector<Adapter>& adapters)
    : m_transport(new DiscoveryTransport(adapters)),
      m_tcpSocket(nullptr),
      m_directory(new DeviceDirectory),
      m_awaitingNetConfig(false),
      m_listener(nullptr),
      m_queries(nullptr),
      m_store(nullptr),
      m_pending(new PendingRequests),
      m_ignoredLog(new IgnoredLog),
      m_generation(0),
      m_reachPort(80),
      m_reachTimeoutMs(10000)
{
    m_listUpdates.reset(new UpdateCoalescer([this]() {
        if (m_listener)
            m_listener->OnDeviceListChanged();
    }));
    // Only while the device followed is the selected one.
    m_followUp.reset(new SettingsFollowUp(
        [this](const unsigned char* mac) {
            if (!GetSelectedNAS() || memcmp(GetSelectedNAS()->GetMAC(), mac, 6) != 0)
                return false;
            SendGetConfig();
            return true;
        },
        kFollowUpRequests, kFollowUpIntervalMs));
    m_reach.reset(
        new WBKTBReachTester([this](const WBKTBReachProbe& probe, bool reachable) { OnTestDone(probe, reachable); }));
    m_rememberedWait.reset(new RememberedWait(*m_directory, IsLocalPredicate(),
                                              [this](const wxString& macText, const RememberedWait::Verdict& verdict) {
                                                  ActOnRememberedWait(macText, verdict);
                                              }));
    m_placing.reset(new PlacementWaits(
        [this](const wxString& macText, const wxString& address) { return PlaceDevice(macText, address, false); },
        [this](const wxString& macText) { DisputeDevice(macText); },
        [this](const wxString& macText) {
            // Wherever it answers now: the wait takes its answer (IsAsking).
            NAS device;
            unsigned char bytes[6];
            if (KTBParseMACText(macText, bytes)) {
                device.SetMAC(bytes);
                AskSettings(device, std::vector<wxString>(), false);
            }
        },
        [this](const wxString& macText) {
            if (m_listener)
                m_listener->OnDeviceUnheard(macText);
            TellSelectedStands(macText);
        }));
    m_asking.reset(new AskingSchedule(
        [this]() {
            // A dispute on a device that is the user's no more is not asked for.
            DropDisputesNotUsers();
            // The device list says which of them it does not show.
            std::vector<wxString> notListed = DevicesNotListed();
            if (notListed != m_notListed) {
                m_notListed.swap(notListed);
                RequestListUpdate();
            }
            return SoughtDevices();
        },
        [this](const std::vector<wxString>& macs) { return AskForWaited(macs); }));
    m_login.reset(new PendingLogin(
        [this](const std::vector<unsigned char>& request) { SendPacket(request.data(), request.size(), nullptr); },
        [this](const NAS& answer) { TakeHeldLogin(answer); }, kLoginHoldMs));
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
    m_rememberedWait.reset();
    m_asking.reset();
    m_placing.reset();
    m_login.reset();
    m_transport.reset();
}

const std::vector<Adapter>& WBKTBController::GetAdapters() const
{
    return m_transport->GetAdapters();
}

bool WBKTBController::HasUsableAdapter() const
{
    return m_transport->HasUsableAdapter();
}

int WBKTBController::GetListenError() const
{
    return m_transport->GetListenError();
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

// --- sending -------------------------------------------------------------------------

void WBKTBController::SendPacket(const unsigned char* data, size_t size, wxDatagramSocket* only)
{
    if (m_sendWatch)
        m_sendWatch(data, size);
    m_transport->Send(data, size, only);
}

int WBKTBController::StartDiscovery()
{
    m_directory->MarkAllDown();
    // Reachability results of earlier rounds no longer apply.
    ++m_generation;
    m_reach->DropWaitingBefore(m_generation);
    m_directory->BeginSearch();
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
    if (!GetSelectedNAS())
        return -1;
    // The device answers from where it is known; the remembered device, before its
    // first answer, from where the upload jobs last reached it. With no address known at
    // all, the answer's sender must still be one of the addresses it names.
    std::vector<wxString> from = DeviceAddresses(GetSelectedNAS());
    if (m_directory->IsRememberedSelected() && m_store)
        from.push_back(m_store->GetJobsAddress());
    const wxString macText = GetSelectedNAS()->GetMACText();
    const DeviceDirectory::KnownDevice* known = m_directory->Find(macText.Lower());
    if (known && !known->address.empty())
        from.push_back(known->address);
    const wxString followed = m_followUp->OnlyFrom();
    return AskSettings(*GetSelectedNAS(), followed.empty() ? from : std::vector<wxString>{followed});
}

int WBKTBController::AskSettings(const NAS& device, const std::vector<wxString>& from, bool pending)
{
    GetConfigPacket packet;
    int rc = packet.Build(m_transport->GetHostConfig().GetMAC(), &device);
    if (rc != NDU_OK)
        return rc;
    if (pending)
        m_pending->Open(PendingKind::GetConfig, device.GetMAC(), from, kGetConfigWindowMs);
    SendPacket(packet.GetBuffer(), packet.GetLength(), nullptr);
    return NDU_OK;
}

int WBKTBController::ContactRemembered(const unsigned char* mac, const wxString& modelID, int waitMs)
{
    GetRememberedNAS()->SetMAC(mac);
    GetRememberedNAS()->SetModelID(modelID);
    SelectRemembered();
    m_rememberedWait->Start(waitMs);
    return SendGetConfig();
}

bool WBKTBController::IsRememberedWaitRunning() const
{
    return m_rememberedWait->IsRunning();
}

void WBKTBController::EndRememberedWait()
{
    m_rememberedWait->End();
}

void WBKTBController::ClaimFor(const wxString& macText, const RememberedWait::Verdict& verdict,
                               const std::vector<wxString>& also)
{
    DisputeDevice(macText);
    for (const RememberedWait::Moved& other : verdict.answers) {
        ReportClaim(macText, other.word.sender, false, also);
        // Its answer stays at hand for the user's choice.
        NAS record;
        DiscoverRespPacket packet;
        if (packet.Parse(other.data.data(), other.data.size(), &record) == NDU_OK)
            KeepClaimedAnswer(record, other.word.sender, other.socket, packet.GetVersion());
    }
}

void WBKTBController::ActOnRememberedWait(const wxString& macText, const RememberedWait::Verdict& verdict)
{
    switch (verdict.outcome) {
    case RememberedWait::Outcome::Held:
    case RememberedWait::Outcome::ClaimWaits:
    case RememberedWait::Outcome::Confirmed:
        // Its uploads are placed by the wait its answer began, if any.
        return;
    case RememberedWait::Outcome::Claimed:
        ClaimFor(macText.Lower(), verdict, std::vector<wxString>());
        return;
    case RememberedWait::Outcome::Disputed: {
        // A claim of all of them together: the user may take one.
        const std::vector<wxString> senders = verdict.Senders();
        ClaimFor(macText.Lower(), verdict, senders);
        m_directory->Claims().CountUnlisted(macText.Lower(), verdict.unlisted);
        if (m_listener)
            m_listener->OnRememberedDeviceDisputed(macText, senders, verdict.unlisted);
        return;
    }
    case RememberedWait::Outcome::Followed:
        break;
    }
    // One device alone: its new address, unless a dispute on it is open there. Its
    // answer is taken as if asked there (which disputes it).
    const RememberedWait::Moved& first = verdict.answers.front();
    const wxString& sender = first.word.sender;
    // A key other than the device's is never followed: the answer is a claim,
    // for the user to take or not.
    if (m_directory->IsOtherKey(macText.Lower(), first.word.key))
        wxLogMessage("The start-up wait for the remembered device %s ended: %s answered alone for it, with another "
                     "public key: not followed; the user is told.",
                     macText, sender);
    else if (IsAwayFromHome(macText, sender))
        wxLogMessage("The start-up wait for the remembered device %s ended: %s answered alone for it, but it was "
                     "placed at %s: disputed.",
                     macText, sender, m_queries->DeviceHome(macText, nullptr));
    else
        wxLogMessage("The start-up wait for the remembered device %s ended: it is followed to %s.", macText, sender);
    m_pending->Open(PendingKind::GetConfig, GetRememberedNAS()->GetMAC(), verdict.Senders(), kGetConfigWindowMs);
    HandleDiscoverAnswer(first.data.data(), first.data.size(), sender, first.socket);
}

void WBKTBController::StartAsking()
{
    m_asking->Start();
}

std::vector<wxString> WBKTBController::SoughtDevices() const
{
    std::vector<wxString> wanted = m_queries ? m_queries->DevicesUploadsWaitFor() : std::vector<wxString>();
    // A disputed device is settled by its answer where it was placed.
    if (m_queries)
        for (const KTBDispute& dispute : m_queries->OpenDisputes())
            wanted.push_back(dispute.mac);
    // So is a device whose new key the user took, until it answers with it.
    wanted.insert(wanted.end(), m_seekingNewKey.begin(), m_seekingNewKey.end());
    return wanted;
}

std::vector<wxString> WBKTBController::DevicesNotListed() const
{
    std::set<wxString> listed;
    for (const auto& entry : m_directory->All())
        listed.insert(entry.second.GetMACText().Lower());
    std::vector<wxString> missing;
    for (const wxString& mac : SoughtDevices()) {
        const wxString macText = mac.Lower();
        if (!listed.count(macText) && std::find(missing.begin(), missing.end(), macText) == missing.end())
            missing.push_back(macText);
    }
    return missing;
}

wxString WBKTBController::HostNameAt(const wxString& macText, const wxString& address) const
{
    for (const auto& entry : m_directory->All()) {
        if (entry.second.GetMACText().CmpNoCase(macText) != 0 || GetJobsAddress(entry.second) != address)
            continue;
        return ShownHostName(entry.second.GetHostName());
    }
    return wxString();
}

wxString WBKTBController::ShownHostName(const wxString& given)
{
    // It goes into a window's text: no line break or other control character
    // of a host's choosing, and a name's length.
    wxString name;
    for (const wxUniChar c : given)
        if (c >= 0x20 && c != 0x7f)
            name += c;
    return name.Left(kMaxHostNameShown).Strip(wxString::both);
}

wxString WBKTBController::DeviceLabel(const wxString& macText) const
{
    const wxString mac = macText.Lower();
    wxString given;
    for (const auto& entry : m_directory->All())
        if (entry.second.GetMACText().Lower() == mac && !entry.second.GetHostName().empty())
            given = entry.second.GetHostName();
    const NAS* selected = GetSelectedNAS();
    if (given.empty() && selected && selected->GetMACText().Lower() == mac)
        given = selected->GetHostName();
    if (given.empty())
        given = m_directory->Claims().HostNameOf(mac);
    const wxString name = ShownHostName(given);
    return name.empty() ? mac : wxString::Format("%s (%s)", name, mac);
}

void WBKTBController::AskForLogin(const wxString& macText)
{
    NAS device;
    unsigned char bytes[6];
    if (!KTBParseMACText(macText, bytes))
        return;
    device.SetMAC(bytes);
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    m_loginAsks[macText.Lower()] = now + PlacementWaits::kLastAnswerMs;
    AskSettings(device, std::vector<wxString>(), false);
}

bool WBKTBController::IsLoginAsking(const wxString& macText)
{
    auto it = m_loginAsks.find(macText);
    if (it == m_loginAsks.end())
        return false;
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (now < it->second)
        return true;
    m_loginAsks.erase(it);
    return false;
}

void WBKTBController::OnDoorChanged(const wxString& macText)
{
    TellSelectedStands(macText);
    RequestListUpdate();
}

bool WBKTBController::AskForWaited(const std::vector<wxString>& macs)
{
    // The start-up wait asks the remembered device itself.
    if (m_rememberedWait->IsRunning())
        return false;
    bool search = false;
    bool selected = false;
    std::vector<std::pair<NAS, wxString>> disputed;   // each with where it was placed
    for (const wxString& mac : macs) {
        const wxString macText = mac.Lower();
        // Heard already: the wait its answer began places it. Claimed: the
        // user chooses. A dispute kept from an earlier run whose device is not
        // heard yet is searched for all the same: whatever claimed it meanwhile,
        // the device itself may still answer, switched on late.
        if (m_placing->IsWaiting(macText) || m_directory->Claims().IsWithdrawn(macText)) {
            if (m_keptUnheard.count(macText))
                search = true;
            continue;
        }
        NAS device;
        wxString home;
        unsigned char bytes[6];
        if (KTBParseMACText(macText, bytes))
            device.SetMAC(bytes);
        if (IsDisputed(&device, &home) && !home.empty()) {
            disputed.emplace_back(device, home);
            // Kept from an earlier run and not heard since: a search hears it
            // where it answers now, whenever it comes.
            if (m_keptUnheard.count(macText))
                search = true;
            continue;
        }
        search = true;
        if (GetSelectedNAS() && GetSelectedNAS()->GetMACText().Lower() == macText)
            selected = true;
    }
    if (!search && disputed.empty())
        return false;
    // A disputed device is asked where it was placed only: a search would let the
    // host that disputes it answer into the wait (but for the searches of a
    // kept dispute whose device is not heard yet). One device is asked for its
    // settings at a time, so disputed devices take turns.
    if (!disputed.empty()) {
        const std::pair<NAS, wxString>& next = disputed[m_disputedAsked++ % disputed.size()];
        AskSettings(next.first, std::vector<wxString>{next.second});
    } else if (selected) {
        // The selected device where it was known (and where its uploads went).
        SendGetConfig();
    }
    // Every device not placed, wherever it is now.
    if (search)
        StartDiscovery();
    return true;
}

int WBKTBController::SendAuth(const wxString& user, const wxString& password, bool wantShareList, bool wantFTP)
{
    if (!GetSelectedNAS())
        return -1;
    if (int refused = RefuseWithdrawn(GetSelectedNAS())) {
        EndLogin();
        return refused;
    }
    AuthPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig(), GetSelectedNAS(), user, password, wantShareList, wantFTP);
    if (rc != NDU_OK) {
        // An answer to an earlier attempt must not pass for the answer to this one.
        EndLogin();
        return rc;
    }
    // A login answer names no device: only its sender ties it to the selected one.
    EndLogin();
    m_pending->Open(PendingKind::Login, nullptr, DeviceAddresses(GetSelectedNAS()), 0);
    m_login->Start(packet.GetBuffer(), packet.GetLength());
    return NDU_OK;
}

int WBKTBController::SendConfigNetwork(NAS* nas)
{
    if (!nas)
        return -1;
    if (int refused = RefuseWithdrawn(nas, GetSelectedNAS()))
        return refused;
    ConfigNetworkPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig(), nas);
    if (rc != NDU_OK)
        return rc;
    // The device answers from its address before the new settings move it.
    m_pending->Open(PendingKind::Network, nas->GetMAC(), DeviceAddresses(nas, GetSelectedNAS()), kSettingsWindowMs);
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
    SendPacket(packet.GetBuffer(), packet.GetLength(), nullptr);
    current->SetStatus(DeviceStatus::Configuring);
    current->SetConfigSentTime(time(nullptr));
    return NDU_OK;
}

int WBKTBController::SendWizConfig(NAS* nas)
{
    if (!nas)
        return -1;
    if (int refused = RefuseWithdrawn(nas, GetSelectedNAS()))
        return refused;
    WIZ_ConfigPacket packet;
    int rc = packet.Build(&m_transport->GetHostConfig(), nas);
    if (rc != NDU_OK)
        return rc;
    wxDatagramSocket* only = m_transport->OwnSocket(nas->GetSocket());
    // Until the result or CancelWizConfig(): the wizard bounds its own wait.
    m_pending->Open(PendingKind::Apply, nas->GetMAC(), DeviceAddresses(nas, GetSelectedNAS()), 0);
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
    m_login->End();
}

void WBKTBController::SetLoginHoldMs(int milliseconds)
{
    m_login->SetHoldMs(milliseconds);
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

void WBKTBController::LogIgnored(const wxString& sourceIP, const wxString& line)
{
    m_ignoredLog->Log(sourceIP, line);
}

void WBKTBController::RequestListUpdate()
{
    m_listUpdates->Request();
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
    NASLIST::iterator it = GetAllNAS().find(probe.key);
    if (it != GetAllNAS().end()) {
        it->second.SetStatus(DeviceStatus::Online);
        changed = true;
    }
    NASLIST& side = probe.wired ? GetWiredNAS() : GetWirelessNAS();
    it = side.find(probe.key);
    if (it != side.end())
        it->second.SetStatus(DeviceStatus::Online);
    if (changed)
        RequestListUpdate();
}

BoundedRetry& WBKTBController::GetSettingsFollowUp()
{
    return m_followUp->Retry();
}

const wxString& WBKTBController::GetFollowedAddress() const
{
    return m_followUp->Address();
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
