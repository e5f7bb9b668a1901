// The wizard's frame as real windows under Xvfb: the pages the main screen
// makes, what a show puts on screen, Next, Back, Cancel and the close box
// along the routes the type page links, the welcome page's login and its
// wait (ticks driven by hand), and the type page's choice. Popups are captured.
#include "core/KTBLanguage.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "discovery/WBKTBController.h"
#include "platform/ResourcePaths.h"
#include "tests/doubles/MemoryControllerStore.h"
#include "tests/gui/GuiTest.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"
#include "wizard/WBKTBInitWiz_Confirm.h"
#include "wizard/WBKTBInitWiz_Final.h"
#include "wizard/WBKTBInitWiz_General.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Mount.h"
#include "wizard/WBKTBInitWiz_Passwd.h"
#include "wizard/WBKTBInitWiz_SetupEth.h"
#include "wizard/WBKTBInitWiz_SetupPPPoE.h"
#include "wizard/WBKTBInitWiz_Start.h"
#include "wizard/WBKTBInitWiz_Vol.h"
#include "wizard/WBKTBInitWiz_WizType.h"
#include "wizard/WizardPages.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

namespace
{
using GuiTest::ModalCapture;
using GuiTest::Settle;

// The shell these tests give the main dialog. It makes the real wizard pages, so a menu start goes
// through the same page creation as the program. The leading :: reaches the free function; without
// it the member of the same name would hide it.
struct Host : GuiTest::TestHost
{
    wxDialog* CreateWizardPages(WBKTB_MainDlg* mainDlg) override { return ::CreateWizardPages(*mainDlg); }
    // Stands in for the controller's store. It is a member of the derived struct, so it is
    // destroyed before the controller in the base; the fixture therefore takes it away from the
    // controller while both still live.
    MemoryControllerStore store;
};

// Builds the record of a device that discovery would have found. The MAC is fixed, so selecting a
// second one in the same test overwrites the first instead of adding to the list. The tests vary
// the model and the disk count, because the default host name, disk and RAID type are checked
// against them.
NAS Device(const char* model, long disks)
{
    NAS nas;
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x07};
    nas.SetMAC(mac);
    nas.SetHostName("bramble-new");
    nas.SetModelID(wxString(model));
    nas.SetStatus(0);
    nas.SetIP("192.0.2.20");
    nas.SetHDAmount(disks);
    nas.SetDisk1Size("976762292");
    return nas;
}

// One tick of the welcome page's login wait, by hand.
void Tick(WBKTBInitWiz_Start* start)
{
    // This timer is never started; it is only the source that the event's constructor asks for.
    // The handler runs directly, so whatever the tick decides has happened when this returns.
    wxTimer timer;
    wxTimerEvent tick(timer);
    start->OnTimer(tick);
}

// Sends the click straight through the button's handlers and up to its page, and returns when they
// are done. A hidden or disabled button would pass the click on as well, so the tests check those
// states on their own.
void Press(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

// The footer buttons a page shows, as letters S B N C E F L.
std::string ShownButtons(WBKTBInitWiz_PageBase* page)
{
    // One letter for each WizButton value in enum order, so the index in the loop picks both the
    // button and its letter. A hidden button gives '-' and keeps its place: Back, Next and Cancel
    // alone read "-BNC---".
    const char letters[] = "SBNCEFL";
    std::string shown;
    // IsShown is the button's own flag and does not depend on the page, so the string can also be
    // read before the first show and after the page is hidden.
    for (int b = 0; b < WIZ_BUTTON_COUNT; ++b)
        shown += page->GetButton(WizButton(b))->IsShown() ? letters[b] : '-';
    return shown;
}

// A page with nothing but the frame.
struct PlainPage : WBKTBInitWiz_PageBase
{
    PlainPage(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner) { SetPageTitle("Plain"); }
};

// Gives each test a main dialog, a controller and settings of its own. The usual order is Select,
// then MakePages, then showing a page: the working copy is cloned from the selected device, and
// the pages read and fill that copy.
struct WizardFixture : ::testing::Test
{
    WizardFixture()
    {
        ResourcePaths::SetExecutableDirForTesting(BRAMBLE_TEST_BUNDLE_DIR);
        host.OpenSettings("wizard");
        host.controller.SetStore(&host.store);
        // An hour, set before the dialog is built, so its own info timer does not fire in the
        // middle of a test.
        WBKTB_MainDlg::SetInfoTimerInterval(3600 * 1000);
        main = new WBKTB_MainDlg(host, nullptr);
    }
    ~WizardFixture() override
    {
        // Destroy only queues a top-level window for deletion. The Pump carries that out while the
        // host, to which the dialog was given a reference, is still whole; the steps after it may
        // then take the store and the settings away.
        main->Destroy();
        GuiTest::Pump();
        host.controller.SetStore(nullptr);
        host.CloseSettings();
        ResourcePaths::SetExecutableDirForTesting(wxString());
        WBKTB_MainDlg::SetInfoTimerInterval(0);
        // The language is shared by the whole process. The frame test switches it to Danish, and
        // later tests compare English texts.
        KTBSetCurrentLanguage(KTBLang::English);
    }

    // Copies the record into the controller's list and selects the entry there. The returned
    // pointer is the controller's live record, not the argument, so setting an error code through
    // it stands for an answer from the device.
    NAS* Select(const NAS& nas)
    {
        NASLIST& all = host.controller.GetAllNAS();
        all[nas.GetMACText()] = nas;
        host.controller.SetSelectedNAS(&all[nas.GetMACText()]);
        return host.controller.GetSelectedNAS();
    }

    // The pages as the first start makes them, with a working copy made.
    void MakePages()
    {
        // Calls the page factory directly, without the menu, so no modal loop starts and the test
        // can show pages and press buttons one after the other.
        ASSERT_EQ(::CreateWizardPages(*main), main->GetWizardPages().start);
        host.controller.CloneSelectedNAS();
    }

    // A successful admin login has happened: the type page is shown.
    void AtTypePage()
    {
        main->GetWizardPages().wizType->Show(true);
        Settle();
    }

    // The pages now on screen.
    std::vector<WBKTBInitWiz_PageBase*> ShownPages()
    {
        // The order is fixed, so comparing the result with a list of one page says both that this
        // page is up and that no other is. It needs the pages made first. A page added to the
        // wizard must be added here too, or one left open would go unnoticed.
        std::vector<WBKTBInitWiz_PageBase*> all = {
            main->GetWizardPages().start,      main->GetWizardPages().wizType,  main->GetWizardPages().checkNet,
            main->GetWizardPages().vol,        main->GetWizardPages().passwd,   main->GetWizardPages().confirm,
            main->GetWizardPages().setupPPPoE, main->GetWizardPages().setupEth, main->GetWizardPages().general,
            main->GetWizardPages().mount,      main->GetWizardPages().goSetup,  main->GetWizardPages().finalPage};
        std::vector<WBKTBInitWiz_PageBase*> shown;
        for (WBKTBInitWiz_PageBase* p : all)
            if (p->IsShown())
                shown.push_back(p);
        return shown;
    }

    Host host;
    // Freed through Destroy in the destructor, as wxWidgets windows are, not with delete.
    WBKTB_MainDlg* main;
};
}

TEST_F(WizardFixture, FrameAfterConstructionAndOnEveryShow)
{
    for (bool european : {false, true}) {
        SCOPED_TRACE(european);
        // Danish: the wider layouts and nothing else of its own.
        KTBSetCurrentLanguage(european ? KTBLang::Danish : KTBLang::English);
        // Built after the language is set, because the button rectangles are compared straight
        // after construction, and they differ between the two layouts.
        PlainPage* page = new PlainPage(host, main);
        // Before the first show: all seven buttons, default mask, no links.
        EXPECT_EQ(ShownButtons(page), "SBNCEFL");
        for (int b = 0; b < WIZ_BUTTON_COUNT; ++b) {
            EXPECT_TRUE(page->GetButton(WizButton(b))->IsEnabled());
            EXPECT_EQ(page->GetButton(WizButton(b))->GetRect(), WizButtonRect(WizButton(b), european)) << b;
        }
        // 14 is 2 + 4 + 8, three bits. The first show below turns this mask into "-BNC---"; until
        // then it has no effect on the buttons.
        EXPECT_EQ(page->GetBtnPresentation(), 14);
        EXPECT_EQ(page->GetPrevPage(), nullptr);
        EXPECT_EQ(page->GetNextPage(), nullptr);
        EXPECT_TRUE(page->AllowsBack());
        EXPECT_EQ(page->GetTitle(), "Initialized Wizard");

        page->SetStep(2, 3);
        page->Show(true);
        Settle();
        EXPECT_EQ(ShownButtons(page), "-BNC---");
        EXPECT_FALSE(main->IsEnabled());
        EXPECT_EQ(page->GetTitleLabel()->GetLabel(), page->GetPageTitle());
        EXPECT_EQ(page->GetStepLabel()->GetLabel(), "step: 2 of 3");
        // GetRight is the last column inside the rectangle, so 1 is added to get the edge. In a
        // client area 500 wide the label would end at 479, and 479 + 1 = 500 - 20.
        EXPECT_EQ(page->GetStepLabel()->GetRect().GetRight() + 1, page->GetClientSize().x - 20);
        EXPECT_EQ(page->GetDescLabel()->GetSize(), wxSize(page->GetClientSize().x - 20, 55));

        // Changes while shown wait for the next show.
        page->SetPageTitle("Later title");
        // The 256 belongs to no button: after the next show the mask gives "-BN----", as if only
        // Back and Next were set.
        page->SetBtnPresentation(WIZ_BTN_BACK | WIZ_BTN_NEXT | 256);
        Settle();
        EXPECT_NE(page->GetTitleLabel()->GetLabel(), "Later title");
        EXPECT_EQ(ShownButtons(page), "-BNC---");
        page->Show(false);
        // Enabled by hand, so that the check after the next show proves that this show disabled
        // the main screen again.
        main->Enable(true);
        page->Show(true);
        EXPECT_EQ(page->GetTitleLabel()->GetLabel(), "Later title");
        EXPECT_EQ(ShownButtons(page), "-BN----");
        EXPECT_FALSE(main->IsEnabled());

        // Only shown buttons change their enabled state.
        page->EnableAllBtns(false);
        EXPECT_FALSE(page->GetBackBtn()->IsEnabled());
        // The mask now holds Back and Next only. Cancel is hidden and so keeps the enabled state
        // it had.
        EXPECT_TRUE(page->GetCancelBtn()->IsEnabled());
        page->SetBtnPresentation(0);
        page->Show(false);
        page->Show(true);
        EXPECT_EQ(ShownButtons(page), "-------");
        // The page goes and the main screen is enabled again before the next language builds its
        // own page on the same owner.
        page->Destroy();
        main->Enable(true);
        GuiTest::Pump();
    }
}

TEST_F(WizardFixture, MenuStartMakesThePagesOnceAndRunsTheWelcomePageModally)
{
    Select(Device("RVM590", 2));
    // The predicate picks out the welcome page, which runs its real modal loop here. Any other
    // dialog would land in capture.shown, which has to be empty at the end.
    ModalCapture capture(wxID_OK, [](wxDialog* d) { return dynamic_cast<WBKTBInitWiz_Start*>(d) != nullptr; });
    bool shownModally = false, mainDisabled = false;
    NAS* working = nullptr;
    for (int run = 0; run < 2; ++run) {
        // Queued before the menu handler is called, because that call blocks until the welcome
        // page closes. The lambda runs inside the modal loop, notes what can only be seen there,
        // and presses Cancel; without that press the test would hang. The locals it refers to
        // outlive it, since it runs before OnMenuInitWizard returns.
        main->CallAfter([&] {
            Settle();
            shownModally = main->GetWizardPages().start->IsModal();
            mainDisabled = !main->IsEnabled();
            working = host.controller.GetWorkingNAS();
            Press(main->GetWizardPages().start->GetCancelBtn());
        });
        WBKTBInitWiz_Start* before = main->GetWizardPages().start;
        wxCommandEvent none;
        main->OnMenuInitWizard(none);
        // On run 0 the pages are only just being made, so there is no earlier pointer to compare
        // with.
        if (run == 1) {
            EXPECT_EQ(main->GetWizardPages().start, before) << "the pages are made once";
        }
        EXPECT_TRUE(shownModally);
        EXPECT_TRUE(mainDisabled);
        // The test makes no working copy itself, so a record with the selected device's model
        // shows that the menu start cloned it.
        ASSERT_NE(working, nullptr);
        EXPECT_EQ(working->GetModelID(), "RVM590");
        EXPECT_FALSE(main->GetWizardPages().start->IsShown());
        EXPECT_TRUE(main->IsEnabled());
        EXPECT_TRUE(main->IsShown()) << "Cancel shows the main screen";
        EXPECT_EQ(ShownButtons(main->GetWizardPages().start), "---C--L");
    }
    EXPECT_EQ(main->GetWizardPages().start->GetNextPage(), main->GetWizardPages().wizType);
    EXPECT_EQ(main->GetWizardPages().wizType->GetPrevPage(), main->GetWizardPages().start);
    // This is what makes Back on a later page pass over the network check.
    EXPECT_FALSE(main->GetWizardPages().checkNet->AllowsBack());
    EXPECT_TRUE(capture.shown.empty());
}

TEST_F(WizardFixture, LoginNeedsBothBoxesAndStartsTheWait)
{
    NAS* selected = Select(Device("RVM590", 2));
    MakePages();
    WBKTBInitWiz_Start* start = main->GetWizardPages().start;
    start->Show(true);
    ModalCapture capture;
    for (const char* user : {"", "admin"}) {
        start->GetUserText()->SetValue(user);
        // Each round leaves exactly one box empty: no user with "pw", then "admin" with no
        // password. Both must be refused without starting a wait.
        start->GetPasswordText()->SetValue(*user ? "" : "pw");
        Press(start->GetLoginBtn());
    }
    ASSERT_EQ(capture.shown.size(), 2u);
    EXPECT_EQ(capture.shown[0].message, "Please input username and password.");
    EXPECT_FALSE(start->IsWaiting());
    EXPECT_TRUE(start->GetLoginBtn()->IsEnabled());

    // An answer left from an earlier login. Login has to set it back to -1, or the first tick
    // would take the old code for the new result.
    selected->SetErrCode(5);
    // A single space counts as a filled box, and the password is passed on with its outer spaces,
    // as the checks on " s3 " show.
    start->GetUserText()->SetValue(" ");
    start->GetPasswordText()->SetValue(" s3 ");
    Press(start->GetLoginBtn());
    EXPECT_TRUE(start->IsWaiting());
    EXPECT_EQ(selected->GetErrCode(), -1);
    EXPECT_FALSE(start->GetLoginBtn()->IsEnabled());
    EXPECT_FALSE(start->GetCancelBtn()->IsEnabled());
    EXPECT_TRUE(start->GetNextBtn()->IsEnabled()) << "hidden buttons keep their state";
    EXPECT_EQ(host.controller.GetWorkingNAS()->GetAdminPassword(), " s3 ");
    // The new password starts out equal to the one typed, so a run in which nobody changes it
    // carries the current one.
    EXPECT_EQ(host.controller.GetWorkingNAS()->GetNewAdminPassword(), " s3 ");
    EXPECT_EQ(capture.shown.size(), 2u);
    EXPECT_TRUE(start->GetPasswordText()->HasFlag(wxTE_PASSWORD));
    EXPECT_FALSE(start->GetUserText()->HasFlag(wxTE_PASSWORD));
}

// A login that cannot be put into a request is refused at once with the reason, as the
// login popup does: no wait, no pending result, the buttons and the working record as they were.
TEST_F(WizardFixture, LoginThatCannotBeSentSaysWhyAtOnce)
{
    const struct
    {
        const char* name;
        wxString user, password;
        const char* message;
    } cases[] = {
        {"tab in the user name", "ad\tmin", "pw",
         "The user name or password contains a character that cannot be sent."},
        {"CR in the password", "admin", "p\rw", "The user name or password contains a character that cannot be sent."},
        {"LF in the user name", "admin\n", "pw", "The user name or password contains a character that cannot be sent."},
        {"longer than a request", "admin", wxString('x', 5000), "The user name or password is too long."},
    };
    NAS* selected = Select(Device("RVM590", 2));
    MakePages();
    WBKTBInitWiz_Start* start = main->GetWizardPages().start;
    start->Show(true);
    // "before" and the code 5 below are markers. An accepted login overwrites both, the password
    // with the typed one and the code with -1, so finding them unchanged shows that the refusal
    // came first.
    host.controller.GetWorkingNAS()->SetAdminPassword("before");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selected->SetErrCode(5);
        start->GetUserText()->SetValue(c.user);
        start->GetPasswordText()->SetValue(c.password);
        // Made anew for each case, so the count of popups starts from zero.
        ModalCapture capture;
        Press(start->GetLoginBtn());
        ASSERT_EQ(capture.shown.size(), 1u);
        EXPECT_EQ(capture.shown[0].message, c.message);
        EXPECT_EQ(capture.shown[0].parent, start);
        EXPECT_FALSE(start->IsWaiting());
        EXPECT_EQ(selected->GetErrCode(), 5);
        EXPECT_TRUE(start->GetLoginBtn()->IsEnabled());
        EXPECT_TRUE(start->GetCancelBtn()->IsEnabled());
        EXPECT_EQ(host.controller.GetWorkingNAS()->GetAdminPassword(), "before");
        EXPECT_EQ(start->GetPasswordText()->GetValue(), c.password) << "the boxes keep what was typed";
    }
}

TEST_F(WizardFixture, LoginAnswerDecidesTheOutcomeAtTheNextTick)
{
    // One answer and what the page must make of it. The code and the admin flag are set together
    // just before the deciding tick.
    struct Case
    {
        const char* name;
        int code;
        bool admin;
        int ticks;             // ticks with the code -1 before the answer
        const char* message;   // null: goes on to the type page
        int focus;             // 0 none, 1 user box, 2 password box
    };
    // Both parts of the answer count: code 0 without the admin flag is refused, and so is an
    // unknown code with it. The last two cases fix the limit. After 20 ticks at -1 the page still
    // waits; on the 21st an answer that has arrived is taken, and only if the code is still -1
    // does the wait end as silence.
    const Case cases[] = {
        {"admin", 0, true, 3, nullptr, 0},
        {"not admin", 0, false, 0, "You must login as admin type users to execute this function.", 0},
        {"no such user", 1, false, 0, "No such user.", 1},
        {"wrong password", 2, false, 0, "Incorrect password.", 2},
        {"unknown code", 9, true, 0, "Login failed. Please try again.", 0},
        // The controller's verdict on two disagreeing answers: the login popup's words.
        {"answers disagreed", NDU_ERRCODE_DISAGREED, false, 0,
         "Two different answers came back for this login, so neither was believed. Another computer may be "
         "logging in to the NAS at the same time; please try again.",
         0},
        {"answer on the 21st tick", 0, true, 20, nullptr, 0},
        {"silence", -1, false, 20, "The NAS is not responding. Press Refresh in DER Edider to find it.", 0},
    };
    NAS* selected = Select(Device("RVM590", 2));
    MakePages();
    WBKTBInitWiz_Start* start = main->GetWizardPages().start;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start->Show(true);
        Settle();
        start->GetUserText()->SetValue("admin");
        start->GetPasswordText()->SetValue("pw");
        // A case that succeeded left the type page on screen and the welcome page hidden. Both are
        // put back so that each case starts alike.
        main->GetWizardPages().wizType->Show(false);
        ModalCapture capture;
        Press(start->GetLoginBtn());
        for (int i = 0; i < c.ticks; ++i)
            Tick(start);
        ASSERT_TRUE(start->IsWaiting());
        ASSERT_TRUE(capture.shown.empty());
        // In the silence case this writes the -1 that is already there, so the next tick still
        // finds no answer.
        selected->SetErrCode(c.code);
        selected->SetAdmin(c.admin ? 1 : 0);
        Tick(start);
        EXPECT_FALSE(start->IsWaiting());
        EXPECT_TRUE(start->GetLoginBtn()->IsEnabled());
        EXPECT_TRUE(start->GetCancelBtn()->IsEnabled());
        if (c.message) {
            ASSERT_EQ(capture.shown.size(), 1u);
            EXPECT_EQ(capture.shown[0].message, c.message);
            EXPECT_TRUE(start->IsShown());
            EXPECT_FALSE(main->GetWizardPages().wizType->IsShown());
        } else {
            EXPECT_TRUE(capture.shown.empty());
            EXPECT_FALSE(start->IsShown());
            EXPECT_TRUE(main->GetWizardPages().wizType->IsShown());
            EXPECT_EQ(ShownButtons(main->GetWizardPages().wizType), "--NC---");
        }
        // 0 means that the focus is not checked, not that no box may have it.
        if (c.focus) {
            EXPECT_EQ(wxWindow::FindFocus(), c.focus == 1 ? start->GetUserText() : start->GetPasswordText());
        }
        // A stray tick after the outcome changes nothing.
        Tick(start);
        EXPECT_EQ(capture.shown.size(), c.message ? 1u : 0u);
    }
}

TEST_F(WizardFixture, DroppedDeviceEndsTheWaitAndClosesTheWizard)
{
    Select(Device("RVM590", 2));
    MakePages();
    WBKTBInitWiz_Start* start = main->GetWizardPages().start;
    start->Show(true);
    start->GetUserText()->SetValue("admin");
    start->GetPasswordText()->SetValue("pw");
    ModalCapture capture;
    Press(start->GetLoginBtn());
    // The selection goes while a login is pending, so the next tick finds no device to read an
    // answer from. It must end the wait with a message and close the wizard rather than count on
    // towards the time-out.
    host.controller.ClearSelected();
    Tick(start);
    EXPECT_FALSE(start->IsWaiting());
    ASSERT_EQ(capture.shown.size(), 1u);
    EXPECT_EQ(capture.shown[0].message, "The device is no longer selected. Please choose it again.");
    EXPECT_TRUE(ShownPages().empty());
    EXPECT_TRUE(main->IsEnabled());

    // The same on the type page's Next, and on a Login without a device.
    AtTypePage();
    Press(main->GetWizardPages().wizType->GetNextBtn());
    EXPECT_TRUE(ShownPages().empty());
    start->Show(true);
    Press(start->GetLoginBtn());
    EXPECT_FALSE(start->IsWaiting());
    EXPECT_TRUE(ShownPages().empty());
    // One message each from the tick during the wait, Next on the type page and Login without a
    // device.
    EXPECT_EQ(capture.shown.size(), 3u);
}

TEST_F(WizardFixture, DefaultRouteFillsSendsAndWalksBackPastTheCheck)
{
    // The space in the model matters: it turns into a hyphen in the default host name,
    // "RVM590-v2". The single disk is why the default volume goes on "disk1".
    Select(Device("RVM590 v2", 1));
    MakePages();
    AtTypePage();
    WBKTBInitWiz_WizType* type = main->GetWizardPages().wizType;
    EXPECT_TRUE(type->IsDefaultSelected());
    EXPECT_TRUE(type->GetDefaultText()->GetLabel().Contains("A default system name: RVM590-v2."));
    Press(type->GetNextBtn());

    NAS* working = host.controller.GetWorkingNAS();
    // On the default route the type page's Next fills the working copy and also sends the network
    // settings, so the check page that follows already has an answer to wait for.
    EXPECT_TRUE(host.controller.IsAwaitingNetConfig());
    EXPECT_EQ(working->GetHostName(), "RVM590-v2");
    EXPECT_EQ(working->GetDisk(), "disk1");
    EXPECT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().checkNet});
    EXPECT_EQ(main->GetWizardPages().checkNet->GetStepLabel()->GetLabel(), "step: 1 of 3");

    // The check's success moves on; Back from the password page passes over it.
    wxCommandEvent none;
    // Called by hand in place of the device's answer, which would otherwise move this page on.
    main->GetWizardPages().checkNet->OnNext(none);
    EXPECT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().passwd});
    EXPECT_EQ(main->GetWizardPages().passwd->GetStepLabel()->GetLabel(), "step: 2 of 3");
    // Back finds the check page first, which does not allow Back, and so goes on to the page
    // linked before it, the type page.
    Press(main->GetWizardPages().passwd->GetBackBtn());
    EXPECT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{type});
    EXPECT_FALSE(main->IsEnabled());

    // Next on the last page does nothing; Finish ends the whole wizard.
    main->GetWizardPages().finalPage->Show(true);
    type->Show(false);
    // Hidden here so that the checks after Finish prove that Finish shows the main screen again.
    main->Hide();
    main->GetWizardPages().finalPage->OnNext(none);
    EXPECT_TRUE(main->GetWizardPages().finalPage->IsShown());
    EXPECT_EQ(ShownButtons(main->GetWizardPages().finalPage), "-----F-");
    Press(main->GetWizardPages().finalPage->GetFinishBtn());
    EXPECT_TRUE(ShownPages().empty());
    EXPECT_TRUE(main->IsShown());
    EXPECT_TRUE(main->IsEnabled());
}

TEST_F(WizardFixture, ManualRouteAndTheChoiceThatStays)
{
    // With no disks there is nothing to build a volume from, and the type page's Next sets the
    // RAID type to "None".
    NAS* selected = Select(Device("RVM590", 0));
    MakePages();
    AtTypePage();
    WBKTBInitWiz_WizType* type = main->GetWizardPages().wizType;
    type->GetManualRadio()->SetValue(true);
    Press(type->GetNextBtn());
    EXPECT_FALSE(host.controller.IsAwaitingNetConfig()) << "the manual route sends nothing here";
    EXPECT_EQ(host.controller.GetWorkingNAS()->GetRaidType(), "None");
    EXPECT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().setupEth});
    // The links behind the check page follow the choice made on the type page. Here they lead from
    // the password page over the check to the Ethernet page; on the default route the same Back
    // ended at the type page.
    EXPECT_EQ(main->GetWizardPages().passwd->GetPrevPage(), main->GetWizardPages().checkNet);
    EXPECT_EQ(main->GetWizardPages().checkNet->GetPrevPage(), main->GetWizardPages().setupEth);

    // Back returns to the type page, which kept the choice; so does a new run.
    Press(main->GetWizardPages().setupEth->GetBackBtn());
    EXPECT_TRUE(type->IsManualSelected());
    wxCloseEvent close(wxEVT_CLOSE_WINDOW);
    type->ProcessWindowEvent(close);   // the close box acts as Cancel
    EXPECT_TRUE(ShownPages().empty());
    EXPECT_TRUE(main->IsEnabled());
    AtTypePage();
    EXPECT_TRUE(type->IsManualSelected());

    // The default text follows the selected device; "%" and "&" show as typed.
    selected->SetModelID(wxString("50%s&Co"));
    type->Show(false);
    // The text is checked after hiding and showing the page, since the new model was set while the
    // page was already up.
    type->Show(true);
    // GetLabelText takes out mnemonic marks. A "&" put into the label without escaping would be
    // lost and give "50%sCo", and a model used as a format string would have its "%s" replaced.
    EXPECT_TRUE(type->GetDefaultText()->GetLabelText().Contains("A default system name: 50%s&Co."));
    EXPECT_EQ(type->GetStepLabel()->GetLabel(), "");
}

TEST_F(WizardFixture, CancelOnALaterPageEndsEveryPageOfTheRoute)
{
    // A device on DHCP: the Ethernet page takes its settings as they are.
    NAS device = Device("RVM590", 2);
    device.SetDHCP(1);
    device.SetAutoDNS(1);
    Select(device);
    MakePages();
    AtTypePage();
    ModalCapture capture;
    main->GetWizardPages().wizType->GetManualRadio()->SetValue(true);
    Press(main->GetWizardPages().wizType->GetNextBtn());
    ASSERT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().setupEth});
    Press(main->GetWizardPages().setupEth->GetNextBtn());
    ASSERT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().setupPPPoE});
    Press(main->GetWizardPages().setupPPPoE->GetNextBtn());
    ASSERT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().checkNet});
    // Only the last page of the manual route's network settings sends them; Next on the type page
    // sent nothing.
    ASSERT_TRUE(host.controller.IsAwaitingNetConfig());
    // The device's answer moves the check on to the volume page.
    main->GetWizardPages().checkNet->OnConfigDone(*host.controller.GetSelectedNAS());
    EXPECT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().vol});

    // Back passes over the check; a page of the route left on screen by
    // accident is ended too when Cancel is pressed on a later page.
    Press(main->GetWizardPages().vol->GetBackBtn());
    // From the volume page Back meets the check, which does not allow it, and goes on to the page
    // before that. This is the Ethernet page, not the PPPoE page the user came through.
    EXPECT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().setupEth});
    Press(main->GetWizardPages().setupEth->GetNextBtn());
    Settle();   // mapped first: a late map would mark the page shown again
    main->GetWizardPages().setupPPPoE->Show(false);
    // Sets up two pages of the route on screen at once, with Cancel pressed on the later one. It
    // has to walk back along the route and hide the Ethernet page as well.
    main->GetWizardPages().vol->Show(true);
    main->GetWizardPages().setupEth->Show(true);
    Settle();
    Press(main->GetWizardPages().vol->GetCancelBtn());
    Settle();
    EXPECT_TRUE(ShownPages().empty());
    EXPECT_TRUE(main->IsEnabled());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(capture.shown.empty()) << capture.shown.front().message;
}

// Under a window manager the wizard opens over the main screen, wherever the
// user put that, and each page of the run opens in the same place.
TEST_F(WizardFixture, PagesOpenOverTheMainScreen)
{
    GuiTest::WindowManager wm;
    // On a display the tests started themselves, a missing window manager is a failure; on one
    // that was handed to them it is only a reason to skip.
    if (!wm.Running() && !GuiTest::OwnDisplay())
        GTEST_SKIP() << "the display given has no window manager, and it is not the tests' own to start one";
    ASSERT_TRUE(wm.Running()) << "openbox did not start on the test display";
    NAS* selected = Select(Device("RVM590", 2));
    main->Show();
    GuiTest::WaitForFrame(main);
    main->Move(30, 40);
    // The window manager carries out a move in its own time. The frame is measured only after it
    // has arrived, or the later comparison would use the old place.
    GuiTest::PumpUntil([&] { return GuiTest::WaitForFrame(main).Outer().GetPosition() == wxPoint(30, 40); }, 500);
    const wxRect mainFrame = GuiTest::WaitForFrame(main).Outer();

    ModalCapture capture(wxID_OK, [](wxDialog* d) { return dynamic_cast<WBKTBInitWiz_Start*>(d) != nullptr; });
    GuiTest::WindowFrame opened;
    // Runs inside the welcome page's modal loop. It measures the window while it is up and then
    // lets the login succeed, which closes the welcome page and lets the menu handler return with
    // the type page showing.
    main->CallAfter([&] {
        WBKTBInitWiz_Start* start = main->GetWizardPages().start;
        opened = GuiTest::WaitForFrame(start);
        // The admin login is accepted: the type page follows.
        start->GetUserText()->SetValue("admin");
        start->GetPasswordText()->SetValue("pw");
        Press(start->GetLoginBtn());
        // Set after the press, because Login puts the code back to -1 and would wipe an answer
        // given earlier.
        selected->SetErrCode(0);
        selected->SetAdmin(1);
        Tick(start);
    });
    wxCommandEvent none;
    main->OnMenuInitWizard(none);
    // Checked first, because with no window found the rectangle compared below would mean nothing.
    ASSERT_NE(opened.xid, 0u) << "the welcome page's window was not found";
    EXPECT_TRUE(GuiTest::CentredOn(opened.Outer(), mainFrame));

    ASSERT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().wizType});
    // Compared with the welcome page's frame and not with the main screen's, so that the pages are
    // seen to follow each other in exactly the same place.
    EXPECT_EQ(GuiTest::WaitForFrame(main->GetWizardPages().wizType).Outer(), opened.Outer());
    main->GetWizardPages().wizType->GetManualRadio()->SetValue(true);
    Press(main->GetWizardPages().wizType->GetNextBtn());
    ASSERT_EQ(ShownPages(), std::vector<WBKTBInitWiz_PageBase*>{main->GetWizardPages().setupEth});
    EXPECT_EQ(GuiTest::WaitForFrame(main->GetWizardPages().setupEth).Outer(), opened.Outer());
    Press(main->GetWizardPages().setupEth->GetCancelBtn());
    Settle();
    EXPECT_TRUE(capture.shown.empty()) << capture.shown.front().message;
}
