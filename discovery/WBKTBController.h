// The discovery controller: the computer's adapters, the UDP sockets of the device
// protocol, every request sent to a device, the receive path that admits and files the
// answers, the device maps, the selected device and its working copy.
// Main thread only, except GetSelectedShareList(), which any thread may call.
#ifndef BRAMBLE_DISCOVERY_WBKTBCONTROLLER_H
#define BRAMBLE_DISCOVERY_WBKTBCONTROLLER_H

#include "device/NAS.h"
#include "discovery/DeviceDirectory.h"
#include "discovery/PlacementWaits.h"
#include "discovery/RememberedWait.h"
#include "discovery/WBKTBControllerQueries.h"
#include "device/PortRule.h"

#include <wx/hashmap.h>
#include <wx/string.h>
#include <wx/arrstr.h>
#include <wx/thread.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Adapter;
class HostNetConfig;
class wxDatagramSocket;
class wxIPV4address;
class wxSocketClient;
class WBKTBControllerListener;
class WBKTBControllerStore;
class WBKTBReachTester;
class UpdateCoalescer;
class DiscoveryTransport;
class BoundedRetry;
class SettingsFollowUp;
class PendingRequests;
class IgnoredLog;
class DeviceClaims;
class PendingLogin;
class AskingSchedule;
enum class PendingKind;
struct DeviceClaim;
struct WBKTBReachProbe;

class WBKTBController
{
public:
    // Lists the computer's network adapters (a failure leaves the list empty).
    WBKTBController();
    // Uses the given adapter list instead of the system's (tests, benchmark).
    explicit WBKTBController(const std::vector<Adapter>& adapters);
    virtual ~WBKTBController();

    WBKTBController(const WBKTBController&) = delete;
    WBKTBController& operator=(const WBKTBController&) = delete;

    // --- wiring -------------------------------------------------------------------
    // The windows that the receive path calls; null means nobody listens.
    void SetListener(WBKTBControllerListener* listener) { m_listener = listener; }
    WBKTBControllerListener* GetListener() const { return m_listener; }
    // What the receive path asks of the windows; null means every answer is false.
    void SetQueries(WBKTBControllerQueries* queries) { m_queries = queries; }
    // Where the remembered device and the jobs' address, share list and device key are
    // kept; not owned; null means nothing is kept. The key kept is known from then on
    // as the device's key, a Refresh included. Without one, the key of the login's
    // device is kept once the device is placed at an address the user gave: the one
    // the user's login named (never one that a start-up follow wrote since), or where
    // the user takes it (ChooseClaim, ConnectTo). A dispute kept there from an earlier
    // run is open again (see IsDisputed).
    void SetStore(WBKTBControllerStore* store);
    WBKTBControllerStore* GetStore() const { return m_store; }

    // --- adapters and sockets -------------------------------------------------------
    const std::vector<Adapter>& GetAdapters() const;
    // False when no adapter has an address other than "0.0.0.0" and "127.0.0.1": no
    // request can reach a device.
    bool HasUsableAdapter() const;
    // 0 unless opening the sockets failed to listen on the protocol port, which
    // hears the devices' answers: then the system's error number (errno).
    int GetListenError() const;
    const HostNetConfig& GetHostConfig() const;
    // Makes adapter `index` the adapter in use and opens the UDP sockets. Returns 0;
    // -1 for an index outside the list (nothing changes then).
    int SelectAdapter(int index);
    // The open UDP sockets: index 0 the wildcard socket, then the adapter socket.
    size_t GetSocketCount() const;
    wxDatagramSocket* GetSocket(size_t index) const;
    // UDP port of the device protocol, both local and destination; 50127 unless a test
    // changes it before SelectAdapter.
    void SetUDPPort(unsigned short port);
    unsigned short GetUDPPort() const;

    // --- device maps, selection, working copy ----------------------------------------
    // The map of all devices (the one the device list shows).
    NASLIST& GetAllNAS() { return m_directory->All(); }
    const NASLIST& GetAllNAS() const { return m_directory->All(); }
    NASLIST& GetWiredNAS() { return m_directory->Wired(); }
    NASLIST& GetWirelessNAS() { return m_directory->Wireless(); }
    // The device list's refresh: empties the map of all devices and drops the selection
    // (ClearSelected) in one step.
    void ClearAllNAS();

    NAS* GetSelectedNAS() const { return m_directory->Selected(); }
    // Selects a record (a map entry) and writes "/Selected/MAC1" and "/Selected/ModelID".
    void SetSelectedNAS(NAS* nas);
    // The user connects to a row of the device list: false (nothing changes) when
    // several hosts claim its device, whose claim is for the user to settle
    // (ChooseClaim); else it is selected, and its uploads go where it was heard.
    bool ConnectTo(NAS* nas);
    // Deletes the group "/Selected" and selects nothing.
    void ClearSelected();
    // The controller's own record for the device remembered in the settings file; the
    // application fills it at start-up and selects it with SelectRemembered().
    NAS* GetRememberedNAS() { return m_directory->Remembered(); }
    void SelectRemembered() { m_directory->Select(m_directory->Remembered()); }
    // The start-up road of the remembered device: fills the controller's own record with
    // its MAC and model, selects it and asks it for its settings. Its answer is taken
    // at once from the address kept for it ("/Dorvik/IP"). Answers from other addresses
    // are kept until the wait of `waitMs` ends (EndRememberedWait): then, when the
    // device did not answer where it was kept and one sender alone answered for it,
    // from an address its answer names on a local subnet, the device is followed there;
    // two or more such senders are told to the listener and none is followed. Answers
    // from the device's own ports (the same MAC and key, each sender named by the
    // other's answer) count as one sender. Where its uploads go is not decided by
    // this wait: see GetPlacementWaits().
    static constexpr int kRememberedWaitMs = 3000;
    int ContactRemembered(const unsigned char* mac, const wxString& modelID, int waitMs = kRememberedWaitMs);
    bool IsRememberedWaitRunning() const;
    // Ends the wait now (its timer's end; the application's own wait may come first).
    void EndRememberedWait();
    // Where each device's uploads go: every answer taken starts a wait for its
    // device. As the wait ends the device is asked for its settings wherever it
    // is, and its answer from where the wait began places it (OnDevicePlaced)
    // when the device was heard alone; one from another address with its key
    // begins a new wait there (the device moved meanwhile); none leaves it not
    // placed (OnDeviceUnheard), looked for while its uploads wait. A second
    // sender disputes it (OnDeviceDisputed). Test seam: its clock and one-shot.
    PlacementWaits& GetPlacementWaits() { return *m_placing; }
    // Right before a login on a new connection to device `macText` (the upload
    // worker's): asks it for its settings wherever it is, as a wait's end does.
    // Its answer within PlacementWaits::kLastAnswerMs is taken; from where its
    // uploads go it begins no wait. Every answer of a device taken from where
    // its uploads would go is told to the listener (OnDeviceAnswered).
    void AskForLogin(const wxString& macText);
    // The upload side changed the door's word on device `macText` (it was not
    // reached, or did not answer before a login): the windows follow it.
    void OnDoorChanged(const wxString& macText);
    // Test seam: the clock by which an answer taken counts as heard lately.
    void SetDirectoryClock(DeviceDirectory::Clock clock) { m_directory->SetClock(std::move(clock)); }
    // While uploads wait for devices that nothing placed (the queries'
    // DevicesUploadsWaitFor), those devices are asked for again and again, at
    // growing intervals (AskingSchedule): the selected one for its settings,
    // and every one by a search; their answers start the waits that place
    // them. So is a disputed device (IsDisputed) while its dispute lasts, for
    // its settings and only where it was placed: its lone answer there places
    // it again and settles the dispute; the disputed devices take turns. A
    // dispute kept from an earlier run is also searched for, at every look
    // until an answer of its device is taken (switched on after the program,
    // it answers late), so that its device is heard where it answers now, as
    // in the run that disputed it; a claim that withdraws the device meanwhile
    // stops none of these searches. Otherwise a device whose wait runs, or that
    // a claim withdrew, is not asked for. A dispute
    // on a device that is the user's no more (IsUsersDevice, once the queries
    // know every device of the user) is dropped then, in the store too. From
    // now on until the controller goes.
    void StartAsking();
    // Test seam: its one-shot and intervals.
    AskingSchedule& GetAskingSchedule() { return *m_asking; }
    // The devices asked for so (MAC texts, lower case) that no row of the map
    // of all devices stands for: the device list says they have not answered.
    // A change is told at the next look of the asking (OnDeviceListChanged),
    // besides every answer's.
    std::vector<wxString> DevicesNotListed() const;
    // The host name in the answer of device `macText` filed from where its
    // uploads would go to `address`, without control characters and at most
    // kMaxHostNameShown long; empty when none such is filed.
    static const size_t kMaxHostNameShown = 64;
    wxString HostNameAt(const wxString& macText, const wxString& address) const;
    // Device `macText` as the windows name it: by the host name an answer for it
    // gave in this run (as HostNameAt cleans it) and its MAC, "nas-1
    // (02:b7:00:00:00:45)"; by its MAC alone while no answer named it.
    wxString DeviceLabel(const wxString& macText) const;
    // Copy of the selected record's share list; safe from any thread.
    wxArrayString GetSelectedShareList() const;

    // Replaces the working record by a copy of the selected one; with nothing selected
    // the working record is left as it is. Returns the working record.
    NAS* CloneSelectedNAS();
    NAS* GetWorkingNAS() const { return m_directory->Working(); }
    // The controller owns `nas` from now on.
    void SetWorkingNAS(NAS* nas);

    void SetAwaitNetConfig() { m_awaitingNetConfig = true; }
    void ClearAwaitNetConfig() { m_awaitingNetConfig = false; }
    bool IsAwaitingNetConfig() const { return m_awaitingNetConfig; }

    // --- requests (broadcast to 255.255.255.255 through every socket) ----------------
    // Each returns NDU_OK (0) when the request was built and handed to the sockets, -1
    // when it needs a selected device and there is none, or the packet's build failure
    // (NDU_ERR_..., nothing is sent then).
    int StartDiscovery();
    int SendGetConfig();
    // A login: from now until its answer is taken or CancelAuth() is called, the selected
    // record's ErrCode, share list and admin flag belong to the login. A build failure
    // (e.g. a TAB, CR or LF in the user name or password) also ends a login still pending.
    int SendAuth(const wxString& user, const wxString& password, bool wantShareList, bool wantFTP);
    // Ends a pending login (the popup gave up or was closed): a late answer is ignored.
    void CancelAuth();
    bool IsAuthPending() const;
    // A login's first answer is held this long before it is believed; another answer
    // with another result within it means neither is: the login is sent again once,
    // and when the answers disagree again its ErrCode becomes NDU_ERRCODE_DISAGREED.
    static constexpr int kLoginHoldMs = 500;
    // Test seam: the hold (0: the first answer is believed at once).
    void SetLoginHoldMs(int milliseconds);
    int SendConfigNetwork(NAS* nas);
    // Marks `current` Configuring once the request is built; the request waits for its
    // answer until IsSettingsPending() turns false.
    int SendConfiguration(NAS* current, NAS* newSettings);
    bool IsSettingsPending() const;
    // Through the socket on which the device was heard; through every socket when the
    // record has no socket of this controller. From now until the device's result is
    // taken or CancelWizConfig() is called, that device's progress reports go to the
    // listener and its result to the selected record's ErrCode.
    int SendWizConfig(NAS* nas);
    // Ends a pending apply (the wait gave up): later reports and a late result are ignored.
    void CancelWizConfig();
    bool IsWizConfigPending() const;
    // Test seam: told each request as it is handed to the sockets (a unit test
    // opens none): the datagram's bytes.
    using SendWatch = std::function<void(const unsigned char* data, size_t size)>;
    void SetSendWatch(SendWatch watch) { m_sendWatch = std::move(watch); }

    // --- matching answers to requests ---------------------------------------------------
    // Every request above is recorded here until its answer is taken, it is given up or
    // its time runs out; an answer counts only while its request waits, from an address
    // of the device asked, naming that device (see PendingRequests).
    PendingRequests& GetPending() { return *m_pending; }
    // The lines about answers turned away, counted per sender (test seam: its clock).
    IgnoredLog& GetIgnoredLog() { return *m_ignoredLog; }
    // How long answers to a search, to a request for one device's settings and to new
    // settings or network settings count.
    static constexpr long long kSearchWindowMs = 15000;
    static constexpr long long kGetConfigWindowMs = 10000;
    static constexpr long long kSettingsWindowMs = 120000;
    // New devices one sender may add in one search: one device answers from one address.
    static const size_t kMaxNewRecordsPerSender = 1;

    // --- hosts that claim one device ------------------------------------------------------
    // A device that several hosts answer as, or that answered with two public keys within
    // one wait, is withdrawn: it is not selected by itself, and no login, no settings and
    // no password go to it (the requests return NDU_ERR_DEVICE_CONTESTED) until the user
    // has chosen (ChooseClaim), or a Refresh (ClearAllNAS), which takes the key heard in
    // its search as a first start does. Its uploads wait until the user has chosen,
    // whatever a Refresh does (OnDeviceDisputed).
    bool IsWithdrawn(const NAS* nas) const;
    // Where the user's device is has one answer, where its uploads go: once it was
    // placed at an address (in this run, or in an earlier one whose dispute is still
    // open), a host answering for it elsewhere disputes it, alone or not (the device
    // with a new lease cannot be told from a stranger that copied its MAC and key).
    // The device stays where it was placed: the selected record keeps it there, the
    // host gets its own row in the device list, and no login, settings or password
    // go out for it (the requests return NDU_ERR_DEVICE_CONTESTED) until the user
    // takes a host (ConnectTo on its row, ChooseClaim) or the device answers again
    // where it was placed. The dispute is kept in the store until then, across
    // restarts, while the device is the user's (see StartAsking). A device that
    // the user's own new settings moved is followed (see kFollowUpRequests); one
    // that moved while the program was closed with no dispute open is followed
    // at start-up (ContactRemembered).
    // True while the device of `nas` is disputed so or withdrawn by a claim, with
    // where it was placed (*home; empty when no lone host disputes it) and the hosts
    // that answer for it (*hosts).
    bool IsDisputed(const NAS* nas, wxString* home = nullptr, std::vector<wxString>* hosts = nullptr) const;
    // True for the user's own device: the selected one, or one the upload door counts
    // as the user's (the queries' IsUsersDevice: the upload login's, the remembered
    // one, or one a queued job names, in any state).
    bool IsUsersDevice(const wxString& macText) const;
    // What the uploads of the device of `nas` wait for while the upload door has
    // not placed it (the queries' DeviceDoorWait): no window shows an address for
    // it until it is placed. None without queries.
    WBKTBControllerQueries::DoorWait DoorWaitOf(const NAS* nas) const;
    const DeviceClaim* FindClaim(const wxString& mac) const;
    // A claim that changed since it was last taken, for the user's one warning window.
    bool TakeClaimToShow(DeviceClaim* claim);
    // The user took `address` among the hosts that claim device `mac`: that host's answer
    // is filed and selected, the device's uploads go there, and the main screen shown.
    // False (nothing changes) when no answer of that host is kept.
    bool ChooseClaim(const wxString& mac, const wxString& address);
    // A device reset to a new key: once a claim says that one host alone
    // answered for it with another key than the one known (kept with the
    // upload login), that host's answer to a search is filed as a row of its
    // own, at the device's own address or at any other (a reset drops an
    // address set by hand). Nothing but a search goes to it. Two hosts or
    // more answering so get no such row: the user chooses in the claim window.
    // True for such a row while the claim waits for the user.
    bool IsNewKeyRow(const NAS* nas) const;
    // The user confirmed that the row `nas` (IsNewKeyRow) is the device with
    // a new key: its key replaces the one kept with the upload login, and the
    // claim is settled, but the row's address is not taken. The device may
    // have moved since it was listed, and another host may hold that address
    // now: it is asked for at once, and placed (OnDevicePlaced) only by a wait
    // that hears it alone with that key, wherever it answers. Until then
    // IsSeekingNewKey holds: no login, settings or password go to it. False
    // (nothing changes) for another row.
    bool TakeNewKey(const NAS* nas);
    // True from TakeNewKey on the device of `nas` until a wait places it.
    bool IsSeekingNewKey(const NAS* nas) const;
    // True while one host alone answers for the device of `nas` with a key of
    // its own (the road of IsNewKeyRow), whatever row `nas` is.
    bool AnswersWithNewKey(const NAS* nas) const;
    // Where the device of the row `nas` (IsNewKeyRow) was known to be before it
    // answered with its new key (DeviceClaim::home); empty for another row or
    // when nothing was known.
    wxString NewKeyRowHome(const NAS* nas) const;
    // The text that tells the user of `claim` (DeviceClaimText), its device
    // named as the windows name it (DeviceLabel).
    wxString ClaimText(const DeviceClaim& claim) const;
    DeviceClaims& GetClaims() { return m_directory->Claims(); }

    // --- receive path -----------------------------------------------------------------
    // Reads and handles one datagram from a socket that signalled input.
    void OnReceiveUDPPacket(wxDatagramSocket* socket);
    // Handles one received datagram: `size` bytes as they arrived, the sender's IPv4
    // address and the socket it arrived on.
    void HandleDatagram(const unsigned char* data, size_t size, const wxString& sourceIP, wxDatagramSocket* socket);

    // --- addresses and reachability ----------------------------------------------------
    // True when `ip` lies on the subnet of one of the computer's usable adapters.
    bool IsLocalSubnet(const wxString& ip) const;
    // IsLocalSubnet as a predicate for the port rule (device/PortRule.h).
    KTBIsLocalAddress IsLocalPredicate() const;
    // The port rule's address for the device (KTBPortRuleAddress).
    wxString GetReachableIP(const NAS& nas) const;
    // The address kept for the upload jobs ("/Dorvik/IP"), never "0.0.0.0"
    // (KTBStoredDeviceAddress); empty when the device has none.
    wxString GetJobsAddress(const NAS& nas) const;
    // Records the access address (and URL) judged by the adapter in use.
    void ChooseNASAddress(NAS* nas) const;
    // Starts the reachability test of the device filed under `key` (a TCP connection to
    // its web port at the address chosen by the port rule). Returns at once; the result
    // is applied later on the main thread.
    void TestConnection(const NAS& nas, const wxString& key);
    // Number of reachability tests still running or waiting to run.
    size_t GetPendingTests() const;
    // Test seams: the port and the time limit of the reachability test (80, 10000 ms).
    void SetReachPort(unsigned short port) { m_reachPort = port; }
    void SetReachTimeout(int milliseconds) { m_reachTimeoutMs = milliseconds; }

    // --- bounds on what answers may create -------------------------------------------------
    // New devices one search (StartDiscovery) may add to the maps; answers with further
    // new keys are left out until the next search.
    static const size_t kMaxNewRecordsPerSearch = 1024;
    // The device list's rebuilds (test seam: its clock and one-shot).
    UpdateCoalescer& GetListUpdates() { return *m_listUpdates; }

    // --- following the selected device after new settings ------------------------------
    // A device that took new settings (the settings dialog's, or the wizard's network
    // settings) answers from its old address and may move only then, so that one
    // request for its settings can fall into the move. After its answer to the
    // settings the selected device is asked for its settings again, every
    // kFollowUpIntervalMs, at most kFollowUpRequests times in all, until it answers from
    // the address that answer named.
    static constexpr int kFollowUpRequests = 6;
    static constexpr int kFollowUpIntervalMs = 2000;
    // Test seam: its one-shot; whether it still runs, and how often it asked.
    BoundedRetry& GetSettingsFollowUp();
    // The address the answer to the settings named; empty when none is followed.
    const wxString& GetFollowedAddress() const;

    // --- TCP channel (port 50128) ---------------------------------------------------------
    bool ConnectTCP(NAS* nas, int timeoutSeconds);
    void OnReceiveTCPPacket();
    void CloseTCP();

private:
    // Gives each kind of answer its handler.
    void RouteAnswers();
    void SendPacket(const unsigned char* data, size_t size, wxDatagramSocket* only);
    // The map key of an answer with header `version`; records the access address (or
    // URL) that goes with it.
    wxString KeyAnswer(NAS& record, int version) const;
    // Files the record under `key` in the map of all devices and in the wired or
    // wireless one.
    void StoreAnswer(const wxString& key, const NAS& record);
    // The shares the kept upload login heard, on the record of that login's
    // device while the record holds none (an answer to a search brings none):
    // drops are routed, and the icon's menu shows the drop window, by the
    // selected record's shares.
    void GiveJobsShares(NAS* record);
    void AutoSelect(const wxString& key, const wxString& model);
    // The device list's rebuild, at most once per 100 ms; the last change always follows.
    void RequestListUpdate();
    void HandleDiscoverAnswer(const unsigned char* data, size_t size, const wxString& sourceIP,
                              wxDatagramSocket* socket);
    void HandleRememberedAnswer(const NAS& record, const wxString& sourceIP);
    // Parses an answer of `kind` with `packet` into `record`: true when its request
    // waits, it parsed, and it comes from where the device asked answers, naming that
    // device; one turned away for that is logged as `what`.
    template <class Packet>
    bool ReadAsked(PendingKind kind, const unsigned char* data, size_t size, const wxString& sourceIP, const char* what,
                   Packet& packet, NAS& record);
    void HandleConfigurationAnswer(const unsigned char* data, size_t size, const wxString& sourceIP);
    // Asks for the answering device's settings; the selected device until it answers
    // from its new address (see kFollowUpRequests).
    void FollowSettingsAnswer(const NAS& answer);
    void HandleNetworkAnswer(const unsigned char* data, size_t size, const wxString& sourceIP);
    void HandleProgress(const unsigned char* data, size_t size, const wxString& sourceIP);
    void HandleAuthAnswer(const unsigned char* data, size_t size, const wxString& sourceIP);
    // The hold of a login's answer ended: the answer held is believed.
    void TakeHeldLogin(const NAS& answer);
    // Closes the pending login and forgets its answers.
    void EndLogin();
    void HandleWizardResult(const unsigned char* data, size_t size, const wxString& sourceIP);
    // The addresses a request to `nas` goes to: its port addresses and its access
    // address, and those of `also` (the same device under its other record) when given.
    std::vector<wxString> DeviceAddresses(const NAS* nas, const NAS* also = nullptr) const;
    // A device's answer from `sourceIP` checked against what is known of that device:
    // false when it is refused. A key that differs from the one first heard is refused
    // always; a second sender for one device in one search is refused (the device's
    // address before the search wins over the first), unless `askedThere`: the answer
    // comes from where a request to that device was sent. A refusal is told to the
    // listener once per device and sender.
    // An answer whose kind carries no key (`keyed` false: the network settings'
    // answer) is judged by its key only when it names one.
    bool AdmitDevice(const NAS& record, const wxString& sourceIP, bool askedThere, bool keyed = true);
    // A line about a datagram from `sourceIP` that is turned away (IgnoredLog).
    void LogIgnored(const wxString& sourceIP, const wxString& line);
    // The device `macText` is at `address` for its uploads: by a wait that heard it
    // alone, or by the user's choice (`chosen`). Told to the listener; "/Dorvik/IP"
    // follows when its uploads go there now. Placed when they do, else why not.
    PlacementWaits::Outcome PlaceDevice(const wxString& macText, const wxString& address, bool chosen);
    // The upload door's word on device `macText` may have changed (heard, placed,
    // not heard as its wait ended): the main screen shows where the selected
    // device stands now (OnSelectedDeviceChanged) when it is that device.
    void TellSelectedStands(const wxString& macText);
    // The key kept with the upload login is the known key of its device.
    void KnowKeptKey();
    // True when an answer of the user's device `macText` whose uploads would go to
    // `address` comes from elsewhere than where the device was placed, and no
    // follow-up of the user's new settings leads there.
    bool IsAwayFromHome(const wxString& macText, const wxString& address) const;
    // Keeps every open dispute in the store as the door holds them now; `wait`: on
    // disk when the call returns (a new dispute, or a new host in one), logged
    // when it could not be written there.
    void KeepDisputes(bool wait);
    // Drops the open disputes on devices that are the user's no more.
    void DropDisputesNotUsers();
    // A second host answers as device `macText`: its uploads wait for the user.
    void DisputeDevice(const wxString& macText);
    // `sourceIP` claims device `macText` against the senders heard before and `also`
    // (or with another key): the claim is recorded and told, the device withdrawn.
    // With `otherKey`, `answerKey` is the key the answer gave (none: empty).
    void ReportClaim(const wxString& macText, const wxString& sourceIP, bool otherKey = false,
                     const std::vector<wxString>& also = std::vector<wxString>(),
                     const wxString& answerKey = wxString());
    // The senders of `verdict` claim device `macText` (each against those heard
    // before and `also`), their answers kept for the user's choice; it is disputed.
    void ClaimFor(const wxString& macText, const RememberedWait::Verdict& verdict, const std::vector<wxString>& also);
    // What the end of the start-up wait makes of the remembered device `macText`.
    void ActOnRememberedWait(const wxString& macText, const RememberedWait::Verdict& verdict);
    // The devices asked for at each look (see StartAsking): those whose uploads
    // wait, the disputed ones, and those whose new key the user took
    // (IsSeekingNewKey).
    std::vector<wxString> SoughtDevices() const;
    // Asks for the devices `macs` whose uploads wait (see StartAsking): false
    // when none of them is to be asked for now.
    bool AskForWaited(const std::vector<wxString>& macs);
    // Asks `device` for its settings, its answer taken only from `from`; without
    // `pending`, taken only as a wait that asked it allows (PlacementWaits::IsAsking).
    int AskSettings(const NAS& device, const std::vector<wxString>& from, bool pending = true);
    // A claimed device selected by the program itself is selected no more.
    void WithdrawSelection(const wxString& macText);
    // An answer that came after the one taken in the same wait: compared with it.
    void CompareWithTaken(const NAS& record, const wxString& sourceIP, wxDatagramSocket* socket, int version);
    // True when `record`, refused for another key, is the answer of the lone
    // host with a new key that IsNewKeyRow describes.
    bool IsNewKeyAnswer(const NAS& record, const wxString& sourceIP) const;
    // Files that answer as a row of the device list, and nothing more.
    void FileNewKeyRow(NAS record, wxDatagramSocket* socket, int version);
    // The user took `sender`'s `answer` (filed under `key`) for device `macText`:
    // placed there; with `keyOnly`, only its key, the device placed where it
    // answers with it (see TakeNewKey).
    void TakeAnswer(const wxString& macText, const wxString& sender, const NAS& answer, const wxString& key,
                    bool keyOnly = false);
    // A host name as the windows show it (see HostNameAt).
    static wxString ShownHostName(const wxString& given);
    // Keeps a refused answer of a claimed device for the user's choice.
    void KeepClaimedAnswer(NAS record, const wxString& sourceIP, wxDatagramSocket* socket, int version);
    // NDU_ERR_DEVICE_CONTESTED when either record is withdrawn, else NDU_OK.
    int RefuseWithdrawn(const NAS* nas, const NAS* also = nullptr) const;
    void OnTestDone(const WBKTBReachProbe& probe, bool reachable);

    // Adapters, sockets, sending, and the receive path up to the answer handlers.
    std::unique_ptr<DiscoveryTransport> m_transport;
    SendWatch m_sendWatch;
    wxSocketClient* m_tcpSocket;
    // The device maps, the selection, the remembered and working records, what was
    // heard of each device and the claims.
    std::unique_ptr<DeviceDirectory> m_directory;
    bool m_awaitingNetConfig;

    WBKTBControllerListener* m_listener;
    WBKTBControllerQueries* m_queries;
    WBKTBControllerStore* m_store;

    // Requests waiting for their answer.
    std::unique_ptr<PendingRequests> m_pending;
    std::unique_ptr<IgnoredLog> m_ignoredLog;
    // The pending login: its request, the answers heard and the hold of the first.
    std::unique_ptr<PendingLogin> m_login;
    // The start-up wait of the remembered device.
    std::unique_ptr<RememberedWait> m_rememberedWait;
    // The waits that place each device for its uploads.
    std::unique_ptr<PlacementWaits> m_placing;
    // The devices (MAC texts, lower case) asked before a login (AskForLogin),
    // and until when (steady milliseconds) their answer counts.
    std::map<wxString, long long> m_loginAsks;
    // True while device `macText` (lower case) was asked before a login and
    // has not answered since.
    bool IsLoginAsking(const wxString& macText);
    // Asks for the devices whose uploads wait, and the disputed ones where they
    // were placed (in turn: how many were asked so far).
    std::unique_ptr<AskingSchedule> m_asking;
    size_t m_disputedAsked = 0;
    // DevicesNotListed() at the last look.
    std::vector<wxString> m_notListed;
    // The devices (MAC texts, lower case) of the disputes kept from an earlier
    // run that are not heard in this run yet: searched for at every look.
    std::set<wxString> m_keptUnheard;
    // The devices (MAC texts, lower case) whose new key the user took and that
    // no wait has placed since.
    std::set<wxString> m_seekingNewKey;

    // Reachability tests.
    std::unique_ptr<WBKTBReachTester> m_reach;
    unsigned m_generation;   // bumped by every discovery: older results are stale
    std::unique_ptr<UpdateCoalescer> m_listUpdates;
    // The device followed after its answer to new settings.
    std::unique_ptr<SettingsFollowUp> m_followUp;
    unsigned short m_reachPort;
    int m_reachTimeoutMs;
};

#endif
