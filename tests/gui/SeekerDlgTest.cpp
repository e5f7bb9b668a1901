#include "core/KTBSettings.h"
#include "device/Adapter.h"
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBSettingsStore.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WindowFixture.h"
#include "tests/support/SettingsFileText.h"
#include "tests/unit/discovery/ControllerTestSupport.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_SeekerDlg.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
using GuiTest::Settle;

// The application around the device list, with the controller's store of
// remembered-device keys in the settings file.
struct Host : GuiTest::TestHost
{
    void UserClosedWindow() override { ++closedWithNothingShown; }

    std::unique_ptr<WBKTBSettingsStore> store;
    int closedWithNothingShown = 0;
};

NAS Device(unsigned char last, const char* name, unsigned char status, const char* ip1, const char* ip2 = "")
{
    NAS nas;
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, last};
    nas.SetMAC(mac);
    nas.SetHostName(name);
    nas.SetStatus(status);
    nas.SetIP(ip1);
    nas.SetIP2(ip2);
    nas.SetModelID(wxString("BR-2"));
    if (*ip2)
        nas.SetDeviceNum(2);
    return nas;
}

struct SeekerFixture : WindowFixture<Host>
{
    SeekerFixture() : WindowFixture(Settings("seeker"))
    {
        host.store.reset(new WBKTBSettingsStore(*host.settings));
        host.controller.SetStore(host.store.get());
        seeker = new WBKTB_SeekerDlg(host, nullptr, ID_SEEKERDLG);
        Own(seeker);
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        host.controller.SetStore(nullptr);
        host.store.reset();
    }
    void Add(const NAS& nas) { host.controller.GetAllNAS()[nas.GetMACText()] = nas; }
    wxString Cell(long row, int column) { return seeker->GetDeviceList()->GetItemText(row, column); }
    void Select(long row)
    {
        seeker->GetDeviceList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        GuiTest::Pump();
    }
    wxString Stored(const char* key) { return SettingsFileText::Entry(host.settings->GetConfigFile(), key); }

    WBKTB_SeekerDlg* seeker;
};
}

TEST_F(SeekerFixture, BuiltHiddenWithItsLayout)
{
    EXPECT_FALSE(seeker->IsShown());
    EXPECT_EQ(seeker->GetTitle(), "DER Edider");
    EXPECT_TRUE(seeker->m_autoSelect);
    EXPECT_EQ(seeker->GetSelectedRow(), -1);
    EXPECT_EQ(seeker->GetSize(), wxSize(416, 276));
    wxListCtrl* list = seeker->GetDeviceList();
    ASSERT_EQ(list->GetColumnCount(), 3);
    const char* titles[] = {"Status", "Server Name", "IP Address"};
    for (int i = 0; i < 3; ++i) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(i, col);
        EXPECT_EQ(col.GetText(), titles[i]);
        EXPECT_EQ(list->GetColumnWidth(i), 100);
    }
    EXPECT_EQ(seeker->GetConnectButton()->GetPosition(), wxPoint(0, 0));
}

TEST_F(SeekerFixture, RowsShowStatusNameAndReachableAddressInReverseMapOrder)
{
    Add(Device(1, "alpha", 1, "192.0.2.21"));
    Add(Device(2, "beta", 6, "0.0.0.0", "192.0.2.22"));           // port 2 is the local one
    Add(Device(3, "gamma", 11, "198.51.100.7", "203.0.113.9"));   // neither local: port 1
    seeker->UpdateList();

    // Expected: the map's iteration order, reversed.
    std::vector<wxString> mapOrder;
    for (auto& entry : host.controller.GetAllNAS())
        mapOrder.push_back(entry.second.GetHostName());
    ASSERT_EQ(seeker->GetDeviceList()->GetItemCount(), 3);
    for (long row = 0; row < 3; ++row)
        EXPECT_EQ(Cell(row, 1), mapOrder[2 - row]);
    EXPECT_EQ(seeker->GetCaption()->GetLabel(), "The following devices were found on the network");

    for (long row = 0; row < 3; ++row) {
        const wxString name = Cell(row, 1);
        if (name == "alpha") {
            EXPECT_EQ(Cell(row, 0), "Online");
            EXPECT_EQ(Cell(row, 2), "192.0.2.21");
        } else if (name == "beta") {
            EXPECT_EQ(Cell(row, 0), "Init Network Success");
            EXPECT_EQ(Cell(row, 2), "192.0.2.22");
        } else {
            EXPECT_EQ(Cell(row, 0), "");
            EXPECT_EQ(Cell(row, 2), "198.51.100.7");
        }
    }
}

TEST_F(SeekerFixture, ConnectWithoutSelectionAsksForOne)
{
    Add(Device(1, "alpha", 1, "192.0.2.21"));
    seeker->Show();
    GuiTest::Pump();
    GuiTest::ModalCapture capture;
    wxCommandEvent click(wxEVT_BUTTON, ID_SEEKER_CONNECT);
    seeker->GetConnectButton()->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(capture.shown.size(), 1u);
    EXPECT_EQ(capture.shown[0].message, "Please select a NAS to connect.");
    EXPECT_TRUE(seeker->IsShown());
    EXPECT_EQ(Stored("/Selected/MAC1"), "<absent>");
}

TEST_F(SeekerFixture, ConnectRemembersTheDeviceAndShowsTheMainScreen)
{
    Add(Device(1, "alpha", 3, "192.0.2.21"));   // "Down" connects all the same
    seeker->Show();
    GuiTest::Pump();
    Select(0);
    EXPECT_EQ(seeker->GetSelectedRow(), 0);
    EXPECT_NE(seeker->GetDeviceList()->GetToolTipText().Find("alpha"), wxNOT_FOUND);
    wxCommandEvent click(wxEVT_BUTTON, ID_SEEKER_CONNECT);
    seeker->GetConnectButton()->GetEventHandler()->ProcessEvent(click);

    EXPECT_EQ(Stored("/Selected/MAC1"), "0a:1b:2c:3d:4e:01");
    EXPECT_EQ(Stored("/Selected/ModelID"), "BR-2");
    ASSERT_NE(host.controller.GetSelectedNAS(), nullptr);
    EXPECT_EQ(host.controller.GetSelectedNAS()->GetHostName(), "alpha");
    EXPECT_FALSE(seeker->IsShown());
    EXPECT_EQ(host.mainShown, 1);
}

// Answers heard while the user chooses a row (the asking for a device whose
// uploads wait goes on meanwhile) rebuild the list, but keep the row selected:
// Connect then takes it, and no window asks the user to select one.
TEST_F(SeekerFixture, AnAnswerWhileTheUserChoosesKeepsTheRowSelected)
{
    Add(Device(1, "alpha", 1, "192.0.2.21"));
    seeker->UpdateList();
    seeker->Show();
    GuiTest::Pump();
    Select(0);
    Add(Device(2, "beta", 1, "192.0.2.22"));
    seeker->UpdateList();
    GuiTest::Pump();
    ASSERT_EQ(seeker->GetDeviceList()->GetItemCount(), 2);
    const long row = seeker->GetSelectedRow();
    ASSERT_NE(row, -1);
    EXPECT_EQ(Cell(row, 1), "alpha");
    EXPECT_NE(seeker->GetDeviceList()->GetToolTipText().Find("alpha"), wxNOT_FOUND);

    GuiTest::ModalCapture capture;
    wxCommandEvent click(wxEVT_BUTTON, ID_SEEKER_CONNECT);
    seeker->GetConnectButton()->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(capture.shown.size(), 0u);
    EXPECT_EQ(Stored("/Selected/MAC1"), "0a:1b:2c:3d:4e:01");
    EXPECT_EQ(host.mainShown, 1);
}

// The tip over a row says what the row says: a host that answers for a device
// placed elsewhere is "Disputed" at its own address, not "Online", also when the
// tip of the row selected before the list changed would still show. A disputed
// row's tip also says what to do with it; another row's does not.
TEST_F(SeekerFixture, ARowsTipSaysWhatItsRowSays)
{
    const struct
    {
        const char* name;
        bool disputed;        // the device was placed at 192.0.2.20, and the row's host answers elsewhere
        bool selectedFirst;   // its row was selected before the dispute, then the list changed
        const char* status;
    } cases[] = {
        {"a row of its own", false, false, "Online"},
        {"a disputed row", true, false, "Disputed"},
        {"a row selected before it was disputed", true, true, "Disputed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.controller.GetAllNAS().clear();
        host.SetDispute("", "", {});
        Add(Device(1, "alpha", 1, "192.0.2.66"));
        seeker->UpdateList();
        seeker->Show();
        GuiTest::Pump();
        if (c.selectedFirst)
            Select(0);
        if (c.disputed) {
            host.SetDispute("0a:1b:2c:3d:4e:01", "192.0.2.20", {"192.0.2.66"});
        }
        seeker->UpdateList();
        ASSERT_EQ(Cell(0, 0), c.status);
        ASSERT_EQ(Cell(0, 2), "192.0.2.66");
        const wxString before = seeker->GetDeviceList()->GetToolTipText();
        EXPECT_EQ(wxNOT_FOUND, before.Find("Online")) << before;
        Select(0);
        const wxString tip = seeker->GetDeviceList()->GetToolTipText();
        EXPECT_NE(wxNOT_FOUND, tip.Find("alpha")) << tip;
        EXPECT_NE(wxNOT_FOUND, tip.Find("192.0.2.66")) << tip;
        EXPECT_EQ(wxNOT_FOUND, tip.Find("192.0.2.20")) << tip;
        EXPECT_NE(wxNOT_FOUND, tip.Find(wxString("Status:") + c.status + "\n")) << tip;
        EXPECT_EQ(c.disputed, tip.AfterLast('\n').Contains("select this row and press Connect")) << tip;
        seeker->Hide();
    }
}

// While devices that the user's uploads wait for, or whose dispute is kept, have no
// row (switched off, say), the list says so below its rows, the window growing to
// hold the text: one device, or several; a device only jobs name counts as the
// remembered one does. Each is named as the warnings name it: by the name an
// answer gave it, where one did, and its MAC. Above an empty list the caption
// says that no device was found yet. Once each has a row, the text goes and the
// window is as before.
TEST_F(SeekerFixture, DevicesTheUserWaitsForThatAreNotListedAreSaidBelowTheList)
{
    const wxString first = "0a:1b:2c:3d:4e:01", second = "0a:1b:2c:3d:4e:02";
    const struct
    {
        const char* name;
        std::vector<wxString> waited;   // devices whose uploads wait, not placed
        bool disputed;                  // a dispute on `second` is kept, placed at 192.0.2.20
        std::vector<unsigned char> listed;
        bool named;   // the selected record of `first` holds the name an answer gave
        const char* says;
    } cases[] = {
        {"nothing waits", {}, false, {}, false, ""},
        {"one device waits, not listed",
         {first},
         false,
         {},
         false,
         "Your device 0a:1b:2c:3d:4e:01 has not answered yet. The program keeps searching for it: switch it on or "
         "connect it to this network, and it is listed here once it answers."},
        {"one device waits, named by an answer",
         {first},
         false,
         {},
         true,
         "Your device nas-1 (0a:1b:2c:3d:4e:01) has not answered yet. The program keeps searching for it: switch it "
         "on or connect it to this network, and it is listed here once it answers."},
        {"a device only jobs name and a kept dispute, neither listed",
         {first},
         true,
         {},
         false,
         "Your devices 0a:1b:2c:3d:4e:01, 0a:1b:2c:3d:4e:02 have not answered yet. The program keeps searching for "
         "them: switch them on or connect them to this network, and each is listed here once it answers."},
        {"the disputed one listed",
         {first},
         true,
         {2},
         false,
         "Your device 0a:1b:2c:3d:4e:01 has not answered yet. The program keeps searching for it: switch it on or "
         "connect it to this network, and it is listed here once it answers."},
        {"both listed", {first}, true, {1, 2}, false, ""},
    };
    NAS selected = Device(1, "nas-1", 3, "192.0.2.20");
    seeker->ShowSeeker(false);
    Settle();
    const wxSize usual = seeker->GetSize();
    const wxRect list = seeker->GetDeviceList()->GetRect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.controller.GetAllNAS().clear();
        if (c.disputed)
            host.SetDispute(second, "192.0.2.20", {"192.0.2.66"});
        else
            host.SetDispute("", "", {});
        host.doorQueries->waited = c.waited;
        if (c.named)
            host.controller.SetSelectedNAS(&selected);
        else
            host.controller.ClearSelected();
        for (unsigned char last : c.listed)
            Add(Device(last, "alpha", 1, "192.0.2.66"));
        seeker->UpdateList();
        Settle();
        EXPECT_EQ((long)c.listed.size(), seeker->GetDeviceList()->GetItemCount());
        // The caption says what is true of the list: found, awaited, or empty.
        EXPECT_EQ(!c.listed.empty() ? "The following devices were found on the network"
                  : *c.says         ? "No device was found on the network yet"
                                    : "No device has answered on the network",
                  seeker->GetCaption()->GetLabel());
        EXPECT_EQ(list, seeker->GetDeviceList()->GetRect()) << "the list keeps its place and size";
        wxStaticText* said = seeker->GetNotFoundText();
        ASSERT_NE(nullptr, said);
        const bool says = *c.says != '\0';
        EXPECT_EQ(says, said->IsShown());
        if (!says) {
            EXPECT_EQ(usual, seeker->GetSize());
            continue;
        }
        wxString label = said->GetLabel();   // wrapped to the list's width
        label.Replace("\n", " ");
        EXPECT_EQ(c.says, label);
        // Below the list, within its width, and within the window, which grew.
        const wxRect place = said->GetRect();
        EXPECT_GT(place.y, list.GetBottom());
        EXPECT_GE(place.x, list.x);
        EXPECT_LE(place.GetRight(), list.GetRight());
        EXPECT_TRUE(wxRect(seeker->GetClientSize()).Contains(place))
            << place.x << "," << place.y << " " << place.width << "x" << place.height;
        EXPECT_GT(seeker->GetSize().y, usual.y);
        EXPECT_EQ(usual.x, seeker->GetSize().x);
    }
    host.controller.ClearSelected();
    seeker->Hide();
}

// A device reset to a new key answers the search at the address its upload login
// keeps, or at a new one (a reset drops an address set by hand): its row is
// marked "Other key", its tip says what it is, and Connect asks first, naming
// the change (and, at a new address, both addresses and that another host may
// answer so). Cancel takes nothing; OK takes the device's new key, kept with the
// login, and shows the main screen; its address is taken once the device answers
// there with that key (the search OK begins) and the wait that places it ends.
TEST_F(SeekerFixture, ARowOfADeviceWithANewKeyIsTakenOnceTheUserConfirms)
{
    const struct
    {
        const char* name;
        const char* at;
        const char* tip;
        const char* question;
    } cases[] = {
        {"at its address", "192.0.2.21", "answers at your device's address with another key than before",
         "The device nas-1 (0a:1b:2c:3d:4e:01) at 192.0.2.21 now answers with another key than the one the program "
         "kept for it. Take the device with its new key only if you reset it or replaced its firmware: your logins "
         "and uploads then go to it. Take it with the new key?"},
        {"at a new address", "192.0.2.35", "at another address than the device's",
         "The device nas-1 (0a:1b:2c:3d:4e:01) was at 192.0.2.21; the host at 192.0.2.35 answers with its MAC and "
         "another key than the one the program kept for it. A reset device may come back at a new address, but "
         "another host can answer with a device's MAC too: take it only if you reset the device. Your logins, "
         "uploads and shares then follow it wherever it answers with that key. Take the device at 192.0.2.35 with its "
         "new key?"},
    };
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x01};
    const unsigned char hostMAC[6] = {0x02, 0, 0, 0, 0, 0x10};   // the adapter's
    std::shared_ptr<long long> now = std::make_shared<long long>(0);
    host.controller.GetPlacementWaits().SetClock([now]() { return *now; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KTBLogin login;
        login.username = "admin";
        host.settings->SaveImporterLogin("0a:1b:2c:3d:4e:01", login, "192.0.2.21", 21, "public,rw;", "T0xES0VZ");
        host.controller.SetStore(host.store.get());   // the login's key is the device's
        host.mainShown = 0;
        seeker->Show();
        GuiTest::Pump();
        wxCommandEvent refresh(wxEVT_BUTTON, ID_SEEKER_REFRESH);
        seeker->GetRefreshButton()->GetEventHandler()->ProcessEvent(refresh);
        const ctrltest::Bytes answer =
            ctrltest::Datagram(0x02, 2, hostMAC,
                               ctrltest::DiscoverBody(mac, 1, c.at, "255.255.255.0",
                                                      "NAS_ID:" + ctrltest::SplitMAC(mac) + "\tKEY:TkVXS0VZ", "nas-1"));
        host.controller.HandleDatagram(answer.data(), answer.size(), c.at, nullptr);
        seeker->UpdateList();
        ASSERT_EQ(seeker->GetDeviceList()->GetItemCount(), 1);
        EXPECT_EQ(Cell(0, 0), "Other key");
        EXPECT_EQ(Cell(0, 2), c.at);
        Select(0);
        EXPECT_TRUE(seeker->GetDeviceList()->GetToolTipText().Contains(c.tip))
            << seeker->GetDeviceList()->GetToolTipText();

        wxCommandEvent connect(wxEVT_BUTTON, ID_SEEKER_CONNECT);
        for (int answered : {wxID_CANCEL, wxID_OK}) {
            SCOPED_TRACE(answered == wxID_OK ? "OK" : "Cancel");
            GuiTest::ModalCapture capture(answered);
            seeker->GetConnectButton()->GetEventHandler()->ProcessEvent(connect);
            ASSERT_EQ(capture.shown.size(), 1u);
            EXPECT_EQ(capture.shown[0].className, "MessageBoxDlg");
            EXPECT_EQ(capture.shown[0].title, "Warning");
            EXPECT_EQ(capture.shown[0].message, c.question);
            const bool taken = answered == wxID_OK;
            EXPECT_EQ(taken ? "TkVXS0VZ" : "T0xES0VZ", host.settings->GetDorvikKey());
            EXPECT_EQ("192.0.2.21", host.settings->GetDorvikIP());
            EXPECT_EQ(taken ? 1 : 0, host.mainShown);
            EXPECT_EQ(!taken, seeker->IsShown());
            ASSERT_EQ(taken, host.controller.GetSelectedNAS() != nullptr);
        }
        EXPECT_FALSE(host.controller.IsDisputed(host.controller.GetSelectedNAS()));
        EXPECT_TRUE(host.controller.IsSeekingNewKey(host.controller.GetSelectedNAS()));
        host.controller.HandleDatagram(answer.data(), answer.size(), c.at, nullptr);
        *now += PlacementWaits::kWaitMs;
        host.controller.GetPlacementWaits().End();
        // Asked as the wait ends, it answers there again.
        host.controller.HandleDatagram(answer.data(), answer.size(), c.at, nullptr);
        EXPECT_FALSE(host.controller.IsSeekingNewKey(host.controller.GetSelectedNAS()));
        EXPECT_EQ(c.at, host.settings->GetDorvikIP());
        EXPECT_EQ(c.at, host.controller.GetJobsAddress(*host.controller.GetSelectedNAS()));
        host.controller.ClearSelected();
    }
}

// Each list works with the host it was made with, whichever was made last.
TEST_F(SeekerFixture, ConnectGoesToTheHostTheListWasMadeWith)
{
    Host other;
    other.OpenSettings("seeker-other");
    other.store.reset(new WBKTBSettingsStore(*other.settings));
    other.controller.SetStore(other.store.get());
    WBKTB_SeekerDlg* second = new WBKTB_SeekerDlg(other, nullptr, ID_SEEKERDLG);
    Add(Device(1, "alpha", 1, "192.0.2.21"));
    const NAS beta = Device(2, "beta", 1, "192.0.2.22");
    other.controller.GetAllNAS()[beta.GetMACText()] = beta;

    for (WBKTB_SeekerDlg* list : {seeker, second}) {
        list->Show();
        GuiTest::Pump();
        list->GetDeviceList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        GuiTest::Pump();
    }
    wxCommandEvent click(wxEVT_BUTTON, ID_SEEKER_CONNECT);
    seeker->GetConnectButton()->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(host.mainShown, 1);
    EXPECT_EQ(other.mainShown, 0);
    ASSERT_NE(host.controller.GetSelectedNAS(), nullptr);
    EXPECT_EQ(host.controller.GetSelectedNAS()->GetHostName(), "alpha");
    EXPECT_EQ(SettingsFileText::Entry(other.settings->GetConfigFile(), "/Selected/MAC1"), "<absent>");

    second->GetConnectButton()->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(host.mainShown, 1);
    EXPECT_EQ(other.mainShown, 1);
    ASSERT_NE(other.controller.GetSelectedNAS(), nullptr);
    EXPECT_EQ(other.controller.GetSelectedNAS()->GetHostName(), "beta");
    EXPECT_EQ(SettingsFileText::Entry(other.settings->GetConfigFile(), "/Selected/MAC1"), "0a:1b:2c:3d:4e:02");
    EXPECT_EQ(Stored("/Selected/MAC1"), "0a:1b:2c:3d:4e:01");

    second->Destroy();
    GuiTest::Pump();
    other.controller.SetStore(nullptr);
    other.store.reset();
}

TEST_F(SeekerFixture, RefreshForgetsTheSearchButNeverUsesAFreedRecord)
{
    Add(Device(1, "alpha", 1, "192.0.2.21"));
    seeker->UpdateList();
    Select(0);
    host.controller.SetSelectedNAS(seeker->GetSelectedRowNAS());
    ASSERT_EQ(Stored("/Selected/MAC1"), "0a:1b:2c:3d:4e:01");

    wxCommandEvent click(wxEVT_BUTTON, ID_SEEKER_REFRESH);
    seeker->GetRefreshButton()->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(seeker->m_autoSelect);
    EXPECT_EQ(seeker->GetDeviceList()->GetItemCount(), 0);
    EXPECT_TRUE(host.controller.GetAllNAS().empty());
    EXPECT_EQ(Stored("/Selected/MAC1"), "<absent>");

    // Activation with the record gone does nothing (and touches no freed memory).
    EXPECT_EQ(seeker->GetSelectedRowNAS(), nullptr);
    seeker->ConnectSelected();
    EXPECT_EQ(host.mainShown, 0);

    // The same device answering again is found by its key.
    Add(Device(1, "alpha", 1, "192.0.2.21"));
    seeker->UpdateList();
    EXPECT_EQ(seeker->GetSelectedRow(), -1);
    seeker->ConnectSelected();
    EXPECT_EQ(host.mainShown, 1);
}

// Closing with nothing to follow tells the application, which ends the
// program where no tray icon could bring a window back.
TEST_F(SeekerFixture, ClosingShowsTheMainScreenOnlyForARememberedDevice)
{
    seeker->Show();
    seeker->Close();
    EXPECT_FALSE(seeker->IsShown());
    EXPECT_EQ(host.mainShown, 0);
    EXPECT_EQ(host.closedWithNothingShown, 1);

    host.settings->SetSelected("0a:1b:2c:3d:4e:01", "BR-2");
    seeker->Show();
    seeker->Close();
    EXPECT_FALSE(seeker->IsShown());
    EXPECT_EQ(host.mainShown, 1);
    EXPECT_EQ(host.closedWithNothingShown, 1);
}

namespace
{
// The static text drawn over `button` (a child of the button bar, not of the button).
wxWindow* LabelOver(wxWindow* button)
{
    for (wxWindow* child : button->GetParent()->GetChildren())
        if (child != button && child->IsKindOf(wxCLASSINFO(wxStaticText)) &&
            button->GetRect().Contains(child->GetPosition()))
            return child;
    return nullptr;
}
}

// A press on a button's label acts at once, through OnLeftDown, and the
// release that follows does not run the action a second time.
TEST_F(SeekerFixture, PressOnALabelActsOnThePressAndOnlyOnce)
{
    for (bool connect : {true, false}) {
        SCOPED_TRACE(connect ? "Connect label" : "Refresh label");
        host.controller.GetAllNAS().clear();
        host.mainShown = 0;
        Add(Device(1, "alpha", 1, "192.0.2.21"));
        seeker->Show();
        seeker->Raise();
        Settle();
        Select(0);
        ASSERT_EQ(seeker->GetDeviceList()->GetItemCount(), 1);

        wxWindow* button = connect ? (wxWindow*)seeker->GetConnectButton() : seeker->GetRefreshButton();
        wxWindow* label = LabelOver(button);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetLabel(), connect ? "Connect" : "Refresh");
        const wxRect onScreen = label->GetScreenRect();

        wxUIActionSimulator sim;
        sim.MouseMove(onScreen.GetLeftTop() + wxPoint(onScreen.width / 2, onScreen.height / 2));
        Settle();
        sim.MouseDown();
        Settle();
        if (connect) {
            EXPECT_EQ(host.mainShown, 1);
            EXPECT_EQ(Stored("/Selected/MAC1"), "0a:1b:2c:3d:4e:01");
            EXPECT_FALSE(seeker->IsShown());
        } else {
            EXPECT_TRUE(host.controller.GetAllNAS().empty());
            EXPECT_EQ(seeker->GetDeviceList()->GetItemCount(), 0);
            // An answer arrives before the release; a second refresh would wipe it.
            Add(Device(2, "beta", 1, "192.0.2.22"));
            seeker->UpdateList();
        }

        sim.MouseUp();
        Settle();
        if (connect) {
            EXPECT_EQ(host.mainShown, 1);
        } else {
            EXPECT_EQ(host.controller.GetAllNAS().size(), 1u);
            EXPECT_EQ(seeker->GetDeviceList()->GetItemCount(), 1);
        }
        seeker->Hide();
        Settle();
    }
}

// A press and release on the button's picture, outside its label, is the
// button's own click.
TEST_F(SeekerFixture, ClickOnTheButtonBesideItsLabelIsTheButtonsClick)
{
    Add(Device(1, "alpha", 1, "192.0.2.21"));
    seeker->Show();
    seeker->Raise();
    Settle();
    int clicks = 0;
    seeker->Bind(
        wxEVT_BUTTON,
        [&clicks](wxCommandEvent& e) {
            ++clicks;
            e.Skip();
        },
        ID_SEEKER_REFRESH);

    wxUIActionSimulator sim;
    sim.MouseMove(seeker->GetRefreshButton()->ClientToScreen(wxPoint(12, 13)));
    Settle();
    sim.MouseDown();
    Settle();
    EXPECT_EQ(clicks, 0);
    sim.MouseUp();
    Settle();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(host.controller.GetAllNAS().empty());
}

// Under a window manager the list has a title bar: the user can move it by
// that bar and close it from its close box, which does what closing does
// (hidden, and the remembered device's main screen shown).
TEST_F(SeekerFixture, UnderAWindowManagerItIsFramedMovableAndClosable)
{
    GuiTest::WindowManager wm;
    if (!wm.Running() && !GuiTest::OwnDisplay())
        GTEST_SKIP() << "the display given has no window manager, and it is not the tests' own to start one";
    ASSERT_TRUE(wm.Running()) << "openbox did not start on the test display";
    host.settings->SetSelected("0a:1b:2c:3d:4e:01", "BR-2");

    seeker->Show();
    const GuiTest::WindowFrame frame = GuiTest::WaitForFrame(seeker);
    ASSERT_NE(frame.xid, 0u) << "the list's window was not found";
    EXPECT_GT(frame.top, 10) << "no title bar";
    EXPECT_GT(frame.client.width, 0);
    EXPECT_NE(frame.allowedActions.Index("_NET_WM_ACTION_CLOSE"), wxNOT_FOUND);
    EXPECT_NE(frame.allowedActions.Index("_NET_WM_ACTION_MOVE"), wxNOT_FOUND);
    const wxImage shot = GuiTest::Screenshot("seeker_framed.png");
    EXPECT_GT(GuiTest::TitleBarShare(shot, frame), 0.5) << "the screenshot shows no title bar above the list";

    // Dragged by its title bar, it follows the pointer.
    const wxPoint grip(frame.client.x + frame.client.width / 3, frame.client.y - frame.top / 2);
    GuiTest::DragFrom(grip, grip + wxPoint(80, 60));
    const GuiTest::WindowFrame moved = GuiTest::WaitForFrameAt(seeker, frame.client.GetPosition() + wxPoint(80, 60));
    EXPECT_EQ(moved.client.GetPosition(), frame.client.GetPosition() + wxPoint(80, 60))
        << "from " << frame.client.x << "," << frame.client.y << " to " << moved.client.x << "," << moved.client.y;

    // The close box stands at the right end of the title bar.
    GuiTest::ClickAt(wxPoint(moved.client.GetRight() - moved.top / 2, moved.client.y - moved.top / 2));
    EXPECT_TRUE(GuiTest::PumpUntil([&] { return !seeker->IsShown(); })) << "the close box did not close the list";
    EXPECT_EQ(host.mainShown, 1);
}

namespace
{
// Shows the device list of `host` and checks, before and after a Refresh, that the
// list's place says `text` (all of it, or as its start) instead of showing the list
// and its caption; with `text` empty, that the list is there.
void ExpectTheListsPlaceSays(GuiTest::TestHost& host, const wxString& text, bool whole)
{
    WBKTB_SeekerDlg* seeker = new WBKTB_SeekerDlg(host, nullptr, ID_SEEKERDLG);
    seeker->ShowSeeker(false);
    Settle();
    const bool says = !text.empty();
    for (int refreshes = 0; refreshes < 2; ++refreshes) {
        SCOPED_TRACE(refreshes);
        wxStaticText* said = seeker->GetNetworkProblemText();
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->IsShown(), says);
        EXPECT_EQ(seeker->GetDeviceList()->IsShown(), !says);
        EXPECT_EQ(seeker->GetCaption()->IsShown(), !says) << "the list's caption over the reason it is not there";
        if (says) {
            wxString label = said->GetLabel();   // wrapped to its width
            label.Replace("\n", " ");
            if (whole)
                EXPECT_EQ(label, text);
            else
                EXPECT_TRUE(label.StartsWith(text)) << label;
            // In the list's place, within the window.
            const wxRect place = said->GetRect();
            EXPECT_TRUE(seeker->GetDeviceList()->GetRect().Contains(place)) << place.x << "," << place.y;
        }
        wxCommandEvent click(wxEVT_BUTTON, ID_SEEKER_REFRESH);
        seeker->GetRefreshButton()->GetEventHandler()->ProcessEvent(click);
        Settle();
    }
    seeker->Destroy();
    GuiTest::Pump();
}
}   // namespace

// A computer without a usable adapter (loopback only, or none with an address): the
// list's place says so when the list is shown, and again after Refresh; with an
// adapter the list is there as always.
TEST(SeekerNetwork, WithoutAUsableAdapterTheListSaysSo)
{
    auto adapter = [](const char* name, const char* ip) {
        Adapter a;
        a.SetName(name);
        a.SetDisplayName(name);
        a.SetIP(ip);
        a.SetMask("255.0.0.0");
        return a;
    };
    const struct
    {
        const char* name;
        std::vector<Adapter> adapters;
        bool says;
    } cases[] = {
        {"no adapter at all", {}, true},
        {"loopback only", {adapter("lo", "127.0.0.1")}, true},
        {"loopback and one without an address", {adapter("lo", "127.0.0.1"), adapter("eth0", "0.0.0.0")}, true},
        {"loopback and a LAN adapter", {adapter("lo", "127.0.0.1"), adapter("eth0", "192.0.2.1")}, false},
    };
    const wxString text = "No usable network adapter was found, so no NAS can be searched for. Connect this "
                          "computer to a network, then start the program again.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuiTest::TestHost host(c.adapters);
        ExpectTheListsPlaceSays(host, c.says ? text : wxString(), true);
    }
}

// The port the devices answer on held by another program: no answer to a search can
// be heard, and the list's place says so and why, as it does without an adapter.
TEST(SeekerNetwork, WithTheAnswersPortTakenTheListSaysSearchingIsNotPossible)
{
    // The other program: a socket on the wildcard address, any free port.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in any;
    std::memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t length = sizeof any;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length), 0);
    const unsigned short port = ntohs(any.sin_port);

    Adapter lan;
    lan.SetName("eth0");
    lan.SetDisplayName("eth0");
    lan.SetIP("192.0.2.1");
    lan.SetMask("255.255.255.0");
    GuiTest::TestHost host({lan});
    host.controller.SetUDPPort(port);
    ASSERT_EQ(host.controller.SelectAdapter(0), 0);
    EXPECT_EQ(host.controller.GetListenError(), EADDRINUSE);
    ExpectTheListsPlaceSays(host,
                            "Searching for a NAS is not possible: the program cannot receive the answers on UDP port " +
                                wxString::Format("%u (", (unsigned)port) + wxSysErrorMsgStr(EADDRINUSE) + ").",
                            false);
    ::close(holder);
}
