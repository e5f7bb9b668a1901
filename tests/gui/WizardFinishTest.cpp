// The wizard's last pages with real windows: the progress page through whole runs (each
// way a run can end), how the user leaves it while it waits, the share-mount password after a
// successful run, the completion page's words, and the drive-mapping page's boxes.
// Timer ticks are delivered by hand; the page's own timer is made too slow to fire.
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/Catalogue.h"
#include "ui/ShellHost.h"
#include "wizard/SetupProgressLogic.h"
#include "wizard/WBKTBInitWiz_Final.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Mount.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <functional>
#include <memory>

namespace
{
using GuiTest::ModalCapture;
using GuiTest::Pump;

const unsigned char kDevMAC[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0x0a};

struct Host : GuiTest::TestHost
{
    void SetWizardApplying(bool on) override { applying = on; }
    bool applying = false;
};

struct FinishPages : ::testing::Test
{
    FinishPages()
    {
        WBKTBInitWiz_GoSetup::SetTickInterval(3600 * 1000);
        host.OpenSettings("bramble-wizfinish-");
        owner = new wxFrame(nullptr, wxID_ANY, "main screen", wxPoint(0, 0), wxSize(200, 100));
        owner->Show();
        progress = new WBKTBInitWiz_GoSetup(host, owner);
        final = new WBKTBInitWiz_Final(host, owner);
        progress->SetNextPage(final);
        final->SetPrevPage(progress);

        NAS& device = host.controller.GetAllNAS()["02:42:c0:00:02:0a"];
        device.SetMAC(kDevMAC);
        device.SetIP("192.0.2.20");
        host.controller.SetSelectedNAS(&device);
    }
    ~FinishPages() override
    {
        owner->Destroy();   // the pages go with their owner
        Pump();
        host.CloseSettings();
        WBKTBInitWiz_GoSetup::SetTickInterval(1000);
    }

    // What the summary page does to start a run: the apply goes out, the page starts its
    // wait and is shown.
    void StartRun(const wxString& newPassword = "n3w-pass")
    {
        NAS* working = host.controller.CloneSelectedNAS();
        working->SetNewAdminPassword(newPassword);
        host.controller.GetSelectedNAS()->SetErrCode(SETUP_RESULT_WAITING);
        progress->SetProgress(0);
        progress->StartTimer();
        ASSERT_EQ(0, host.controller.SendWizConfig(working));
        host.applying = true;
        progress->Show();
        // Mapped before a run can end: a late map would mark a hidden page shown again.
        GuiTest::Settle();
    }
    void Tick(int times = 1)
    {
        wxTimer source;
        for (int i = 0; i < times; ++i) {
            wxTimerEvent tick(source);
            progress->OnTimer(tick);
        }
    }
    void Answer(int code) { host.controller.GetSelectedNAS()->SetErrCode(code); }
    // However a run ended: no more ticks, the apply's answers no longer taken, the
    // menu-bar icon's menu back.
    void ExpectWaitOver()
    {
        EXPECT_FALSE(progress->IsWaiting());
        EXPECT_FALSE(progress->IsTimerRunning());
        EXPECT_FALSE(host.controller.IsWizConfigPending());
        EXPECT_FALSE(host.applying);
    }

    Host host;
    wxFrame* owner;
    WBKTBInitWiz_GoSetup* progress;
    WBKTBInitWiz_Final* final;
};

TEST_F(FinishPages, ProgressShowsWhatTheDeviceReports)
{
    EXPECT_EQ(0, progress->GetGauge()->GetValue());
    EXPECT_EQ("0%", progress->GetPercentLabel()->GetLabel());
    EXPECT_EQ("Setting", progress->GetStatusLabel()->GetLabel());
    EXPECT_FALSE(progress->IsTimerRunning());

    const struct
    {
        int reported;
        int gauge;
        const char* label;
    } cases[] = {{42, 42, "42%"}, {100, 100, "100%"}, {180, 100, "180%"}, {255, 100, "255%"}, {0, 0, "0%"}};
    for (const auto& c : cases) {
        progress->SetProgress(c.reported);
        EXPECT_EQ(c.gauge, progress->GetGauge()->GetValue()) << c.reported;
        EXPECT_EQ(c.label, progress->GetPercentLabel()->GetLabel()) << c.reported;
    }
    progress->SetStatusText("Setting time zone...");
    EXPECT_EQ("Setting time zone...", progress->GetStatusLabel()->GetLabel());
    progress->SetStatusText(wxString());
    EXPECT_TRUE(progress->GetStatusLabel()->GetLabel().empty());

    // Shown during a run: Back, Next and Cancel visible, Back and Next disabled, Cancel
    // the way out; the rest hidden.
    StartRun();
    EXPECT_TRUE(progress->IsShown());
    for (wxButton* b : {progress->GetBackBtn(), progress->GetNextBtn(), progress->GetCancelBtn()}) {
        EXPECT_TRUE(b->IsShown()) << b->GetLabel();
        EXPECT_EQ(b == progress->GetCancelBtn(), b->IsEnabled()) << b->GetLabel();
    }
    for (wxButton* b :
         {progress->GetSkipBtn(), progress->GetExitBtn(), progress->GetFinishBtn(), progress->GetLoginBtn()})
        EXPECT_FALSE(b->IsShown()) << b->GetLabel();
    EXPECT_FALSE(owner->IsEnabled());
}

// Each way a run ends, twice over on the same pages as the program keeps them: the
// messages, which page is left on screen, what the completion page says, whether Cancel
// leads out, and that the apply and the menu block end with the run.
TEST_F(FinishPages, EveryRunEndsOnAnHonestPage)
{
    const struct
    {
        const char* name;
        int code;   // SETUP_RESULT_WAITING: the device stays silent
        const char* message;
        bool completion;   // the completion page follows
        bool congratulates;
    } cases[] = {
        {"success", 0, nullptr, true, true},
        {"volume creation failed", 1, "Failed to create a volume.", true, false},
        {"adding a user failed", 2, "Failed to add a user.", true, false},
        {"volume deletion failed", 3, "Failed to delete a volume.", true, false},
        {"a code nobody knows", 42, "The device could not apply the settings.", true, false},
        {"silence", SETUP_RESULT_WAITING, "The NAS is not responding. Please check on it.", false, false},
        {"success after a failure", 0, nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        final->Hide();
        StartRun();
        ModalCapture capture;
        Tick(5);
        progress->ResetTimeout();   // a report
        Tick(119);
        EXPECT_TRUE(progress->IsWaiting());
        EXPECT_TRUE(capture.shown.empty());
        if (c.code == SETUP_RESULT_WAITING) {
            Tick(2);   // the 120th silent tick still waits, the 121st ends the wait
        } else {
            Answer(c.code);
            Tick();
        }
        Pump();
        ExpectWaitOver();
        if (c.message) {
            ASSERT_EQ(1u, capture.shown.size());
            EXPECT_EQ(c.message, capture.shown[0].message);
        } else {
            EXPECT_TRUE(capture.shown.empty());
        }
        EXPECT_EQ(c.completion, final->IsShown());
        EXPECT_EQ(!c.completion, progress->IsShown());
        if (c.completion) {
            EXPECT_EQ(c.congratulates, final->Succeeded());
            EXPECT_EQ(c.congratulates, final->GetPageDesc().Contains("Congratulations")) << final->GetPageDesc();
            if (c.message) {
                EXPECT_TRUE(final->GetPageDesc().StartsWith(c.message)) << final->GetPageDesc();
            }
            EXPECT_EQ(final->GetPageTitle(), final->GetTitleLabel()->GetLabel());
            EXPECT_TRUE(final->GetFinishBtn()->IsShown());
            EXPECT_FALSE(final->GetBackBtn()->IsShown());
        } else {
            // After the time-out the user is not kept: Cancel leads out.
            EXPECT_TRUE(progress->GetCancelBtn()->IsEnabled());
            // A late answer changes nothing.
            Answer(0);
            Tick();
            EXPECT_FALSE(final->IsShown());
            wxCommandEvent cancel(wxEVT_BUTTON, progress->GetCancelBtn()->GetId());
            progress->GetCancelBtn()->GetEventHandler()->ProcessEvent(cancel);
            Pump();
            EXPECT_FALSE(progress->IsShown());
            EXPECT_TRUE(owner->IsEnabled());
        }
    }
}

// The wait never holds the user: Cancel, Escape and the close box end it at any time,
// say that the device may still be applying the settings, and leave the program as a
// time-out and Cancel do (the apply's answers no longer taken, the menu-bar icon's menu
// back, the wizard closed). A late answer then changes nothing.
TEST_F(FinishPages, TheWaitCanAlwaysBeLeft)
{
    const struct
    {
        const char* name;
        std::function<void(WBKTBInitWiz_GoSetup*)> leave;
    } ways[] = {
        {"Cancel",
         [](WBKTBInitWiz_GoSetup* page) {
             wxCommandEvent cancel(wxEVT_BUTTON, page->GetCancelBtn()->GetId());
             cancel.SetEventObject(page->GetCancelBtn());
             page->GetCancelBtn()->GetEventHandler()->ProcessEvent(cancel);
         }},
        {"Escape",
         [](WBKTBInitWiz_GoSetup* page) {
             wxKeyEvent esc(wxEVT_CHAR_HOOK);
             esc.m_keyCode = WXK_ESCAPE;
             esc.SetEventObject(page);
             page->GetEventHandler()->ProcessEvent(esc);
         }},
        {"close box", [](WBKTBInitWiz_GoSetup* page) { page->Close(false); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        StartRun();
        ModalCapture capture;
        Tick(30);
        progress->ResetTimeout();   // the device is still reporting
        Tick(3);
        ASSERT_TRUE(progress->IsWaiting());
        way.leave(progress);
        Pump();
        ASSERT_EQ(1u, capture.shown.size());
        EXPECT_EQ("The device may still be applying the settings.", capture.shown[0].message);
        ExpectWaitOver();
        EXPECT_FALSE(progress->IsShown());
        EXPECT_FALSE(final->IsShown());
        EXPECT_TRUE(owner->IsEnabled());
        Answer(0);
        Tick();
        Pump();
        EXPECT_FALSE(final->IsShown());
        EXPECT_EQ(1u, capture.shown.size());
    }

    // After a time-out Escape leads out too, without another word.
    StartRun();
    ModalCapture capture;
    Tick(121);
    ASSERT_FALSE(progress->IsWaiting());
    ASSERT_EQ(1u, capture.shown.size());
    ways[1].leave(progress);
    Pump();
    EXPECT_FALSE(progress->IsShown());
    EXPECT_TRUE(owner->IsEnabled());
    EXPECT_EQ(1u, capture.shown.size());
}

// Progress reports that never end (a device that never gives its result, or anyone
// reporting in its name every few seconds) hold the page an hour of ticks at most; then
// the wait ends as a silent device's does: its message, the page stays, Cancel leads out.
TEST_F(FinishPages, ReportsThatNeverEndStillEndTheWait)
{
    StartRun();
    ModalCapture capture;
    for (int tick = 1; tick <= SetupProgressLogic::kRunTickLimit; ++tick) {
        Tick();
        if (tick % 3 == 0) {
            progress->SetProgress(40);
            progress->ResetTimeout();
        }
    }
    EXPECT_TRUE(progress->IsWaiting());
    EXPECT_TRUE(capture.shown.empty());
    Tick();
    Pump();
    ExpectWaitOver();
    ASSERT_EQ(1u, capture.shown.size());
    EXPECT_EQ("The NAS is not responding. Please check on it.", capture.shown[0].message);
    EXPECT_TRUE(progress->IsShown());
    EXPECT_FALSE(final->IsShown());
    EXPECT_TRUE(progress->GetCancelBtn()->IsEnabled());
}

// Success keeps the remembered share-mount password in step with the new admin
// password when that login is the admin's; nothing else touches it.
TEST_F(FinishPages, OnlyASuccessfulRunUpdatesTheAdminsMountPassword)
{
    const wxString device = host.controller.GetSelectedNAS()->GetMACText();
    const struct
    {
        const char* user;
        bool remember;
        int code;
        const char* expected;
    } cases[] = {
        {"admin", true, 0, "Neu Pässwort 1"},
        {"Admin", true, 0, "old"},
        {"guest", true, 0, "old"},
        {"admin", true, 1, "old"},
        {"admin", true, 3, "old"},
        {"admin", false, 0, ""},   // a password the user did not keep is not kept now
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString::Format("%s %d", c.user, c.code));
        KTBLogin login;
        login.username = c.user;
        login.password = c.remember ? "old" : "";
        login.rememberMe = c.remember;
        host.settings->SaveLogin(KTB_LOGIN_MOUNT, device, login);
        StartRun(wxString::FromUTF8("Neu Pässwort 1"));
        ModalCapture capture;
        Answer(c.code);
        Tick();
        EXPECT_EQ(wxString::FromUTF8(c.expected), host.settings->ReadPassword(KTB_LOGIN_MOUNT, device));
        EXPECT_EQ(c.user, host.settings->ReadLogin(KTB_LOGIN_MOUNT, device).username);
    }
}

TEST_F(FinishPages, FinishClosesTheWizard)
{
    StartRun();
    Answer(0);
    Tick();
    Pump();
    ASSERT_TRUE(final->IsShown());
    final->GetRunImporterBox()->SetValue(false);
    wxCommandEvent finish(wxEVT_BUTTON, final->GetFinishBtn()->GetId());
    final->GetFinishBtn()->GetEventHandler()->ProcessEvent(finish);
    Pump();
    EXPECT_FALSE(final->IsShown());
    EXPECT_FALSE(progress->IsShown());
    EXPECT_TRUE(owner->IsEnabled());
    // The box keeps what the user left for the next run.
    EXPECT_FALSE(final->GetRunImporterBox()->GetValue());
}

TEST_F(FinishPages, DriveMappingBoxesGiveTheShareList)
{
    WBKTBInitWiz_Mount* mount = new WBKTBInitWiz_Mount(host, owner);
    EXPECT_EQ("", mount->GetSelectedShares());
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        EXPECT_FALSE(mount->GetShareBox(i)->GetValue());

    // Ticked out of order: the list keeps its own order.
    mount->GetShareBox(3)->SetValue(true);
    mount->GetShareBox(1)->SetValue(true);
    EXPECT_EQ("public,music", mount->GetSelectedShares());

    // "the whole disk" takes all five and locks them; unticking it clears every choice.
    auto clickWholeDisk = [&](bool value) {
        mount->GetWholeDiskBox()->SetValue(value);
        wxCommandEvent click(wxEVT_CHECKBOX, ID_WIZMOUNT_WHOLEDISK);
        click.SetEventObject(mount->GetWholeDiskBox());
        mount->GetWholeDiskBox()->GetEventHandler()->ProcessEvent(click);
    };
    clickWholeDisk(true);
    EXPECT_EQ("admin,public,photo,music,video", mount->GetSelectedShares());
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        EXPECT_FALSE(mount->GetShareBox(i)->IsEnabled());
    clickWholeDisk(false);
    EXPECT_EQ("", mount->GetSelectedShares());
    for (int i = 0; i < WIZ_SHARE_COUNT; ++i)
        EXPECT_TRUE(mount->GetShareBox(i)->IsEnabled());
}
}
