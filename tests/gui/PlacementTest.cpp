// Where windows open, under a window manager as a user meets them: the login
// popup centred on the window that asked for it, the device list over the
// main screen's place (shown or just hidden), the share chooser beside the
// drop window with a title bar of its own, and the chooser's typed-share
// mode in the middle of the screen.
#include "importer/DorvikBucket.h"
#include "importer/ShareQueryDlg.h"
#include "platform/ResourcePaths.h"
#include "tests/gui/GuiTest.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_PopLogin.h"
#include "ui/WBKTB_SeekerDlg.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <cstdlib>
#include <functional>

namespace
{
int RunModal(wxDialog& dialog, std::function<void()> drive)
{
    dialog.CallAfter([drive] {
        GuiTest::Pump();
        drive();
    });
    return dialog.ShowModal();
}

struct PlacementFixture : ::testing::Test
{
    void SetUp() override
    {
        if (!wm.Running() && !GuiTest::OwnDisplay())
            GTEST_SKIP() << "the display given has no window manager, and it is not the tests' own to start one";
        ASSERT_TRUE(wm.Running()) << "openbox did not start on the test display";
        ResourcePaths::SetExecutableDirForTesting(BRAMBLE_TEST_BUNDLE_DIR);
        host.OpenSettings("placement");
    }
    void TearDown() override
    {
        for (wxWindow* w : made)
            w->Destroy();
        GuiTest::Pump();
        host.CloseSettings();
        ResourcePaths::SetExecutableDirForTesting(wxString());
    }

    // A window standing for the main screen, away from the screen's centre;
    // its frame as the window manager placed it.
    wxFrame* Owner(const wxString& title, const wxRect& at, wxRect* frame)
    {
        wxFrame* owner = new wxFrame(nullptr, wxID_ANY, title);
        made.push_back(owner);
        owner->Show();
        GuiTest::WaitForFrame(owner);
        // Placed once shown: the window manager decides where a new window goes.
        owner->SetSize(at);
        GuiTest::PumpUntil([&] { return GuiTest::WaitForFrame(owner).Outer().GetPosition() == at.GetPosition(); }, 500);
        const GuiTest::WindowFrame f = GuiTest::WaitForFrame(owner);
        *frame = f.Outer();
        return owner;
    }

    GuiTest::WindowManager wm;
    GuiTest::TestHost host;
    std::vector<wxWindow*> made;
};
}

TEST_F(PlacementFixture, LoginPopupOpensCentredOnTheWindowThatAskedForIt)
{
    wxRect ownerFrame;
    wxFrame* owner = Owner("main screen", wxRect(700, 540, 460, 320), &ownerFrame);
    wxString user, password;
    WBKTB_PopLogin login(host, owner, true, true, &user, &password, nullptr, nullptr, 0x0111);
    GuiTest::WindowFrame framed;
    RunModal(login, [&] {
        framed = GuiTest::WaitForFrame(&login);
        login.Close();
    });
    ASSERT_NE(framed.xid, 0u) << "the popup's window was not found";
    EXPECT_TRUE(GuiTest::CentredOn(framed.Outer(), ownerFrame));
}

// The device list belongs to the main screen: it opens over the main
// screen's place, whether that is shown or was hidden just before (as the
// main screen's device-list button does).
TEST_F(PlacementFixture, DeviceListOpensOverTheMainScreensPlace)
{
    for (bool ownerShown : {true, false}) {
        SCOPED_TRACE(ownerShown ? "main screen shown" : "main screen hidden");
        wxRect ownerFrame;
        wxFrame* owner = Owner(ownerShown ? "main screen shown" : "main screen hidden",
                               wxRect(ownerShown ? 60 : 480, 70, 760, 580), &ownerFrame);
        if (!ownerShown)
            owner->Hide();
        WBKTB_SeekerDlg* seeker = new WBKTB_SeekerDlg(host, owner, ID_SEEKERDLG);
        seeker->ShowSeeker(false);
        const GuiTest::WindowFrame framed = GuiTest::WaitForFrame(seeker);
        ASSERT_NE(framed.xid, 0u) << "the list's window was not found";
        EXPECT_TRUE(GuiTest::CentredOn(framed.Outer(), ownerFrame));
        seeker->Destroy();
        GuiTest::Pump();
    }
}

// The share chooser stands beside the drop window it was opened from, on
// the side with room, with a title bar of its own.
TEST_F(PlacementFixture, ShareChooserOpensBesideTheDropWindowWithATitleBar)
{
    const int right = wxDisplay(0u).GetClientArea().GetRight();
    for (const wxPoint& at : {wxPoint(3, 10), wxPoint(right - 100, 400)}) {
        SCOPED_TRACE(at.x);
        DorvikBucket* bucket = new DorvikBucket(host, nullptr, 4369, at, 0);
        made.push_back(bucket);
        bucket->Show();
        GuiTest::Settle();
        const wxRect drop = bucket->GetScreenRect();
        wxArrayString shares;
        shares.push_back("public,rw");
        ShareQueryDlg chooser(bucket, wxArrayString());
        chooser.FillShares(shares);
        chooser.SetTitle("chooser");   // found on the screen by its title
        GuiTest::WindowFrame framed;
        double titleBar = 0;
        RunModal(chooser, [&] {
            framed = GuiTest::WaitForFrame(&chooser);
            titleBar = GuiTest::TitleBarShare(GuiTest::Screenshot("chooser_placed.png"), framed);
            chooser.Close();
        });
        ASSERT_NE(framed.xid, 0u) << "the chooser's window was not found";
        EXPECT_GT(framed.top, 10) << "no title bar";
        EXPECT_GT(titleBar, 0.5) << "the screenshot shows no title bar above the chooser";
        const wxRect outer = framed.Outer();
        EXPECT_FALSE(outer.Intersects(drop)) << "the chooser covers the drop window at " << drop.x << "," << drop.y;
        const int gap = outer.x > drop.x ? outer.x - drop.GetRight() : drop.x - outer.GetRight();
        EXPECT_LE(gap, 20) << "the chooser stands " << gap << " px from the drop window";
        EXPECT_LE(std::abs(outer.y - drop.y), 20) << "level with the drop window";
    }
}

// The typed-share mode has no window of its own to belong to: it opens in
// the middle of the screen, above the other windows, with its close box.
TEST_F(PlacementFixture, TypedShareChooserOpensInTheMiddleOfTheScreen)
{
    ShareQueryDlg chooser(1);
    chooser.SetTitle("typed chooser");   // found on the screen by its title
    GuiTest::WindowFrame framed;
    RunModal(chooser, [&] {
        framed = GuiTest::WaitForFrame(&chooser);
        chooser.Close();
    });
    ASSERT_NE(framed.xid, 0u) << "the chooser's window was not found";
    EXPECT_GT(framed.top, 10) << "no title bar";
    EXPECT_NE(framed.allowedActions.Index("_NET_WM_ACTION_CLOSE"), wxNOT_FOUND);
    EXPECT_TRUE(GuiTest::CentredOn(framed.Outer(), wxDisplay(0u).GetClientArea()));
}
