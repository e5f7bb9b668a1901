// The controller's receive path, fed with hand-made datagrams: admission, filing,
// selection, the remembered device and the matching of answers to requests.
#include "ControllerTestSupport.h"
#include "tests/doubles/LogCapture.h"
#include "tests/doubles/MemoryControllerStore.h"
#include "tests/support/Catalogue.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestDeviceKey.h"

#include "discovery/AskingSchedule.h"
#include "discovery/UpdateCoalescer.h"
#include "discovery/BoundedRetry.h"
#include "discovery/IgnoredLog.h"
#include "discovery/PendingRequests.h"
#include "discovery/PlacementWaits.h"
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBSettingsStore.h"
#include "core/KTBSettings.h"
#include "core/MACText.h"
#include "device/Adapter.h"
#include "device/NDUPacket.h"

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include <map>
#include <set>
#include <utility>

using namespace ctrltest;

namespace
{
const unsigned char kHostMAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const unsigned char kOtherMAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
const unsigned char kDevMAC[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const unsigned char kDevMAC2[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f};
const unsigned char kDevID[6] = {0xaa, 0xbb, 0xcc, 0x01, 0x02, 0x03};

std::vector<Adapter> TestAdapters()
{
    std::vector<Adapter> list;
    Adapter lo;
    lo.SetName("lo");
    lo.SetIP("127.0.0.1");
    lo.SetMask("255.0.0.0");
    list.push_back(lo);
    Adapter eth;
    eth.SetName("eth0");
    eth.SetIP("192.0.2.10");
    eth.SetMask("255.255.255.0");
    eth.SetMAC(kHostMAC);
    list.push_back(eth);
    return list;
}

// The device answer last fed to each controller for each device (by MAC text, lower
// case), and its sender: a device answers the request of its wait's end as it
// answered before (EndWaitsOf).
using Answered = std::map<wxString, std::pair<Bytes, std::string>>;
std::map<const WBKTBController*, Answered>& LastAnswers()
{
    static std::map<const WBKTBController*, Answered> answers;
    return answers;
}

// Without a source, a device's answer comes from the address it names (the port-1
// address of its body), as a device's does; other datagrams from 192.0.2.50.
void FeedTo(WBKTBController& controller, const Bytes& d, const char* source = nullptr)
{
    std::string from = source ? source : "192.0.2.50";
    if (!source && d.size() >= 40 && (d[3] == 0x02 || d[3] == 0x04 || d[3] == 0x06 || d[3] == 0x4A) &&
        (d[36] | d[37] | d[38] | d[39]) != 0)
        from = std::to_string(d[36]) + "." + std::to_string(d[37]) + "." + std::to_string(d[38]) + "." +
               std::to_string(d[39]);
    if (d.size() >= 18 && d[3] == 0x02) {
        NAS named;
        named.SetMAC(&d[12]);
        LastAnswers()[&controller][named.GetMACText().Lower()] = std::make_pair(d, from);
    }
    controller.HandleDatagram(d.data(), d.size(), wxString(from), nullptr);
}

// The devices (MAC texts, lower case) each controller asked for their settings
// since it was last looked at: the requests it handed to its sockets (none are
// open here), code 0x91 with the device's MAC after the header.
std::map<const WBKTBController*, std::set<wxString>>& AskedFor()
{
    static std::map<const WBKTBController*, std::set<wxString>> asked;
    return asked;
}

void WatchRequests(WBKTBController& controller)
{
    const WBKTBController* key = &controller;
    controller.SetSendWatch([key](const unsigned char* data, size_t size) {
        if (size < 18 || data[3] != 0x91)
            return;
        NAS asked;
        asked.SetMAC(&data[12]);
        AskedFor()[key].insert(asked.GetMACText().Lower());
    });
}

// The waits that place devices end (the clock `now` moves on): each device for
// which a request for its settings went out as its wait ended answers it at once
// from where it answered last, as a device does.
void EndWaitsOf(WBKTBController& controller, long long& now)
{
    now += PlacementWaits::kWaitMs;
    std::set<wxString>& asked = AskedFor()[&controller];
    asked.clear();
    controller.GetPlacementWaits().End();
    const std::set<wxString> sent = asked;
    for (const auto& answer : LastAnswers()[&controller])
        if (sent.count(answer.first))
            controller.HandleDatagram(answer.second.first.data(), answer.second.first.size(),
                                      wxString(answer.second.second), nullptr);
}

// One run of the program at its controller, over settings kept from the run before:
// a fresh controller and upload door, the remembered device asked for at the start.
struct ProgramRun
{
    explicit ProgramRun(MemoryControllerStore& store) : controller(TestAdapters())
    {
        controller.SetListener(&listener);
        controller.SetQueries(&listener);
        listener.store = &store;
        controller.SetStore(&store);
        controller.GetPending().SetClock([this]() { return now; });
        controller.SetLoginHoldMs(0);
        controller.GetPlacementWaits().SetClock([this]() { return now; });
        controller.GetPlacementWaits().SetOneShot([](int) {});
        WatchRequests(controller);
        unsigned char mac[6];
        EXPECT_TRUE(KTBParseMACText(store.rememberedMAC, mac));
        EXPECT_EQ(NDU_OK, controller.ContactRemembered(mac, "RVM170", 600000));
    }
    // `text` answered from `from` for the device (its MAC `mac`), then the start-up
    // wait and the waits that place devices end.
    void Answer(const unsigned char* mac, const char* from, const std::string& text)
    {
        FeedTo(controller, Datagram(0x02, 2, kHostMAC, DiscoverBody(mac, 1, from, "255.255.255.0", text)), from);
        controller.EndRememberedWait();
        EndWaits();
    }
    void EndWaits() { EndWaitsOf(controller, now); }
    // The remembered device is off: its start-up wait hears nothing, and the
    // asking for the devices of `jobs` begins (its looks fired by the test).
    void AskWhileOff(const std::vector<wxString>& jobs)
    {
        listener.jobs = jobs;
        controller.EndRememberedWait();
        controller.GetAskingSchedule().SetOneShot([](int) {});
        controller.StartAsking();
    }

    ~ProgramRun()
    {
        LastAnswers().erase(&controller);
        AskedFor().erase(&controller);
    }

    RecordingListener listener;
    WBKTBController controller;
    long long now = 1000;
};

class ReceiveTest : public ::testing::Test
{
protected:
    ReceiveTest() : controller(TestAdapters())
    {
        controller.SetListener(&listener);
        controller.SetQueries(&listener);
        listener.store = &store;
        controller.SetStore(&store);
        controller.GetPending().SetClock([this]() { return now; });
        controller.SetLoginHoldMs(0);   // a login answer counts as soon as it is fed
        controller.GetPlacementWaits().SetClock([this]() { return now; });
        controller.GetPlacementWaits().SetOneShot([](int) {});
        WatchRequests(controller);
        // As the program does at start: a search is under way.
        controller.StartDiscovery();
    }

    ~ReceiveTest() override
    {
        LastAnswers().erase(&controller);
        AskedFor().erase(&controller);
    }

    // The waits for answers that place devices for their uploads end.
    void EndWaits() { EndWaitsOf(controller, now); }

    // Without a source, a device's answer comes from the address it names (the port-1
    // address of its body), as a device's does; other datagrams from 192.0.2.50.
    void Feed(const Bytes& d, const char* source = nullptr) { FeedTo(controller, d, source); }

    Bytes Discover(int version, int status, const char* ip, const std::string& text, const unsigned char* mac = kDevMAC)
    {
        return Datagram(0x02, version, kHostMAC, DiscoverBody(mac, status, ip, "255.255.255.0", text));
    }

    std::string IdText() { return "NAS_ID:" + SplitMAC(kDevID); }

    // A new run, no search under way: nothing heard, the device `mac` remembered, its
    // upload login at 192.0.2.70 keeping `key` (none when empty).
    void NewRun(const wxString& mac, const std::string& key)
    {
        controller.GetPending().Close(PendingKind::Search);
        listener.ResetDoor();
        store.Reset();
        controller.ClearAllNAS();
        store.Remember(mac);
        store.jobsMAC = mac;
        store.jobsAddress = "192.0.2.70";
        store.jobsKey = wxString::FromAscii(key.c_str());
        controller.SetStore(&store);
    }

    // New settings for the device kDevMAC, sent from `current` as Apply sends them (no
    // socket here: nothing leaves).
    int SendSettings(NAS& current)
    {
        current.SetMAC(kDevMAC);
        current.SetKey(wxString::FromAscii(TestDeviceKey().c_str()));
        current.SetAdminPassword(wxString("secret"));
        NAS next(current);
        next.SetMAC(kDevMAC);
        return controller.SendConfiguration(&current, &next);
    }

    RecordingListener listener;
    MemoryControllerStore store;
    WBKTBController controller;
    long long now = 1000;   // the pending requests' clock
};
}   // namespace

TEST_F(ReceiveTest, DatagramsThatFailAdmissionChangeNothing)
{
    Bytes good = Discover(2, 1, "192.0.2.50", IdText());
    Bytes badMagic = good;
    badMagic[1] = 0x43;
    Bytes shortLength = good;
    shortLength[10] = 0;
    shortLength[11] = 11;
    Bytes foreign = Datagram(0x02, 2, kOtherMAC, DiscoverBody(kDevMAC, 1, "192.0.2.50", "255.255.255.0", IdText()));
    // The zero MAC of the loopback adapter (and of adapters that are down) names none of ours.
    const unsigned char zeroMAC[6] = {0, 0, 0, 0, 0, 0};
    Bytes zero = Datagram(0x02, 2, zeroMAC, DiscoverBody(kDevMAC, 1, "192.0.2.50", "255.255.255.0", IdText()));
    Bytes request = Datagram(0x01, 2, kHostMAC, Bytes{192, 0, 2, 10, 255, 255, 255, 0});
    // Truncated: the header promises more than arrived.
    Bytes truncated(good.begin(), good.begin() + 40);
    const struct
    {
        const char* name;
        Bytes datagram;
    } cases[] = {{"bad magic", badMagic},
                 {"length below 12", shortLength},
                 {"foreign header MAC", foreign},
                 {"zero header MAC", zero},
                 {"own request", request},
                 {"truncated", truncated},
                 {"header only", Bytes(good.begin(), good.begin() + 12)}};
    for (const auto& c : cases) {
        Feed(c.datagram);
        EXPECT_TRUE(controller.GetAllNAS().empty()) << c.name;
        EXPECT_EQ(0, listener.listUpdates) << c.name;
    }
    Feed(good);
    EXPECT_EQ(1u, controller.GetAllNAS().size());
    EXPECT_EQ(1, listener.listUpdates);
}

TEST_F(ReceiveTest, FilingKeysByHeaderVersionAndPortRule)
{
    const std::string id = IdText();
    const std::string mac2 = "MAC_2:" + SplitMAC(kDevMAC2);
    const struct
    {
        int version;
        const char* ip1;
        const char* ip2;
        const char* key;
        const char* access;
    } cases[] = {
        // Version 2: device id; the access address judged by the adapter in use.
        {2, "198.51.100.7", "192.0.2.77", "aa:bb:cc:01:02:03", "192.0.2.77"},
        {2, "192.0.2.70", "192.0.2.77", "aa:bb:cc:01:02:03", "192.0.2.70"},
        // Version 1: port 2's MAC when only port 2 is local; port 1 otherwise.
        {1, "0.0.0.0", "192.0.2.77", "00:1a:2b:3c:4d:5f", "192.0.2.77"},
        {1, "192.0.2.70", "192.0.2.77", "00:1a:2b:3c:4d:5e", "192.0.2.70"},
        {1, "0.0.0.0", "198.51.100.9", "00:1a:2b:3c:4d:5e", "0.0.0.0"},
        // Any other version: device id, no address chosen.
        {3, "192.0.2.70", "192.0.2.77", "aa:bb:cc:01:02:03", ""},
    };
    // The adapter in use judges version-2 answers. Its sockets are opened on a free port
    // but nothing is sent through them here.
    controller.SetUDPPort(0);
    ASSERT_EQ(0, controller.SelectAdapter(1));
    for (const auto& c : cases) {
        // The list's refresh: a new search; it needs no socket and sends nothing here.
        controller.ClearAllNAS();
        controller.StartDiscovery();
        std::string text = id + "\t" + mac2 + "\tDeviceNum:2\tIP_2:" + AddressNumber(c.ip2);
        // The device answers from its port-1 address, from port 2 where port 1 has none.
        Feed(Discover(c.version, 1, c.ip1, text), std::string(c.ip1) == "0.0.0.0" ? c.ip2 : c.ip1);
        NASLIST& all = controller.GetAllNAS();
        ASSERT_EQ(1u, all.size()) << c.version << " " << c.ip1;
        NASLIST::iterator it = all.find(c.key);
        ASSERT_TRUE(it != all.end()) << c.key;
        EXPECT_EQ(wxString(c.access), it->second.GetAccessIP()) << c.version << " " << c.ip1;
        EXPECT_TRUE(controller.GetWiredNAS().find(c.key) != controller.GetWiredNAS().end());
    }
    // Heard again wireless: one entry per map, the newer answer.
    Feed(Discover(2, 5, "192.0.2.70", id + "\tisWireless:Y"));
    Feed(Discover(2, 9, "192.0.2.70", id + "\tisWireless:Y"));
    EXPECT_EQ(1u, controller.GetWirelessNAS().size());
    EXPECT_EQ(9, controller.GetWirelessNAS()["aa:bb:cc:01:02:03"].GetStatus());
}

TEST_F(ReceiveTest, VendorFilter)
{
    const struct
    {
        const char* customer;
        bool admitted;
    } cases[] = {{"", true}, {"Quorv", true}, {"quorv", false}, {"Othercorp", false}};
    for (const auto& c : cases) {
        controller.ClearAllNAS();
        std::string text = IdText();
        if (*c.customer)
            text += std::string("\tcustomer:") + c.customer;
        Feed(Discover(2, 1, "192.0.2.70", text));
        EXPECT_EQ(c.admitted ? 1u : 0u, controller.GetAllNAS().size()) << c.customer;
    }
}

TEST_F(ReceiveTest, AutoSelectionSkipsExcludedModelsAndStopsAfterTheFirst)
{
    listener.autoSelect = true;
    controller.ClearSelected();
    const unsigned char id2[6] = {0xaa, 0xbb, 0xcc, 0x01, 0x02, 0x04};
    const unsigned char id3[6] = {0xaa, 0xbb, 0xcc, 0x01, 0x02, 0x05};
    Feed(Discover(2, 1, "192.0.2.70", IdText() + "\tMOD_ID:RVM-480"));
    EXPECT_EQ(nullptr, controller.GetSelectedNAS());
    const unsigned char mac2[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xaf};
    Feed(Discover(2, 1, "192.0.2.71", "NAS_ID:" + SplitMAC(id2) + "\tMOD_ID:RVM-100", mac2), "192.0.2.71");
    ASSERT_NE(nullptr, controller.GetSelectedNAS());
    EXPECT_EQ(&controller.GetAllNAS()["aa:bb:cc:01:02:04"], controller.GetSelectedNAS());
    EXPECT_TRUE(store.remembered);
    EXPECT_EQ("00:1a:2b:3c:4d:af", store.rememberedMAC);
    EXPECT_EQ("RVM-100", store.rememberedModel);
    EXPECT_EQ(1, listener.shows);
    Feed(Discover(2, 1, "192.0.2.72", "NAS_ID:" + SplitMAC(id3) + "\tMOD_ID:RVM-100", id3));
    EXPECT_EQ(&controller.GetAllNAS()["aa:bb:cc:01:02:04"], controller.GetSelectedNAS());
    EXPECT_EQ(1, listener.shows);
    EXPECT_EQ(3u, controller.GetAllNAS().size());
}

TEST_F(ReceiveTest, NoAutoSelectionAfterManualRefresh)
{
    listener.autoSelect = false;
    controller.ClearSelected();
    Feed(Discover(2, 1, "192.0.2.70", IdText()));
    EXPECT_EQ(nullptr, controller.GetSelectedNAS());
    EXPECT_FALSE(store.remembered);
}

TEST_F(ReceiveTest, RememberedDeviceIsRefreshedFromItsOwnAddressOnly)
{
    store.Remember("00:1A:2B:3C:4D:5E");
    store.KeepShareList("public,rw;music,r;");
    store.jobsAddress = "192.0.2.40";
    NAS* selected = controller.GetSelectedNAS();
    ASSERT_NE(nullptr, selected);

    // A stranger (another source address) claiming the remembered MAC is not taken.
    Feed(Discover(2, 1, "192.0.2.70", IdText()), "192.0.2.200");
    EXPECT_EQ(wxString(), selected->GetIP());
    EXPECT_TRUE(listener.jobUpdates.empty());
    EXPECT_EQ("192.0.2.40", store.jobsAddress);

    Feed(Discover(2, 1, "192.0.2.70", IdText()), "192.0.2.70");
    EXPECT_EQ("192.0.2.70", selected->GetIP());
    wxArrayString shares = selected->GetShareList();
    ASSERT_EQ(2u, shares.size());
    EXPECT_EQ("public,rw", shares[0]);
    EXPECT_EQ("music,r", shares[1]);
    EXPECT_EQ(shares, controller.GetSelectedShareList());
    // Its uploads go there once the wait its answer began has ended.
    EXPECT_TRUE(listener.jobUpdates.empty());
    EndWaits();
    ASSERT_EQ(1u, listener.jobUpdates.size());
    EXPECT_EQ("00:1a:2b:3c:4d:5e", listener.jobUpdates[0].first);
    EXPECT_EQ("192.0.2.70", listener.jobUpdates[0].second);
    EXPECT_EQ("192.0.2.70", store.jobsAddress);
    EXPECT_GE(listener.refreshes, 1);

    // Same address again: no job update, the share list is not doubled.
    Feed(Discover(2, 1, "192.0.2.70", IdText()), "192.0.2.70");
    EndWaits();
    EXPECT_EQ(1u, listener.jobUpdates.size());
    EXPECT_EQ(2u, selected->GetShareList().size());
}

// A device the user takes in the list (Connect) that the kept upload login is
// for carries the shares that login heard, as the remembered device does, also
// after its next answer; the record of a device the login is not for does not.
TEST_F(ReceiveTest, ADeviceTakenInTheListCarriesItsUploadLoginsShares)
{
    store.jobsMAC = "00:1a:2b:3c:4d:5e";
    store.KeepShareList("public,rw;photo,rw;");
    Feed(Discover(2, 1, "192.0.2.70", IdText()));
    Feed(Discover(2, 1, "192.0.2.71", "NAS_ID:" + SplitMAC(kDevMAC2), kDevMAC2));
    NASLIST& all = controller.GetAllNAS();
    ASSERT_EQ(2u, all.size());

    ASSERT_TRUE(controller.ConnectTo(&all["00:1a:2b:3c:4d:5f"]));
    EXPECT_TRUE(controller.GetSelectedShareList().empty());

    ASSERT_TRUE(controller.ConnectTo(&all["aa:bb:cc:01:02:03"]));
    wxArrayString kept;
    kept.Add("public,rw");
    kept.Add("photo,rw");
    EXPECT_EQ(kept, controller.GetSelectedShareList());
    Feed(Discover(2, 1, "192.0.2.70", IdText()));
    EXPECT_EQ(kept, controller.GetSelectedShareList());
}

TEST_F(ReceiveTest, RememberedMACTextOfWrongLengthMatchesNothing)
{
    for (const char* text : {"", "00:1a:2b", "00:1a:2b:3c:4d:5e:", "zz:1a:2b:3c:4d:5e"}) {
        store.Remember(text);
        Feed(Discover(2, 1, "192.0.2.70", IdText()), "192.0.2.70");
        EXPECT_EQ(wxString(), controller.GetSelectedNAS()->GetIP()) << text;
    }
}

TEST_F(ReceiveTest, ConfigurationAnswerOnlyForThePendingRequestOfThatDevice)
{
    NAS current;
    Bytes answer = Datagram(0x04, 2, kHostMAC, SettingsBody(kDevMAC, 1, "192.0.2.70", IdText()));
    Bytes stranger = Datagram(0x04, 2, kHostMAC, SettingsBody(kDevMAC2, 1, "192.0.2.71", IdText()));

    Feed(answer);   // nothing pending
    EXPECT_TRUE(controller.GetAllNAS().empty());

    ASSERT_EQ(NDU_OK, SendSettings(current));   // no socket: sends nothing
    EXPECT_TRUE(controller.IsSettingsPending());
    EXPECT_EQ(DeviceStatus::Configuring, current.GetStatus());

    Feed(stranger);   // another device's answer does not end the wait
    EXPECT_TRUE(controller.GetAllNAS().empty());
    EXPECT_TRUE(controller.IsSettingsPending());

    Feed(answer);
    EXPECT_FALSE(controller.IsSettingsPending());
    ASSERT_EQ(1u, controller.GetAllNAS().size());
    // Filed without a socket; the device list was refreshed.
    EXPECT_EQ(nullptr, controller.GetAllNAS()["aa:bb:cc:01:02:03"].GetSocket());
    EXPECT_EQ(1, listener.listUpdates);

    controller.ClearAllNAS();
    Feed(answer);   // a second answer to the same request is not acted on
    EXPECT_TRUE(controller.GetAllNAS().empty());
}

// After its answer to new settings the selected device is asked for its settings
// again until it answers from the address that answer named: neither its answer from
// the old address nor a stranger claiming the new one ends the wait; its own answer
// from there moves the selected record, the main screen and the upload jobs along.
TEST_F(ReceiveTest, SettingsAnswerOfTheSelectedDeviceIsFollowedToItsNewAddress)
{
    BoundedRetry& followUp = controller.GetSettingsFollowUp();
    std::vector<int> armed;
    followUp.SetOneShot([&](int ms) { armed.push_back(ms); });
    const std::string id = IdText();
    store.Remember("00:1a:2b:3c:4d:5e");
    NAS* selected = controller.GetSelectedNAS();   // the remembered record, in no map
    selected->SetMAC(kDevMAC);
    Feed(Discover(2, 1, "192.0.2.70", id), "192.0.2.70");
    ASSERT_EQ("192.0.2.70", selected->GetIP());
    ASSERT_EQ(NDU_OK, SendSettings(*selected));
    EXPECT_FALSE(followUp.IsRunning());

    Feed(Datagram(0x04, 2, kHostMAC, SettingsBody(kDevMAC, 1, "192.0.2.77", id)), "192.0.2.70");
    EXPECT_TRUE(followUp.IsRunning());
    EXPECT_EQ(1, followUp.Runs());   // asked at once
    EXPECT_EQ(std::vector<int>{WBKTBController::kFollowUpIntervalMs}, armed);
    EXPECT_EQ("192.0.2.77", controller.GetFollowedAddress());

    Feed(Discover(2, 1, "192.0.2.70", id), "192.0.2.70");    // before the move
    Feed(Discover(2, 1, "192.0.2.77", id), "192.0.2.200");   // a stranger
    EXPECT_EQ("192.0.2.70", selected->GetIP());
    followUp.Fire();
    EXPECT_TRUE(followUp.IsRunning());
    EXPECT_EQ(2, followUp.Runs());

    const int refreshes = listener.refreshes;
    Feed(Discover(2, 1, "192.0.2.77", id), "192.0.2.77");
    EXPECT_FALSE(followUp.IsRunning());
    EXPECT_EQ("192.0.2.77", selected->GetIP());
    EXPECT_EQ(DeviceStatus::Online, selected->GetStatus());
    EXPECT_GT(listener.refreshes, refreshes);
    ASSERT_FALSE(listener.jobUpdates.empty());
    EXPECT_EQ("192.0.2.77", listener.jobUpdates.back().second);
    EXPECT_EQ("192.0.2.77", store.jobsAddress);
    followUp.Fire();   // a one-shot already on its way asks no more
    EXPECT_EQ(2, followUp.Runs());
}

// The follow-up asks at most kFollowUpRequests times in all, a fixed interval apart,
// and only while the device it follows is the selected one.
TEST_F(ReceiveTest, SettingsFollowUpIsBoundedAndEndsWithTheSelection)
{
    const struct
    {
        const char* name;
        bool otherSelected;      // the settings went to a device that is not the selected one
        bool selectionChanges;   // the selection changes after the answer
        int runs;
    } cases[] = {
        {"another device is selected", true, false, 0},
        {"the device never answers from its new address", false, false, WBKTBController::kFollowUpRequests},
        {"the selection changes meanwhile", false, true, 1},
    };
    BoundedRetry& followUp = controller.GetSettingsFollowUp();
    std::vector<int> armed;
    followUp.SetOneShot([&](int ms) { armed.push_back(ms); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        armed.clear();
        controller.SelectRemembered();
        NAS* selected = controller.GetSelectedNAS();
        selected->SetMAC(c.otherSelected ? kDevMAC2 : kDevMAC);
        NAS current;
        ASSERT_EQ(NDU_OK, SendSettings(current));
        Feed(Datagram(0x04, 2, kHostMAC, SettingsBody(kDevMAC, 1, "192.0.2.77", IdText())), "192.0.2.70");
        ASSERT_FALSE(controller.IsSettingsPending());
        if (c.selectionChanges)
            controller.ClearSelected();
        for (int i = 0; i < 3 * WBKTBController::kFollowUpRequests; ++i)
            followUp.Fire();
        EXPECT_FALSE(followUp.IsRunning());
        EXPECT_EQ(c.runs, followUp.Runs());
        for (int ms : armed)
            EXPECT_EQ(WBKTBController::kFollowUpIntervalMs, ms);
    }
}

TEST_F(ReceiveTest, NetworkAnswerNeedsTheWaitAndTheDeviceAsked)
{
    NAS asked;
    asked.SetMAC(kDevMAC);
    Bytes done = Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 6, "192.0.2.80", "ERROR:WizardNetworkSetting"));
    Bytes failed = Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 2, "192.0.2.80", "ERROR:WizardNetworkSetting"));
    Bytes stranger = Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC2, 6, "192.0.2.81", "ERROR:WizardNetworkSetting"));
    Bytes stored = Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 6, "192.0.2.80", "ERROR:NetworkSetting"));
    Bytes other = Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 6, "192.0.2.80", "ERROR:Something"));

    controller.SetAwaitNetConfig();
    Feed(done);   // waiting, but nothing was sent to this device
    EXPECT_TRUE(listener.configDone.empty());

    ASSERT_EQ(NDU_OK, controller.SendConfigNetwork(&asked));
    controller.ClearAwaitNetConfig();
    Feed(done);   // the page gave up: ignored
    EXPECT_TRUE(listener.configDone.empty());

    controller.SetAwaitNetConfig();
    Feed(stranger);
    Feed(other);
    EXPECT_TRUE(listener.configDone.empty());
    EXPECT_EQ(0, listener.configFailed);
    Feed(done);
    Feed(done);   // every answer while waiting is handed on
    ASSERT_EQ(2u, listener.configDone.size());
    EXPECT_EQ("192.0.2.80", listener.configDone[0]);
    Feed(failed);
    EXPECT_EQ(1, listener.configFailed);
    EXPECT_TRUE(controller.IsAwaitingNetConfig());   // only the page ends the wait
    Feed(stored);
    EXPECT_TRUE(controller.GetAllNAS().find("00:1a:2b:3c:4d:5e") != controller.GetAllNAS().end());
}

TEST_F(ReceiveTest, ProgressAndWizardResultOnlyWhileTheApplyIsPending)
{
    NAS* working = controller.CloneSelectedNAS();
    working->SetMAC(kDevMAC);
    working->SetRaidType("RAID1");
    Bytes report = Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, 40, 6));
    Bytes strangerReport = Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC2, 90, 2));
    Bytes result = Datagram(0x4A, 2, kHostMAC, SettingsBody(kDevMAC, 1, "192.0.2.70", "ERR_CODE:1"));

    Feed(report);
    Feed(result);
    EXPECT_TRUE(listener.progress.empty());
    EXPECT_EQ(0, controller.GetSelectedNAS()->GetErrCode());

    controller.GetSelectedNAS()->SetErrCode(-1);
    ASSERT_EQ(NDU_OK, controller.SendWizConfig(working));   // no socket of ours: every socket (none)
    Feed(strangerReport);
    EXPECT_TRUE(listener.progress.empty());

    const struct
    {
        int step;
        bool password;
        const char* raid;
        const char* text;
    } steps[] = {
        {1, true, "RAID1", "Changing the password of admin..."},
        {1, false, "RAID1", ""},
        {2, false, "RAID1", "Setting the hostname..."},
        {3, false, "RAID1", "Setting time zone..."},
        {4, false, "RAID1", "Setting date/time..."},
        {5, false, "RAID1", "Deleting volume..."},
        {5, false, "None", ""},
        {7, false, "RAID1", "Creating volume..."},
        {7, false, "None", ""},
        {9, false, "RAID1", ""},
    };
    for (const auto& s : steps) {
        listener.passwordEntered = s.password;
        working->SetRaidType(s.raid);
        listener.statusTexts.clear();
        Feed(Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, 55, s.step)));
        ASSERT_EQ(1u, listener.statusTexts.size()) << s.step;
        EXPECT_EQ(wxString(s.text), listener.statusTexts[0]) << s.step << " " << s.raid;
        EXPECT_EQ(55, listener.progress.back());
    }
    EXPECT_EQ(10, listener.timeoutResets);

    Feed(result);
    EXPECT_EQ(1, controller.GetSelectedNAS()->GetErrCode());
    controller.GetSelectedNAS()->SetErrCode(-1);
    Feed(result);   // the apply is over: a repeated result is ignored
    EXPECT_EQ(-1, controller.GetSelectedNAS()->GetErrCode());
}

// Every report from the device asked is taken, whatever its figure: the figure
// goes on as it came (the page shows 180 as 180%), with the step text and a new
// start for the wait.
TEST_F(ReceiveTest, EveryReportIsTakenWithItsFigureAsSent)
{
    NAS* working = controller.CloneSelectedNAS();
    working->SetMAC(kDevMAC);
    working->SetRaidType("RAID1");
    controller.GetSelectedNAS()->SetErrCode(-1);
    ASSERT_EQ(NDU_OK, controller.SendWizConfig(working));

    const int reports[] = {40, 101, 180, 255, 100, 0};
    std::vector<int> expected;
    int resets = 0;
    for (int percent : reports) {
        listener.statusTexts.clear();
        Feed(Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, percent, 3)));
        expected.push_back(percent);
        ++resets;
        EXPECT_EQ(expected, listener.progress) << percent;
        ASSERT_EQ(1u, listener.statusTexts.size()) << percent;
        EXPECT_EQ("Setting time zone...", listener.statusTexts[0]) << percent;
        EXPECT_EQ(resets, listener.timeoutResets) << percent;
    }
}

// The working record's RAID type is a protocol text: "None" means no volume in every
// interface language, also where the catalogue translates the word.
TEST_F(ReceiveTest, VolumeStepsCompareTheUntranslatedNone)
{
    TestCatalogue german(BRAMBLE_TEST_BUNDLE_DIR, "de");
    if (!german.Loaded())
        GTEST_SKIP() << "no German catalogue in the build";

    NAS* working = controller.CloneSelectedNAS();
    working->SetMAC(kDevMAC);
    controller.GetSelectedNAS()->SetErrCode(-1);
    ASSERT_EQ(NDU_OK, controller.SendWizConfig(working));
    const struct
    {
        const char* raid;
        int step;
        bool shown;
    } cases[] = {{"None", 5, false}, {"None", 6, false}, {"RAID1", 5, true}, {"RAID1", 7, true}};
    for (const auto& c : cases) {
        working->SetRaidType(c.raid);
        listener.statusTexts.clear();
        Feed(Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, 70, c.step)));
        ASSERT_EQ(1u, listener.statusTexts.size());
        EXPECT_EQ(c.shown, !listener.statusTexts[0].empty()) << c.raid << " " << c.step;
    }
}

// A wait that gave up takes nothing more from the device: neither reports nor a late result.
TEST_F(ReceiveTest, ACancelledApplyIgnoresLateReportsAndResult)
{
    NAS* working = controller.CloneSelectedNAS();
    working->SetMAC(kDevMAC);
    controller.GetSelectedNAS()->SetErrCode(-1);
    ASSERT_EQ(NDU_OK, controller.SendWizConfig(working));
    EXPECT_TRUE(controller.IsWizConfigPending());
    Feed(Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, 10, 2)));
    EXPECT_EQ(1u, listener.progress.size());

    controller.CancelWizConfig();
    EXPECT_FALSE(controller.IsWizConfigPending());
    Feed(Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, 95, 7)));
    Feed(Datagram(0x4A, 2, kHostMAC, SettingsBody(kDevMAC, 1, "192.0.2.70", "ERR_CODE:0")));
    EXPECT_EQ(1u, listener.progress.size());
    EXPECT_EQ(1, listener.timeoutResets);
    EXPECT_EQ(-1, controller.GetSelectedNAS()->GetErrCode());
}

// Each report the apply takes leaves a line in the log; one that comes while no apply
// waits is logged as turned away, as other unasked datagrams are: a line per sender a
// second at most, with the count of those left out.
TEST_F(ReceiveTest, ProgressReportsLeaveALineTakenOrIgnored)
{
    long long logNow = 0;
    controller.GetIgnoredLog().SetClock([&logNow]() { return logNow; });
    NAS* working = controller.CloneSelectedNAS();
    working->SetMAC(kDevMAC);
    working->SetRaidType("RAID1");
    controller.GetSelectedNAS()->SetErrCode(-1);

    LogCapture log;
    const wxLogLevel level = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Message);
    enum Action
    {
        NONE,
        SEND,
        CANCEL
    };
    const struct
    {
        Action before;
        long long at;   // the log's clock, ms
        int percent;
        const char* line;   // the line the report leaves, or "" for none
    } rows[] = {
        {NONE, 0, 10, "Progress report from 192.0.2.50 ignored: no setup waits for it."},
        {NONE, 300, 20, ""},
        {SEND, 400, 30, "Progress report from 192.0.2.50 taken: 30%, step 3."},
        {NONE, 500, 180, "Progress report from 192.0.2.50 taken: 180%, step 3."},
        {CANCEL, 600, 40, ""},
        {NONE, 1500, 50,
         "Progress report from 192.0.2.50 ignored: no setup waits for it. (2 more ignored from "
         "192.0.2.50 since its last line)"},
    };
    for (const auto& row : rows) {
        if (row.before == SEND)
            ASSERT_EQ(NDU_OK, controller.SendWizConfig(working));
        else if (row.before == CANCEL)
            controller.CancelWizConfig();
        logNow = row.at;
        log.text.clear();
        Feed(Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, row.percent, 3)));
        EXPECT_EQ(row.line[0] ? std::string(row.line) + "\n" : std::string(), std::string(log.text.utf8_str()))
            << row.percent;
    }
    wxLog::SetLogLevel(level);
    EXPECT_EQ((std::vector<int>{30, 180}), listener.progress);
}

TEST_F(ReceiveTest, LoginAnswerOnlyWhilePendingAndFromTheSelectedDevice)
{
    NAS* selected = controller.GetSelectedNAS();
    selected->SetMAC(kDevMAC);
    selected->SetIP("192.0.2.70");
    wxArrayString old;
    old.Add("old,rw");
    selected->SetShareList(old);
    selected->SetErrCode(-1);
    Bytes answer = Datagram(0x42, 2, kHostMAC, Bytes());
    PutText(answer, "ERRCODE:0\tSHARELIST:public,rw;music,r;\tISADMIN:Yes");
    answer[11] = (unsigned char)answer.size();
    Bytes noShares = Datagram(0x42, 2, kHostMAC, Bytes());
    PutText(noShares, "ERRCODE:3\tISADMIN:No");
    noShares[11] = (unsigned char)noShares.size();

    Feed(answer, "192.0.2.70");   // no login pending
    EXPECT_EQ(-1, selected->GetErrCode());

    ASSERT_EQ(NDU_OK, controller.SendAuth("admin", "pw", true, false));
    Feed(answer, "192.0.2.200");   // not the selected device's address
    EXPECT_EQ(-1, selected->GetErrCode());
    Feed(answer, "192.0.2.70");
    EXPECT_EQ(0, selected->GetErrCode());
    EXPECT_TRUE(selected->IsAdmin());
    EXPECT_EQ(2u, selected->GetShareList().size());

    ASSERT_EQ(NDU_OK, controller.SendAuth("guest", "", true, false));
    Feed(noShares, "192.0.2.70");
    EXPECT_EQ(3, selected->GetErrCode());
    EXPECT_FALSE(selected->IsAdmin());
    EXPECT_EQ(2u, selected->GetShareList().size());   // an empty list keeps the old one

    controller.ClearSelected();
    ASSERT_EQ(-1, controller.SendAuth("admin", "pw", false, false));
}

TEST_F(ReceiveTest, SelectionWorkingCopyAndSettingsKeys)
{
    // Nothing selected: cloning keeps the working record, nothing is dereferenced.
    controller.ClearSelected();
    NAS* working = controller.GetWorkingNAS();
    EXPECT_EQ(working, controller.CloneSelectedNAS());
    EXPECT_EQ(-1, controller.SendGetConfig());

    NAS& entry = controller.GetAllNAS()["aa:bb:cc:01:02:03"];
    entry.SetMAC(kDevMAC);
    entry.SetModelID(wxString("RVM-100"));
    controller.SetSelectedNAS(&entry);
    EXPECT_EQ("00:1a:2b:3c:4d:5e", store.rememberedMAC);
    NAS* first = controller.CloneSelectedNAS();
    first->SetHostName("edited");
    NAS* second = controller.CloneSelectedNAS();
    EXPECT_EQ(wxString(), second->GetHostName());
    EXPECT_EQ(0, memcmp(kDevMAC, second->GetMAC(), 6));
    controller.SetWorkingNAS(controller.GetWorkingNAS());
    EXPECT_EQ(second, controller.GetWorkingNAS());

    controller.ClearAllNAS();
    EXPECT_TRUE(controller.GetAllNAS().empty());
    EXPECT_EQ(nullptr, controller.GetSelectedNAS());
    EXPECT_FALSE(store.remembered);
}

TEST_F(ReceiveTest, DiscoveryMarksKnownDevicesDown)
{
    Feed(Discover(2, 1, "192.0.2.70", IdText()));
    EXPECT_EQ(NDU_OK, controller.StartDiscovery());   // no socket: nothing leaves
    EXPECT_EQ(DeviceStatus::Down, controller.GetWiredNAS()["aa:bb:cc:01:02:03"].GetStatus());
    EXPECT_EQ(DeviceStatus::Online, controller.GetAllNAS()["aa:bb:cc:01:02:03"].GetStatus());
}

// Answers with ever new device ids must not grow the maps without end: one search files
// a bounded number of new devices, while those already filed keep being updated.
TEST_F(ReceiveTest, OneSearchFilesABoundedNumberOfNewDevices)
{
    auto answer = [&](unsigned i, const char* ip, int status = 1) {
        const unsigned char id[6] = {
            0x02, 0xf1, 0x00, (unsigned char)(i >> 16), (unsigned char)(i >> 8), (unsigned char)i};
        return Discover(2, status, ip, "NAS_ID:" + SplitMAC(id), id);
    };
    const size_t cap = WBKTBController::kMaxNewRecordsPerSearch;
    // Each device answers from an address of its own (nothing is sent: the addresses are
    // only text here).
    auto address = [](unsigned i) { return "10.0." + std::to_string(i >> 7) + "." + std::to_string((i & 0x7F) + 1); };
    for (unsigned i = 0; i < cap + 50; ++i)
        Feed(answer(i, address(i).c_str()));
    EXPECT_EQ(cap, controller.GetAllNAS().size());
    EXPECT_EQ(cap, controller.GetWiredNAS().size());
    EXPECT_EQ(0u, controller.GetAllNAS().count("02:f1:00:00:04:00"));

    Feed(answer(0, address(0).c_str(), 9));
    EXPECT_EQ(9, controller.GetAllNAS()["02:f1:00:00:00:00"].GetStatus());

    EXPECT_EQ(NDU_OK, controller.StartDiscovery());
    Feed(answer(cap + 1, address(cap + 1).c_str()));
    EXPECT_EQ(cap + 1, controller.GetAllNAS().size());
}

// A burst of answers rebuilds the list once at once and once more when the interval
// ends, with everything the burst filed; the clock and the one-shot are the test's.
TEST_F(ReceiveTest, AnswerBurstRebuildsTheListOnceAtOnceAndOnceAfter)
{
    long long now = 5000;
    std::vector<int> armed;
    size_t rowsAtLastRebuild = 0;
    listener.onUpdate = [&]() { rowsAtLastRebuild = controller.GetAllNAS().size(); };
    controller.GetListUpdates().SetClock([&]() { return now; });
    controller.GetListUpdates().SetOneShot([&](int delayMs) { armed.push_back(delayMs); });
    for (unsigned i = 0; i < 20; ++i) {
        const unsigned char id[6] = {0x02, 0xf2, 0, 0, 0, (unsigned char)i};
        Feed(Discover(2, 1, ("192.0.2." + std::to_string(100 + i)).c_str(), "NAS_ID:" + SplitMAC(id), id));
        now += 2;
    }
    EXPECT_EQ(1, listener.listUpdates);
    EXPECT_EQ(1u, rowsAtLastRebuild);
    EXPECT_EQ(std::vector<int>{98}, armed);
    now = 5100;
    controller.GetListUpdates().Fire();
    EXPECT_EQ(2, listener.listUpdates);
    EXPECT_EQ(20u, rowsAtLastRebuild);
}

namespace
{
Bytes LoginAnswer(const std::string& text)
{
    Bytes answer = Datagram(0x42, 2, kHostMAC, Bytes());
    PutText(answer, text);
    answer[11] = (unsigned char)answer.size();
    return answer;
}
}   // namespace

// Whatever else the selected device answers while a login waits, the popup must see
// only the login's own answer in ErrCode, the share list and the admin flag.
TEST_F(ReceiveTest, OtherAnswersDuringALoginDoNotPassForItsAnswer)
{
    const struct
    {
        const char* name;
        bool remembered;   // the remembered record, refreshed by its device's answer
        int code;          // answer other than the login's
    } cases[] = {
        {"discovery answer, selected from the list", false, 0x02},
        {"get-config answer, selected from the list", false, 0x04},
        {"network-settings answer", false, 0x06},
        {"discovery answer, remembered device", true, 0x02},
    };
    const std::string id = IdText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.ClearAllNAS();
        controller.GetPending().Close(PendingKind::Settings);
        NAS* selected = nullptr;
        if (c.remembered) {
            store.Remember("00:1a:2b:3c:4d:5e");
            store.KeepShareList("stored,rw;");
            controller.SelectRemembered();
            selected = controller.GetSelectedNAS();
        } else {
            Feed(Discover(2, 1, "192.0.2.70", id));
            // The network answer files by port MAC, the others by device id.
            const char* key = c.code == 0x06 ? "00:1a:2b:3c:4d:5e" : "aa:bb:cc:01:02:03";
            selected = &controller.GetAllNAS()[key];
            selected->SetMAC(kDevMAC);
            controller.SetSelectedNAS(selected);
        }
        selected->SetIP("192.0.2.70");
        wxArrayString shares;
        shares.Add("old,rw");
        selected->SetShareList(shares);
        selected->SetAdmin(1);

        ASSERT_EQ(NDU_OK, controller.SendAuth("admin", "pw", true, false));
        selected->SetErrCode(-1);   // as the popup does before it polls
        Bytes other;
        if (c.code == 0x02)
            other = Discover(2, 1, "192.0.2.70", id);
        else if (c.code == 0x04) {
            NAS current;
            ASSERT_EQ(NDU_OK, SendSettings(current));
            other = Datagram(0x04, 2, kHostMAC, SettingsBody(kDevMAC, 1, "192.0.2.70", id));
        } else {
            NAS asked;
            asked.SetMAC(kDevMAC);
            ASSERT_EQ(NDU_OK, controller.SendConfigNetwork(&asked));
            controller.SetAwaitNetConfig();
            other = Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 6, "192.0.2.70", "ERROR:NetworkSetting"));
        }
        Feed(other, "192.0.2.70");
        ASSERT_EQ(selected, controller.GetSelectedNAS());
        EXPECT_EQ(-1, selected->GetErrCode());
        EXPECT_EQ(shares, selected->GetShareList());
        EXPECT_TRUE(selected->IsAdmin());
        EXPECT_TRUE(controller.IsAuthPending());
        // The rest of the record was refreshed.
        EXPECT_EQ("192.0.2.70", selected->GetIP());

        // The login's answer is taken, and ends the wait.
        Feed(LoginAnswer("ERRCODE:5\tISADMIN:No"), "192.0.2.70");
        EXPECT_EQ(5, selected->GetErrCode());
        EXPECT_FALSE(selected->IsAdmin());
        EXPECT_FALSE(controller.IsAuthPending());
        controller.ClearAwaitNetConfig();
        store.Reset();
    }
}

TEST_F(ReceiveTest, EndedOrFailedLoginIgnoresALateAnswer)
{
    NAS* selected = controller.GetSelectedNAS();
    selected->SetMAC(kDevMAC);
    selected->SetIP("192.0.2.70");
    const Bytes late = LoginAnswer("ERRCODE:0\tISADMIN:Yes");

    // The popup gave up (time limit or Cancel).
    ASSERT_EQ(NDU_OK, controller.SendAuth("admin", "pw", false, false));
    selected->SetErrCode(-1);
    controller.CancelAuth();
    Feed(late, "192.0.2.70");
    EXPECT_EQ(-1, selected->GetErrCode());

    // A retry that cannot be built reports why and ends the earlier attempt too.
    const struct
    {
        const char* user;
        const char* password;
    } bad[] = {{"ad\tmin", "pw"}, {"admin", "p\nw"}, {"admin\r", "pw"}};
    for (const auto& b : bad) {
        ASSERT_EQ(NDU_OK, controller.SendAuth("admin", "pw", false, false));
        EXPECT_EQ(NDU_ERR_BAD_VALUE, controller.SendAuth(b.user, b.password, false, false)) << b.user;
        EXPECT_FALSE(controller.IsAuthPending());
        Feed(late, "192.0.2.70");
        EXPECT_EQ(-1, selected->GetErrCode()) << b.user;
    }
}

// The address kept for the upload jobs is never "0.0.0.0".
TEST_F(ReceiveTest, JobsAddressSkipsUnsetPorts)
{
    const struct
    {
        const char* ip;
        const char* ip2;
        const char* access;
        const char* expected;
    } cases[] = {
        {"192.0.2.70", "198.51.100.9", "", "192.0.2.70"},       // port 1 local
        {"198.51.100.8", "192.0.2.77", "", "192.0.2.77"},       // only port 2 local
        {"198.51.100.8", "198.51.100.9", "", "198.51.100.8"},   // neither: port 1
        {"0.0.0.0", "198.51.100.9", "", "198.51.100.9"},        // port 1 unset
        {"0.0.0.0", "0.0.0.0", "198.51.100.5", "198.51.100.5"}, {"0.0.0.0", "0.0.0.0", "0.0.0.0", ""}, {"", "", "", ""},
    };
    for (const auto& c : cases) {
        NAS nas;
        nas.SetIP(c.ip);
        nas.SetIP2(c.ip2);
        nas.SetAccessIP(c.access);
        EXPECT_EQ(wxString(c.expected), controller.GetJobsAddress(nas)) << c.ip << " " << c.ip2;
    }

    // The remembered device with port 1 unset, heard from port 2 off the subnet.
    store.Remember("00:1a:2b:3c:4d:5e");
    store.jobsAddress = "192.0.2.40";
    std::string text = IdText() + "\tDeviceNum:2\tIP_2:" + AddressNumber("198.51.100.9");
    Feed(Discover(2, 1, "0.0.0.0", text), "198.51.100.9");
    EXPECT_EQ("198.51.100.9", controller.GetSelectedNAS()->GetIP2());
    EndWaits();
    EXPECT_EQ("198.51.100.9", store.jobsAddress);
    ASSERT_EQ(1u, listener.jobUpdates.size());
    EXPECT_EQ("198.51.100.9", listener.jobUpdates[0].second);
}

// The device's own "URL" never survives into a filed or refreshed record.
TEST_F(ReceiveTest, DeviceURLIsReplacedByTheChosenAddress)
{
    const std::string url = "\tURL:http://attacker.example/";
    // Version 2 answers are judged by the adapter in use (its sockets send nothing here).
    controller.SetUDPPort(0);
    ASSERT_EQ(0, controller.SelectAdapter(1));
    for (int version : {1, 2, 3}) {
        controller.ClearAllNAS();
        Feed(Discover(version, 1, "192.0.2.70", IdText() + url));
        ASSERT_EQ(1u, controller.GetAllNAS().size()) << version;
        EXPECT_EQ("http://192.0.2.70", controller.GetAllNAS().begin()->second.GetURL()) << version;
    }

    NAS asked;
    asked.SetMAC(kDevMAC);
    ASSERT_EQ(NDU_OK, controller.SendConfigNetwork(&asked));
    controller.SetAwaitNetConfig();
    controller.ClearAllNAS();
    Feed(Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 6, "192.0.2.80", "ERROR:NetworkSetting" + url)));
    ASSERT_EQ(1u, controller.GetAllNAS().size());
    EXPECT_EQ("http://192.0.2.80", controller.GetAllNAS()["00:1a:2b:3c:4d:5e"].GetURL());
}

// Every change the controller makes to what it keeps goes through its store.
TEST_F(ReceiveTest, KeptValuesChangeOnlyThroughTheStore)
{
    NAS& entry = controller.GetAllNAS()["aa:bb:cc:01:02:03"];
    entry.SetMAC(kDevMAC);
    entry.SetModelID(wxString("RVM-100"));
    controller.SetSelectedNAS(&entry);   // remembered device written
    EXPECT_EQ(1, store.changes);
    EXPECT_EQ("RVM-100", store.rememberedModel);
    controller.SelectRemembered();
    Feed(Discover(2, 1, "192.0.2.70", IdText()), "192.0.2.70");
    EndWaits();   // jobs address written once the device is placed
    EXPECT_EQ("192.0.2.70", store.jobsAddress);
    EXPECT_EQ(2, store.changes);
    controller.ClearSelected();   // remembered device forgotten
    EXPECT_FALSE(store.remembered);
    EXPECT_EQ(3, store.changes);
    controller.ClearSelected();   // nothing left to forget
    EXPECT_EQ(3, store.changes);

    // Without a store nothing is kept and nothing breaks.
    controller.SetStore(nullptr);
    controller.SetSelectedNAS(&entry);
    Feed(Discover(2, 1, "192.0.2.70", IdText()), "192.0.2.70");
    EndWaits();
    controller.ClearSelected();
    EXPECT_EQ(3, store.changes);
    controller.SetStore(&store);
}

// Answers are matched to what was asked: each case asks (or does not), then feeds a
// stranger's answer and, where there is one, the device's own; the stranger's is never
// taken, the device's always.
TEST_F(ReceiveTest, AnswersAreTakenOnlyWhenAskedFromTheDeviceAsked)
{
    const char* kDevIP = "192.0.2.70";
    const char* kStranger = "192.0.2.66";
    const std::string id = IdText();
    const wxString devKey = wxString::FromAscii(TestDeviceKey().c_str());
    NAS* selected = controller.GetSelectedNAS();
    auto known = [&]() {
        selected->SetMAC(kDevMAC);
        selected->SetIP(kDevIP);
        selected->SetErrCode(-1);
    };
    Bytes resultOK = Datagram(0x4A, 2, kHostMAC, SettingsBody(kDevMAC, 1, kDevIP, "ERR_CODE:0"));
    Bytes resultFailed = Datagram(0x4A, 2, kHostMAC, SettingsBody(kDevMAC, 1, kDevIP, "ERR_CODE:5"));
    Bytes login = Datagram(0x42, 2, kHostMAC, Bytes());
    PutText(login, "ERRCODE:0\tSHARELIST:evil,rw;\tISADMIN:Yes");
    login[11] = (unsigned char)login.size();

    const struct
    {
        const char* name;
        std::function<void()> ask;        // the request (none: nothing asked)
        std::function<void()> stranger;   // what the stranger sends
        std::function<bool()> strangerTaken;
        std::function<void()> device;   // the device's own answer, if any
        std::function<bool()> deviceTaken;
    } cases[] = {
        {"unasked discovery answer", [&]() { controller.GetPending().Close(PendingKind::Search); },
         [&]() { Feed(Discover(2, 1, kStranger, id), kStranger); }, [&]() { return !controller.GetAllNAS().empty(); },
         nullptr, nullptr},
        {"discovery answer after the search window", [&]() { now += WBKTBController::kSearchWindowMs + 1; },
         [&]() { Feed(Discover(2, 1, kStranger, id), kStranger); }, [&]() { return !controller.GetAllNAS().empty(); },
         nullptr, nullptr},
        {"search answer naming an address it does not come from", nullptr,
         [&]() { Feed(Discover(2, 1, kDevIP, id), kStranger); }, [&]() { return !controller.GetAllNAS().empty(); },
         [&]() { Feed(Discover(2, 1, kDevIP, id), kDevIP); },
         [&]() { return controller.GetAllNAS()["aa:bb:cc:01:02:03"].GetIP() == kDevIP; }},
        {"settings answer of the device asked, but from another address",
         [&]() {
             known();
             NAS current;
             current.SetIP(kDevIP);
             ASSERT_EQ(NDU_OK, SendSettings(current));
         },
         [&]() { Feed(Datagram(0x04, 2, kHostMAC, SettingsBody(kDevMAC, 1, kStranger, id)), kStranger); },
         [&]() { return !controller.IsSettingsPending(); },
         [&]() { Feed(Datagram(0x04, 2, kHostMAC, SettingsBody(kDevMAC, 1, kDevIP, id)), kDevIP); },
         [&]() { return !controller.IsSettingsPending(); }},
        {"network answer from another address",
         [&]() {
             known();
             controller.SetAwaitNetConfig();
             ASSERT_EQ(NDU_OK, controller.SendConfigNetwork(selected));
         },
         [&]() {
             Feed(Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 6, kStranger, "ERROR:WizardNetworkSetting")),
                  kStranger);
         },
         [&]() { return !listener.configDone.empty(); },
         [&]() {
             Feed(Datagram(0x06, 2, kHostMAC, SettingsBody(kDevMAC, 6, "192.0.2.80", "ERROR:WizardNetworkSetting")),
                  kDevIP);
         },
         [&]() { return listener.configDone.size() == 1; }},
        {"setup success and progress from another address",
         [&]() {
             known();
             ASSERT_EQ(NDU_OK, controller.SendWizConfig(selected));
         },
         [&]() {
             Feed(Datagram(0x09, 2, kHostMAC, ProgressBody(kDevMAC, 50, 2)), kStranger);
             Feed(resultOK, kStranger);
         },
         [&]() { return selected->GetErrCode() == 0 || !listener.progress.empty(); },
         [&]() { Feed(resultFailed, kDevIP); }, [&]() { return selected->GetErrCode() == 5; }},
        {"setup success replayed after the apply ended",
         [&]() {
             known();
             ASSERT_EQ(NDU_OK, controller.SendWizConfig(selected));
             Feed(resultFailed, kDevIP);
             selected->SetErrCode(-1);
         },
         [&]() { Feed(resultOK, kDevIP); }, [&]() { return selected->GetErrCode() == 0; }, nullptr, nullptr},
        {"login answer from a forged address",
         [&]() {
             known();
             ASSERT_EQ(NDU_OK, controller.SendAuth("admin", "pw", true, false));
         },
         [&]() { Feed(login, kStranger); }, [&]() { return selected->GetErrCode() == 0; },
         [&]() { Feed(login, kDevIP); }, [&]() { return selected->GetErrCode() == 0; }},
        {"two senders claiming one device in a search", nullptr,
         [&]() {
             Feed(Discover(2, 1, kDevIP, id), kDevIP);
             Feed(Discover(2, 1, kStranger, id), kStranger);
         },
         [&]() { return controller.GetAllNAS()["aa:bb:cc:01:02:03"].GetIP() != kDevIP || listener.claims.size() != 1; },
         nullptr, nullptr},
        {"the device's key changed",
         [&]() {
             Feed(Discover(2, 1, kDevIP, id + "\tKEY:" + std::string(devKey.mb_str())), kDevIP);
             controller.StartDiscovery();
         },
         [&]() { Feed(Discover(2, 1, kDevIP, id + "\tKEY:AAAA"), kDevIP); },
         [&]() {
             return controller.GetAllNAS()["aa:bb:cc:01:02:03"].GetKey() != devKey || listener.claims.size() != 1;
         },
         nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.ClearAllNAS();
        controller.SelectRemembered();
        controller.StartDiscovery();
        listener.configDone.clear();
        listener.progress.clear();
        listener.claims.clear();
        controller.GetPending().Close(PendingKind::Settings);
        if (c.ask)
            c.ask();
        c.stranger();
        EXPECT_FALSE(c.strangerTaken()) << "the stranger's answer was taken";
        if (c.device) {
            c.device();
            EXPECT_TRUE(c.deviceTaken()) << "the device's answer was refused";
        }
    }
}

// A flood of made-up devices, from the stranger's own address and claiming the real
// device's, does not push the real device out: one sender files one device per search.
TEST_F(ReceiveTest, AFloodFromOneSenderLeavesRoomForTheDevice)
{
    for (int i = 0; i < 3000; ++i) {
        unsigned char mac[6] = {0x02, 0x66, 0, 0, (unsigned char)(i >> 8), (unsigned char)i};
        const std::string fakeId = "NAS_ID:" + SplitMAC(mac);
        Feed(Discover(2, 1, i % 2 ? "192.0.2.66" : "192.0.2.70", fakeId, mac), "192.0.2.66");
    }
    Feed(Discover(2, 1, "192.0.2.70", IdText()), "192.0.2.70");
    NASLIST& all = controller.GetAllNAS();
    EXPECT_LE(all.size(), 2u);
    ASSERT_TRUE(all.find("aa:bb:cc:01:02:03") != all.end());
    EXPECT_EQ("192.0.2.70", all["aa:bb:cc:01:02:03"].GetIP());
}

// The start-up wait of the remembered device: what each further answer in it makes of
// the device. Its own repeat, or its other port, is no claim, and the device is placed
// where it answered once the wait ends; another key from its address or another sender
// is a claim, which disputes it.
TEST_F(ReceiveTest, TheStartUpWaitComparesRepeatsAsRepeats)
{
    const std::string key = TestDeviceKey();
    const std::string ports = IdText() + "\tKEY:" + key + "\tIP_2:" + AddressNumber("192.0.2.71");
    const struct
    {
        const char* name;
        std::string text;    // of the further answer
        const char* names;   // the address it names: a stranger's its own, the device's its ports
        const char* from;
        bool claimed;
        bool otherKey;
        size_t listed;
    } cases[] = {
        {"the same answer again", ports, "192.0.2.70", "192.0.2.70", false, false, 0},
        {"from its second port", ports, "192.0.2.70", "192.0.2.71", false, false, 0},
        {"another key from its address", IdText() + "\tKEY:AAAA\tIP_2:" + AddressNumber("192.0.2.71"), "192.0.2.70",
         "192.0.2.70", true, true, 1},
        {"a stranger naming itself", IdText() + "\tKEY:" + key, "192.0.2.66", "192.0.2.66", true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.ClearAllNAS();
        controller.GetPending().Close(PendingKind::Search);
        listener.claims.clear();
        listener.ResetDoor();
        store.Remember("00:1a:2b:3c:4d:5e");
        store.jobsAddress = "192.0.2.70";
        ASSERT_EQ(NDU_OK, controller.ContactRemembered(kDevMAC, "RVM170", 600000));
        Feed(Discover(2, 1, "192.0.2.70", ports), "192.0.2.70");
        ASSERT_EQ("192.0.2.70", controller.GetSelectedNAS()->GetIP());
        Feed(Discover(2, 1, c.names, c.text), c.from);
        controller.EndRememberedWait();
        EndWaits();
        ASSERT_EQ(c.claimed ? 1u : 0u, listener.claims.size());
        EXPECT_EQ(c.claimed, controller.IsWithdrawn(controller.GetSelectedNAS()));
        wxString placedAt;
        EXPECT_EQ(c.claimed ? UploadDoor::State::Disputed : UploadDoor::State::Placed,
                  listener.DoorOf("00:1a:2b:3c:4d:5e", &placedAt));
        EXPECT_EQ(c.claimed ? "" : "192.0.2.70", placedAt);
        if (c.claimed) {
            EXPECT_EQ(c.otherKey, listener.claims[0].otherKey);
            EXPECT_EQ(c.listed, listener.claims[0].addresses.size());
        }
    }
}

// Where a claimed device's uploads go: a claim disputes it, and only the user's choice
// in the claim window places it again; Connect on its row (the claim window's road) and
// Refresh leave it disputed, and so does a later search that hears one sender alone.
TEST_F(ReceiveTest, AClaimDisputesADeviceUntilTheUserChoosesInTheClaimWindow)
{
    const char* kDevIP = "192.0.2.70";
    const char* kStranger = "192.0.2.66";
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const std::string id = IdText();
    const struct
    {
        const char* name;
        std::function<void()> act;
        UploadDoor::State door;
        const char* address;
    } cases[] = {
        {"the user chose a sender", [&]() { EXPECT_TRUE(controller.ChooseClaim(mac.Upper(), kDevIP)); },
         UploadDoor::State::Placed, kDevIP},
        {"the user connected to the device in the list",
         [&]() { EXPECT_FALSE(controller.ConnectTo(&controller.GetAllNAS()["aa:bb:cc:01:02:03"])); },
         UploadDoor::State::Disputed, ""},
        {"the user pressed Refresh and the stranger alone answered",
         [&]() {
             controller.ClearAllNAS();
             controller.StartDiscovery();
             Feed(Discover(2, 1, kStranger, id), kStranger);
             EndWaits();
         },
         UploadDoor::State::Disputed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.ClearAllNAS();
        controller.StartDiscovery();
        listener.ResetDoor();
        listener.disputes.clear();
        Feed(Discover(2, 1, kDevIP, id), kDevIP);
        EXPECT_TRUE(listener.disputes.empty());
        // A storm of claims, a further sender among them: the device is disputed, and
        // the wait its first answer began places nothing.
        for (int i = 0; i < 3; ++i) {
            Feed(Discover(2, 1, kStranger, id), kStranger);
            Feed(Discover(2, 1, "192.0.2.67", id), "192.0.2.67");
        }
        EndWaits();
        ASSERT_TRUE(controller.IsWithdrawn(&controller.GetAllNAS()["aa:bb:cc:01:02:03"]));
        EXPECT_EQ(UploadDoor::State::Disputed, listener.DoorOf(mac));
        EXPECT_FALSE(listener.disputes.empty());
        c.act();
        wxString placedAt;
        EXPECT_EQ(c.door, listener.DoorOf(mac, &placedAt));
        EXPECT_EQ(c.address, placedAt);
    }
    // Another key after the user's choice disputes the device again.
    controller.ClearAllNAS();
    controller.StartDiscovery();
    listener.ResetDoor();
    Feed(Discover(2, 1, kDevIP, id + "\tKEY:" + TestDeviceKey()), kDevIP);
    EndWaits();
    EXPECT_EQ(UploadDoor::State::Placed, listener.DoorOf(mac));
    controller.StartDiscovery();
    Feed(Discover(2, 1, kDevIP, id + "\tKEY:AAAA"), kDevIP);
    EXPECT_EQ(UploadDoor::State::Disputed, listener.DoorOf(mac));
}

// The upload login's device is known by the key kept with the login from the start of
// a run, and after a Refresh: a host answering alone for it with another key is a
// claim, not followed. A file that keeps no key is read as before; a key is kept then
// only from the device placed at the address the login names, or the host the user
// connects to: a host followed elsewhere gets no say in what the device's key is.
TEST_F(ReceiveTest, TheKeyKeptWithTheUploadLoginTellsAStrangerAnsweringAlone)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const std::string key = TestDeviceKey();
    const struct
    {
        const char* name;
        const char* kept;        // "/Dorvik/Key"
        bool refresh;            // the user pressed Refresh before the answer
        std::string answerKey;   // of the one host answering
        const char* from;        // where it answers; the login names 192.0.2.70
        bool claimed;
        bool connect;     // the user connects to its row in the device list then
        bool keptAfter;   // the login keeps the answer's key from then on
    } cases[] = {
        {"a stranger with a key of its own", "", false, "AAAA", "192.0.2.66", false, false, false},
        {"the same, the user connects to it", "", false, "AAAA", "192.0.2.66", false, true, true},
        {"the device at the login's address", "", false, key, "192.0.2.70", false, false, true},
        {"a stranger with a key of its own, the device's key kept", "K", false, "AAAA", "192.0.2.66", true, false,
         false},
        {"the same after a Refresh", "K", true, "AAAA", "192.0.2.66", true, false, false},
        {"an answer without a key, the device's key kept", "K", false, "", "192.0.2.66", true, false, false},
        {"the device with its kept key", "K", false, key, "192.0.2.66", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener.claims.clear();
        NewRun(mac, *c.kept ? key : "");
        if (c.refresh) {
            controller.ClearAllNAS();
            store.Remember(mac);   // Refresh forgets the remembered device, not the login
        }
        ASSERT_EQ(NDU_OK, controller.ContactRemembered(kDevMAC, "RVM170", 600000));
        const std::string text = IdText() + (c.answerKey.empty() ? "" : "\tKEY:" + c.answerKey);
        Feed(Discover(2, 1, c.from, text), c.from);
        controller.EndRememberedWait();
        EndWaits();
        EXPECT_EQ(c.claimed, !listener.claims.empty());
        if (!listener.claims.empty()) {
            EXPECT_TRUE(listener.claims.back().otherKey);
        }
        wxString placedAt;
        EXPECT_EQ(c.claimed ? UploadDoor::State::Disputed : UploadDoor::State::Placed, listener.DoorOf(mac, &placedAt));
        EXPECT_EQ(c.claimed ? "" : c.from, placedAt);
        if (c.connect) {
            ASSERT_EQ(1u, controller.GetAllNAS().size());
            EXPECT_TRUE(controller.ConnectTo(&controller.GetAllNAS().begin()->second));
        }
        // A claim changes no key.
        EXPECT_EQ(c.keptAfter ? c.answerKey : *c.kept ? key : "", std::string(store.jobsKey.ToAscii()));
        if (c.keptAfter && !*c.kept) {
            EXPECT_EQ(mac, store.jobsKeyMAC);
        }
    }
}

// A key counts only for the device it was kept with: one left beside another device's
// login in the settings file, or kept without its MAC by an earlier version, does not
// dispute the login's own device answering alone with its own key (which is kept then,
// with its MAC); a key kept with the device still tells a stranger.
TEST_F(ReceiveTest, AKeyKeptForAnotherDeviceDisputesNothing)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const std::string key = TestDeviceKey();
    const struct
    {
        const char* name;
        std::string entries;     // of the login's group beside its MAC and address
        std::string answerKey;   // of the one host answering from the login's address
        bool claimed;
    } cases[] = {
        {"another device's key beside the login", "Key=AAAA\nKeyMAC=00:1a:2b:3c:4d:66\n", key, false},
        {"a key without its MAC, as an earlier version kept it", "Key=AAAA\n", key, false},
        {"the device's key kept with its MAC, a stranger at its address",
         "Key=" + key + "\nKeyMAC=" + "00:1a:2b:3c:4d:5e\n", "AAAA", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home("keys");
        ASSERT_FALSE(home.Path().empty());
        ASSERT_TRUE(wxFileName::Mkdir(home.WxPath() + "/.KTB", 0700));
        const std::string text = "[Selected]\nMAC1=00:1a:2b:3c:4d:5e\nModelID=RVM170\n[Dorvik]\nUsername=bob\n"
                                 "MAC=00:1a:2b:3c:4d:5e\nIP=192.0.2.70\n" +
                                 c.entries;
        ASSERT_TRUE(wxFFile(home.WxPath() + "/.KTB/KTB.conf", "w").Write(wxString::FromUTF8(text.c_str())));
        KTBSettings settings(home.WxPath());
        settings.Open();
        WBKTBSettingsStore kept(settings);
        // A new run with these settings.
        controller.GetPending().Close(PendingKind::Search);
        listener.claims.clear();
        listener.ResetDoor();
        controller.ClearAllNAS();
        listener.store = &kept;
        controller.SetStore(&kept);
        ASSERT_EQ(NDU_OK, controller.ContactRemembered(kDevMAC, "RVM170", 600000));
        Feed(Discover(2, 1, "192.0.2.70", IdText() + "\tKEY:" + c.answerKey), "192.0.2.70");
        controller.EndRememberedWait();
        EndWaits();
        EXPECT_EQ(c.claimed, !listener.claims.empty());
        EXPECT_EQ(c.claimed ? UploadDoor::State::Disputed : UploadDoor::State::Placed, listener.DoorOf(mac));
        EXPECT_EQ(key, std::string(settings.GetDorvikKey().ToAscii()));
        listener.store = &store;
        controller.SetStore(&store);
    }
}

// Senders with other keys, more than a claim lists, came before the device's answer
// with its kept key from a new address: it is offered all the same, after the start-up
// wait and after a Refresh, and can be chosen.
TEST_F(ReceiveTest, TheSenderWithTheKeptKeyIsOfferedHoweverManySendersCameFirst)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const std::string key = TestDeviceKey();
    const size_t movers = DeviceClaims::kListedAddresses + 8;
    for (bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "after a Refresh" : "in the start-up wait");
        NewRun(mac, key);
        if (refresh) {
            controller.ClearAllNAS();
            controller.StartDiscovery();
        } else {
            ASSERT_EQ(NDU_OK, controller.ContactRemembered(kDevMAC, "RVM170", 600000));
        }
        for (size_t i = 0; i < movers; ++i) {
            const std::string from = "192.0.2." + std::to_string(101 + i);
            Feed(Discover(2, 1, from.c_str(), IdText() + "\tKEY:AAA" + char('A' + i % 26)), from.c_str());
        }
        Feed(Discover(2, 1, "192.0.2.66", IdText() + "\tKEY:" + key), "192.0.2.66");
        if (!refresh)
            controller.EndRememberedWait();
        const DeviceClaim* claim = controller.FindClaim(mac);
        ASSERT_TRUE(claim);
        EXPECT_NE(claim->addresses.end(), std::find(claim->addresses.begin(), claim->addresses.end(), "192.0.2.66"));
        EXPECT_EQ(DeviceClaims::kListedAddresses, claim->addresses.size());
        EXPECT_EQ(movers + 1, claim->addresses.size() + claim->unlisted);
        EXPECT_TRUE(controller.ChooseClaim(mac, "192.0.2.66"));
        wxString placedAt;
        EXPECT_EQ(UploadDoor::State::Placed, listener.DoorOf(mac, &placedAt));
        EXPECT_EQ("192.0.2.66", placedAt);
    }
}

// More senders for the remembered device than a claim lists came before it: where it
// was known to be is offered all the same once it answers there, and can be chosen.
TEST_F(ReceiveTest, WhereTheDeviceWasIsOfferedHoweverManySendersCameFirst)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const std::string text = IdText() + "\tKEY:" + TestDeviceKey();
    controller.GetPending().Close(PendingKind::Search);
    store.Remember(mac);
    store.jobsAddress = "192.0.2.70";
    ASSERT_EQ(NDU_OK, controller.ContactRemembered(kDevMAC, "RVM170", 600000));
    const size_t movers = DeviceClaims::kListedAddresses + 2;
    for (size_t i = 0; i < movers; ++i) {
        const std::string from = "192.0.2." + std::to_string(101 + i);
        Feed(Discover(2, 1, from.c_str(), text), from.c_str());
    }
    controller.EndRememberedWait();
    ASSERT_FALSE(listener.claims.empty());
    EXPECT_EQ(DeviceClaims::kListedAddresses, listener.claims.back().addresses.size());
    // The device answers late, from where it was kept.
    Feed(Discover(2, 1, "192.0.2.70", text), "192.0.2.70");
    const DeviceClaim& claim = listener.claims.back();
    EXPECT_NE(claim.addresses.end(), std::find(claim.addresses.begin(), claim.addresses.end(), "192.0.2.70"));
    EXPECT_EQ(DeviceClaims::kListedAddresses, claim.addresses.size());
    EXPECT_EQ(movers + 1, claim.addresses.size() + claim.unlisted);
    EXPECT_TRUE(controller.GetClaims().AnswerOf(mac, "192.0.2.70", nullptr));
    EXPECT_TRUE(controller.ChooseClaim(mac, "192.0.2.70"));
    wxString placedAt;
    EXPECT_EQ(UploadDoor::State::Placed, listener.DoorOf(mac, &placedAt));
    EXPECT_EQ("192.0.2.70", placedAt);
}

// The devices whose uploads wait are asked for (a search, and the selected one
// for its settings) each time the schedule comes round, unless the device was
// heard and its wait runs: then nothing goes out, and the door is told it was heard.
TEST_F(ReceiveTest, DevicesWhoseUploadsWaitAreAskedForUntilHeard)
{
    int armedMs = -1;
    controller.GetAskingSchedule().SetOneShot([&](int ms) { armedMs = ms; });
    controller.StartAsking();
    EXPECT_EQ(armedMs, 3000);
    const auto asked = [&](PendingKind kind) {
        // The requests before have timed out; a new one is open again.
        return controller.GetPending().IsOpen(kind);
    };
    now += WBKTBController::kSearchWindowMs + 1;
    ASSERT_FALSE(asked(PendingKind::Search));

    controller.GetAskingSchedule().Fire();   // no upload waits
    EXPECT_FALSE(asked(PendingKind::Search));

    const wxString mac = "00:1a:2b:3c:4d:5e";
    listener.waited = {mac};
    controller.GetAskingSchedule().Fire();
    EXPECT_TRUE(asked(PendingKind::Search));
    EXPECT_FALSE(asked(PendingKind::GetConfig));   // not the selected device
    EXPECT_EQ(armedMs, 6000);

    // It answers the search: its wait runs, and nothing more is asked.
    Feed(Discover(2, 2, "192.0.2.20", IdText()));
    ASSERT_TRUE(controller.GetPlacementWaits().IsWaiting(mac));
    EXPECT_EQ(listener.heard, std::vector<wxString>{mac});
    now += WBKTBController::kSearchWindowMs + 1;
    controller.GetAskingSchedule().Fire();
    EXPECT_FALSE(asked(PendingKind::Search));
    EXPECT_EQ(armedMs, 3000);

    // The selected device, not heard, is asked for its settings too.
    controller.SetSelectedNAS(&controller.GetAllNAS().begin()->second);
    EXPECT_EQ(listener.heard.size(), 1u);
    EndWaits();
    listener.waited = {mac};
    controller.GetAskingSchedule().Fire();
    EXPECT_TRUE(asked(PendingKind::Search));
    EXPECT_TRUE(asked(PendingKind::GetConfig));
}

// A device heard in a search is switched off before its wait ends: asked for
// its settings as the wait ends, it does not answer. The listener is told so:
// the door looks for it again, and its uploads' rows say "Looking for the
// device", not "Checking the device" while nothing answers; the main screen,
// which shows it, is told where it stands.
TEST_F(ReceiveTest, ADeviceSilentAsItsWaitEndsIsToldNotHeard)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    Feed(Discover(2, 1, "192.0.2.20", IdText()));
    ASSERT_EQ(listener.heard, std::vector<wxString>{mac});
    ASSERT_EQ(UploadDoor::State::Heard, listener.DoorOf(mac));
    controller.SetSelectedNAS(&controller.GetAllNAS().begin()->second);

    now += PlacementWaits::kWaitMs;
    AskedFor()[&controller].clear();
    controller.GetPlacementWaits().End();
    EXPECT_EQ(1u, AskedFor()[&controller].count(mac)) << "asked where it is now";
    EXPECT_TRUE(listener.unheard.empty());
    const int refreshes = listener.refreshes;
    now += PlacementWaits::kLastAnswerMs;
    controller.GetPlacementWaits().End();
    EXPECT_EQ(listener.unheard, std::vector<wxString>{mac});
    EXPECT_EQ(UploadDoor::State::NotPlaced, listener.DoorOf(mac));
    EXPECT_EQ(refreshes + 1, listener.refreshes);
}

// A wait that ends with its device heard alone, and places nothing, says why:
// not that another host answered before when none did.
TEST_F(ReceiveTest, AWaitThatPlacesNothingSaysWhy)
{
    const unsigned char zeroMAC[6] = {0, 0, 0, 0, 0, 0};
    const struct
    {
        const char* name;
        const unsigned char* mac;
        bool full;   // the door holds as many devices as it keeps, each in use
        const char* why;
    } cases[] = {
        {"the all-zero MAC", zeroMAC, false, "but its MAC names no device."},
        {"a door full of devices in use", kDevMAC, true,
         "but too many devices answered: jobs or settings name every one kept."},
        {"a device placed at another address before", kDevMAC, false,
         "but it was placed at another address before: only the user can tell that it moved."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.ClearAllNAS();
        controller.StartDiscovery();
        listener.ResetDoor();
        std::set<wxString> named;
        listener.door->SetNamed([&named](const UploadDoor::Decide& decide) { decide(named); });
        for (size_t i = 0; c.full && i < UploadDoor::kMaxDevices; ++i) {
            const wxString mac = wxString::Format("02:00:00:00:%02x:%02x", (unsigned)(i / 256), (unsigned)(i % 256));
            named.insert(mac);
            ASSERT_TRUE(listener.door->Place(mac, "192.0.2.66", UploadDoor::By::Choice));
        }
        if (!c.full && c.mac == kDevMAC) {
            ASSERT_TRUE(listener.door->Place("00:1a:2b:3c:4d:5e", "192.0.2.66", UploadDoor::By::Choice));
        }
        LogCapture log;
        Feed(Discover(2, 1, "192.0.2.70", IdText(), c.mac), "192.0.2.70");
        EndWaits();
        EXPECT_TRUE(log.text.Contains("ended: not placed; heard alone at 192.0.2.70, ")) << log.text;
        EXPECT_FALSE(log.text.Contains("another host answered")) << log.text;
        EXPECT_TRUE(log.text.Contains(c.why)) << log.text;
    }
}

namespace
{
const char* const kHome = "192.0.2.70";      // where the device was placed
const char* const kAway = "192.0.2.66";      // a host answering for it elsewhere
const char* const kMovedOn = "192.0.2.71";   // where a device answers after a move since it was listed

// The settings of a user whose uploads go to the remembered device kDevMAC at kHome,
// its key kept with the login (none when `key` is empty).
MemoryControllerStore UsersDevice(const std::string& key)
{
    MemoryControllerStore store;
    store.Remember("00:1a:2b:3c:4d:5e");
    store.jobsMAC = "00:1a:2b:3c:4d:5e";
    store.jobsAddress = kHome;
    store.jobsKey = wxString::FromAscii(key.c_str());
    store.jobsKeyMAC = key.empty() ? "" : "00:1a:2b:3c:4d:5e";
    return store;
}

std::string DeviceText(const std::string& key)
{
    return "NAS_ID:" + SplitMAC(kDevID) + (key.empty() ? "" : "\tKEY:" + key);
}

// The device answered at kHome and was placed there; then `then` happened, and a host
// at kAway answered a search with its MAC and key.
void DisputeFromAway(ProgramRun& run, bool unreached)
{
    run.Answer(kDevMAC, kHome, DeviceText(TestDeviceKey()));
    ASSERT_TRUE(run.listener.door->MayGo("00:1a:2b:3c:4d:5e", kHome));
    if (unreached)
        run.listener.door->Unreached("00:1a:2b:3c:4d:5e", kHome);
    run.controller.StartDiscovery();
    FeedTo(run.controller,
           Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC, 1, kAway, "255.255.255.0", DeviceText(TestDeviceKey()))),
           kAway);
}
}   // namespace

// Where the user's device is has one answer: once it was placed, a host answering
// for it elsewhere, alone and with its MAC and key, is a host the user has to choose.
// The selected device stays where it was placed (the main screen and every tool
// read it), nothing that carries a login or settings goes out for it, the host has a
// row of its own, and the dispute is kept; the user's Connect on the host's row, or
// the device answering again where it was, settles it.
TEST(DisputedDevice, StaysWhereItWasPlacedUntilTheUserChooses)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const struct
    {
        const char* name;
        bool unreached;       // the device could not be reached at kHome before (an upload waits)
        const char* settle;   // "connect": the user connects to the host's row; "home": the device answers at kHome
        const char* after;    // where it is placed then
    } cases[] = {
        {"the device off mid-upload, the user connects to the host", true, "connect", kAway},
        {"no upload waiting, the user connects to the host", false, "connect", kAway},
        {"the device off mid-upload, then back where it was", true, "home", kHome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        ProgramRun run(store);
        LogCapture log;
        DisputeFromAway(run, c.unreached);
        WBKTBController& controller = run.controller;
        NAS* selected = controller.GetSelectedNAS();
        ASSERT_NE(nullptr, selected);
        EXPECT_EQ(kHome, selected->GetIP());
        wxString home;
        std::vector<wxString> hosts;
        ASSERT_TRUE(controller.IsDisputed(selected, &home, &hosts));
        EXPECT_EQ(kHome, home);
        EXPECT_EQ(std::vector<wxString>{kAway}, hosts);
        EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller.SendAuth("admin", "pw", true, true));
        NAS next(*selected);
        EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller.SendConfiguration(selected, &next));
        EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller.SendConfigNetwork(&next));
        EXPECT_EQ(NDU_OK, controller.SendGetConfig());
        // The host has a row of its own in the device list, shown disputed.
        NAS& row = controller.GetAllNAS()["aa:bb:cc:01:02:03"];
        EXPECT_EQ(kAway, row.GetIP());
        EXPECT_TRUE(controller.IsDisputed(&row));
        ASSERT_NE(nullptr, store.DisputeOn(mac));
        EXPECT_EQ(kHome, store.DisputeOn(mac)->home);
        EXPECT_EQ(std::vector<wxString>{kAway}, store.DisputeOn(mac)->hosts);
        EXPECT_TRUE(store.disputesWaited);
        run.EndWaits();
        EXPECT_EQ(UploadDoor::State::Disputed, run.listener.DoorOf(mac));
        EXPECT_EQ(kHome, store.jobsAddress);
        EXPECT_TRUE(log.text.Contains("it was placed at another address before")) << log.text;

        if (std::string(c.settle) == "connect") {
            EXPECT_TRUE(controller.ConnectTo(&row));
        } else {
            FeedTo(controller,
                   Datagram(0x02, 2, kHostMAC,
                            DiscoverBody(kDevMAC, 1, kHome, "255.255.255.0", DeviceText(TestDeviceKey()))),
                   kHome);
            run.EndWaits();
        }
        selected = controller.GetSelectedNAS();
        EXPECT_EQ(c.after, selected->GetIP());
        EXPECT_FALSE(controller.IsDisputed(selected));
        EXPECT_TRUE(run.listener.door->MayGo(mac, c.after));
        EXPECT_EQ(c.after, store.jobsAddress);
        EXPECT_TRUE(store.disputes.empty());
        EXPECT_EQ(NDU_OK, controller.SendAuth("admin", "pw", true, true));
    }
}

// A dispute the user did not settle is kept: at the next start a lone answer from
// elsewhere is still disputed, not followed as a device that moved while the program
// was closed; the device answering where it was placed settles it, and a host the
// user chose before is where the uploads go. With no dispute kept, a move while the
// program was closed is followed as before.
TEST(DisputedDevice, ADisputeLastsAcrossRestartsUntilSettled)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const struct
    {
        const char* name;
        bool disputed;          // run 1 ended with the dispute open
        bool connected;         // the user connected to the host's row in run 1
        const char* answers;    // who answers alone at the next start
        const char* placedAt;   // where the door places the device then (empty: disputed)
        bool keptAfter;         // a dispute is kept after it
        const char* logged;     // what the log says of the start-up wait's end
    } cases[] = {
        {"the device still away", true, false, kAway, "", true,
         "ended: 192.0.2.66 answered alone for it, but it was placed at 192.0.2.70: disputed."},
        {"the device back where it was", true, false, kHome, kHome, false, "ended: it answered alone."},
        {"the host chosen before the restart", true, true, kAway, kAway, false, "ended: it answered alone."},
        {"a move while the program was closed, nothing disputed", false, false, kAway, kAway, false,
         "ended: it is followed to 192.0.2.66."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        if (c.disputed) {
            ProgramRun first(store);
            DisputeFromAway(first, true);
            first.EndWaits();
            if (c.connected) {
                EXPECT_TRUE(first.controller.ConnectTo(&first.controller.GetAllNAS()["aa:bb:cc:01:02:03"]));
            }
        }
        LogCapture log;
        ProgramRun next(store);
        next.Answer(kDevMAC, c.answers, DeviceText(TestDeviceKey()));
        EXPECT_TRUE(log.text.Contains(c.logged)) << log.text;
        EXPECT_EQ(c.disputed && !c.connected,
                  log.text.Contains("still disputed; it was placed at 192.0.2.70, and 1 other host(s)"))
            << log.text;
        wxString placed;
        const UploadDoor::State state = next.listener.DoorOf(mac, &placed);
        EXPECT_EQ(*c.placedAt ? UploadDoor::State::Placed : UploadDoor::State::Disputed, state);
        EXPECT_EQ(*c.placedAt ? c.placedAt : kHome, placed);
        EXPECT_EQ(c.keptAfter, next.controller.IsDisputed(next.controller.GetSelectedNAS()));
        EXPECT_EQ(c.keptAfter, !store.disputes.empty());
        EXPECT_EQ(*c.placedAt ? wxString(c.placedAt) : wxString(c.connected ? kAway : kHome), store.jobsAddress);
        EXPECT_NE(*c.placedAt ? "" : kAway, next.controller.GetSelectedNAS()->GetIP());
    }
    // The restore line counts the hosts that are kept, not those the store held.
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    KTBDispute many{mac, kHome, {}};
    for (int i = 1; i <= 200; ++i)
        many.hosts.push_back(wxString::Format("198.51.100.%d", i));
    store.disputes.push_back(many);
    LogCapture log;
    ProgramRun run(store);
    EXPECT_TRUE(log.text.Contains("and 8 other host(s) answered for it.")) << log.text;
}

// While a dispute is open the device is asked for where it was placed, at the
// intervals a device that nothing placed is asked for: its lone answer there settles
// the dispute and its uploads go on by themselves. The host elsewhere answering the
// same request places nothing, before or after the device's answer.
TEST(DisputedDevice, IsAskedForWhereItWasPlacedUntilItAnswersThere)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const struct
    {
        const char* name;
        std::vector<const char*> answers;   // who answers the request, in turn
        bool settled;                       // placed at kHome again, the dispute forgotten
        bool askedAgain;                    // at the next look (not once settled, or claimed by two hosts)
    } cases[] = {
        {"the device back where it was", {kHome}, true, false},
        {"only the host elsewhere answers", {kAway}, false, true},
        {"the host elsewhere answers after the device", {kHome, kAway}, false, false},
        {"nobody answers", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        ProgramRun run(store);
        DisputeFromAway(run, true);
        run.EndWaits();
        ASSERT_EQ(UploadDoor::State::Disputed, run.listener.DoorOf(mac));
        // As the program wires it: the disputed device's jobs are not among the
        // devices whose uploads wait for nothing placed them.
        ASSERT_TRUE(run.listener.waited.empty());
        WBKTBController& controller = run.controller;
        int armedMs = -1;
        controller.GetAskingSchedule().SetOneShot([&](int ms) { armedMs = ms; });
        controller.StartAsking();
        run.now += WBKTBController::kSearchWindowMs + 1;   // the search that heard the host is over
        controller.GetAskingSchedule().Fire();
        EXPECT_EQ(6000, armedMs);   // asked; the next look comes later
        for (const char* from : c.answers)
            FeedTo(controller,
                   Datagram(0x02, 2, kHostMAC,
                            DiscoverBody(kDevMAC, 1, from, "255.255.255.0", DeviceText(TestDeviceKey()))),
                   from);
        run.EndWaits();
        wxString placed;
        EXPECT_EQ(c.settled ? UploadDoor::State::Placed : UploadDoor::State::Disputed,
                  run.listener.DoorOf(mac, &placed));
        EXPECT_EQ(kHome, placed);
        EXPECT_FALSE(run.listener.door->MayGo(mac, kAway));
        EXPECT_EQ(c.settled, store.disputes.empty());
        EXPECT_EQ(!c.settled, controller.IsDisputed(controller.GetSelectedNAS()));
        EXPECT_EQ(kHome, store.jobsAddress);
        // Asked again at the next look while the dispute lasts; not once it is
        // settled, nor once two hosts answering at once leave the choice to the user.
        run.now += WBKTBController::kGetConfigWindowMs + 1;
        controller.GetAskingSchedule().Fire();
        EXPECT_EQ(c.askedAgain, controller.GetPending().IsOpen(PendingKind::GetConfig));
    }
}

// A login kept without its device's key (an earlier version's) takes a key only from
// the device at the address the user gave: a host followed at one start, and asked
// where the follow put it at the next, keeps no key, so that the device back at the
// login's address is taken at the third.
TEST(DisputedDevice, AKeylessLoginKeepsNoKeyWhereAFollowPutIt)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const std::string key = TestDeviceKey();
    MemoryControllerStore store = UsersDevice("");
    {
        // The device is off; a host elsewhere answers with its MAC and a key of its own.
        ProgramRun first(store);
        first.Answer(kDevMAC, kAway, DeviceText("AAAA"));
        EXPECT_EQ(kAway, store.jobsAddress);
        EXPECT_EQ(kHome, store.loginAddress);
        EXPECT_TRUE(store.jobsKey.empty());
    }
    {
        ProgramRun second(store);
        second.Answer(kDevMAC, kAway, DeviceText("AAAA"));
        EXPECT_TRUE(store.jobsKey.empty()) << store.jobsKey;
    }
    ProgramRun third(store);
    third.Answer(kDevMAC, kHome, DeviceText(key));
    EXPECT_TRUE(third.listener.claims.empty());
    EXPECT_TRUE(third.listener.door->MayGo(mac, kHome));
    EXPECT_EQ(key, std::string(store.jobsKey.ToAscii()));
    EXPECT_EQ(mac, store.jobsKeyMAC);
}

namespace
{
const unsigned char kDevID2[6] = {0xaa, 0xbb, 0xcc, 0x01, 0x02, 0x04};
const char* const kHome2 = "192.0.2.72";   // where the second device was placed
const char* const kAway2 = "192.0.2.67";   // a host answering for it elsewhere

std::string SecondDeviceText()
{
    return "NAS_ID:" + SplitMAC(kDevID2) + "\tKEY:" + TestDeviceKey();
}

// `text` from `from` for device `mac`, during a search of its own; the waits end.
void AnswerSearch(ProgramRun& run, const unsigned char* mac, const char* from, const std::string& text)
{
    run.controller.StartDiscovery();
    run.Answer(mac, from, text);
}
}   // namespace

// A device that only queued uploads name (another device is remembered, and the
// upload login is not its own) is the user's in every state, placed included: a host
// answering alone for it elsewhere disputes it for the controller as for the door,
// so the host's row says so, nothing goes there, and the dispute is kept.
TEST(DisputedDevice, ADeviceOnlyJobsNameIsTheUsersOncePlaced)
{
    const wxString mac = "00:1a:2b:3c:4d:5f";
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    ProgramRun run(store);
    run.listener.jobs = {mac};
    AnswerSearch(run, kDevMAC2, kHome2, SecondDeviceText());
    ASSERT_TRUE(run.listener.door->MayGo(mac, kHome2));
    EXPECT_TRUE(run.controller.IsUsersDevice(mac));

    run.controller.StartDiscovery();
    FeedTo(run.controller,
           Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC2, 1, kAway2, "255.255.255.0", SecondDeviceText())), kAway2);
    NAS& row = run.controller.GetAllNAS()["aa:bb:cc:01:02:04"];
    ASSERT_EQ(kAway2, row.GetIP());
    wxString home;
    std::vector<wxString> hosts;
    EXPECT_TRUE(run.controller.IsDisputed(&row, &home, &hosts));
    EXPECT_EQ(kHome2, home);
    EXPECT_EQ(std::vector<wxString>{kAway2}, hosts);
    run.controller.SetSelectedNAS(&row);
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, run.controller.SendAuth("admin", "pw", true, true));
    run.EndWaits();
    EXPECT_EQ(UploadDoor::State::Disputed, run.listener.DoorOf(mac));
    ASSERT_NE(nullptr, store.DisputeOn(mac));
    EXPECT_EQ(kHome2, store.DisputeOn(mac)->home);
    EXPECT_TRUE(store.disputesWaited);
}

// Two of the user's devices disputed at once: the one settled leaves the other's
// dispute kept, and at the next start a host answering alone for that one is still
// a host the user chooses, not where its uploads go.
TEST(DisputedDevice, EveryOpenDisputeIsKeptAcrossARestart)
{
    const wxString first = "00:1a:2b:3c:4d:5e";    // the remembered device
    const wxString second = "00:1a:2b:3c:4d:5f";   // the upload login's device
    MemoryControllerStore store;
    store.Remember(first);
    store.jobsMAC = second;
    store.jobsAddress = kHome2;
    store.jobsKey = wxString::FromAscii(TestDeviceKey().c_str());
    store.jobsKeyMAC = second;
    {
        ProgramRun run(store);
        AnswerSearch(run, kDevMAC, kHome, DeviceText(TestDeviceKey()));
        AnswerSearch(run, kDevMAC2, kHome2, SecondDeviceText());
        ASSERT_TRUE(run.listener.door->MayGo(first, kHome));
        ASSERT_TRUE(run.listener.door->MayGo(second, kHome2));
        run.controller.StartDiscovery();
        FeedTo(
            run.controller,
            Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC, 1, kAway, "255.255.255.0", DeviceText(TestDeviceKey()))),
            kAway);
        FeedTo(run.controller,
               Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC2, 1, kAway2, "255.255.255.0", SecondDeviceText())),
               kAway2);
        run.EndWaits();
        EXPECT_TRUE(run.controller.IsDisputed(&run.controller.GetAllNAS()["aa:bb:cc:01:02:03"]));
        EXPECT_TRUE(run.controller.IsDisputed(&run.controller.GetAllNAS()["aa:bb:cc:01:02:04"]));
        // The second device answers again where it was placed: its dispute is settled.
        AnswerSearch(run, kDevMAC2, kHome2, SecondDeviceText());
        EXPECT_TRUE(run.listener.door->MayGo(second, kHome2));
        EXPECT_FALSE(run.controller.IsDisputed(&run.controller.GetAllNAS()["aa:bb:cc:01:02:04"]));
        ASSERT_NE(nullptr, store.DisputeOn(first));
        EXPECT_EQ(kHome, store.DisputeOn(first)->home);
        EXPECT_EQ(nullptr, store.DisputeOn(second));
    }
    // Beside it the store held what is no whole dispute: that goes at the start.
    store.disputesDamaged = true;
    ProgramRun next(store);
    EXPECT_FALSE(store.disputesDamaged);
    ASSERT_NE(nullptr, store.DisputeOn(first));
    next.Answer(kDevMAC, kAway, DeviceText(TestDeviceKey()));
    wxString placed;
    EXPECT_EQ(UploadDoor::State::Disputed, next.listener.DoorOf(first, &placed));
    EXPECT_EQ(kHome, placed);
    EXPECT_TRUE(next.controller.IsDisputed(next.controller.GetSelectedNAS()));
    EXPECT_NE(kAway, next.controller.GetSelectedNAS()->GetIP());
}

// A dispute kept from an earlier run on a device that only queued uploads name
// (another device is remembered, and the upload login is not its own): from the start
// its uploads wait disputed, as when that run ended, and one search reaches it, so
// that the host answering for it away is heard as in that run; nothing is placed
// there. Later looks ask for it at its home only.
TEST(DisputedDevice, AKeptDisputeOfADeviceOnlyJobsNameIsSearchedForOnce)
{
    const wxString mac = "00:1a:2b:3c:4d:5f";
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    store.disputes.push_back({mac, kHome2, {kAway2}});
    ProgramRun run(store);
    // The saved jobs come back after the disputes.
    run.listener.jobs = {mac};
    wxString placed;
    EXPECT_EQ(UploadDoor::State::Disputed, run.listener.DoorOf(mac, &placed));
    EXPECT_EQ(kHome2, placed);
    run.Answer(kDevMAC, kHome, DeviceText(TestDeviceKey()));
    ASSERT_TRUE(run.listener.door->MayGo("00:1a:2b:3c:4d:5e", kHome));
    WBKTBController& controller = run.controller;
    controller.GetAskingSchedule().SetOneShot([](int) {});
    controller.StartAsking();
    controller.GetAskingSchedule().Fire();
    EXPECT_TRUE(controller.GetPending().IsOpen(PendingKind::Search));
    EXPECT_TRUE(controller.GetPending().Matches(PendingKind::GetConfig, kDevMAC2, kHome2));

    LogCapture log;
    FeedTo(controller,
           Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC2, 1, kAway2, "255.255.255.0", SecondDeviceText())), kAway2);
    run.EndWaits();
    EXPECT_TRUE(log.text.Contains("it was placed at another address before")) << log.text;
    EXPECT_EQ(UploadDoor::State::Disputed, run.listener.DoorOf(mac, &placed));
    EXPECT_EQ(kHome2, placed);
    EXPECT_FALSE(run.listener.door->MayGo(mac, kAway2));
    EXPECT_TRUE(controller.IsDisputed(&controller.GetAllNAS()["aa:bb:cc:01:02:04"]));
    ASSERT_NE(nullptr, store.DisputeOn(mac));

    run.now += WBKTBController::kSearchWindowMs + 1;
    controller.GetAskingSchedule().Fire();
    EXPECT_FALSE(controller.GetPending().IsOpen(PendingKind::Search));
    EXPECT_TRUE(controller.GetPending().Matches(PendingKind::GetConfig, kDevMAC2, kHome2));
}

// A dispute is kept only while its device is the user's: once its last job is gone
// and no upload login, remembered or selected device names it, the next look drops
// it, in the store too, and asks for it no more. Anything still naming it keeps it,
// and so does a look while the saved jobs are still being read back.
TEST(DisputedDevice, ADisputeIsKeptOnlyWhileItsDeviceIsTheUsers)
{
    const wxString mac = "00:1a:2b:3c:4d:5f";
    enum Names
    {
        Nothing,
        Job,
        Login,
        Remembered,
        Selected,
        NotKnownYet,   // nothing, but the saved jobs are not all back
    };
    const struct
    {
        const char* name;
        Names names;
    } cases[] = {
        {"its last job removed", Nothing},    {"a job still names it", Job},
        {"the upload login's device", Login}, {"the remembered device", Remembered},
        {"the selected device", Selected},    {"the saved jobs still being read back", NotKnownYet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        store.disputes.push_back({mac, kHome2, {kAway2}});
        if (c.names == Login)
            store.jobsMAC = mac;
        if (c.names == Remembered)
            store.Remember(mac);
        NAS selected;   // outlives the run that selects it
        ProgramRun run(store);
        WBKTBController& controller = run.controller;
        if (c.names == Selected) {
            selected.SetMAC(kDevMAC2);
            controller.SetSelectedNAS(&selected);
            store.ClearRememberedDevice();
        }
        controller.EndRememberedWait();
        controller.GetAskingSchedule().SetOneShot([](int) {});
        controller.StartAsking();
        run.listener.jobs = {mac};
        controller.GetAskingSchedule().Fire();
        ASSERT_NE(nullptr, store.DisputeOn(mac));

        if (c.names != Job)
            run.listener.jobs.clear();
        run.listener.usersKnown = c.names != NotKnownYet;
        LogCapture log;
        run.now += WBKTBController::kSearchWindowMs + 1;
        controller.GetAskingSchedule().Fire();
        const bool kept = c.names != Nothing;
        EXPECT_EQ(kept, store.DisputeOn(mac) != nullptr);
        std::vector<wxString> hosts;
        run.listener.door->HomeOf(mac, &hosts);
        EXPECT_EQ(kept, !hosts.empty());
        EXPECT_EQ(kept ? UploadDoor::State::Disputed : UploadDoor::State::NotPlaced, run.listener.DoorOf(mac));
        EXPECT_EQ(kept, controller.GetPending().Matches(PendingKind::GetConfig, kDevMAC2, kHome2));
        EXPECT_EQ(!kept, log.text.Contains("Uploads to 00:1a:2b:3c:4d:5f: no longer disputed;")) << log.text;
        NAS device;
        device.SetMAC(kDevMAC2);
        EXPECT_EQ(kept, controller.IsDisputed(&device));
    }
}

// Several disputes open: each device is asked for at its home in turn, one at each
// look, whichever came first.
TEST(DisputedDevice, EveryOpenDisputeIsAskedForInTurn)
{
    const wxString first = "00:1a:2b:3c:4d:5e";    // the remembered device
    const wxString second = "00:1a:2b:3c:4d:5f";   // a device that only a job names
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    store.disputes.push_back({first, kHome, {kAway}});
    store.disputes.push_back({second, kHome2, {kAway2}});
    ProgramRun run(store);
    run.listener.jobs = {second};
    WBKTBController& controller = run.controller;
    controller.EndRememberedWait();
    controller.GetAskingSchedule().SetOneShot([](int) {});
    controller.StartAsking();
    std::vector<wxString> asked;
    for (int look = 0; look < 4; ++look) {
        controller.GetAskingSchedule().Fire();
        const bool atFirst = controller.GetPending().Matches(PendingKind::GetConfig, kDevMAC, kHome);
        const bool atSecond = controller.GetPending().Matches(PendingKind::GetConfig, kDevMAC2, kHome2);
        ASSERT_NE(atFirst, atSecond) << "look " << look;
        asked.push_back(atFirst ? first : second);
        run.now += WBKTBController::kSearchWindowMs + 1;
    }
    EXPECT_NE(asked[0], asked[1]);
    EXPECT_EQ(asked[0], asked[2]);
    EXPECT_EQ(asked[1], asked[3]);
}

// A new dispute that the store could not put on the disk is said in the log; the
// dispute stays open in this run.
TEST(DisputedDevice, ADisputeThatCannotBeSavedIsSaid)
{
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the save fails" : "the save works");
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        store.disputesFail = fails;
        ProgramRun run(store);
        LogCapture log;
        DisputeFromAway(run, true);
        EXPECT_TRUE(store.disputesWaited);
        EXPECT_EQ(fails, log.text.Contains("The open disputes (1) are not on disk: the settings could not be saved"))
            << log.text;
        EXPECT_TRUE(run.controller.IsDisputed(run.controller.GetSelectedNAS()));
    }
}

// A dispute kept from an earlier run whose device is off when the program starts
// (the remembered device, whose start-up wait ends unanswered, or one that only
// queued uploads name) is searched for at every look, beside the request for its
// settings where it was placed, for as long as it is not heard. Switched on at its
// new address, it answers a search and is disputed there as in the run that
// disputed it: the wait its answer began ends unplaced, and nothing is sent for it.
// Heard, it is asked for where it was placed only.
TEST(DisputedDevice, AKeptDisputeIsSearchedForUntilItsDeviceAnswers)
{
    const struct
    {
        const char* name;
        const unsigned char* mac;
        const char* macText;
        const char* home;
        const char* away;
        std::string text;
    } cases[] = {
        {"the remembered device", kDevMAC, "00:1a:2b:3c:4d:5e", kHome, kAway, DeviceText(TestDeviceKey())},
        {"a device only jobs name", kDevMAC2, "00:1a:2b:3c:4d:5f", kHome2, kAway2, SecondDeviceText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString mac = c.macText;
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        store.disputes.push_back({mac, c.home, {c.away}});
        ProgramRun run(store);
        run.AskWhileOff({mac});
        WBKTBController& controller = run.controller;
        PendingRequests& pending = controller.GetPending();
        for (int look = 0; look < 4; ++look) {
            SCOPED_TRACE(look);
            controller.GetAskingSchedule().Fire();
            EXPECT_TRUE(pending.IsOpen(PendingKind::Search));
            EXPECT_TRUE(pending.Matches(PendingKind::GetConfig, c.mac, c.home));
            EXPECT_FALSE(pending.Matches(PendingKind::GetConfig, c.mac, c.away));
            run.now += WBKTBController::kSearchWindowMs + 1;
        }

        // Switched on at its new address: it answers the next look's search.
        controller.GetAskingSchedule().Fire();
        LogCapture log;
        FeedTo(controller, Datagram(0x02, 2, kHostMAC, DiscoverBody(c.mac, 1, c.away, "255.255.255.0", c.text)),
               c.away);
        run.EndWaits();
        EXPECT_TRUE(log.text.Contains("it was placed at another address before")) << log.text;
        wxString placed;
        EXPECT_EQ(UploadDoor::State::Disputed, run.listener.DoorOf(mac, &placed));
        EXPECT_EQ(c.home, placed);
        EXPECT_FALSE(run.listener.door->MayGo(mac, c.away));
        EXPECT_FALSE(controller.IsAuthPending());
        ASSERT_NE(nullptr, store.DisputeOn(mac));

        run.now += WBKTBController::kSearchWindowMs + 1;
        controller.GetAskingSchedule().Fire();
        EXPECT_FALSE(pending.IsOpen(PendingKind::Search));
        EXPECT_TRUE(pending.Matches(PendingKind::GetConfig, c.mac, c.home));
    }
}

// The lone-answer warning names the device by the host name its answer gave, as
// filed from that address, and by its MAC: no control character of the host's
// choosing reaches the window.
TEST(DisputedDevice, TheNameOfAnAnswerIsTakenFromWhereItCame)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const struct
    {
        const char* name;
        const char* given;   // in the answer's name field
        const char* asked;   // the address asked about
        const char* taken;
    } cases[] = {
        {"a plain name", "nas-1", kAway, "nas-1"},
        {"line breaks and other control characters", "nas\n\nOK\x01\x7f", kAway, "nasOK"},
        {"no answer from that address", "nas-1", kHome, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        ProgramRun run(store);
        run.controller.EndRememberedWait();
        run.controller.StartDiscovery();
        FeedTo(run.controller,
               Datagram(0x02, 2, kHostMAC,
                        DiscoverBody(kDevMAC, 1, kAway, "255.255.255.0", DeviceText(TestDeviceKey()), c.given)),
               kAway);
        EXPECT_EQ(c.taken, run.controller.HostNameAt(mac, c.asked));
    }
}

namespace
{
const char* const kResetKey = "UkVTRVRLRVk=";   // the device's new key after a reset

// The device answers a search from `from` with `key`, its own MAC.
void AnswerSearch(ProgramRun& run, const char* from, const std::string& key)
{
    FeedTo(run.controller,
           Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC, 1, from, "255.255.255.0", DeviceText(key))), from);
}
}   // namespace

// A device reset to a new key answers at its own address, or at a new one (a
// reset drops an address set by hand): the warning names the steps that take
// it, and they work: after a Refresh its answer has a row, marked as one of a
// new key, which is sent nothing (no login, no settings, no test of its web
// port) until the user takes it; an answer without a key gets no row. The
// warning is not told again for the same answer after the Refresh, and nothing
// but the user's confirmation takes the device. Taken, its new key is kept with
// the upload login, not the address of its row: it is placed only where it
// answers with that key once more (after a move since the row too), and its
// uploads and logins go there.
TEST(DisputedDevice, ADeviceResetToANewKeyIsTakenFromItsRowWhereverItAnswers)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const struct
    {
        const char* name;
        const char* from;   // where the device answers, at the start and after the Refresh
        std::string key;
        bool row;
        const char* after;   // where it answers once taken
    } cases[] = {
        {"the device at its address with its new key", kHome, kResetKey, true, kHome},
        {"the device reset and moved, with its new key", kAway, kResetKey, true, kAway},
        {"the device moved on after its row was listed", kHome, kResetKey, true, kMovedOn},
        {"the device reset, moved and moved on", kAway, kResetKey, true, kMovedOn},
        {"an answer at its address without a key", kHome, "", false, kHome},
        {"an answer elsewhere without a key", kAway, "", false, kAway},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        ProgramRun run(store);
        WBKTBController& controller = run.controller;
        // At the start the device answers with its new key, and its name.
        LogCapture startLog;
        FeedTo(
            controller,
            Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC, 1, c.from, "255.255.255.0", DeviceText(c.key), "nas-1")),
            c.from);
        controller.EndRememberedWait();
        run.EndWaits();
        EXPECT_FALSE(startLog.text.Contains("it is followed to")) << startLog.text;
        ASSERT_EQ(1u, run.listener.claims.size());
        const DeviceClaim told = run.listener.claims.back();
        EXPECT_TRUE(told.otherKey);
        EXPECT_EQ(kHome, told.home);
        const wxString text = controller.ClaimText(told);
        const wxString steps = wxString::Format("press Refresh in DER Edider, select the row of %s marked \"Other "
                                                "key\", press Connect, then OK",
                                                c.from);
        EXPECT_EQ(c.row, text.Contains(steps)) << text;
        EXPECT_FALSE(text.Contains("cannot be taken")) << text;
        EXPECT_TRUE(text.Contains("nas-1 (00:1a:2b:3c:4d:5e)")) << text;
        DeviceClaim shown;
        EXPECT_TRUE(controller.TakeClaimToShow(&shown));
        EXPECT_EQ(text, controller.ClaimText(shown));
        EXPECT_EQ(UploadDoor::State::Disputed, run.listener.DoorOf(mac));

        // The steps: Refresh, and the search's answers.
        controller.ClearAllNAS();
        store.Remember(mac);   // Refresh forgets the remembered device, not the login
        controller.StartDiscovery();
        AnswerSearch(run, c.from, c.key);
        run.EndWaits();
        ASSERT_EQ(c.row ? 1u : 0u, controller.GetAllNAS().size());
        EXPECT_EQ(0u, controller.GetPendingTests());
        EXPECT_FALSE(controller.GetPending().IsOpen(PendingKind::GetConfig));
        if (!c.row) {
            // A claim there is told as it stands: there is nothing to take.
            ASSERT_TRUE(controller.TakeClaimToShow(&shown));
            EXPECT_FALSE(controller.ClaimText(shown).Contains("Refresh")) << controller.ClaimText(shown);
            continue;
        }
        EXPECT_FALSE(controller.TakeClaimToShow(&shown)) << "told again: " << controller.ClaimText(shown);
        NAS& row = controller.GetAllNAS().begin()->second;
        EXPECT_EQ(c.from, controller.GetJobsAddress(row));
        EXPECT_TRUE(controller.IsNewKeyRow(&row));
        EXPECT_EQ(kHome, controller.NewKeyRowHome(&row));
        EXPECT_TRUE(controller.IsDisputed(&row));
        EXPECT_FALSE(controller.ConnectTo(&row));
        EXPECT_FALSE(run.listener.door->MayGo(mac, c.from));
        controller.SetSelectedNAS(&row);
        EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller.SendAuth("admin", "pw", true, true));
        controller.ClearSelected();
        store.Remember(mac);
        EXPECT_EQ(TestDeviceKey(), std::string(store.jobsKey.ToAscii()));
        EXPECT_EQ(kHome, store.jobsAddress);

        // The user confirmed the change: the key is taken, not the row's address.
        ASSERT_TRUE(controller.TakeNewKey(&row));
        EXPECT_EQ(kResetKey, std::string(store.jobsKey.ToAscii()));
        EXPECT_EQ(mac, store.jobsKeyMAC);
        ASSERT_NE(nullptr, controller.GetSelectedNAS());
        EXPECT_FALSE(controller.IsDisputed(controller.GetSelectedNAS()));
        EXPECT_FALSE(controller.IsNewKeyRow(controller.GetSelectedNAS()));
        EXPECT_TRUE(controller.IsSeekingNewKey(controller.GetSelectedNAS()));
        EXPECT_EQ(UploadDoor::State::NotPlaced, run.listener.DoorOf(mac));
        EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller.SendAuth("admin", "pw", true, true));
        // It is asked for at once, wherever it is.
        EXPECT_TRUE(controller.GetPending().IsOpen(PendingKind::Search));
        EXPECT_FALSE(run.listener.door->MayGo(mac, c.from));
        controller.StartDiscovery();
        AnswerSearch(run, c.after, kResetKey);
        EXPECT_FALSE(run.listener.door->MayGo(mac, c.after)) << "placed before its wait ended";
        run.EndWaits();
        EXPECT_TRUE(run.listener.door->MayGo(mac, c.after));
        EXPECT_FALSE(run.listener.door->MayGo(mac, c.from) && wxString(c.after) != c.from);
        EXPECT_EQ(c.after, store.jobsAddress);
        EXPECT_EQ(c.after, controller.GetJobsAddress(*controller.GetSelectedNAS()));
        EXPECT_FALSE(controller.IsSeekingNewKey(controller.GetSelectedNAS()));
        EXPECT_EQ(NDU_OK, controller.SendAuth("admin", "pw", true, true));
        controller.CancelAuth();

        // From then on the new key is the device's, after a Refresh too.
        const size_t claims = run.listener.claims.size();
        controller.ClearAllNAS();
        controller.StartDiscovery();
        AnswerSearch(run, c.after, kResetKey);
        EXPECT_EQ(claims, run.listener.claims.size());
        EXPECT_FALSE(controller.IsNewKeyRow(&controller.GetAllNAS().begin()->second));
    }
}

// The user took the device's new key while it was off (or on its way to a new
// lease): no upload waits for it, but it is asked for each time the schedule
// comes round, until it answers with that key wherever it is then.
TEST(DisputedDevice, ADeviceWhoseNewKeyWasTakenIsAskedForUntilItAnswers)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    ProgramRun run(store);
    WBKTBController& controller = run.controller;
    run.Answer(kDevMAC, kHome, DeviceText(kResetKey));
    controller.ClearAllNAS();
    store.Remember(mac);
    controller.StartDiscovery();
    AnswerSearch(run, kHome, kResetKey);
    run.EndWaits();
    ASSERT_EQ(1u, controller.GetAllNAS().size());
    ASSERT_TRUE(controller.TakeNewKey(&controller.GetAllNAS().begin()->second));
    ASSERT_TRUE(controller.IsSeekingNewKey(controller.GetSelectedNAS()));
    ASSERT_TRUE(run.listener.jobs.empty() && run.listener.waited.empty());

    // The device does not answer the search that OK sent.
    controller.GetAskingSchedule().SetOneShot([](int) {});
    controller.StartAsking();
    PendingRequests& pending = controller.GetPending();
    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE(look);
        run.now += WBKTBController::kSearchWindowMs + 1;
        ASSERT_FALSE(pending.IsOpen(PendingKind::Search));
        controller.GetAskingSchedule().Fire();
        EXPECT_TRUE(pending.IsOpen(PendingKind::Search)) << "the device is not asked for any more";
    }

    // Back on line at a new address, it answers the search: its answer is taken.
    AnswerSearch(run, kMovedOn, kResetKey);
    ASSERT_NE(nullptr, controller.GetSelectedNAS());
    EXPECT_EQ(std::string(kMovedOn), controller.GetJobsAddress(*controller.GetSelectedNAS()).ToStdString());
    EXPECT_FALSE(run.listener.door->MayGo(mac, kHome));
}

// The device answered at its address with its key and was placed there; later
// it answers elsewhere with a new key (a reset, and a new lease): the claim
// names where it answers now, its address as where it was, not two hosts. Heard
// at its address with its key within the same wait, it is two hosts, as before.
TEST(DisputedDevice, AResetDeviceThatMovedIsNamedWhereItAnswersNow)
{
    const struct
    {
        const char* name;
        bool homeAnswersToo;   // the device's address answers again just before
        std::vector<wxString> listed;
        const char* says;
    } cases[] = {
        {"only the new address answers now",
         false,
         {kAway},
         "answers at 192.0.2.66 with another key than before, not at its address 192.0.2.70"},
        {"both answer within one wait", true, {kHome, kAway}, "2 hosts answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryControllerStore store = UsersDevice(TestDeviceKey());
        ProgramRun run(store);
        WBKTBController& controller = run.controller;
        controller.SetDirectoryClock([&run]() { return run.now; });
        run.Answer(kDevMAC, kHome, DeviceText(TestDeviceKey()));
        ASSERT_TRUE(run.listener.door->MayGo("00:1a:2b:3c:4d:5e", kHome));
        run.now += DeviceDirectory::kSameWaitMs + 1;
        controller.StartDiscovery();
        if (c.homeAnswersToo)
            AnswerSearch(run, kHome, TestDeviceKey());
        AnswerSearch(run, kAway, kResetKey);
        ASSERT_FALSE(run.listener.claims.empty());
        const DeviceClaim& told = run.listener.claims.back();
        EXPECT_EQ(c.listed, told.addresses);
        const wxString text = controller.ClaimText(told);
        EXPECT_TRUE(text.Contains(c.says)) << text;
        EXPECT_FALSE(run.listener.door->MayGo("00:1a:2b:3c:4d:5e", kAway));
    }
}

// Two hosts answering for the device with keys of their own after a Refresh:
// the user cannot tell the device from the other one by a row. The row the
// first filed is not marked as the device's with a new key: Connect on it
// opens the claim window, which names both.
TEST(DisputedDevice, TwoHostsWithNewKeysGiveNoRowOfANewKey)
{
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    ProgramRun run(store);
    WBKTBController& controller = run.controller;
    run.Answer(kDevMAC, kAway, DeviceText(kResetKey));
    controller.ClearAllNAS();
    store.Remember("00:1a:2b:3c:4d:5e");
    controller.StartDiscovery();
    AnswerSearch(run, kAway, kResetKey);
    AnswerSearch(run, "192.0.2.67", "T1RIRVJLRVk=");
    run.EndWaits();
    ASSERT_EQ(1u, controller.GetAllNAS().size());
    NAS& row = controller.GetAllNAS().begin()->second;
    EXPECT_FALSE(controller.IsNewKeyRow(&row));
    EXPECT_FALSE(controller.TakeNewKey(&row));
    EXPECT_FALSE(controller.ConnectTo(&row));
    EXPECT_FALSE(run.listener.door->MayGo("00:1a:2b:3c:4d:5e", kAway));
}

// A dispute kept from an earlier run, its device off: a host that answers for it
// with another key withdraws the device, but the searches for it go on, so that
// the device switched on later at a new address is heard. Its answer there joins
// the claim, and the user is told of both; nothing goes to either but the
// search, and the device list no longer says it has not answered.
TEST(DisputedDevice, AKeptDisputeIsSearchedForWhateverClaimsItMeanwhile)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    const char* const stranger = "192.0.2.77";
    const char* const moved = "192.0.2.88";
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    store.disputes.push_back({mac, kHome, {kAway}});
    ProgramRun run(store);
    run.AskWhileOff({mac});
    WBKTBController& controller = run.controller;
    PendingRequests& pending = controller.GetPending();
    controller.GetAskingSchedule().Fire();
    ASSERT_TRUE(pending.IsOpen(PendingKind::Search));

    // A host answers the search for the device's MAC with another key.
    AnswerSearch(run, stranger, kResetKey);
    ASSERT_EQ(1u, run.listener.claims.size());
    NAS device;
    device.SetMAC(kDevMAC);
    EXPECT_TRUE(controller.IsWithdrawn(&device));
    // Alone with a key of its own, it may be the device after a reset: its row
    // is marked so, and the text names the steps that would take it.
    EXPECT_TRUE(DeviceClaimText(run.listener.claims.back()).Contains("Refresh"));
    ASSERT_EQ(1u, controller.GetAllNAS().size());
    EXPECT_TRUE(controller.IsNewKeyRow(&controller.GetAllNAS().begin()->second));

    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE(look);
        run.now += WBKTBController::kSearchWindowMs + 1;
        controller.GetAskingSchedule().Fire();
        EXPECT_TRUE(pending.IsOpen(PendingKind::Search));
        EXPECT_FALSE(pending.IsOpen(PendingKind::GetConfig));
    }

    // Switched on at a new address, the device answers the search.
    LogCapture log;
    AnswerSearch(run, moved, TestDeviceKey());
    run.EndWaits();
    ASSERT_EQ(2u, run.listener.claims.size());
    const std::vector<wxString>& hosts = run.listener.claims.back().addresses;
    EXPECT_NE(hosts.end(), std::find(hosts.begin(), hosts.end(), moved));
    EXPECT_NE(hosts.end(), std::find(hosts.begin(), hosts.end(), stranger));
    EXPECT_TRUE(controller.DevicesNotListed().empty());
    EXPECT_FALSE(run.listener.door->MayGo(mac, moved));
    EXPECT_FALSE(pending.Matches(PendingKind::GetConfig, kDevMAC, moved));
    EXPECT_FALSE(controller.IsAuthPending());
    EXPECT_EQ(NDU_ERR_DEVICE_CONTESTED, controller.SendAuth("admin", "pw", true, true));
    // The user can take the device where it answers now.
    EXPECT_TRUE(controller.GetClaims().AnswerOf(mac, moved, nullptr));
}

// The windows name a device as the warnings do: by the host name an answer for
// it gave in this run, cleaned, and its MAC; by its MAC while none did.
TEST(DisputedDevice, ADeviceIsNamedByItsAnswersNameAndMAC)
{
    const wxString mac = "00:1a:2b:3c:4d:5e";
    MemoryControllerStore store = UsersDevice(TestDeviceKey());
    ProgramRun run(store);
    WBKTBController& controller = run.controller;
    controller.EndRememberedWait();
    EXPECT_EQ(mac, controller.DeviceLabel(mac));
    // Only a host with another key answered: its word names it in the claim.
    controller.StartDiscovery();
    FeedTo(
        controller,
        Datagram(0x02, 2, kHostMAC, DiscoverBody(kDevMAC, 1, kAway, "255.255.255.0", DeviceText(kResetKey), "nas\n-1")),
        kAway);
    EXPECT_EQ("nas-1 (00:1a:2b:3c:4d:5e)", controller.DeviceLabel("00:1A:2B:3C:4D:5E"));
}
