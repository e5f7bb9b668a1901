// The discovery controller against simulated devices over a LAN of network namespaces.
// The controller runs in the program namespace with the system's adapter list, on a
// wxEventLoop that the tests drive with a deadline; what the devices received is read
// from the simulator's request log.
#include "LanFixture.h"

#include "device/Adapter.h"
#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "discovery/BoundedRetry.h"
#include "discovery/DeviceClaims.h"
#include "discovery/PendingRequests.h"
#include "discovery/WBKTBController.h"
#include "discovery/PlacementWaits.h"
#include "upload/UploadDoor.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "tests/doubles/LogCapture.h"
#include "tests/doubles/MemoryControllerStore.h"
#include "tests/support/Wait.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/socket.h>
#include <wx/tokenzr.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

using namespace bramble::nettest;

namespace
{

class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_init.reset(new wxInitializer);
        ASSERT_TRUE(m_init->IsOk());
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxLog::SetLogLevel(getenv("LANTEST_LOG") ? wxLOG_Message : wxLOG_Warning);
    }
    void TearDown() override { m_init.reset(); }

private:
    std::unique_ptr<wxInitializer> m_init;
};

::testing::Environment* const g_wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

struct RecordingListener : WBKTBControllerListener, WBKTBControllerQueries
{
    // The upload door, as the application keeps it: each device placed is a job move
    // (and was heard alone, or chosen).
    PlacementWaits::Outcome OnDevicePlaced(const wxString& mac, const wxString& address, bool chosen) override
    {
        wxString before;
        door->StateOf(mac, &before);
        const bool changed = door->Place(mac, address, chosen ? UploadDoor::By::Choice : UploadDoor::By::Wait);
        if (changed && door->MayGo(mac, address)) {
            jobMoves.push_back(std::make_pair(mac, address));
            confirmed.push_back(mac);
        }
        return door->PlacedAs(mac, address, before);
    }
    void OnDeviceDisputed(const wxString& mac) override { door->Dispute(mac); }
    void OnDeviceRekeyed(const wxString& mac) override { door->Rekeyed(mac); }
    // Where the door placed a device, as the application answers it; only
    // where a test asks for it (homes), else nowhere.
    wxString DeviceHome(const wxString& mac, std::vector<wxString>* hosts) override
    {
        if (hosts)
            hosts->clear();
        return homes ? door->HomeOf(mac, hosts) : wxString();
    }
    void OnDeviceAnswered(const wxString& mac, const wxString& address) override
    {
        answered.push_back(std::make_pair(mac, address));
        door->Answered(mac, address);
    }
    void OnNetworkSettingsDone(const NAS& answer) override
    {
        ++configDone;
        lastAnswer = answer;
        if (onDone)
            onDone();
    }
    void OnNetworkSettingsFailed() override { ++configFailed; }
    void OnSetupProgress(int percent) override { progress.push_back(percent); }
    void OnSetupStep(const wxString& text) override { statusTexts.push_back(text); }
    void OnSetupReportHeard() override { ++timeoutResets; }
    void OnSelectedDeviceChanged() override { ++refreshes; }
    bool MayAutoSelect() override { return autoSelect; }
    void OnDeviceSelected() override { ++shows; }
    void OnDeviceClaimed(const DeviceClaim& claim) override { claims.push_back(claim); }
    void OnSelectionWithdrawn() override { ++listShows; }
    void OnRememberedDeviceDisputed(const wxString& mac, const std::vector<wxString>& addresses, size_t) override
    {
        disputes.push_back(std::make_pair(mac, std::set<wxString>(addresses.begin(), addresses.end())));
    }
    // Ready for another start of the program.
    void Clear() { *this = RecordingListener(); }

    std::vector<std::pair<wxString, wxString>> jobMoves;
    std::vector<std::pair<wxString, wxString>> answered;   // OnDeviceAnswered: MAC, address
    bool homes = false;
    std::vector<DeviceClaim> claims;
    std::vector<std::pair<wxString, std::set<wxString>>> disputes;
    std::vector<wxString> confirmed;   // each device placed (MAC text, lower case)
    std::unique_ptr<UploadDoor> door{new UploadDoor};
    int listShows = 0;
    int refreshes = 0;
    bool autoSelect = false;
    int shows = 0;
    int configDone = 0;
    int configFailed = 0;
    NAS lastAnswer;
    std::function<void()> onDone;   // called as the wizard hears its answer
    std::vector<int> progress;
    std::vector<wxString> statusTexts;
    int timeoutResets = 0;
};

// The objects of the simulator's ready file, one per device.
std::vector<std::string> SimDevices(const std::string& summary)
{
    std::vector<std::string> out;
    const std::string mark = "{\"mac\": ";
    size_t pos = summary.find(mark);
    while (pos != std::string::npos) {
        size_t next = summary.find(mark, pos + 1);
        out.push_back(summary.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        pos = next;
    }
    return out;
}

std::string Hex(const std::string& text)
{
    return ToHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string Str(const wxString& s)
{
    return std::string(s.utf8_str());
}

// A profile file for the simulator, removed with the fixture.
class ProfileFile
{
public:
    explicit ProfileFile(const std::string& json)
    {
        char name[] = "/tmp/bramble-nettest-XXXXXX";
        int fd = ::mkstemp(name);
        if (fd >= 0) {
            m_path = name;
            ssize_t n = ::write(fd, json.data(), json.size());
            (void)n;
            ::close(fd);
        }
    }
    ~ProfileFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

class ControllerLan : public ::testing::Test
{
protected:
    void SetUp() override { BRAMBLE_SKIP_UNLESS_ROOT(); }
    void TearDown() override { Leave(); }

    bool Up(const LanOptions& options = LanOptions())
    {
        Leave();
        lan.reset(new Lan(options));
        return lan->Ok();
    }

    // Enters the program namespace and builds the controller there with the adapters
    // that the namespace's interfaces give, the first usable one in use.
    bool Enter()
    {
        inside.reset(new ProgramNamespace(*lan));
        if (!inside->Ok())
            return false;
        m_loop.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
        m_activator.reset(new wxEventLoopActivator(m_loop.get()));
        return Restart();
    }

    // How long the waits that place a device for its uploads last here.
    static constexpr int kPlaceWaitMs = 1500;

    // A new start of the program inside the namespace: a new controller with the store
    // the last one left.
    bool Restart()
    {
        controller.reset();
        controller.reset(new WBKTBController());
        controller->SetListener(&listener);
        controller->SetQueries(&listener);
        controller->SetStore(&store);
        controller->SetReachTimeout(1500);
        controller->GetPlacementWaits().SetWaitMs(kPlaceWaitMs);
        for (size_t i = 0; i < controller->GetAdapters().size(); ++i) {
            wxString ip = controller->GetAdapters()[i].GetIP();
            if (ip != "0.0.0.0" && ip != "127.0.0.1")
                return controller->SelectAdapter(int(i)) == 0 && controller->GetSocketCount() == 2;
        }
        return false;
    }

    void Leave()
    {
        controller.reset();
        m_activator.reset();
        m_loop.reset();
        inside.reset();
        lan.reset();
    }

    // The opening of most tests: the LAN, a simulator started with these options,
    // the controller in the program namespace and a search that files `devices`
    // devices. The simulator's id; -1 (with the test failed) when a step fails.
    int Open(const std::vector<std::string>& simOptions, size_t devices = 1)
    {
        if (!Up()) {
            ADD_FAILURE() << lan->Error();
            return -1;
        }
        const int sim = lan->StartSim(simOptions);
        if (sim < 0 || !Enter()) {
            ADD_FAILURE() << lan->Error();
            return -1;
        }
        if (!Discover(devices)) {
            ADD_FAILURE() << controller->GetAllNAS().size() << " filed\n" << lan->SimLog(sim);
            return -1;
        }
        return sim;
    }

    // Runs the event loop until `done` holds or `ms` pass (a minute unless told:
    // it returns as soon as `done` holds); returns `done`.
    bool PumpUntil(const std::function<bool()>& done, int ms = kWaitMs)
    {
        return WaitUntil(done, std::chrono::milliseconds(ms), [this] {
            m_loop->DispatchTimeout(10);
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        });
    }
    void PumpFor(int ms)
    {
        PumpUntil([]() { return false; }, ms);
    }

    bool Discover(size_t devices, int ms = kWaitMs)
    {
        if (controller->StartDiscovery() != 0)
            return false;
        return PumpUntil([&]() { return controller->GetAllNAS().size() >= devices; }, ms);
    }

    NAS* Entry(const std::string& key)
    {
        NASLIST::iterator it = controller->GetAllNAS().find(wxString::FromUTF8(key.c_str()));
        return it == controller->GetAllNAS().end() ? nullptr : &it->second;
    }

    // One simulated device with this status at 192.0.2.10, heard and selected; -1
    // (with the test failed) when that does not come about.
    int SelectOneDevice(const char* status)
    {
        const int sim = Open({"--base-ip", "192.0.2.10", "--status", status});
        if (sim >= 0)
            controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);
        return sim;
    }

    // The working record of the selected device with a new name and a fixed address,
    // 192.0.2.77, as the settings dialog fills it; the admin password is the device's.
    NAS* MovedSettings()
    {
        NAS* working = controller->CloneSelectedNAS();
        working->SetHostName("renamed");
        working->SetDHCP(0);
        working->SetIP("192.0.2.77");
        working->SetMask("255.255.255.0");
        working->SetGateway("192.0.2.254");
        working->SetAdminPassword(wxString("admin"));
        return working;
    }

    // What the program does at start with a device remembered in the settings file:
    // asks it for its settings and waits `waitMs` for it. False when the wait did not
    // end (the test failed then).
    bool StartWithRemembered(int waitMs = 1000)
    {
        NAS remembered;
        remembered.SetMACFromText(store.GetRememberedMAC());
        if (controller->ContactRemembered(remembered.GetMAC(), store.rememberedModel, waitMs) != 0) {
            ADD_FAILURE() << "no remembered device to contact";
            return false;
        }
        bool ended = PumpUntil([&]() { return !controller->IsRememberedWaitRunning(); }, waitMs + 5000);
        EXPECT_TRUE(ended) << "the start-up wait did not end";
        PumpFor(300);
        EndOfWaits();
        return ended;
    }

    // Until the waits that place devices for their uploads have ended.
    void EndOfWaits()
    {
        EXPECT_TRUE(PumpUntil([&]() { return controller->GetPlacementWaits().Count() == 0; }, kPlaceWaitMs + 5000));
    }

    // A stranger in device namespace 1 at `ip` that claims the device `device` (a line of
    // the simulator's summary) and answers its get-config after `delay` seconds, but
    // keeps quiet in a search (the first fault that matches counts: a get-config's
    // answer is a discovery answer too).
    int StartStranger(const std::string& device, const char* ip, double delay, std::unique_ptr<ProfileFile>& profile)
    {
        profile.reset(new ProfileFile(std::string(R"([{"ip": ")") + ip + R"(", "status": 2, "mac": ")" +
                                      JsonString(device, "mac") + R"(", "nas_id": ")" + JsonString(device, "nas_id") +
                                      R"(", "users": [{"name": "admin", "password": "guess", "admin": true}],
                                         "faults": [{"on": ["get_config"], "delay": )" +
                                      std::to_string(delay) + R"(}, {"on": ["discover"], "silent": true}]}])"));
        return lan->StartSim({"--profile", profile->Path()}, 1);
    }

    // A new settings file: the device `mac` remembered, with upload jobs kept for it at
    // `jobsAddress`; nothing heard yet.
    void RememberWithJobs(const wxString& mac, const wxString& jobsAddress)
    {
        store.Reset();
        listener.Clear();
        store.Remember(mac);
        store.rememberedModel = "RVM170";
        store.jobsMAC = mac;
        store.jobsAddress = jobsAddress;
    }

    // Requests the simulator logged with this packet code.
    std::vector<std::string> RequestsWithCode(int sim, long code)
    {
        std::vector<std::string> out;
        for (const std::string& line : lan->Requests(sim))
            if (JsonNumber(line, "code") == code)
                out.push_back(line);
        return out;
    }

    std::unique_ptr<Lan> lan;
    std::unique_ptr<ProgramNamespace> inside;
    std::unique_ptr<WBKTBController> controller;
    RecordingListener listener;
    MemoryControllerStore store;

private:
    std::unique_ptr<wxEventLoopBase> m_loop;
    std::unique_ptr<wxEventLoopActivator> m_activator;
};

const char* const kDiscoveryHex = "00420201"
                                  "02b000000001"
                                  "0014"
                                  "c0000201"
                                  "ffffff00";

TEST_F(ControllerLan, DiscoveryFilesOneDeviceHeardThroughTheAdapterSocket)
{
    int sim = Open({"--base-ip", "192.0.2.10", "--status", "2"});
    ASSERT_GE(sim, 0);
    std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    NAS* nas = Entry(JsonString(device, "nas_id"));
    ASSERT_NE(nas, nullptr);
    EXPECT_EQ(Str(nas->GetMACText()), JsonString(device, "mac"));
    EXPECT_EQ(nas->GetAccessIP(), "192.0.2.10");
    EXPECT_EQ(nas->GetURL(), "http://192.0.2.10");
    EXPECT_EQ(nas->GetStatus(), 2);
    // No default route: only the socket bound to the adapter can broadcast, and the
    // device's unicast answer comes back to it.
    EXPECT_EQ(nas->GetSocket(), controller->GetSocket(1));
    EXPECT_EQ(controller->GetWiredNAS().count(wxString::FromUTF8(JsonString(device, "nas_id").c_str())), 1u);

    std::vector<std::string> requests = lan->Requests(sim);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(JsonString(requests[0], "hex"), kDiscoveryHex);
    EXPECT_EQ(JsonString(requests[0], "src"), "192.0.2.1");
    EXPECT_EQ(JsonString(requests[0], "dst"), "255.255.255.255");
    EXPECT_NE(JsonNumber(requests[0], "sport"), 50127);
}

TEST_F(ControllerLan, DiscoveryFilesManyDevicesOnceEach)
{
    const size_t count = 60;
    int sim = Open({"--devices", std::to_string(count), "--base-ip", "192.0.2.10", "--status", "2", "--jitter", "0.2"},
                   count);
    ASSERT_GE(sim, 0);
    // A second round refreshes the same entries instead of adding new ones.
    ASSERT_TRUE(Discover(count));
    PumpFor(300);
    std::set<std::string> expected;
    for (const std::string& device : SimDevices(lan->SimSummary(sim)))
        expected.insert(JsonString(device, "nas_id"));
    std::set<std::string> filed;
    for (NASLIST::iterator it = controller->GetAllNAS().begin(); it != controller->GetAllNAS().end(); ++it)
        filed.insert(Str(it->first));
    EXPECT_EQ(filed, expected);
    EXPECT_EQ(controller->GetWiredNAS().size(), count);
    EXPECT_TRUE(controller->GetWirelessNAS().empty());
}

// Which socket hears the answer: the wildcard socket (port 50127, any address) or the
// adapter socket (the adapter's address, a port of its own).
TEST_F(ControllerLan, EachSocketHearsTheAnswersAddressedToIt)
{
    struct Case
    {
        bool defaultRoute;
        const char* reply;
        size_t requests;   // discovery requests that reach the device
        bool wildcardHears;
        bool adapterHears;
    } cases[] = {
        {false, "unicast", 1, false, true},    // the wildcard socket has no route to broadcast
        {true, "unicast", 2, true, true},      // each answer goes back to its request's port
        {true, "broadcast", 2, true, false},   // a socket bound to a unicast address hears no broadcast
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + (c.defaultRoute ? " with default route" : " without route"));
        LanOptions options;
        options.defaultRoute = c.defaultRoute;
        ASSERT_TRUE(Up(options)) << lan->Error();
        int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--reply", c.reply});
        ASSERT_GE(sim, 0) << lan->Error();
        ASSERT_TRUE(Enter());

        // The sockets are read by hand here, one at a time, to see which one heard what.
        ASSERT_EQ(controller->StartDiscovery(), 0);
        bool heard[2] = {false, false};
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end) {
            for (size_t i = 0; i < 2; ++i) {
                controller->ClearAllNAS();
                controller->OnReceiveUDPPacket(controller->GetSocket(i));
                if (!controller->GetAllNAS().empty()) {
                    heard[i] = true;
                    EXPECT_EQ(controller->GetAllNAS().begin()->second.GetSocket(), controller->GetSocket(i));
                }
            }
            ::usleep(10000);
        }
        EXPECT_EQ(heard[0], c.wildcardHears);
        EXPECT_EQ(heard[1], c.adapterHears);
        // A broadcast answer also comes back to the device's own socket; the device
        // must neither log nor answer it, so the log holds the program's requests only.
        std::vector<std::string> requests = RequestsWithCode(sim, 0x01);
        EXPECT_EQ(requests.size(), c.requests);
        for (const std::string& line : lan->Requests(sim))
            EXPECT_EQ(JsonString(line, "src"), "192.0.2.1") << line;
        std::set<long> ports;
        for (const std::string& line : requests) {
            EXPECT_EQ(JsonString(line, "hex"), kDiscoveryHex);
            EXPECT_EQ(JsonString(line, "src"), "192.0.2.1");
            ports.insert(JsonNumber(line, "sport"));
        }
        EXPECT_EQ(ports.count(50127), c.requests == 2 ? 1u : 0u);
        Leave();
    }
}

// Version 2 files a device under its device id with the port chosen by the adapter in
// use; version 1 under the MAC of the port that the port rule picks.
TEST_F(ControllerLan, KeyingAndPortChoiceFollowTheHeaderVersion)
{
    struct Row
    {
        const char* device;   // profile entry
        const char* key;
        const char* access;
    };
    struct Setup
    {
        const char* name;
        bool secondAdapter;
        std::vector<Row> rows;
    } setups[] = {
        {"one adapter",
         false,
         {{R"({"ip": "192.0.2.10", "nas_id": "0a:00:00:00:00:10", "version": 2})", "0a:00:00:00:00:10", "192.0.2.10"},
          {R"({"ip": "192.0.2.11", "mac": "02:42:00:00:00:11", "nas_id": "0a:00:00:00:00:11", "version": 1})",
           "02:42:00:00:00:11", "192.0.2.11"},
          // port 1 on no local subnet, port 2 local: port 2's MAC and address
          {R"({"ip": "198.51.100.20", "ip2": "192.0.2.20", "mac": "02:42:00:00:00:20", "mac2": "02:42:00:00:01:20",)"
           R"( "nas_id": "0a:00:00:00:00:20", "version": 1})",
           "02:42:00:00:01:20", "192.0.2.20"},
          {R"({"ip": "198.51.100.21", "ip2": "192.0.2.21", "mac": "02:42:00:00:00:21", "mac2": "02:42:00:00:01:21",)"
           R"( "nas_id": "0a:00:00:00:00:21", "version": 2})",
           "0a:00:00:00:00:21", "192.0.2.21"}}},
        {"two adapters",
         true,
         // port 1 is local through the second adapter: the port rule keeps port 1, while
         // the version-2 choice goes by the adapter in use (eth0) and takes port 2
         {{R"({"ip": "198.51.100.20", "iface": "eth1", "ip2": "192.0.2.20", "iface2": "eth0",)"
           R"( "mac": "02:42:00:00:00:20", "mac2": "02:42:00:00:01:20", "nas_id": "0a:00:00:00:00:20", "version": 1})",
           "02:42:00:00:00:20", "198.51.100.20"},
          {R"({"ip": "198.51.100.21", "iface": "eth1", "ip2": "192.0.2.21", "iface2": "eth0",)"
           R"( "mac": "02:42:00:00:00:21", "mac2": "02:42:00:00:01:21", "nas_id": "0a:00:00:00:00:21", "version": 2})",
           "0a:00:00:00:00:21", "192.0.2.21"}}},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        LanOptions options;
        options.secondAdapter = setup.secondAdapter;
        if (setup.secondAdapter)
            options.segments = "ab";
        ASSERT_TRUE(Up(options)) << lan->Error();
        std::string json = "[";
        for (size_t i = 0; i < setup.rows.size(); ++i)
            json += (i ? ", " : "") + std::string(setup.rows[i].device);
        json += "]";
        ProfileFile profile(json);
        int sim = lan->StartSim({"--profile", profile.Path(), "--status", "2"});
        ASSERT_GE(sim, 0) << lan->Error();
        ASSERT_TRUE(Enter());
        ASSERT_TRUE(Discover(setup.rows.size())) << lan->SimLog(sim);
        PumpFor(200);
        EXPECT_EQ(controller->GetAllNAS().size(), setup.rows.size());
        for (const Row& row : setup.rows) {
            NAS* nas = Entry(row.key);
            ASSERT_NE(nas, nullptr) << row.key;
            EXPECT_EQ(Str(nas->GetAccessIP()), row.access) << row.key;
            EXPECT_EQ(Str(nas->GetURL()), std::string("http://") + row.access) << row.key;
        }
        Leave();
    }
}

// The remembered device's new address is taken only from a datagram sent from one of
// the addresses that the answer claims.
TEST_F(ControllerLan, RememberedDeviceMovesOnlyOnItsOwnWord)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> simOptions;
        bool moves;
    } cases[] = {
        {"from its own address", {}, true},
        {"from a stranger's address", {"--fault", "on=discover,source=192.0.2.77"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Up()) << lan->Error();
        std::vector<std::string> options = {"--base-ip", "192.0.2.10", "--status", "2"};
        options.insert(options.end(), c.simOptions.begin(), c.simOptions.end());
        int sim = lan->StartSim(options);
        ASSERT_GE(sim, 0) << lan->Error();
        std::string device = SimDevices(lan->SimSummary(sim)).at(0);
        wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str()).Upper();
        store.Reset();
        store.Remember(mac);   // stored in upper case by hand: still matches
        store.jobsAddress = "192.0.2.99";
        store.KeepShareList("public;media;");
        listener.jobMoves.clear();
        ASSERT_TRUE(Enter());

        // The stranger's answer names an address it does not come from: not even the
        // device list files it.
        EXPECT_EQ(c.moves, Discover(1, c.moves ? kWaitMs : 3000));
        PumpFor(300);
        EndOfWaits();
        NAS* selected = controller->GetSelectedNAS();
        ASSERT_NE(selected, nullptr);
        const wxString storedIP = store.jobsAddress;
        if (c.moves) {
            ASSERT_EQ(listener.jobMoves.size(), 1u);
            EXPECT_EQ(listener.jobMoves[0].first, mac.Lower());
            EXPECT_EQ(listener.jobMoves[0].second, "192.0.2.10");
            EXPECT_EQ(storedIP, "192.0.2.10");
            EXPECT_EQ(selected->GetIP(), "192.0.2.10");
            wxArrayString shares = selected->GetShareList();
            ASSERT_EQ(shares.size(), 2u);
            EXPECT_EQ(shares[0], "public");
            EXPECT_EQ(shares[1], "media");
        } else {
            EXPECT_TRUE(listener.jobMoves.empty());
            EXPECT_EQ(storedIP, "192.0.2.99");
            EXPECT_NE(selected->GetIP(), "192.0.2.10");
        }
        Leave();
    }
}

// The second start after a first run in which the device was chosen from the list: the
// device is asked where it was chosen, and a stranger claiming it from another address
// is not taken for it, whether it answers before or after the device.
TEST_F(ControllerLan, ASecondStartTakesTheRememberedDeviceNotTheFirstToAnswer)
{
    struct Case
    {
        const char* name;
        double deviceDelay;
        double strangerDelay;
        bool keepAddress;   // false: a settings file written before the address was kept
        bool taken;         // the device is taken at 192.0.2.10; else nobody is
    } cases[] = {
        {"the stranger answers first", 0.3, 0.0, true, true},
        {"the stranger answers 0.3 s late", 0.0, 0.3, true, true},
        {"no address kept, the stranger first", 0.3, 0.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanOptions options;
        options.deviceNamespaces = 2;
        ASSERT_TRUE(Up(options)) << lan->Error();
        int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2", "--fault",
                                 "on=get_config,delay=" + std::to_string(c.deviceDelay)});
        ASSERT_GE(sim, 0) << lan->Error();
        const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
        std::unique_ptr<ProfileFile> profile;
        int stranger = StartStranger(device, "192.0.2.66", c.strangerDelay, profile);
        ASSERT_GE(stranger, 0) << lan->Error();
        store.Reset();
        listener.Clear();

        // The first run: a search, and Connect on the device's row.
        ASSERT_TRUE(Enter());
        ASSERT_TRUE(Discover(1));
        controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);
        EXPECT_EQ(Str(store.rememberedMAC), JsonString(device, "mac"));
        EXPECT_EQ("192.0.2.10", store.jobsAddress);
        if (!c.keepAddress)
            store.jobsAddress.clear();

        // The second start.
        ASSERT_TRUE(Restart());
        listener.Clear();
        ASSERT_TRUE(StartWithRemembered());
        ASSERT_EQ(1u, RequestsWithCode(stranger, 0x91).size()) << "the stranger was not asked";
        ASSERT_EQ(1u, RequestsWithCode(sim, 0x91).size()) << "the device was not asked";
        NAS* selected = controller->GetSelectedNAS();
        ASSERT_NE(nullptr, selected);
        EXPECT_NE("192.0.2.66", selected->GetIP());
        EXPECT_NE("192.0.2.66", store.jobsAddress);
        for (const auto& move : listener.jobMoves)
            EXPECT_NE("192.0.2.66", move.second);
        if (c.taken) {
            EXPECT_EQ("192.0.2.10", selected->GetIP());
            EXPECT_EQ("192.0.2.10", controller->GetReachableIP(*selected));
            EXPECT_EQ("192.0.2.10", store.jobsAddress);
            ASSERT_EQ(1u, listener.claims.size());
            const std::vector<wxString>& named = listener.claims[0].addresses;
            EXPECT_NE(named.end(), std::find(named.begin(), named.end(), "192.0.2.66"));
            EXPECT_TRUE(listener.disputes.empty());
        } else {
            EXPECT_EQ(wxString(), selected->GetIP());
            ASSERT_EQ(1u, listener.disputes.size());
            EXPECT_EQ((std::set<wxString>{"192.0.2.10", "192.0.2.66"}), listener.disputes[0].second);
        }
        // A login is answered by the device alone: the stranger's "accepted" is not taken.
        // Until the user has seen the claim and chosen, no password goes to either.
        // Nobody answered alone: what waits for the device's word keeps waiting.
        EXPECT_TRUE(listener.confirmed.empty());
        if (c.taken) {
            EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendAuth("admin", "guess", true, false));
            // The stranger's answer too is at hand for the user's choice.
            wxString key;
            EXPECT_NE(nullptr, controller->GetClaims().AnswerOf(listener.claims[0].mac, "192.0.2.66", &key));
            ASSERT_TRUE(controller->ChooseClaim(listener.claims[0].mac, "192.0.2.10"));
            EXPECT_EQ(std::vector<wxString>{JsonString(device, "mac")}, listener.confirmed);
            selected = controller->GetSelectedNAS();
            ASSERT_NE(nullptr, selected);
            EXPECT_EQ("192.0.2.10", selected->GetIP());
            selected->SetErrCode(-1);
            ASSERT_EQ(0, controller->SendAuth("admin", "guess", true, false));
            ASSERT_TRUE(PumpUntil([&]() { return !controller->IsAuthPending(); }, 3000));
            EXPECT_EQ(2, selected->GetErrCode());
        }
        Leave();
    }
}

// The remembered device took a new address (DHCP) while the program was closed. Alone
// at its new address it is followed there: the main screen, "/Dorvik/IP" and the
// queued upload jobs. With a second sender for it, nobody is followed and the user is
// told.
TEST_F(ControllerLan, ARememberedDeviceThatMovedIsFollowedOnlyWhenAlone)
{
    struct Case
    {
        const char* name;
        bool stranger;
    } cases[] = {
        {"moved alone", false},
        {"moved, and a stranger answers for it too", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanOptions options;
        options.deviceNamespaces = 2;
        ASSERT_TRUE(Up(options)) << lan->Error();
        // The old lease went to another host: it is on the LAN, but not the device.
        int oldLease = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2"}, 1);
        ASSERT_GE(oldLease, 0) << lan->Error();
        int sim = lan->StartSim({"--base-ip", "192.0.2.20", "--status", "2"});
        ASSERT_GE(sim, 0) << lan->Error();
        const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
        const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str());
        std::unique_ptr<ProfileFile> profile;
        int stranger = -1;
        if (c.stranger) {
            stranger = StartStranger(device, "192.0.2.66", 0.0, profile);
            ASSERT_GE(stranger, 0) << lan->Error();
        }
        RememberWithJobs(mac, "192.0.2.10");
        ASSERT_TRUE(Enter());

        ASSERT_TRUE(StartWithRemembered());
        NAS* selected = controller->GetSelectedNAS();
        ASSERT_NE(nullptr, selected);
        if (!c.stranger) {
            EXPECT_EQ("192.0.2.20", selected->GetIP());
            EXPECT_GE(listener.refreshes, 1);
            EXPECT_EQ("192.0.2.20", store.jobsAddress);
            ASSERT_EQ(1u, listener.jobMoves.size());
            EXPECT_EQ(mac.Lower(), listener.jobMoves[0].first);
            EXPECT_EQ("192.0.2.20", listener.jobMoves[0].second);
            EXPECT_TRUE(listener.disputes.empty());
            EXPECT_EQ(std::vector<wxString>{mac.Lower()}, listener.confirmed);
        } else {
            EXPECT_EQ(wxString(), selected->GetIP());
            EXPECT_EQ("192.0.2.10", store.jobsAddress);
            EXPECT_TRUE(listener.jobMoves.empty());
            ASSERT_EQ(1u, listener.disputes.size());
            EXPECT_EQ(mac, listener.disputes[0].first);
            EXPECT_EQ((std::set<wxString>{"192.0.2.20", "192.0.2.66"}), listener.disputes[0].second);
            EXPECT_TRUE(listener.confirmed.empty());
            // The stranger is gone. A Refresh that hears the device alone places
            // nothing: a second host was heard for it. Connect on its row (heard
            // from one sender): the user chose it.
            lan->StopSim(stranger);
            controller->ClearAllNAS();
            ASSERT_TRUE(Discover(1));
            ASSERT_TRUE(PumpUntil([&]() { return Entry(JsonString(device, "nas_id")) != nullptr; }, 5000));
            EndOfWaits();
            EXPECT_EQ(0, std::count(listener.confirmed.begin(), listener.confirmed.end(), mac.Lower()));
            EXPECT_EQ(UploadDoor::State::Disputed, listener.door->StateOf(mac));
            EXPECT_TRUE(controller->ConnectTo(Entry(JsonString(device, "nas_id"))));
            EXPECT_EQ(1, std::count(listener.confirmed.begin(), listener.confirmed.end(), mac.Lower()));
            EXPECT_EQ("192.0.2.20", store.jobsAddress);
        }
        Leave();
    }
}

// A device answers every request it gets: the program asks through each of its two
// sockets, so the remembered device answers its start-up request twice, from its one
// address or once from each of its two ports. That is one device, no claim: nothing is
// withdrawn, and the device is told to have answered alone. The same in a search.
TEST_F(ControllerLan, ADeviceAnsweringEachRequestIsOneDevice)
{
    struct Case
    {
        const char* name;
        bool startUp;   // the start-up road; else a search
        std::vector<std::string> sim;
    } cases[] = {
        {"a plain restart", true, {}},
        {"a restart, the first answer from port 2", true, {"--fault", "on=get_config,source=192.0.2.11,count=1"}},
        {"a restart, the second answer from port 2",
         true,
         {"--fault", "on=get_config,count=1", "--fault", "on=get_config,source=192.0.2.11"}},
        {"a search, the first answer from port 2", false, {"--fault", "on=discover,source=192.0.2.11,count=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanOptions options;
        options.defaultRoute = true;   // both sockets send
        ASSERT_TRUE(Up(options)) << lan->Error();
        ProfileFile profile(R"([{"ip": "192.0.2.10", "ip2": "192.0.2.11", "mask2": "255.255.255.0", "status": 2}])");
        std::vector<std::string> simOptions = {"--profile", profile.Path()};
        simOptions.insert(simOptions.end(), c.sim.begin(), c.sim.end());
        const int sim = lan->StartSim(simOptions);
        ASSERT_GE(sim, 0) << lan->Error();
        const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
        const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str());
        if (c.startUp) {
            RememberWithJobs(mac, "192.0.2.10");
        } else {
            store.Reset();
            listener.Clear();
        }
        ASSERT_TRUE(Enter());
        if (c.startUp) {
            ASSERT_TRUE(StartWithRemembered());
            // At the start, and as the wait that placed it ended (the first
            // answer to that places it: the device may log the second request
            // later).
            EXPECT_TRUE(PumpUntil([&]() { return RequestsWithCode(sim, 0x91).size() >= 4; }, 10000));
            EXPECT_EQ(4u, RequestsWithCode(sim, 0x91).size()) << "asked through both sockets, twice";
        } else {
            ASSERT_TRUE(Discover(1));
            PumpFor(500);
            EXPECT_EQ(2u, RequestsWithCode(sim, 0x01).size()) << "asked through both sockets";
        }
        EXPECT_TRUE(listener.claims.empty()) << Str(DeviceClaimText(listener.claims.at(0)));
        EXPECT_TRUE(listener.disputes.empty());
        EXPECT_EQ(nullptr, controller->FindClaim(mac));
        NAS* selected = controller->GetSelectedNAS();
        if (c.startUp) {
            ASSERT_NE(nullptr, selected);
            EXPECT_FALSE(controller->IsWithdrawn(selected));
            EXPECT_EQ("192.0.2.10", selected->GetIP());
            EXPECT_EQ("192.0.2.10", store.jobsAddress);
            EXPECT_EQ(std::vector<wxString>{mac.Lower()}, listener.confirmed);
            // A login goes to it.
            EXPECT_EQ(NDU_OK, controller->SendAuth("admin", "admin", true, false));
        } else {
            ASSERT_EQ(1u, controller->GetAllNAS().size());
            EXPECT_FALSE(controller->IsWithdrawn(&controller->GetAllNAS().begin()->second));
        }
        Leave();
    }
}

// After a claim at start-up the user presses Refresh: a search that hears the device of
// the upload jobs alone, where its uploads went or elsewhere, places nothing: a second
// host was heard for it in this run, so its uploads wait for the user's choice.
TEST_F(ControllerLan, ARefreshAfterAClaimPlacesNothing)
{
    for (const char* at : {"192.0.2.10", "192.0.2.20"}) {
        SCOPED_TRACE(at);
        LanOptions options;
        options.deviceNamespaces = 2;
        ASSERT_TRUE(Up(options)) << lan->Error();
        const int sim = lan->StartSim({"--base-ip", at, "--status", "2"});
        ASSERT_GE(sim, 0) << lan->Error();
        const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
        const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str());
        std::unique_ptr<ProfileFile> profile;
        ASSERT_GE(StartStranger(device, "192.0.2.66", 0.0, profile), 0) << lan->Error();
        RememberWithJobs(mac, "192.0.2.10");
        ASSERT_TRUE(Enter());
        ASSERT_TRUE(StartWithRemembered());
        ASSERT_FALSE(listener.claims.empty() && listener.disputes.empty()) << "the stranger was heard";
        EXPECT_EQ(UploadDoor::State::Disputed, listener.door->StateOf(mac));

        controller->ClearAllNAS();
        ASSERT_TRUE(Discover(1));
        EndOfWaits();
        EXPECT_TRUE(listener.confirmed.empty());
        EXPECT_EQ(UploadDoor::State::Disputed, listener.door->StateOf(mac));
        EXPECT_EQ("192.0.2.10", store.jobsAddress);
        Leave();
    }
}

// A storm of unasked answers (the device sends its last answer again every 20 ms) is
// counted in the log, not written out one line each: a line a second at most, with the
// count of those left out.
TEST_F(ControllerLan, UnaskedAnswersAreCountedInTheLog)
{
    int sim = Open({"--base-ip", "192.0.2.10", "--status", "2", "--replay", "0.02"});
    ASSERT_GE(sim, 0);
    controller->GetPending().Close(PendingKind::Search);

    LogCapture log;
    const wxLogLevel level = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Message);
    const auto start = std::chrono::steady_clock::now();
    PumpFor(2500);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wxLog::SetLogLevel(level);

    size_t lines = 0;
    size_t counted = 0;
    wxStringTokenizer text(log.text, "\n");
    while (text.HasMoreTokens()) {
        const wxString line = text.GetNextToken();
        if (!line.Contains("192.0.2.10 ignored"))
            continue;
        ++lines;
        if (line.Contains("more ignored from 192.0.2.10"))
            ++counted;
    }
    EXPECT_GE(lines, 1u) << log.text;
    EXPECT_LE(double(lines), seconds + 1) << log.text;
    EXPECT_GE(counted, 1u) << log.text;
}

// The bytes of each request as the device received them, written out by hand.
TEST_F(ControllerLan, RequestsArriveAsTheProtocolLaysThemOut)
{
    int sim = SelectOneDevice("2");
    ASSERT_GE(sim, 0);
    // The simulator makes the MAC from the address.
    ASSERT_EQ(Str(controller->GetSelectedNAS()->GetMACText()), "02:42:c0:00:02:0a");

    NAS asked;
    asked.SetMACFromText("02:42:c0:00:02:0a");
    asked.SetDHCP(0);
    asked.SetHostName("bramble-nas1");
    asked.SetIP("192.0.2.10");
    asked.SetMask("255.255.255.0");
    asked.SetGateway("192.0.2.254");
    asked.SetAutoDNS(1);
    asked.SetDNS1("192.0.2.53");
    asked.SetDNS2("0.0.0.0");
    asked.SetFirmwareVersion("1.2.3");
    asked.SetModelID("RVM170");
    asked.SetAccessIP("192.0.2.10");
    asked.SetErrorText(wxString());
    asked.SetPPPoEEnable(0);

    const std::string login = "USERNAME:admin\tPASSWORD:pa ss\tSHARE_REQ:1\tFTP_REQ:0";
    const std::string network = "DEV_ID:1.2.3\tMOD_ID:RVM170\tURL:http://192.0.2.10\tERROR:\tDDNS:1";
    struct Case
    {
        const char* name;
        long code;
        std::function<int()> send;
        std::string hex;
    } cases[] = {
        {"discovery", 0x01, [&]() { return controller->StartDiscovery(); }, kDiscoveryHex},
        {"get-config", 0x91, [&]() { return controller->SendGetConfig(); },
         "00420291"
         "02b000000001"
         "0012"
         "0242c000020a"},
        {"login", 0x41, [&]() { return controller->SendAuth("admin", "pa ss", true, false); },
         "00420241"
         "02b000000001"
         "0045"
         "0242c000020a" +
             Hex(login)},
        {"network settings", 0x05, [&]() { return controller->SendConfigNetwork(&asked); },
         "00420205"
         "02b000000001"
         "0076"
         "0242c000020a"
         "00"
         "6272616d626c652d6e61733100000000"   // "bramble-nas1", zero-filled to 16 bytes
         "c000020a"
         "ffffff00"
         "c00002fe"
         "01"
         "c0000235"
         "00000000" +
             Hex(network)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = RequestsWithCode(sim, c.code).size();
        ASSERT_EQ(c.send(), 0);
        ASSERT_TRUE(PumpUntil([&]() { return RequestsWithCode(sim, c.code).size() > before; }));
        std::string line = RequestsWithCode(sim, c.code).back();
        EXPECT_EQ(JsonString(line, "hex"), c.hex);
        EXPECT_EQ(JsonString(line, "error"), "");
    }
}

// The wizard's apply: one request through the socket the device was heard on; the
// device reads the volume, time, users and new admin password groups from it, the
// password exactly as typed (this request carries it as plain text).
TEST_F(ControllerLan, WizardApplyCarriesItsGroupsToTheDevice)
{
    int sim = SelectOneDevice("5");
    ASSERT_GE(sim, 0);
    NAS* working = controller->CloneSelectedNAS();
    working->SetTimeZone("Arizona");
    working->SetTZData("US/Arizona");
    working->SetCurDate("2026-12-31");
    working->SetCurTime("23:59:59");

    struct Case
    {
        const char* name;
        std::function<void()> fill;
        std::string volume, users, password;   // JSON of each group as the device logged it
    } cases[] = {
        {"manual, RAID 1, new password",
         [&]() {
             working->SetDevNode("/dev/md0");
             working->SetDisk("disk1 disk2");
             working->SetInterface("Internal");
             working->SetFSType("XFS");
             working->SetRaidType("RAID1");
             working->SetNewAdminPassword(wxString::FromUTF8(" P\xC3\xA4ss: w\xC3\xB6rd;1 "));
         },
         R"({"devnode": "/dev/md0", "disk": "disk1 disk2", "interface": "Internal", "fstype": "XFS", "raidtype": "RAID1"})",
         "null", R"(" P\u00e4ss: w\u00f6rd;1 ")"},
        {"one disk in slot 2, users added",
         [&]() {
             working->SetDisk("disk2");
             working->SetRaidType("Individual JBOD");
             working->AddAddedUser("anna");
             working->AddAddedUser("bob");
             working->SetNewAdminPassword("admin-login");
         },
         R"({"devnode": "/dev/md0", "disk": "disk2", "interface": "Internal", "fstype": "XFS", "raidtype": "Individual JBOD"})",
         R"(["anna", "bob"])", R"("admin-login")"},
        {"no volume group, no password",
         [&]() {
             working->SetDevNode(wxString());
             working->SetRaidType("None");
             working->SetNewAdminPassword(wxString());
         },
         "null", R"(["anna", "bob"])", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fill();
        size_t before = RequestsWithCode(sim, 0x49).size();
        ASSERT_EQ(controller->SendWizConfig(working), 0);
        ASSERT_TRUE(PumpUntil([&]() { return RequestsWithCode(sim, 0x49).size() > before; }));
        ASSERT_EQ(RequestsWithCode(sim, 0x49).size(), before + 1);
        const std::string line = RequestsWithCode(sim, 0x49).back();
        EXPECT_EQ(JsonString(line, "src"), "192.0.2.1");
        const std::string expected =
            R"("wizard": {"volume": )" + c.volume +
            R"(, "time": {"tzcity": "Arizona", "tzdata": "US/Arizona", "curdate": "2026-12-31", "curtime": "23:59:59"}, )"
            R"("added_users": )" +
            c.users + R"(, "admin_password": )" + c.password + "}";
        EXPECT_NE(line.find(expected), std::string::npos) << expected << "\n" << line;
    }
}

// Settings and network-settings answers count only while such a request is waiting.
TEST_F(ControllerLan, SettingsAnswersCountOnlyWhileAwaited)
{
    // An uninitialised device: it takes network settings and reports success.
    int sim = Open({"--base-ip", "192.0.2.10", "--status", "5"});
    ASSERT_GE(sim, 0);
    NAS* nas = &controller->GetAllNAS().begin()->second;
    controller->SetSelectedNAS(nas);

    for (bool awaited : {false, true}) {
        SCOPED_TRACE(awaited ? "network answer awaited" : "network answer not awaited");
        listener.configDone = listener.configFailed = 0;
        if (awaited)
            controller->SetAwaitNetConfig();
        else
            controller->ClearAwaitNetConfig();
        size_t before = RequestsWithCode(sim, 0x05).size();
        NAS* working = controller->CloneSelectedNAS();
        ASSERT_EQ(controller->SendConfigNetwork(working), 0);
        ASSERT_TRUE(PumpUntil([&]() { return RequestsWithCode(sim, 0x05).size() > before; }));
        if (awaited)
            EXPECT_TRUE(PumpUntil([&]() { return listener.configDone == 1; }));
        else {
            PumpFor(500);
            EXPECT_EQ(listener.configDone, 0);
        }
        EXPECT_EQ(listener.configFailed, 0);
    }
    controller->ClearAwaitNetConfig();
    // The taken network answer follows the device with requests for its settings
    // until it answers where it said it would be: over before the settings' own
    // follow-up requests are counted.
    ASSERT_TRUE(PumpUntil([&]() { return !controller->GetSettingsFollowUp().IsRunning(); }));

    for (bool awaited : {false, true}) {
        SCOPED_TRACE(awaited ? "settings answer awaited" : "settings answer not awaited");
        size_t sentBefore = RequestsWithCode(sim, 0x03).size();
        size_t followBefore = RequestsWithCode(sim, 0x91).size();
        NAS* working = controller->CloneSelectedNAS();
        working->SetAdminPassword("admin");
        ASSERT_EQ(controller->SendConfiguration(controller->GetSelectedNAS(), working), 0);
        ASSERT_TRUE(controller->IsSettingsPending());
        if (!awaited)
            controller->GetPending().Close(PendingKind::Settings);   // the wait ended before the answer came
        ASSERT_TRUE(PumpUntil([&]() { return RequestsWithCode(sim, 0x03).size() > sentBefore; })) << lan->SimLog(sim);
        // A taken settings answer ends the wait and asks the device for its settings again.
        bool followed =
            PumpUntil([&]() { return RequestsWithCode(sim, 0x91).size() > followBefore; }, awaited ? kWaitMs : 500);
        EXPECT_EQ(followed, awaited);
        EXPECT_FALSE(controller->IsSettingsPending());
    }
}

// The wizard's network check hears only the answer of the device it set up, and only
// when that answer says it belongs to the wizard; the settings dialog's answer is filed.
TEST_F(ControllerLan, NetworkAnswerReachesTheWizardOnlyAsTheAskedDevicesWizardAnswer)
{
    struct Row
    {
        const char* name;
        const char* device;   // profile entry
        int done, failed;
        bool filed;   // the device's map entry takes the new address
    } rows[] = {
        {"accepted", R"({"ip": "192.0.2.10"})", 1, 0, false},
        {"refused (status 2)", R"({"ip": "192.0.2.11", "faults": [{"on": ["network"], "status": 2}]})", 0, 1, false},
        {"settings dialog's answer", R"({"ip": "192.0.2.12", "net_tag": "NetworkSetting"})", 0, 0, true},
        {"tool pack answer", R"({"ip": "192.0.2.13", "net_tag": "ToolPackTransfer"})", 0, 0, false},
        {"silence", R"({"ip": "192.0.2.14", "faults": [{"on": ["network"], "silent": true}]})", 0, 0, false},
        {"answer naming another device",
         R"({"ip": "192.0.2.15", "faults": [{"on": ["network"], "as_mac": "02:42:c0:00:02:0a"}]})", 0, 0, false},
    };
    const size_t count = sizeof rows / sizeof rows[0];
    std::string json = "[";
    for (size_t i = 0; i < count; ++i)
        json += (i ? ", " : "") + std::string(rows[i].device);
    json += "]";
    ProfileFile profile(json);
    int sim = Open({"--profile", profile.Path(), "--status", "5"}, count);
    ASSERT_GE(sim, 0);
    // Each device answers as the wait that places it ends, in the open search:
    // that is over before any of them moves.
    EndOfWaits();

    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        char key[32];
        snprintf(key, sizeof key, "02:42:c0:00:02:%02x", unsigned(0x0a + i));
        NAS* nas = Entry(key);
        ASSERT_NE(nas, nullptr);
        controller->SetSelectedNAS(nas);
        NAS* working = controller->CloneSelectedNAS();
        char newIP[32];
        snprintf(newIP, sizeof newIP, "192.0.2.%u", unsigned(110 + i));
        working->SetDHCP(0);
        working->SetIP(newIP);
        working->SetMask("255.255.255.0");
        working->SetGateway("192.0.2.1");
        working->SetAutoDNS(0);
        working->SetDNS1("192.0.2.53");
        working->SetDNS2("");
        listener.configDone = listener.configFailed = 0;
        // What the map holds as the wizard hears its answer: the device's answer from
        // its new address, asked for right after, may move the entry a moment later.
        bool filedAtAnswer = false;
        listener.onDone = [&]() { filedAtAnswer = Entry(key)->GetIP() == newIP; };

        // As the wizard does it: send, then raise the flag.
        size_t before = RequestsWithCode(sim, 0x05).size();
        ASSERT_EQ(controller->SendConfigNetwork(working), 0);
        controller->SetAwaitNetConfig();
        ASSERT_TRUE(PumpUntil([&]() { return RequestsWithCode(sim, 0x05).size() > before; }));
        if (row.done || row.failed)
            ASSERT_TRUE(PumpUntil([&]() { return listener.configDone + listener.configFailed > 0; }));
        else if (row.filed)
            EXPECT_TRUE(PumpUntil([&]() { return Entry(key)->GetIP() == newIP; }));
        else
            PumpFor(700);
        EXPECT_EQ(listener.configDone, row.done);
        EXPECT_EQ(listener.configFailed, row.failed);
        if (row.done) {
            EXPECT_EQ(listener.lastAnswer.GetIP(), newIP);
            EXPECT_EQ(listener.lastAnswer.GetGateway(), "192.0.2.1");
            EXPECT_EQ(listener.lastAnswer.GetDNS1(), "192.0.2.53");
            EXPECT_EQ(listener.lastAnswer.GetDHCP(), 0);
            EXPECT_EQ(listener.lastAnswer.GetAutoDNS(), 0);
        }
        if (row.done)
            EXPECT_EQ(filedAtAnswer, row.filed);
        else
            EXPECT_EQ(Entry(key)->GetIP() == newIP, row.filed) << Str(Entry(key)->GetIP());
        listener.onDone = nullptr;
        // The controller never lowers the flag itself.
        EXPECT_TRUE(controller->IsAwaitingNetConfig());
        controller->ClearAwaitNetConfig();
    }
}

// A ticked PPPoE box: the password travels encrypted under the key the device reported,
// and the device reads it back with its private key.
TEST_F(ControllerLan, PPPoEPasswordReachesTheDeviceEncrypted)
{
    int sim = Open({"--base-ip", "192.0.2.10", "--status", "5"});
    ASSERT_GE(sim, 0);
    controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);
    NAS* working = controller->CloneSelectedNAS();
    ASSERT_FALSE(working->GetKey().empty());
    working->SetPPPoEEnable(1);
    working->SetPPPoEUserID("isp-user");
    working->SetPPPoEPassword("s3cret pass!");

    ASSERT_EQ(controller->SendConfigNetwork(working), 0);
    controller->SetAwaitNetConfig();
    ASSERT_TRUE(PumpUntil([&]() { return listener.configDone == 1; })) << lan->SimLog(sim);
    controller->ClearAwaitNetConfig();
    std::vector<std::string> sent = RequestsWithCode(sim, 0x05);
    ASSERT_EQ(sent.size(), 1u);
    const std::string& line = sent[0];
    EXPECT_EQ(line.find("s3cret"), line.find("\"decrypted\"") + std::string("\"decrypted\": {\"PPPoE_PW\": \"").size())
        << "the password appears only where the device decrypted it: " << line;
    EXPECT_EQ(JsonString(line.substr(line.find("\"decrypted\"") + 14), "PPPoE_PW"), "s3cret pass!");
    EXPECT_EQ(line.find("decrypt_errors"), std::string::npos) << line;
    EXPECT_NE(line.find("[\"PPPoE_ID\", \"isp-user\"]"), std::string::npos) << line;
}

TEST_F(ControllerLan, ReachabilityMarksOnlyDevicesThatAcceptTheConnection)
{
    struct Row
    {
        const char* device;
        const char* key;
        int status;
    } rows[] = {
        {R"({"ip": "192.0.2.10", "web": "listen"})", "02:42:c0:00:02:0a", 1},
        // the host a device names is not what is tested: its own address is
        {R"({"ip": "192.0.2.11", "web": "listen", "url": "http://192.0.2.250"})", "02:42:c0:00:02:0b", 1},
        {R"({"ip": "192.0.2.12", "web": "refuse"})", "02:42:c0:00:02:0c", 4},
        {R"({"ip": "192.0.2.13", "web": "drop"})", "02:42:c0:00:02:0d", 4},
        // the connection completes, and the close comes right behind it
        {R"({"ip": "192.0.2.14", "web": "close"})", "02:42:c0:00:02:0e", 1},
    };
    ASSERT_TRUE(Up()) << lan->Error();
    std::string json = "[";
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        json += (i ? ", " : "") + std::string(rows[i].device);
    json += "]";
    ProfileFile profile(json);
    int sim = lan->StartSim({"--profile", profile.Path(), "--status", "4"});
    ASSERT_GE(sim, 0) << lan->Error();
    ASSERT_TRUE(Enter());

    ASSERT_TRUE(Discover(sizeof rows / sizeof rows[0]));
    // Each device answers again as the wait that places it ends, in the open
    // search, and is tested again: the figures are read after that.
    EndOfWaits();
    // The dropped connection stays pending until the (shortened) time limit.
    ASSERT_TRUE(PumpUntil([&]() { return controller->GetPendingTests() == 0; }));
    PumpFor(100);
    for (const Row& row : rows) {
        NAS* nas = Entry(row.key);
        ASSERT_NE(nas, nullptr) << row.key;
        EXPECT_EQ(nas->GetStatus(), row.status) << row.key;
        NASLIST::iterator wired = controller->GetWiredNAS().find(wxString::FromUTF8(row.key));
        ASSERT_NE(wired, controller->GetWiredNAS().end());
        EXPECT_EQ(wired->second.GetStatus(), row.status) << row.key;
    }
}

TEST_F(ControllerLan, ReachabilityResultForARefreshedListChangesNothing)
{
    // Silent to requests for its settings: what the wait that places it asks as
    // it ends goes unanswered (an answer then, in the open search, would be filed
    // as the search's, and its test pending).
    ProfileFile profile(R"([{"ip": "192.0.2.13", "web": "drop", "faults": [{"on": ["get_config"], "silent": true}]}])");
    int sim = Open({"--profile", profile.Path(), "--status", "4"});
    ASSERT_GE(sim, 0);
    ASSERT_EQ(controller->GetPendingTests(), 1u);
    // A dropped connection attempt gets no answer at all, so well inside the time
    // limit the test has no result yet (a refused one would end at once).
    PumpFor(300);
    ASSERT_EQ(controller->GetPendingTests(), 1u);
    // The user refreshes the list while the test is still pending.
    controller->ClearAllNAS();
    ASSERT_TRUE(PumpUntil([&]() { return controller->GetPendingTests() == 0; }));
    EXPECT_TRUE(controller->GetAllNAS().empty());
}

// Round after round the probes' sockets come and go (a new one may take the address of
// one just destroyed); each result still lands on the device it was made for.
TEST_F(ControllerLan, ReachabilityResultsStayWithTheirDeviceAcrossRounds)
{
    ASSERT_TRUE(Up()) << lan->Error();
    ProfileFile profile(R"([{"ip": "192.0.2.10", "web": "listen"}, {"ip": "192.0.2.11", "web": "refuse"},
                            {"ip": "192.0.2.12", "web": "listen"}, {"ip": "192.0.2.13", "web": "refuse"}])");
    int sim = lan->StartSim({"--profile", profile.Path(), "--status", "4"});
    ASSERT_GE(sim, 0) << lan->Error();
    ASSERT_TRUE(Enter());
    const struct
    {
        const char* key;
        int status;
    } rows[] = {{"02:42:c0:00:02:0a", 1}, {"02:42:c0:00:02:0b", 4}, {"02:42:c0:00:02:0c", 1}, {"02:42:c0:00:02:0d", 4}};
    for (int round = 0; round < 3; ++round) {
        controller->ClearAllNAS();
        ASSERT_TRUE(Discover(4)) << round;
        ASSERT_TRUE(PumpUntil([&]() { return controller->GetPendingTests() == 0; })) << round;
        PumpFor(100);
        for (const auto& row : rows) {
            NAS* nas = Entry(row.key);
            ASSERT_NE(nas, nullptr) << row.key;
            EXPECT_EQ(nas->GetStatus(), row.status) << row.key << " round " << round;
        }
    }
}

// Devices that stay silent, send broken datagrams or write another computer's MAC into
// the header: nothing crashes and nothing of theirs is filed.
TEST_F(ControllerLan, MisbehavingDevicesAreNotFiled)
{
    const char* faults[] = {
        "silent",
        "malformed=magic",
        "malformed=short_length",
        "malformed=zero_length",
        "malformed=header_only",
        "malformed=garbage",
        "truncate=30",
        "truncate=11",
        "header_mac=02:b0:00:00:00:99",
        "malformed=long_length",
        "malformed=oversize",
    };
    std::string json = R"([{"ip": "192.0.2.10"})";
    int n = 0;
    for (const char* fault : faults) {
        std::string spec = fault;
        std::string kv = "\"" + spec.substr(0, spec.find('=')) + "\": ";
        if (spec == "silent")
            kv += "true";
        else {
            std::string value = spec.substr(spec.find('=') + 1);
            bool number = value.find_first_not_of("0123456789") == std::string::npos;
            kv += number ? value : "\"" + value + "\"";
        }
        char ip[32];
        snprintf(ip, sizeof ip, "192.0.2.%d", 20 + n++);
        json += std::string(R"(, {"ip": ")") + ip + R"(", "faults": [{"on": ["discover"], )" + kv + "}]}";
    }
    json += "]";
    ProfileFile profile(json);
    int sim = Open({"--profile", profile.Path(), "--status", "2"});
    ASSERT_GE(sim, 0);
    PumpFor(1000);
    ASSERT_EQ(controller->GetAllNAS().size(), 1u) << Str(controller->GetAllNAS().begin()->first);
    EXPECT_EQ(controller->GetAllNAS().begin()->first, "02:42:c0:00:02:0a");
    // Every misbehaving device did get the request.
    std::vector<std::string> requests = lan->Requests(sim);
    ASSERT_EQ(requests.size(), 1u);
}

// A device whose answer carries numbers out of their range is still filed with all that
// it said rightly; the numbers are left out as if it had not sent them (the FTP port
// stays 21, not 999999 cut to 16959), while another device's own figures are taken.
TEST_F(ControllerLan, NumbersOutOfRangeAreLeftOutOfTheDeviceEntry)
{
    ASSERT_TRUE(Up()) << lan->Error();
    ProfileFile profile(R"([{"ip": "192.0.2.10", "model": "RVM170", "ftp_port": 999999, "bay_num": -1,)"
                        R"( "hd_amount": "2abc", "total_vol_size": "0x10", "revision": "-38261"},)"
                        R"( {"ip": "192.0.2.11", "ftp_port": 2121, "bay_num": 4, "hd_amount": 1,)"
                        R"( "total_vol_size": "1024", "revision": "38261"}])");
    int sim = lan->StartSim({"--profile", profile.Path(), "--status", "2"});
    ASSERT_GE(sim, 0) << lan->Error();
    ASSERT_TRUE(Enter());

    ASSERT_TRUE(Discover(2)) << controller->GetAllNAS().size() << " filed";
    NAS* lying = Entry("02:42:c0:00:02:0a");
    NAS* plain = Entry("02:42:c0:00:02:0b");
    ASSERT_NE(lying, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(lying->GetAccessIP(), "192.0.2.10");
    EXPECT_EQ(lying->GetModelID(), "RVM170");
    EXPECT_FALSE(lying->GetKey().empty());
    EXPECT_EQ(lying->GetFTPPort(), 21);
    EXPECT_EQ(lying->GetBayNum(), 0);
    EXPECT_EQ(lying->GetHDAmount(), 0);
    EXPECT_EQ(lying->GetTotalVolSize(), "0");
    EXPECT_EQ(lying->GetRevision(), "");

    EXPECT_EQ(plain->GetAccessIP(), "192.0.2.11");
    EXPECT_EQ(plain->GetFTPPort(), 2121);
    EXPECT_EQ(plain->GetBayNum(), 4);
    EXPECT_EQ(plain->GetHDAmount(), 1);
    EXPECT_EQ(plain->GetTotalVolSize(), "1024");
    EXPECT_EQ(plain->GetRevision(), "38261");
}

}   // namespace

// The wizard's apply: the device's progress reports reach the listener in order, its
// result reaches the selected record, and nothing else does: not a stranger's reports,
// not a result that never comes.
TEST_F(ControllerLan, WizardApplyFollowsTheDeviceAskedToItsResult)
{
    const std::vector<int> all = {10, 25, 40, 55, 70, 85, 95};   // the device's steps 1 to 7
    const struct
    {
        const char* name;
        std::vector<std::string> faults;
        std::vector<int> progress;
        int result;   // -1: none comes
    } cases[] = {
        {"success", {}, all, 0},
        {"volume creation fails", {"on=result,error_code=1"}, all, 1},
        {"adding a user fails", {"on=result,error_code=2"}, all, 2},
        {"volume deletion fails", {"on=result,error_code=3"}, all, 3},
        {"a code nobody knows", {"on=result,error_code=9"}, all, 9},
        {"silent after its reports", {"on=result,silent"}, all, -1},
        {"silent throughout", {"on=wizard,silent"}, {}, -1},
        {"a stranger reports first", {"on=progress,as_mac=02:00:00:00:00:99,count=3"}, {55, 70, 85, 95}, 0},
    };
    ASSERT_TRUE(Up()) << lan->Error();
    int sim = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (sim >= 0)
            lan->StopSim(sim);
        std::vector<std::string> options = {"--base-ip", "192.0.2.10", "--status", "6"};
        for (const std::string& f : c.faults) {
            options.push_back("--fault");
            options.push_back(f);
        }
        sim = lan->StartSim(options);
        ASSERT_GE(sim, 0) << lan->Error();
        if (!controller) {
            ASSERT_TRUE(Enter());
        }
        controller->ClearAllNAS();
        ASSERT_TRUE(Discover(1));
        controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);
        listener.progress.clear();
        listener.statusTexts.clear();
        listener.timeoutResets = 0;

        NAS* working = controller->CloneSelectedNAS();
        working->SetNewAdminPassword("n3w Pass:word");
        working->SetRaidType("RAID1");
        controller->GetSelectedNAS()->SetErrCode(-1);
        size_t before = RequestsWithCode(sim, 0x49).size();
        ASSERT_EQ(controller->SendWizConfig(working), 0);
        if (c.result >= 0) {
            ASSERT_TRUE(PumpUntil([&]() { return controller->GetSelectedNAS()->GetErrCode() != -1; }))
                << lan->SimLog(sim);
        } else {
            PumpFor(1500);   // the whole series takes 0.8 s
        }
        EXPECT_EQ(c.result, controller->GetSelectedNAS()->GetErrCode());
        EXPECT_EQ(c.progress, listener.progress);
        EXPECT_EQ(int(c.progress.size()), listener.timeoutResets);
        if (c.progress == all) {
            ASSERT_EQ(all.size(), listener.statusTexts.size());
            EXPECT_EQ("Setting the hostname...", listener.statusTexts[1]);
            EXPECT_EQ("Creating volume...", listener.statusTexts[6]);
        }
        // A result, once taken, ends the apply; one that never came leaves it open.
        EXPECT_EQ(c.result < 0, controller->IsWizConfigPending());
        controller->CancelWizConfig();

        // The device got one apply request, with the new admin password as typed.
        std::vector<std::string> sent = RequestsWithCode(sim, 0x49);
        ASSERT_EQ(before + 1, sent.size());
        EXPECT_NE(std::string::npos, sent.back().find(R"(["ADMIN_PW", "n3w Pass:word"])")) << sent.back();
    }
}

// A device that counts its progress past 100 is still at work: every one of its
// reports reaches the wizard with its figure as sent and its step, and each one
// restarts the wait for the next.
TEST_F(ControllerLan, WizardApplyTakesFiguresAbove100)
{
    ProfileFile profile(R"([{"ip": "192.0.2.10", "progress_interval": 0.05,)"
                        R"( "progress_steps": [[1, 101], [2, 180], [3, 255], [4, 100], [7, 200]]}])");
    const int sim = Open({"--profile", profile.Path(), "--status", "6"});
    ASSERT_GE(sim, 0);
    controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);
    NAS* working = controller->CloneSelectedNAS();
    working->SetRaidType("RAID1");
    controller->GetSelectedNAS()->SetErrCode(-1);
    ASSERT_EQ(controller->SendWizConfig(working), 0);
    ASSERT_TRUE(PumpUntil([&]() { return controller->GetSelectedNAS()->GetErrCode() != -1; })) << lan->SimLog(sim);
    EXPECT_EQ((std::vector<int>{101, 180, 255, 100, 200}), listener.progress);
    EXPECT_EQ(5, listener.timeoutResets);
    ASSERT_EQ(5u, listener.statusTexts.size());
    EXPECT_EQ("Setting the hostname...", listener.statusTexts[1]);
    EXPECT_EQ("Setting time zone...", listener.statusTexts[2]);
    EXPECT_EQ("Creating volume...", listener.statusTexts[4]);
}

// The full-settings request as the settings dialog's Apply sends it: the bytes
// the device received (laid out by hand; the two passwords are encrypted with
// the device's key, so the device's decryption is checked instead), then the
// device takes the new address and name and is found there again.
TEST_F(ControllerLan, FullSettingsRequestMovesTheDevice)
{
    int sim = SelectOneDevice("1");
    ASSERT_GE(sim, 0);
    NAS* selected = controller->GetSelectedNAS();

    NAS* working = MovedSettings();
    working->SetAutoDNS(0);
    working->SetDNS1("192.0.2.53");
    working->SetDNS2("0.0.0.0");
    working->SetPPPoEEnable(1);
    working->SetPPPoEUserID(wxString("isp"));
    working->SetPPPoEPassword(wxString("pppoe-secret"));
    working->SetTimeZone("Tokyo,Osaka,Hokkaido");
    working->SetTZData("Asia/Tokyo");
    working->SetTZValue("+0900");
    working->SetCurDate("2026-12-31");
    working->SetCurTime("23:59:59");
    ASSERT_EQ(controller->SendConfiguration(selected, working), 0);
    ASSERT_TRUE(PumpUntil([&]() { return RequestsWithCode(sim, 0x03).size() == 1; })) << lan->SimLog(sim);
    const std::string line = RequestsWithCode(sim, 0x03)[0];
    EXPECT_EQ(JsonString(line, "error"), "");

    // The two cipher texts as they arrived; everything around them by hand.
    std::string received;
    const std::string hex = JsonString(line, "hex");
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        received.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const size_t pppoe = received.find("\tPPPoE_PW:");
    const size_t pass = received.find("\tPASS:");
    ASSERT_NE(pppoe, std::string::npos);
    ASSERT_NE(pass, std::string::npos);
    const std::string pppoeCipher = received.substr(pppoe + 10, received.find('\t', pppoe + 1) - pppoe - 10);
    const std::string passCipher = received.substr(pass + 6);
    const std::string text =
        "IP_2:4294967295\tMAC_2:0@0\tDHCP_2:0\tMask_2:0\tGateway_2:0\tDeviceNum:1\tWebGUIPort:80\t"
        "DualPortMode:0\tPPPoE_Enable:1\tPPPoE_ID:isp\tPPPoE_PW:" +
        pppoeCipher +
        "\t\t"
        "TZCITY:Tokyo,Osaka,Hokkaido\tTZDATA:Asia/Tokyo\tTZVALUE:+0900\tCURDATE:2026-12-31\tCURTIME:23:59:59\t"
        "VOL_FSTYPE:\tVOL_RAIDTYPE:\tVOL_DISK:\tPASS:" +
        passCipher;
    char length[5];
    std::snprintf(length, sizeof length, "%04zx", 12 + 48 + text.size());
    EXPECT_EQ(hex, std::string("00420203"
                               "02b000000001") +
                       length +
                       "0242c000020a"                       // the device
                       "c000020a"                           // its present address
                       "00"                                 // fixed address
                       "72656e616d6564000000000000000000"   // "renamed", zero-filled to 16 bytes
                       "c000024d"
                       "ffffff00"
                       "c00002fe"
                       "00"
                       "c0000235"
                       "00000000" +
                       Hex(text));
    EXPECT_NE(line.find("\"PASS\": \"admin\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"PPPoE_PW\": \"pppoe-secret\""), std::string::npos) << line;

    // The device answers from its old address, then moves; a new search finds it
    // at the new address under the new name.
    ASSERT_TRUE(PumpUntil([&]() { return !controller->IsSettingsPending(); })) << lan->SimLog(sim);
    controller->ClearSelected();
    NAS* moved = nullptr;
    WaitUntil([&] {
        controller->GetAllNAS().clear();
        EXPECT_EQ(controller->StartDiscovery(), 0);
        PumpUntil([&]() { return !controller->GetAllNAS().empty(); }, 500);
        for (auto& entry : controller->GetAllNAS())
            if (entry.second.GetAccessIP() == "192.0.2.77")
                moved = &entry.second;
        return moved != nullptr;
    });
    ASSERT_NE(moved, nullptr) << lan->SimLog(sim);
    EXPECT_EQ(moved->GetHostName(), "renamed");
    EXPECT_EQ(moved->GetIP(), "192.0.2.77");
}

// After the settings dialog's Apply moves the device, the selected record follows it
// in the same run, whether the device was remembered at start or picked from the
// list: new name, new address, its status instead of "Configuring", and the upload
// jobs' address. The device answers the settings from its old address and only then
// moves, so the first request for its settings falls into the move.
TEST_F(ControllerLan, SettingsApplyFollowsTheDeviceToItsNewAddress)
{
    for (bool remembered : {true, false}) {
        SCOPED_TRACE(remembered ? "remembered at start" : "picked from the list");
        store.Reset();
        // Each pass is a run of its own: its door knows nothing of where the
        // last one placed the device.
        listener.jobMoves.clear();
        listener.door.reset(new UploadDoor);
        int sim = -1;
        if (remembered) {
            ASSERT_TRUE(Up()) << lan->Error();
            sim = lan->StartSim({"--base-ip", "192.0.2.10"});
            ASSERT_GE(sim, 0) << lan->Error();
            const std::string mac = JsonString(SimDevices(lan->SimSummary(sim)).at(0), "mac");
            store.Remember(wxString::FromUTF8(mac.c_str()));
            store.jobsAddress = "192.0.2.10";   // where it was selected, as a first run keeps it
            ASSERT_TRUE(Enter());
            controller->GetRememberedNAS()->SetMACFromText(wxString::FromUTF8(mac.c_str()));
            controller->SelectRemembered();
            ASSERT_EQ(controller->SendGetConfig(), 0);
        } else {
            sim = SelectOneDevice("1");
            ASSERT_GE(sim, 0);
        }
        NAS* selected = controller->GetSelectedNAS();
        ASSERT_TRUE(PumpUntil([&]() { return selected->GetIP() == "192.0.2.10"; })) << lan->SimLog(sim);

        ASSERT_TRUE(PumpUntil([&]() { return controller->GetPendingTests() == 0; }));
        ASSERT_EQ(controller->SendConfiguration(selected, MovedSettings()), 0);
        EXPECT_EQ(selected->GetStatus(), DeviceStatus::Configuring);
        const int refreshesBefore = listener.refreshes;

        auto followed = [&]() {
            return selected->GetHostName() == "renamed" && selected->GetIP() == "192.0.2.77" &&
                   selected->GetAccessIP() == "192.0.2.77" && selected->GetStatus() == DeviceStatus::Online &&
                   store.jobsAddress == "192.0.2.77";
        };
        EXPECT_TRUE(PumpUntil(followed)) << Str(selected->GetHostName()) << " " << Str(selected->GetIP()) << " status "
                                         << int(selected->GetStatus()) << " jobs " << Str(store.jobsAddress) << "\n"
                                         << lan->SimLog(sim);
        EXPECT_EQ(controller->GetSelectedNAS(), selected);
        EXPECT_FALSE(controller->GetSettingsFollowUp().IsRunning());   // found: asks no more
        EXPECT_GT(listener.refreshes, refreshesBefore);
        ASSERT_FALSE(listener.jobMoves.empty());
        EXPECT_EQ(listener.jobMoves.back().first.Lower(), selected->GetMACText());
        EXPECT_EQ(listener.jobMoves.back().second, "192.0.2.77");
        Leave();
    }
}

// The wizard's network change moves the device as the settings dialog's does: the
// device's own answer from the address its answer named places its uploads there,
// as the user's choice. Heard there by a later search, it stays placed, never
// disputed (a wait alone would take the new address for a second host).
TEST_F(ControllerLan, TheWizardsNetworkChangeMovesTheDevicesUploadsWithIt)
{
    ASSERT_TRUE(Up()) << lan->Error();
    const int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "5"});
    ASSERT_GE(sim, 0) << lan->Error();
    const std::string macText = JsonString(SimDevices(lan->SimSummary(sim)).at(0), "mac");
    const wxString mac = wxString::FromUTF8(macText.c_str()).Lower();
    store.Remember(mac);
    store.jobsAddress = "192.0.2.10";
    ASSERT_TRUE(Enter());
    controller->GetRememberedNAS()->SetMACFromText(mac);
    controller->SelectRemembered();
    ASSERT_EQ(controller->SendGetConfig(), 0);
    ASSERT_TRUE(PumpUntil([&]() { return listener.door->MayGo(mac, "192.0.2.10"); })) << lan->SimLog(sim);

    // As the wizard's network page sends it: a fixed address, then the flag.
    NAS* working = controller->CloneSelectedNAS();
    working->SetDHCP(0);
    working->SetIP("192.0.2.77");
    working->SetMask("255.255.255.0");
    working->SetGateway("192.0.2.254");
    ASSERT_EQ(controller->SendConfigNetwork(working), 0);
    controller->SetAwaitNetConfig();
    ASSERT_TRUE(PumpUntil([&]() { return listener.configDone == 1; })) << lan->SimLog(sim);
    controller->ClearAwaitNetConfig();

    EXPECT_TRUE(PumpUntil([&]() { return listener.door->MayGo(mac, "192.0.2.77"); }))
        << int(listener.door->StateOf(mac)) << "\n"
        << lan->SimLog(sim);
    EXPECT_EQ(store.jobsAddress, "192.0.2.77");
    // A search hears it there, and the wait its answer begins ends.
    ASSERT_EQ(controller->StartDiscovery(), 0);
    ASSERT_TRUE(PumpUntil([&]() { return controller->GetPlacementWaits().IsWaiting(mac); })) << lan->SimLog(sim);
    ASSERT_TRUE(PumpUntil([&]() { return !controller->GetPlacementWaits().IsWaiting(mac); }));
    wxString address;
    EXPECT_EQ(listener.door->StateOf(mac, &address), UploadDoor::State::Placed);
    EXPECT_EQ(address, "192.0.2.77");
}

// Asked before a login, the device's answer from where its uploads go lets the
// login go, and begins no wait. Once it moved (a new lease, the same MAC and key),
// its answer from there lets no login go: it is weighed as any answer from
// another sender (a claim).
TEST_F(ControllerLan, AnAskBeforeALoginIsAnsweredOnlyFromWhereTheDeviceIsPlaced)
{
    listener.homes = true;
    const int sim = SelectOneDevice("1");
    ASSERT_GE(sim, 0);
    EndOfWaits();
    const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str()).Lower();
    ASSERT_TRUE(listener.door->MayGo(mac, "192.0.2.10")) << lan->SimLog(sim);
    // Past the search, whose answers begin waits of their own.
    PumpFor(int(WBKTBController::kSearchWindowMs));
    const auto heardAt = [&](const char* address) {
        return std::count(listener.answered.begin(), listener.answered.end(), std::make_pair(mac, wxString(address)));
    };

    listener.answered.clear();
    controller->AskForLogin(mac);
    ASSERT_TRUE(PumpUntil([&]() { return heardAt("192.0.2.10") > 0; })) << lan->SimLog(sim);
    PumpFor(300);
    EXPECT_EQ(controller->GetPlacementWaits().Count(), 0u) << "the answer to the ask began a wait";

    lan->StopSim(sim);
    ProfileFile moved(R"([{"ip": "192.0.2.20", "status": 1, "mac": ")" + JsonString(device, "mac") +
                      R"(", "nas_id": ")" + JsonString(device, "nas_id") + R"("}])");
    const int at = lan->StartSim({"--profile", moved.Path()});
    ASSERT_GE(at, 0) << lan->Error();
    listener.answered.clear();
    listener.claims.clear();
    controller->AskForLogin(mac);
    const auto claimed = [&]() {
        for (const DeviceClaim& claim : listener.claims)
            if (std::count(claim.addresses.begin(), claim.addresses.end(), "192.0.2.20"))
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(claimed)) << lan->SimLog(at);
    PumpFor(300);
    EXPECT_EQ(heardAt("192.0.2.10"), 0) << "an answer from elsewhere let a login go to where the device was";
    EXPECT_EQ(heardAt("192.0.2.20"), 0) << "a login may go where the device is not placed";
}

// A stranger on the LAN (its own namespace, 192.0.2.66) that claims the device's MAC
// and id, with a key of its own, answers everything the program sends the device:
// sooner than the device to a login and to the wizard's apply, later to a search. None
// of its answers is taken; the device's are.
TEST_F(ControllerLan, AStrangerClaimingTheDeviceIsNotTakenForIt)
{
    LanOptions options;
    options.deviceNamespaces = 2;
    ASSERT_TRUE(Up(options)) << lan->Error();
    int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "6", "--fault", "on=login,delay=0.5", "--fault",
                             "on=result,delay=0.3,error_code=1"});
    ASSERT_GE(sim, 0) << lan->Error();
    const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    const std::string mac = JsonString(device, "mac");
    ProfileFile profile(R"([{"ip": "192.0.2.66", "status": 6, "mac": ")" + mac + R"(", "nas_id": ")" +
                        JsonString(device, "nas_id") +
                        R"(", "users": [{"name": "admin", "password": "guess", "admin": true, "shares": ["evil,rw"]}],
                            "faults": [{"on": ["discover"], "delay": 0.5}]}])");
    int stranger = lan->StartSim({"--profile", profile.Path()}, 1);
    ASSERT_GE(stranger, 0) << lan->Error();
    ASSERT_TRUE(Enter());

    // The search: the device's row stays where the device is; the user is told.
    ASSERT_TRUE(Discover(1));
    ASSERT_TRUE(PumpUntil([&]() { return !listener.claims.empty(); })) << lan->SimLog(stranger);
    ASSERT_EQ(1u, controller->GetAllNAS().size());
    NAS* row = &controller->GetAllNAS().begin()->second;
    EXPECT_EQ("192.0.2.10", row->GetIP());
    const std::vector<wxString>& named = listener.claims[0].addresses;
    EXPECT_NE(named.end(), std::find(named.begin(), named.end(), "192.0.2.66"));
    EXPECT_EQ(Str(listener.claims[0].mac), mac);
    // Connect on the row opens the claim window: the user takes the device there.
    EXPECT_FALSE(controller->ConnectTo(row));
    ASSERT_TRUE(controller->ChooseClaim(listener.claims[0].mac, "192.0.2.10"));
    row = controller->GetSelectedNAS();
    ASSERT_NE(nullptr, row);

    // The login: the stranger's quick "accepted" with its share list is not the device's.
    row->SetErrCode(-1);
    ASSERT_EQ(0, controller->SendAuth("admin", "guess", true, false));
    ASSERT_TRUE(PumpUntil([&]() { return !controller->IsAuthPending(); }));
    EXPECT_EQ(2, row->GetErrCode());   // the device's "wrong password"
    for (const wxString& share : row->GetShareList())
        EXPECT_NE("evil,rw", share);

    // The apply: the stranger's reports and its quick success are not the device's.
    NAS* working = controller->CloneSelectedNAS();
    working->SetRaidType("RAID1");
    row->SetErrCode(-1);
    ASSERT_EQ(0, controller->SendWizConfig(working));
    ASSERT_TRUE(PumpUntil([&]() { return row->GetErrCode() != -1; })) << lan->SimLog(sim);
    EXPECT_EQ(1, row->GetErrCode());
    EXPECT_EQ((std::vector<int>{10, 25, 40, 55, 70, 85, 95}), listener.progress);
    // Both heard every request: the stranger was asked as much as the device.
    EXPECT_EQ(RequestsWithCode(sim, 0x49).size(), RequestsWithCode(stranger, 0x49).size());
}

// Another host on the LAN that answers as the device (same MAC and id) from
// 192.0.2.66, with `extra` profile fields; in device namespace 1.
std::string ClaimantProfile(const std::string& device, const std::string& extra)
{
    return R"({"ip": "192.0.2.66", "status": 2, "mac": ")" + JsonString(device, "mac") + R"(", "nas_id": ")" +
           JsonString(device, "nas_id") + "\"" + extra + "}";
}

// A first search (nothing remembered) in which two hosts answer as one device, the
// stranger first: neither is selected by itself nor asked for a login until the user
// picks one, and the user is shown both addresses.
TEST_F(ControllerLan, TwoClaimsInAFirstSearchSelectNeither)
{
    LanOptions options;
    options.deviceNamespaces = 2;
    ASSERT_TRUE(Up(options)) << lan->Error();
    int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2", "--fault", "on=discover,delay=0.3"});
    ASSERT_GE(sim, 0) << lan->Error();
    const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    ProfileFile profile("[" + ClaimantProfile(device, "") + "]");
    int stranger = lan->StartSim({"--profile", profile.Path()}, 1);
    ASSERT_GE(stranger, 0) << lan->Error();
    ASSERT_TRUE(Enter());
    listener.autoSelect = true;

    ASSERT_TRUE(Discover(1));
    ASSERT_TRUE(PumpUntil([&]() { return !listener.claims.empty(); }, 3000)) << lan->SimLog(sim);
    PumpFor(500);
    // The stranger, heard first, may have been selected for a moment: the second claim
    // takes that back and the device list is shown instead.
    EXPECT_EQ(listener.shows, listener.listShows);
    EXPECT_FALSE(store.remembered);
    ASSERT_EQ(1u, listener.claims.size());
    std::set<wxString> named;
    for (const wxString& a : listener.claims[0].addresses)
        named.insert(a);
    EXPECT_EQ((std::set<wxString>{"192.0.2.10", "192.0.2.66"}), named);
    EXPECT_EQ(wxString::FromUTF8(JsonString(device, "mac").c_str()), listener.claims[0].mac);
    const wxString text = DeviceClaimText(listener.claims[0]);
    EXPECT_NE(wxNOT_FOUND, text.Find("192.0.2.10"));
    EXPECT_NE(wxNOT_FOUND, text.Find("192.0.2.66"));

    // No login and no password goes out for the device while the claim is open.
    NAS* row = &controller->GetAllNAS().begin()->second;
    EXPECT_TRUE(controller->IsWithdrawn(row));
    EXPECT_NE(0, controller->SendAuth("admin", "admin", true, false));
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendWizConfig(row));
    PumpFor(300);
    for (int code : {0x41, 0x49}) {
        EXPECT_TRUE(RequestsWithCode(sim, code).empty()) << code;
        EXPECT_TRUE(RequestsWithCode(stranger, code).empty()) << code;
    }

    // The user picks the device's address: it is selected there and may be logged in to.
    const wxString mac = listener.claims[0].mac;
    const int showsBefore = listener.shows;
    ASSERT_TRUE(controller->ChooseClaim(mac, "192.0.2.10"));
    NAS* selected = controller->GetSelectedNAS();
    ASSERT_NE(nullptr, selected);
    EXPECT_EQ("192.0.2.10", selected->GetIP());
    EXPECT_EQ(showsBefore + 1, listener.shows);
    EXPECT_EQ(mac, store.rememberedMAC.Lower());
    selected->SetErrCode(-1);
    ASSERT_EQ(0, controller->SendAuth("admin", "admin", true, false));
    ASSERT_TRUE(PumpUntil([&]() { return !controller->IsAuthPending(); }, 3000)) << lan->SimLog(sim);
    EXPECT_EQ(0, selected->GetErrCode());
}

// Sixty hosts answer a search as one device: the user gets one notice that lists a few
// of them and counts the rest; what is kept of them stays small.
TEST_F(ControllerLan, AStormOfClaimsMakesOneNotice)
{
    LanOptions options;
    options.deviceNamespaces = 2;
    ASSERT_TRUE(Up(options)) << lan->Error();
    int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2"});
    ASSERT_GE(sim, 0) << lan->Error();
    const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    const size_t claimants = 60;
    int storm =
        lan->StartSim({"--devices", std::to_string(claimants), "--base-ip", "192.0.2.100", "--status", "2", "--fault",
                       "on=discover,as_mac=" + JsonString(device, "mac") + ",as_id=" + JsonString(device, "nas_id")},
                      1);
    ASSERT_GE(storm, 0) << lan->Error();
    ASSERT_TRUE(Enter());
    listener.autoSelect = true;

    ASSERT_TRUE(Discover(1));
    const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str());
    DeviceClaim claim;
    auto counted = [&]() {
        const DeviceClaim* c = controller->FindClaim(mac);
        return c && c->addresses.size() + c->unlisted >= claimants + 1;
    };
    ASSERT_TRUE(PumpUntil(counted, 5000));
    PumpFor(500);
    EXPECT_EQ(listener.shows, listener.listShows);
    EXPECT_FALSE(store.remembered);
    // One notice to show, however many claims came.
    ASSERT_TRUE(controller->TakeClaimToShow(&claim));
    EXPECT_FALSE(controller->TakeClaimToShow(&claim));
    EXPECT_EQ(mac, claim.mac);
    EXPECT_LE(claim.addresses.size(), DeviceClaims::kListedAddresses);
    EXPECT_EQ(claimants + 1, claim.addresses.size() + claim.unlisted);
    const wxString text = DeviceClaimText(claim);
    EXPECT_NE(wxNOT_FOUND, text.Find(wxString::Format("%zu", claim.unlisted))) << text;
    // Answers of the storm heard again change nothing to show.
    ASSERT_TRUE(Discover(1));
    PumpFor(1000);
    EXPECT_FALSE(controller->TakeClaimToShow(&claim));
}

// The remembered device is asked for its settings; a forger answers first from the
// device's address with a key of its own, the device 0.3 s later. The device's answer
// is still compared, the conflict is told, and no password goes out under either key
// until the user has chosen.
TEST_F(ControllerLan, ForgedThenGenuineAnswersWithholdTheApply)
{
    LanOptions options;
    options.deviceNamespaces = 2;
    ASSERT_TRUE(Up(options)) << lan->Error();
    int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "6", "--fault", "on=get_config,delay=0.3"});
    ASSERT_GE(sim, 0) << lan->Error();
    const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    ProfileFile profile(R"([{"ip": "192.0.2.10", "status": 6, "key_bits": 2048, "mac": ")" + JsonString(device, "mac") +
                        R"(", "nas_id": ")" + JsonString(device, "nas_id") + R"("}])");
    int forger = lan->StartSim({"--profile", profile.Path()}, 1);
    ASSERT_GE(forger, 0) << lan->Error();
    const std::string forgedKey = JsonString(SimDevices(lan->SimSummary(forger)).at(0), "key");
    ASSERT_NE(forgedKey, JsonString(device, "key"));
    const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str());
    store.Remember(mac);
    store.jobsAddress = "192.0.2.10";
    ASSERT_TRUE(Enter());
    unsigned char bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = (unsigned char)std::strtoul(JsonString(device, "mac").substr(i * 3, 2).c_str(), nullptr, 16);
    controller->GetRememberedNAS()->SetMAC(bytes);
    controller->SelectRemembered();

    ASSERT_EQ(0, controller->SendGetConfig());
    ASSERT_TRUE(PumpUntil([&]() { return !listener.claims.empty(); }, 3000)) << lan->SimLog(sim);
    EXPECT_TRUE(listener.claims[0].otherKey);
    EXPECT_NE(wxNOT_FOUND, DeviceClaimText(listener.claims[0]).Find("key"));

    NAS* working = controller->CloneSelectedNAS();
    working->SetAdminPassword(wxString("new-secret"));
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendWizConfig(working));
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendConfiguration(controller->GetSelectedNAS(), working));
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendConfigNetwork(working));
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendAuth("admin", "admin", true, false));
    PumpFor(500);
    for (int code : {0x03, 0x05, 0x41, 0x49}) {
        EXPECT_TRUE(RequestsWithCode(sim, code).empty()) << code;
        EXPECT_TRUE(RequestsWithCode(forger, code).empty()) << code;
    }
}

// The device is reset while the program runs and answers with a new key. The user is
// told that the device answered with another key and how to take it; a Refresh takes
// the key heard in its search, as at a first start.
TEST_F(ControllerLan, AResetDeviceIsTakenAgainByARefresh)
{
    ASSERT_TRUE(Up()) << lan->Error();
    int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2"});
    ASSERT_GE(sim, 0) << lan->Error();
    const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Discover(1));
    controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);

    lan->StopSim(sim);
    ProfileFile profile(R"([{"ip": "192.0.2.10", "status": 2, "key_bits": 2048, "mac": ")" + JsonString(device, "mac") +
                        R"(", "nas_id": ")" + JsonString(device, "nas_id") + R"("}])");
    int reset = lan->StartSim({"--profile", profile.Path()});
    ASSERT_GE(reset, 0) << lan->Error();
    const std::string newKey = JsonString(SimDevices(lan->SimSummary(reset)).at(0), "key");
    ASSERT_NE(newKey, JsonString(device, "key"));

    ASSERT_EQ(0, controller->SendGetConfig());
    ASSERT_TRUE(PumpUntil([&]() { return !listener.claims.empty(); }, 3000)) << lan->SimLog(reset);
    const DeviceClaim claim = listener.claims[0];
    EXPECT_TRUE(claim.otherKey);
    EXPECT_EQ(std::vector<wxString>{"192.0.2.10"}, claim.addresses);
    const wxString text = DeviceClaimText(claim);
    EXPECT_NE(wxNOT_FOUND, text.Find("another key")) << text;
    EXPECT_NE(wxNOT_FOUND, text.Find("reset")) << text;
    EXPECT_NE(wxNOT_FOUND, text.Find("Refresh")) << text;
    EXPECT_EQ(wxNOT_FOUND, text.Find("Another host")) << text;
    EXPECT_NE(0, controller->SendAuth("admin", "admin", true, false));

    // The device list's Refresh: the device is listed with its new key and can be used.
    controller->ClearAllNAS();
    ASSERT_TRUE(Discover(1)) << lan->SimLog(reset);
    NAS* row = &controller->GetAllNAS().begin()->second;
    EXPECT_EQ(newKey, Str(row->GetKey()));
    controller->SetSelectedNAS(row);
    row->SetErrCode(-1);
    ASSERT_EQ(0, controller->SendAuth("admin", "admin", true, false));
    ASSERT_TRUE(PumpUntil([&]() { return !controller->IsAuthPending(); }, 3000)) << lan->SimLog(reset);
    EXPECT_EQ(0, row->GetErrCode());
}

// The device is reset while the program runs, is told of at its address with its
// new key, then takes another address and answers the next search from there
// with the same key: the claim names only where it answers now (where it was is
// the text's "its address"), not two hosts of which one answers no more.
TEST_F(ControllerLan, AResetDeviceThatMovesOnIsNamedWhereItAnswers)
{
    ASSERT_TRUE(Up()) << lan->Error();
    const int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2"});
    ASSERT_GE(sim, 0) << lan->Error();
    const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
    const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str()).Lower();
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(Discover(1));
    controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);
    lan->StopSim(sim);
    const auto resetAt = [&](const std::string& ip) {
        return R"([{"ip": ")" + ip + R"(", "status": 2, "key_bits": 2048, "mac": ")" + JsonString(device, "mac") +
               R"(", "nas_id": ")" + JsonString(device, "nas_id") + R"("}])";
    };
    ProfileFile atHome(resetAt("192.0.2.10"));
    const int reset = lan->StartSim({"--profile", atHome.Path()});
    ASSERT_GE(reset, 0) << lan->Error();
    ASSERT_EQ(0, controller->SendGetConfig());
    ASSERT_TRUE(PumpUntil([&]() { return !listener.claims.empty(); }, 3000)) << lan->SimLog(reset);
    ASSERT_EQ(std::vector<wxString>{"192.0.2.10"}, listener.claims.back().addresses);

    lan->StopSim(reset);
    ProfileFile moved(resetAt("192.0.2.40"));
    const int there = lan->StartSim({"--profile", moved.Path()});
    ASSERT_GE(there, 0) << lan->Error();
    ASSERT_EQ(0, controller->StartDiscovery());
    ASSERT_TRUE(PumpUntil(
        [&]() {
            const DeviceClaim* claim = controller->FindClaim(mac);
            return claim && std::find(claim->addresses.begin(), claim->addresses.end(), wxString("192.0.2.40")) !=
                                claim->addresses.end();
        },
        3000))
        << lan->SimLog(there);
    const DeviceClaim claim = *controller->FindClaim(mac);
    EXPECT_EQ(std::vector<wxString>{"192.0.2.40"}, claim.addresses);
    EXPECT_TRUE(claim.open);
    const wxString text = DeviceClaimText(claim);
    EXPECT_EQ(wxNOT_FOUND, text.Find("hosts answer")) << text;
    EXPECT_NE(wxNOT_FOUND, text.Find("answers at 192.0.2.40")) << text;
    EXPECT_NE(0, controller->SendAuth("admin", "admin", true, false));
}

// The device of the upload login is reset: it drops the address set by hand and
// comes back at 192.0.2.20 with a new key. At start-up it is not followed there;
// after a Refresh its answer is a row of its own, marked as one of a new key,
// and until the user takes it nothing but the search goes to it. While the user
// reads the question it moves on to 192.0.2.30 (a new lease), and another device
// of the home, with a MAC and key of its own, takes 192.0.2.20. Taken, the key
// is kept, not the row's address: the device is placed where it answers with
// that key, and a login goes to it there; the other device is never placed.
TEST_F(ControllerLan, AResetDeviceAtANewAddressIsTakenOnlyOnTheUsersWord)
{
    LanOptions two;
    two.deviceNamespaces = 2;
    ASSERT_TRUE(Up(two)) << lan->Error();
    const int before = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2"});
    ASSERT_GE(before, 0) << lan->Error();
    const std::string device = SimDevices(lan->SimSummary(before)).at(0);
    lan->StopSim(before);
    ProfileFile profile(R"([{"ip": "192.0.2.20", "status": 2, "key_bits": 2048, "mac": ")" + JsonString(device, "mac") +
                        R"(", "nas_id": ")" + JsonString(device, "nas_id") + R"("}])");
    const int reset = lan->StartSim({"--profile", profile.Path()});
    ASSERT_GE(reset, 0) << lan->Error();
    const std::string newKey = JsonString(SimDevices(lan->SimSummary(reset)).at(0), "key");
    ASSERT_NE(newKey, JsonString(device, "key"));
    const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str());
    RememberWithJobs(mac, "192.0.2.10");
    store.jobsKey = wxString::FromUTF8(JsonString(device, "key").c_str());
    store.jobsKeyMAC = mac.Lower();
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(StartWithRemembered());
    ASSERT_FALSE(listener.claims.empty()) << lan->SimLog(reset);
    EXPECT_EQ("192.0.2.10", listener.claims.back().home);
    EXPECT_NE(wxNOT_FOUND, DeviceClaimText(listener.claims.back()).Find("not at its address 192.0.2.10"));

    controller->ClearAllNAS();
    store.Remember(mac);
    ASSERT_TRUE(Discover(1)) << lan->SimLog(reset);
    EndOfWaits();
    NAS* row = &controller->GetAllNAS().begin()->second;
    EXPECT_EQ("192.0.2.20", controller->GetJobsAddress(*row));
    ASSERT_TRUE(controller->IsNewKeyRow(row));
    EXPECT_EQ("192.0.2.10", controller->NewKeyRowHome(row));
    EXPECT_FALSE(listener.door->MayGo(mac.Lower(), "192.0.2.20"));
    controller->SetSelectedNAS(row);
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendAuth("admin", "admin", true, false));
    controller->ClearSelected();
    PumpFor(500);
    // Nothing but searches and the start-up request for its settings.
    for (const std::string& line : lan->Requests(reset))
        EXPECT_TRUE(JsonString(line, "name") == "discover" || JsonString(line, "name") == "get_config") << line;
    EXPECT_EQ("192.0.2.10", store.jobsAddress);

    // The question is open: the device moves on, and another device takes its
    // address.
    lan->StopSim(reset);
    ProfileFile movedOn(R"([{"ip": "192.0.2.30", "status": 2, "key_bits": 2048, "mac": ")" + JsonString(device, "mac") +
                        R"(", "nas_id": ")" + JsonString(device, "nas_id") + R"("}])");
    const int moved = lan->StartSim({"--profile", movedOn.Path()});
    ASSERT_GE(moved, 0) << lan->Error();
    ASSERT_EQ(newKey, JsonString(SimDevices(lan->SimSummary(moved)).at(0), "key"));
    ProfileFile neighbour(R"([{"ip": "192.0.2.20", "status": 2, "mac": "02:b7:00:00:00:47"}])");
    const int other = lan->StartSim({"--profile", neighbour.Path()}, 1);
    ASSERT_GE(other, 0) << lan->Error();

    ASSERT_TRUE(controller->TakeNewKey(row));
    EXPECT_EQ(newKey, Str(store.jobsKey));
    EXPECT_FALSE(listener.door->MayGo(mac.Lower(), "192.0.2.20"));
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller->SendAuth("admin", "admin", true, false));
    ASSERT_TRUE(PumpUntil([&]() { return listener.door->MayGo(mac.Lower(), "192.0.2.30"); }, kPlaceWaitMs + 5000))
        << lan->SimLog(moved);
    EXPECT_EQ("192.0.2.30", store.jobsAddress);
    std::vector<wxString> placedAt;
    for (const auto& move : listener.jobMoves)
        if (move.first == mac.Lower())
            placedAt.push_back(move.second);
    EXPECT_EQ(std::vector<wxString>{"192.0.2.30"}, placedAt);
    // Until then the other device heard searches and requests for settings
    // only (a login, which goes to every host, was not sent).
    for (const std::string& line : lan->Requests(other))
        EXPECT_TRUE(JsonString(line, "name") == "discover" || JsonString(line, "name") == "get_config") << line;
    NAS* selected = controller->GetSelectedNAS();
    ASSERT_NE(nullptr, selected);
    selected->SetErrCode(-1);
    ASSERT_EQ(0, controller->SendAuth("admin", "admin", true, false));
    ASSERT_TRUE(PumpUntil([&]() { return !controller->IsAuthPending(); }, 3000)) << lan->SimLog(moved);
    EXPECT_EQ(0, selected->GetErrCode());
    EXPECT_EQ("192.0.2.30", selected->GetIP());
}

// A wait that places the device of the upload login began on its answer at
// 192.0.2.10: at a start-up, or once the user took its new key (a reset
// device). 1, 5 or 9 s into the wait the device takes 192.0.2.20 (a new lease:
// the same MAC and key), and another device of the home, with a MAC and key of
// its own, takes 192.0.2.10. The wait places the device only where it answers
// as the wait ends: followed to 192.0.2.20 and placed there, never at
// 192.0.2.10, which is sent nothing but searches and requests for settings. A
// device that stays is placed as its wait ends, as soon as it answers there.
// The waits' clock is the test's: each move falls where the case says.
TEST_F(ControllerLan, AWaitPlacesTheDeviceOnlyWhereItAnswersAsTheWaitEnds)
{
    const long long wait = PlacementWaits::kWaitMs;
    const struct
    {
        const char* name;
        bool newKey;       // the road: a start-up, or the user's take of the new key
        long long moves;   // ms into the wait; -1: it stays
    } cases[] = {
        {"start-up, the device stays", false, -1},
        {"start-up, moved 1 s into the wait", false, 1000},
        {"start-up, moved 5 s into the wait", false, 5000},
        {"start-up, moved 9 s into the wait", false, 9000},
        {"new key taken, moved 1 s into the wait", true, 1000},
        {"new key taken, moved 5 s into the wait", true, 5000},
        {"new key taken, moved 9 s into the wait", true, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanOptions two;
        two.deviceNamespaces = 2;
        ASSERT_TRUE(Up(two)) << lan->Error();
        int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2"});
        ASSERT_GE(sim, 0) << lan->Error();
        const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
        const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str()).Lower();
        RememberWithJobs(mac, "192.0.2.10");
        store.jobsKey = wxString::FromUTF8(JsonString(device, "key").c_str());
        store.jobsKeyMAC = mac;
        // The device at `ip`; reset, it answers with a key of its own size.
        const auto at = [&](const char* ip) {
            return ProfileFile(std::string(R"([{"ip": ")") + ip + R"(", "status": 2, )" +
                               (c.newKey ? R"("key_bits": 2048, )" : "") + R"("mac": ")" + JsonString(device, "mac") +
                               R"(", "nas_id": ")" + JsonString(device, "nas_id") + R"("}])");
        };
        const ProfileFile home = at("192.0.2.10");
        const ProfileFile moved = at("192.0.2.20");
        if (c.newKey) {
            lan->StopSim(sim);
            sim = lan->StartSim({"--profile", home.Path()});
            ASSERT_GE(sim, 0) << lan->Error();
        }
        ASSERT_TRUE(Enter());
        // The waits run on the test's clock from the wait on: a start-up asks the
        // device at once; the road of a new key first lists it (on the usual clock).
        long long now = 0;
        if (c.newKey) {
            ASSERT_TRUE(StartWithRemembered());
            controller->ClearAllNAS();
            store.Remember(mac);
            ASSERT_TRUE(Discover(1)) << lan->SimLog(sim);
            EndOfWaits();
        }
        controller->GetPlacementWaits().SetClock([&now]() { return now; });
        controller->GetPlacementWaits().SetOneShot([](int) {});
        controller->GetPlacementWaits().SetWaitMs(wait);
        if (c.newKey) {
            NAS* row = &controller->GetAllNAS().begin()->second;
            ASSERT_TRUE(controller->IsNewKeyRow(row));
            ASSERT_TRUE(controller->TakeNewKey(row));
        } else {
            NAS remembered;
            remembered.SetMACFromText(mac);
            ASSERT_EQ(0, controller->ContactRemembered(remembered.GetMAC(), store.rememberedModel, 1000));
        }
        ASSERT_TRUE(PumpUntil([&]() { return controller->GetPlacementWaits().IsWaiting(mac); }, 5000))
            << lan->SimLog(sim);
        const auto placedAt = [&]() {
            std::vector<std::string> where;
            for (const auto& move : listener.jobMoves)
                if (move.first == mac)
                    where.push_back(Str(move.second));
            return where;
        };
        if (c.moves < 0) {
            // Asked as its wait ends, it answers there: placed then.
            now = wait;
            controller->GetPlacementWaits().End();
            ASSERT_TRUE(PumpUntil([&]() { return !placedAt().empty(); }, 5000)) << lan->SimLog(sim);
            EXPECT_EQ(std::vector<std::string>{"192.0.2.10"}, placedAt());
            EXPECT_EQ(0u, controller->GetPlacementWaits().Count());
            Leave();
            continue;
        }
        now = c.moves;
        lan->StopSim(sim);
        ProfileFile neighbourAt(R"([{"ip": "192.0.2.10", "status": 2, "mac": "02:b7:00:00:00:47"}])");
        const int neighbour = lan->StartSim({"--profile", neighbourAt.Path()}, 1);
        ASSERT_GE(neighbour, 0) << lan->Error();
        sim = lan->StartSim({"--profile", moved.Path()});
        ASSERT_GE(sim, 0) << lan->Error();
        // The wait ends: the device answers at 192.0.2.20 now, where a new wait
        // follows it.
        now = wait;
        controller->GetPlacementWaits().End();
        ASSERT_TRUE(PumpUntil(
            [&]() {
                const NAS* selected = controller->GetSelectedNAS();
                return !placedAt().empty() || (selected && selected->GetIP() == "192.0.2.20");
            },
            5000))
            << lan->SimLog(sim);
        EXPECT_EQ(std::vector<std::string>(), placedAt());
        EXPECT_TRUE(controller->GetPlacementWaits().IsWaiting(mac));
        now += wait;
        controller->GetPlacementWaits().End();
        ASSERT_TRUE(PumpUntil([&]() { return !placedAt().empty(); }, 5000)) << lan->SimLog(sim);
        EXPECT_EQ(std::vector<std::string>{"192.0.2.20"}, placedAt());
        EXPECT_TRUE(listener.door->MayGo(mac, "192.0.2.20"));
        EXPECT_EQ("192.0.2.20", Str(store.jobsAddress));
        for (const std::string& line : lan->Requests(neighbour))
            EXPECT_TRUE(JsonString(line, "name") == "discover" || JsonString(line, "name") == "get_config") << line;
        Leave();
    }
}

// A login's answer (and a wizard apply's result) waits on the selected record
// until the login popup or the wizard reads it, once a second. An answer to a
// search, or the device's answer as the wait that places it ends, may come in
// between: it carries no login, so the result code, admin flag and shares stay
// as the login's or the apply's answer left them.
TEST_F(ControllerLan, AnAnswerLeavesTheLoginsAnswerToBeRead)
{
    struct Row
    {
        const char* name;
        bool remembered;   // asked for at start-up, or found by a search
        bool search;       // a search open as the wait ends
        bool apply;        // a wizard apply that fails, after the login
    } rows[] = {
        {"the wait's last answer", true, false, false},
        {"a search's answer, then the wait's in it", true, true, false},
        {"found by a search, an apply's failure", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Up()) << lan->Error();
        const int sim =
            lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2", "--fault", "on=result,error_code=1"});
        ASSERT_GE(sim, 0) << lan->Error();
        const std::string device = SimDevices(lan->SimSummary(sim)).at(0);
        const wxString mac = wxString::FromUTF8(JsonString(device, "mac").c_str()).Lower();
        if (row.remembered)
            RememberWithJobs(mac, "192.0.2.10");
        else {
            store.Reset();
            listener.Clear();
        }
        ASSERT_TRUE(Enter());
        long long now = 0;
        PlacementWaits& waits = controller->GetPlacementWaits();
        waits.SetClock([&now]() { return now; });
        waits.SetOneShot([](int) {});
        if (row.remembered) {
            NAS remembered;
            remembered.SetMACFromText(mac);
            ASSERT_EQ(0, controller->ContactRemembered(remembered.GetMAC(), store.rememberedModel, 1000));
        } else {
            ASSERT_TRUE(Discover(1)) << lan->SimLog(sim);
            controller->SetSelectedNAS(&controller->GetAllNAS().begin()->second);
        }
        ASSERT_TRUE(PumpUntil([&]() { return waits.IsWaiting(mac) && !controller->IsRememberedWaitRunning(); }))
            << lan->SimLog(sim);
        NAS* selected = controller->GetSelectedNAS();
        ASSERT_NE(nullptr, selected);
        selected->SetErrCode(-1);
        ASSERT_EQ(0, controller->SendAuth("admin", "admin", true, false));
        ASSERT_TRUE(PumpUntil([&]() { return !controller->IsAuthPending(); })) << lan->SimLog(sim);
        ASSERT_EQ(0, selected->GetErrCode());
        ASSERT_TRUE(selected->IsAdmin());
        const wxArrayString shares = selected->GetShareList();
        ASSERT_FALSE(shares.empty());
        int code = 0;
        if (row.apply) {
            selected->SetErrCode(-1);
            ASSERT_EQ(0, controller->SendWizConfig(controller->CloneSelectedNAS()));
            ASSERT_TRUE(PumpUntil([&]() { return !controller->IsWizConfigPending(); })) << lan->SimLog(sim);
            code = 1;
            ASSERT_EQ(code, selected->GetErrCode());
        }

        if (row.search) {
            // The search's answer is filed once the record's name is the device's again.
            selected->SetHostName("-");
            ASSERT_EQ(0, controller->StartDiscovery());
            ASSERT_TRUE(PumpUntil([&]() { return controller->GetSelectedNAS()->GetHostName() != "-"; }))
                << lan->SimLog(sim);
        }
        now = kPlaceWaitMs;
        waits.End();
        ASSERT_TRUE(PumpUntil([&]() { return !listener.confirmed.empty(); })) << lan->SimLog(sim);
        PumpFor(300);
        selected = controller->GetSelectedNAS();
        ASSERT_NE(nullptr, selected);
        EXPECT_EQ(code, selected->GetErrCode());
        EXPECT_TRUE(selected->IsAdmin());
        EXPECT_EQ(shares, selected->GetShareList());
    }
}

// The device's own answers, sent again after their request ended (the simulator
// replays every answer it gave, every half second): none of them is taken again.
TEST_F(ControllerLan, AnswersReplayedAfterTheirRequestEndedAreNotTaken)
{
    int sim = Open({"--base-ip", "192.0.2.10", "--status", "6", "--replay", "0.5"});
    ASSERT_GE(sim, 0);
    NAS* row = &controller->GetAllNAS().begin()->second;
    controller->SetSelectedNAS(row);

    row->SetErrCode(-1);
    ASSERT_EQ(0, controller->SendAuth("admin", "admin", true, false));
    ASSERT_TRUE(PumpUntil([&]() { return row->GetErrCode() == 0; }));
    NAS* working = controller->CloneSelectedNAS();
    ASSERT_EQ(0, controller->SendWizConfig(working));
    ASSERT_TRUE(PumpUntil([&]() { return !controller->IsWizConfigPending(); })) << lan->SimLog(sim);
    ASSERT_EQ(0, row->GetErrCode());

    // All ended, the wait that placed the device and the search too (its window
    // closed): the replayed success of each, the replayed progress reports and
    // discovery answers (which would refresh the row, its name with it) go unheard.
    EndOfWaits();
    controller->GetPending().Close(PendingKind::Search);
    row->SetErrCode(-1);
    row->SetHostName("-");
    listener.progress.clear();
    listener.timeoutResets = 0;
    PumpFor(1500);
    EXPECT_EQ(-1, row->GetErrCode());
    EXPECT_EQ("-", row->GetHostName());
    EXPECT_TRUE(listener.progress.empty());
    EXPECT_EQ(0, listener.timeoutResets);
}

// Another host in device namespace 1 at 192.0.2.66 that, on hearing the program's login
// (from its port 50127), sends a login of its own to the device with a wrong password
// and the program's adapter MAC in the header, `rounds` times at most. The device's
// broadcast answer to it reaches the program as well.
class LoginStranger
{
public:
    LoginStranger(Lan& lan, const WBKTBController& controller, const NAS& device, int rounds) : m_rounds(rounds)
    {
        const std::string ns = lan.DeviceNamespace(1);
        if (RunCommand({"ip", "-n", ns, "addr", "add", "192.0.2.66/24", "dev", "eth0"}) != 0)
            return;
        const int back = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (back >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
            m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int on = 1;
            ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
            sockaddr_in local = {};
            local.sin_family = AF_INET;
            local.sin_port = htons(50127);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
            ::setns(back, CLONE_NEWNET);
        }
        for (int fd : {back, there})
            if (fd >= 0)
                ::close(fd);
        AuthPacket packet;
        if (packet.Build(&controller.GetHostConfig(), &device, "admin", "not-the-password", true, false) == NDU_OK)
            m_login.assign(packet.GetBuffer(), packet.GetBuffer() + packet.GetLength());
    }
    ~LoginStranger()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0 && !m_login.empty(); }

    // Reads what the stranger heard; answers each login of the program with its own.
    void Poll()
    {
        unsigned char buffer[NDU_PACKET_SIZE];
        sockaddr_in from = {};
        socklen_t length = sizeof(from);
        ssize_t n;
        while ((n = ::recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length)) > 0) {
            length = sizeof(from);
            const bool programsLogin = n > 3 && buffer[3] == 0x41 && from.sin_addr.s_addr == inet_addr("192.0.2.1") &&
                                       ntohs(from.sin_port) == 50127;
            if (!programsLogin || m_rounds == 0)
                continue;
            --m_rounds;
            sockaddr_in device = {};
            device.sin_family = AF_INET;
            device.sin_port = htons(50127);
            device.sin_addr.s_addr = inet_addr("192.0.2.10");
            ::sendto(m_fd, m_login.data(), m_login.size(), 0, reinterpret_cast<sockaddr*>(&device), sizeof(device));
        }
    }

private:
    int m_fd = -1;
    int m_rounds;
    std::vector<unsigned char> m_login;
};

// While the program's login waits, another host logs in to the device with a wrong
// password; the device answers both by broadcast, the other host at once and the
// program 0.25 s later. Two answers that disagree are not believed: the program asks
// again once, and says the answers disagreed when they disagree again.
TEST_F(ControllerLan, DisagreeingLoginAnswersAreNotBelieved)
{
    BRAMBLE_SKIP_UNLESS_ROOT();
    const struct
    {
        int strangerRounds;
        int result;
    } cases[] = {
        {1, 0},                       // the second asking is answered alone
        {2, NDU_ERRCODE_DISAGREED},   // the other host logs in again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strangerRounds);
        LanOptions options;
        options.deviceNamespaces = 2;
        options.defaultRoute = true;   // the wildcard socket sends, and hears the broadcast answers
        ASSERT_TRUE(Up(options)) << lan->Error();
        // Each round the program's two requests come first (answered late), then the
        // other host's (answered at once).
        int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--status", "2", "--reply", "broadcast", "--fault",
                                 "on=login,delay=0.25,count=2", "--fault", "on=login,delay=0,count=1", "--fault",
                                 "on=login,delay=0.25,count=2", "--fault", "on=login,delay=0,count=1"});
        ASSERT_GE(sim, 0) << lan->Error();
        ASSERT_TRUE(Enter());
        ASSERT_TRUE(Discover(1)) << lan->SimLog(sim);
        NAS* row = &controller->GetAllNAS().begin()->second;
        controller->SetSelectedNAS(row);
        LoginStranger stranger(*lan, *controller, *row, c.strangerRounds);
        ASSERT_TRUE(stranger.Ok());

        row->SetErrCode(-1);
        ASSERT_EQ(0, controller->SendAuth("admin", "admin", true, false));
        ASSERT_TRUE(PumpUntil([&]() {
            stranger.Poll();
            return !controller->IsAuthPending();
        })) << lan->SimLog(sim);
        PumpFor(500);
        EXPECT_EQ(c.result, row->GetErrCode());
        size_t ours = 0, others = 0;
        for (const std::string& line : RequestsWithCode(sim, 0x41))
            ++(JsonString(line, "src") == "192.0.2.1" ? ours : others);
        EXPECT_EQ(4u, ours);   // asked twice, through both sockets
        EXPECT_EQ(size_t(c.strangerRounds), others);
    }
}
