// The menu-bar icon works on the host it is given: its menu is read from the
// host's pieces and its commands act on the host's windows.
#include "app/TrayHost.h"
#include "app/TrayMenu.h"
#include "app/WBKTBTaskBarIcon.h"
#include "core/KTBSettings.h"
#include "discovery/WBKTBSettingsStore.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WindowFixture.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_SeekerDlg.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <memory>

namespace
{
// The application around the icon: the windows a test makes, and the exits asked.
struct Host : GuiTest::TestHost, TrayHost
{
    bool IsInitializing() override { return initializing; }
    KTBSettings* GetSettings() override { return settings.get(); }
    NAS* GetSelectedNAS() override { return controller.GetSelectedNAS(); }
    WBKTB_MainDlg* GetMainScreen() override { return main; }
    WBKTB_SeekerDlg* GetDeviceList() override { return seeker; }
    wxTopLevelWindow* DropWindow() override { return drop; }
    void ExitFromMenu() override { ++exits; }

    bool initializing = false;
    WBKTB_MainDlg* main = nullptr;
    WBKTB_SeekerDlg* seeker = nullptr;
    wxFrame* drop = nullptr;
    int exits = 0;
};

struct TrayFixture : WindowFixture<Host>
{
    TrayFixture() : WindowFixture(Settings("tray", true))
    {
        WBKTB_MainDlg::SetInfoTimerInterval(3600 * 1000);
        host.main = new WBKTB_MainDlg(host, nullptr);
        host.seeker = new WBKTB_SeekerDlg(host, host.main, ID_SEEKERDLG);
        host.drop = new wxFrame(host.main, wxID_ANY, "drop window", wxPoint(300, 200), wxSize(80, 80));
        Own(host.main);
    }
    ~TrayFixture() override { WBKTB_MainDlg::SetInfoTimerInterval(1000); }
};
}

TEST_F(TrayFixture, StateIsReadFromTheHost)
{
    NAS device = TestDevice();
    device.SetHostName("bramble-one");
    SelectDevice(device);
    host.main->Show();
    host.drop->SetWindowStyleFlag(host.drop->GetWindowStyleFlag() | wxSTAY_ON_TOP);
    GuiTest::Pump();

    TrayMenuState state = WBKTBTaskBarIcon::ReadState(host);
    EXPECT_FALSE(state.initializing);
    EXPECT_TRUE(state.hasRecord);
    EXPECT_EQ(state.hostName, "bramble-one");
    EXPECT_TRUE(state.mainShown);
    EXPECT_FALSE(state.seekerShown);
    EXPECT_TRUE(state.bucketExists);
    EXPECT_FALSE(state.bucketShown);
    EXPECT_TRUE(state.bucketOnTop);
    std::unique_ptr<wxMenu> menu(WBKTBTaskBarIcon::CreateMenu(host));
    EXPECT_NE(menu, nullptr);

    host.initializing = true;
    state = WBKTBTaskBarIcon::ReadState(host);
    EXPECT_TRUE(state.initializing);
    EXPECT_FALSE(state.hasRecord);
    EXPECT_EQ(WBKTBTaskBarIcon::CreateMenu(host), nullptr);
}

TEST_F(TrayFixture, CommandsActOnTheHostsWindows)
{
    ASSERT_FALSE(host.settings->GetDorvikStayOnTop());
    const struct
    {
        int id;
        bool mainShown, seekerShown, dropOnTop;
        int exits;
    } cases[] = {
        {ID_TRAYMENU_MAINSCREEN, true, false, false, 0}, {ID_TRAYMENU_SEEKER, true, true, false, 0},
        {ID_TRAYMENU_STAYONTOP, true, true, true, 0},    {ID_TRAYMENU_RESERVED1, true, true, true, 0},
        {ID_TRAYMENU_RESERVED2, true, true, true, 0},    {ID_TRAYMENU_TOGGLE, true, true, true, 0},
        {ID_TRAYMENU_MAINSCREEN, false, true, true, 0},  {ID_TRAYMENU_EXIT, false, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        WBKTBTaskBarIcon::RunMenuCommand(host, c.id);
        GuiTest::Pump();
        EXPECT_EQ(host.main->IsShown(), c.mainShown);
        EXPECT_EQ(host.seeker->IsShown(), c.seekerShown);
        EXPECT_EQ((host.drop->GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0, c.dropOnTop);
        EXPECT_EQ(host.settings->GetDorvikStayOnTop(), c.dropOnTop);
        EXPECT_EQ(host.exits, c.exits);
    }
}

// A Refresh in the device list drops the selection (and the remembered device):
// from then on the icon offers the device list, not the main screen of a device
// no longer selected, in its menu and on a double click.
TEST_F(TrayFixture, AfterRefreshDroppedTheSelectionTheMainScreenIsNotOffered)
{
    WBKTBSettingsStore store(*host.settings);
    host.controller.SetStore(&store);
    SelectDevice(TestDevice());
    const auto offers = [this](int id) {
        std::vector<TrayMenuItem> items;
        BuildTrayMenu(WBKTBTaskBarIcon::ReadState(host), &items);
        return std::any_of(items.begin(), items.end(), [id](const TrayMenuItem& item) { return item.id == id; });
    };
    ASSERT_TRUE(offers(ID_TRAYMENU_MAINSCREEN));

    host.seeker->Show();
    wxCommandEvent refresh(wxEVT_BUTTON, ID_SEEKER_REFRESH);
    host.seeker->GetRefreshButton()->GetEventHandler()->ProcessEvent(refresh);
    host.seeker->Hide();
    GuiTest::Pump();
    ASSERT_EQ(nullptr, host.controller.GetSelectedNAS());

    EXPECT_FALSE(offers(ID_TRAYMENU_MAINSCREEN));
    EXPECT_TRUE(offers(ID_TRAYMENU_SEEKER));
    WBKTBTaskBarIcon icon(host, wxTBI_DEFAULT_TYPE);
    wxTaskBarIconEvent twice(wxEVT_TASKBAR_LEFT_DCLICK, &icon);
    icon.ProcessEvent(twice);
    GuiTest::Pump();
    EXPECT_FALSE(host.main->IsShown());
    EXPECT_TRUE(host.seeker->IsShown());
    host.seeker->Hide();
    host.controller.SetStore(nullptr);
}

// A device taken in the device list (Connect, or its new key confirmed) whose
// upload login is kept: "Show Dorvik bucket" shows the drop window at once, with
// the shares that login heard for the drops, as for the device remembered at
// start-up; no login window comes up.
TEST_F(TrayFixture, ShowBucketKeepsTheUploadLoginOfADeviceTakenInTheList)
{
    WBKTBSettingsStore store(*host.settings);
    host.controller.SetStore(&store);
    KTBLogin login;
    login.username = "uploader";
    login.password = "pw";
    host.settings->SaveImporterLogin("0a:1b:2c:3d:4e:01", login, "192.0.2.20", 21, "public,rw;photo,rw;");
    NAS device = TestDevice();
    device.SetModelID("RVM590");
    device.SetIP("192.0.2.20");
    device.SetHDAmount(1);
    device.SetRaidType("JBOD");
    SelectDevice(device);   // as Connect in the list does: a discovery answer's record
    host.drop->Hide();

    GuiTest::ModalCapture capture(1);   // a login window, should one come, is cancelled
    WBKTBTaskBarIcon::RunMenuCommand(host, ID_TRAYMENU_BUCKET);
    GuiTest::Pump();
    EXPECT_TRUE(capture.shown.empty()) << "asked: " << capture.shown.front().title;
    EXPECT_TRUE(host.drop->IsShown());
    ASSERT_EQ(host.controller.GetSelectedShareList().size(), 2u);
    EXPECT_EQ(host.controller.GetSelectedShareList()[1], "photo,rw");
    host.controller.SetStore(nullptr);
}

TEST_F(TrayFixture, TheIconsMenuReachesItsHost)
{
    WBKTBTaskBarIcon icon(host, wxTBI_DEFAULT_TYPE);
    host.initializing = true;
    EXPECT_EQ(icon.CreatePopupMenu(), nullptr);
    host.initializing = false;
    std::unique_ptr<wxMenu> menu(icon.CreatePopupMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->FindItem(ID_TRAYMENU_EXIT), nullptr);

    wxCommandEvent exit(wxEVT_MENU, ID_TRAYMENU_EXIT);
    icon.ProcessEvent(exit);
    EXPECT_EQ(host.exits, 1);
    wxCommandEvent seeker(wxEVT_MENU, ID_TRAYMENU_SEEKER);
    icon.ProcessEvent(seeker);
    GuiTest::Pump();
    EXPECT_TRUE(host.seeker->IsShown());
}

// The About box stands in the program's message box (the information icon, margins,
// an OK button of its own size), as the other messages do, not in GTK's bare one.
TEST_F(TrayFixture, AboutStandsInTheProgramsMessageBox)
{
    GuiTest::ModalCapture capture;
    WBKTBTaskBarIcon::RunMenuCommand(host, ID_TRAYMENU_ABOUT);
    ASSERT_EQ(capture.shown.size(), 1u);
    EXPECT_EQ(capture.shown[0].className, "MessageBoxDlg");
    EXPECT_EQ(capture.shown[0].title, "NAS Bramble Utility");
    EXPECT_TRUE(capture.shown[0].message.StartsWith("Version 2.10 Build-1065\n")) << capture.shown[0].message;
}
