// The wizard's device-settings pages and its summary as real windows under Xvfb:
// host name and time zone, admin password, disk volume, and the summary with its
// apply. The pages are made by the main screen's page set, as in the program;
// popups are captured.
#include "core/KTBDefs.h"
#include "core/KTBLanguage.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/LanguageCase.h"
#include "tests/gui/WindowFixture.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "wizard/WBKTBInitWiz_Confirm.h"
#include "wizard/WBKTBInitWiz_General.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Passwd.h"
#include "wizard/WBKTBInitWiz_Vol.h"
#include "wizard/WizardPages.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace
{
using GuiTest::ModalCapture;
using GuiTest::Screenshot;
using GuiTest::Settle;

// Keeps the value of every SetWizardApplying call in order, so a test can tell a single "true"
// from a repeated or withdrawn one.
struct Host : GuiTest::TestHost
{
    void SetWizardApplying(bool applying) override { applyingCalls.push_back(applying); }
    std::vector<bool> applyingCalls;
};

// Presses Next with a synthetic click. The handlers run inside the call, so a popup they open
// comes up before this returns: a ModalCapture has to exist before Next is called.
void Next(WBKTBInitWiz_PageBase* page)
{
    wxCommandEvent click(wxEVT_BUTTON, page->GetNextBtn()->GetId());
    click.SetEventObject(page->GetNextBtn());
    // A command event travels from the button up to its parents, so this reaches a handler bound
    // on the button or on the page.
    page->GetNextBtn()->ProcessWindowEvent(click);
    GuiTest::Pump();
}

// Shows a page as the wizard does: another page hands over to it.
void ShowPage(WBKTBInitWiz_PageBase* page)
{
    page->Move(50, 50);
    page->Show(true);
    Settle();
}

// Two records are in play. The selected one is the device as found, from which pages load the host
// name and disks; `working` is its clone, into which Next stores the choices. Tests change the
// first to alter the device and read the second for results.
struct WizSettingsFixture : WindowFixture<Host>
{
    WizSettingsFixture() : WindowFixture(Bundle())
    {
        main = new WBKTB_MainDlg(host, nullptr);
        Own(main);
        ::CreateWizardPages(*main);
        NAS device = TestDevice();
        device.SetHostName("bramble-one");
        device.SetHDAmount(2);
        // Sizes are in KB: 1048576 / 1024 / 1024 shows as 1.0GB, and 524288 as 0.5GB.
        device.SetDisk1Size("1048576");
        device.SetDisk2Size("524288");
        device.SetDHCP(1);
        SelectDevice(device);
        // The clone is taken from the selection, so it has to follow SelectDevice and the settings
        // above.
        working = host.controller.CloneSelectedNAS();
        // Both passwords start equal, as after a login with nothing new chosen; the password test
        // expects to fall back to this value.
        working->SetAdminPassword(wxString("login-pw"));
        working->SetNewAdminPassword("login-pw");
    }
    void TearDown() override
    {
        // The language is global to the program. It is put back after the windows are gone, so
        // that the language test does not leave its last language to the tests that follow.
        WindowFixture::TearDown();
        KTBSetCurrentLanguage(KTBLang::English);
    }
    NAS* Selected() { return host.controller.GetSelectedNAS(); }

    // Own holds a reference to this pointer, not its value, so a test may destroy the window and
    // store another here; the one in place at the end is destroyed.
    WBKTB_MainDlg* main;
    NAS* working;
};

// Every label of the page's own shows its whole text (each line measured as the
// window measures text) inside its box and the page; labels that wrap are left
// to their box. The frame's header labels are the frame's.
void ExpectLabelsFit(WBKTBInitWiz_PageBase* page)
{
    // Looks at direct children alone, whose positions are relative to the page and so compare with
    // its client size.
    for (wxWindow* child : page->GetChildren()) {
        wxStaticText* label = dynamic_cast<wxStaticText*>(child);
        if (!label || !label->IsShown() || label->GetLabel().empty() || label == page->GetTitleLabel() ||
            label == page->GetStepLabel() || label == page->GetDescLabel())
            continue;
        int w = 0, h = 0;
        // Width is that of the widest line and height the sum of the lines: lines of 80x15 and
        // 120x15 need 120x30. The '\0' turns off wxSplit's escape character, so a backslash in a
        // text stays.
        for (const wxString& line : wxSplit(label->GetLabel(), '\n', '\0')) {
            const wxSize size = label->GetTextExtent(line);
            w = std::max(w, size.x);
            h += size.y;
        }
        const wxRect box = label->GetRect();
        // A fixed-size label without line breaks of its own counts as wrapping: its one-line width
        // may exceed the box, so just the page's edge is checked. With a "\n" in the text it is
        // measured like the others.
        const bool wraps = label->HasFlag(wxST_NO_AUTORESIZE) && !label->GetLabel().Contains("\n");
        if (!wraps) {
            EXPECT_LE(w, box.width) << label->GetLabel();
            EXPECT_LE(h, box.height) << label->GetLabel();
        }
        EXPECT_LE(box.GetRight(), page->GetClientSize().x) << label->GetLabel();
    }
}

// The label just left of `box` on its row ends before the box begins.
void ExpectBoxRightOf(wxWindow* label, wxWindow* box)
{
    // Measures the text, since the label's box may be wider or narrower than what is drawn.
    // `label` has to be a wxStaticText, as the casts are unchecked.
    EXPECT_LT(label->GetPosition().x + label->GetTextExtent(static_cast<wxStaticText*>(label)->GetLabel()).x,
              box->GetPosition().x)
        << static_cast<wxStaticText*>(label)->GetLabel();
}
}   // namespace

TEST_F(WizSettingsFixture, HostNameIsCheckedAndStoredWithTheChosenZone)
{
    WBKTBInitWiz_General* page = main->GetWizardPages().general;
    wxComboBox* zones = page->GetTimeZoneBox();
    ASSERT_EQ(92u, zones->GetCount());
    // Two rows read the same ("Arizona"); each stores its own row.
    std::vector<int> arizona;
    // Row numbers of the box are also indexes into TimeZoneList, which the accepted case below
    // relies on.
    for (unsigned i = 0; i < zones->GetCount(); ++i)
        if (zones->GetString(i) == "(GMT-07:00) Arizona")
            arizona.push_back(int(i));
    // Stops the test here if a row is missing, because arizona[1] is used from now on.
    ASSERT_EQ(2u, arizona.size());

    ShowPage(page);
    EXPECT_EQ("bramble-one", page->GetServerNameText()->GetValue());

    // Each refused name breaks one rule. The length limit is tried on both sides:
    // "bramble-one-two3" has 16 characters and is refused, "Bramble-one-two" has 15 and passes.
    const struct
    {
        const char* name;
        const char* message;   // empty: accepted
    } cases[] = {
        {"", "Please enter the hostname."},
        {"bramble-one-two3", "The hostname can't be more than 15 characters."},
        {"1bramble", "The first character of \n hostname must be [A-Z, a-z]."},
        {"bramble-", "The last character of \n hostname can not be '-'."},
        {"bram_ble", "All characters must be \n composed of [A-Z, a-z, 0-9,-]."},
        {"Bramble-one-two", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A known name before each case shows that a refused one leaves the working record
        // untouched.
        working->SetHostName("before");
        page->GetServerNameText()->SetValue(c.name);
        // The second of the twin rows is chosen, because a search by text would find the first and
        // store the wrong zone.
        zones->SetSelection(arizona[1]);
        ModalCapture capture;
        Next(page);
        if (*c.message) {
            ASSERT_EQ(1u, capture.shown.size());
            EXPECT_EQ("Error", capture.shown[0].title);
            EXPECT_EQ(c.message, capture.shown[0].message);
            EXPECT_EQ("before", working->GetHostName());
            EXPECT_TRUE(page->IsShown());
        } else {
            EXPECT_TRUE(capture.shown.empty());
            EXPECT_EQ(c.name, working->GetHostName());
            EXPECT_EQ(TimeZoneList[arizona[1]].displayName, working->GetTimeZone());
            EXPECT_EQ(TimeZoneList[arizona[1]].tzName, working->GetTZData());
            EXPECT_EQ("(GMT-07:00) Arizona", page->GetTimeZoneString());
        }
    }
    // A later show reloads the device's name and keeps the chosen zone.
    page->Show(false);
    ShowPage(page);
    // The accepted name went to the working record, so the selected device still has its old name,
    // and that is what the page loads.
    EXPECT_EQ("bramble-one", page->GetServerNameText()->GetValue());
    EXPECT_EQ(arizona[1], page->GetTimeZoneIndex());
    page->Show(false);
}

TEST_F(WizSettingsFixture, PasswordBoxesDecideTheNewAdminPassword)
{
    WBKTBInitWiz_Passwd* page = main->GetWizardPages().passwd;
    ShowPage(page);
    EXPECT_FALSE(page->IsPasswordEntered());

    // The rows run in order on one page and build on each other: the third stores a new password,
    // which the fourth must take back. `entered` is true in the refused rows too, so it does not
    // mean that a password was stored.
    const struct
    {
        const char* first;
        const char* second;
        bool warned;
        const char* stored;
        bool entered;
    } cases[] = {
        {"n3w secret", "n3w Secret", true, "login-pw", true},
        {"n3w secret", "", true, "login-pw", true},
        {"n3w secret", "n3w secret", false, "n3w secret", true},
        {"", "", false, "login-pw", false},   // emptied on a later visit: the login password again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.first) + "/" + c.second);
        page->GetNewPasswordText()->SetValue(c.first);
        page->GetVerifyPasswordText()->SetValue(c.second);
        ModalCapture capture;
        Next(page);
        EXPECT_EQ(c.warned ? 1u : 0u, capture.shown.size());
        if (c.warned) {
            EXPECT_EQ("Warning", capture.shown[0].title);
            EXPECT_EQ("Password verification failed. Please input the password again or leave the fields empty "
                      "to skip this step.",
                      capture.shown[0].message);
        }
        EXPECT_EQ(c.stored, working->GetNewAdminPassword());
        EXPECT_EQ(c.entered, page->IsPasswordEntered());
    }

    // A new start of the wizard empties the boxes.
    page->GetNewPasswordText()->SetValue("left over");
    page->GetVerifyPasswordText()->SetValue("left over");
    ::CreateWizardPages(*main);
    // `page` was fetched before the second CreateWizardPages, so that call has to reset the
    // existing pages, not replace them.
    EXPECT_TRUE(page->GetNewPasswordText()->IsEmpty());
    EXPECT_TRUE(page->GetVerifyPasswordText()->IsEmpty());
    EXPECT_FALSE(page->IsPasswordEntered());
    page->Show(false);
}

TEST_F(WizSettingsFixture, VolumeChoicesFollowTheDisksAndNextStoresTheLayout)
{
    WBKTBInitWiz_Vol* page = main->GetWizardPages().vol;
    wxComboBox* box = page->GetVolTypeBox();

    ShowPage(page);   // two disks: four layouts, RAID 1 preselected
    ASSERT_EQ(4u, box->GetCount());
    EXPECT_EQ(3, box->GetSelection());
    EXPECT_TRUE(page->HasPicture());
    EXPECT_EQ("1.0GB\n(Slot 1)", page->GetSlot1Label()->GetLabel());
    EXPECT_EQ("0.5GB\n(Slot 2)", page->GetSlot2Label()->GetLabel());
    // RAID 1 mirrors, so the total is the smaller disk: 0.5GB of 1.0 and 0.5.
    EXPECT_EQ("0.5GB (Total Capacity)", page->GetTotalLabel()->GetLabel());

    // SetSelection sends no event, so the page would not notice the choice; the event a user's
    // pick causes is sent by hand.
    box->SetSelection(2);
    wxCommandEvent chosen(wxEVT_COMBOBOX, box->GetId());
    chosen.SetInt(2);
    chosen.SetEventObject(box);
    box->ProcessWindowEvent(chosen);
    // RAID 0 adds the disks: 1.0 + 0.5.
    EXPECT_EQ("1.5GB (Total Capacity)", page->GetTotalLabel()->GetLabel());
    Next(page);
    EXPECT_EQ("RAID0", working->GetRaidType());
    EXPECT_EQ("disk1 disk2", working->GetDisk());
    EXPECT_EQ("/dev/md0", working->GetDevNode());

    // Shown again: back to the last layout.
    page->Show(false);
    ShowPage(page);
    EXPECT_EQ(3, box->GetSelection());

    // One disk, in slot 2.
    page->Show(false);
    // The disks are changed in the selected record while the page is hidden, since the page reads
    // them when it is shown.
    Selected()->SetHDAmount(1);
    Selected()->SetDisk1Size("0");
    Selected()->SetDisk2Size("1048576");
    ShowPage(page);
    ASSERT_EQ(1u, box->GetCount());
    EXPECT_EQ(0, box->GetSelection());
    EXPECT_EQ("1.0GB (Total Capacity)", page->GetTotalLabel()->GetLabel());
    Next(page);
    EXPECT_EQ("Individual JBOD", working->GetRaidType());
    EXPECT_EQ("disk2", working->GetDisk());

    // No disks, then no device at all: nothing to choose, no picture of an
    // earlier device, and Next stores no layout.
    for (bool withDevice : {true, false}) {
        // The order matters: the first pass still needs a selected record to set the disk count
        // on, and the second clears the selection.
        SCOPED_TRACE(withDevice);
        page->Show(false);
        if (withDevice)
            Selected()->SetHDAmount(0);
        else
            host.controller.ClearSelected();
        ShowPage(page);
        EXPECT_EQ(0u, box->GetCount());
        EXPECT_FALSE(page->HasPicture());
        Next(page);
        // The earlier step left "Individual JBOD" and "disk2" here, so Next has to blank them, not
        // just skip storing. The working record is still used after the selection is cleared.
        EXPECT_EQ("", working->GetRaidType());
        EXPECT_EQ("", working->GetDisk());
    }
    page->Show(false);
}

TEST_F(WizSettingsFixture, SummaryShowsTheSettingsAndWarnsBeforeErasing)
{
    WBKTBInitWiz_Confirm* page = main->GetWizardPages().confirm;
    // The zone is set in the general page's box without pressing Next there, so the summary has to
    // take it from that page and not from the working record.
    main->GetWizardPages().general->GetTimeZoneBox()->SetSelection(9);
    const wxString zone = main->GetWizardPages().general->GetTimeZoneString();
    working->SetHostName("bramble-two");

    // Covers both network kinds and the layouts' wording. The erase warning goes with a real
    // layout: "None" and an empty type leave the disks alone and show none.
    const struct
    {
        const char* raid;
        unsigned char dhcp;
        const char* password;
        const char* hdd;
        const char* network;
        const char* entered;
        bool warning;
    } cases[] = {
        {"RAID1", 1, "n3w", "RAID1", "DHCP", "Yes", true},
        {"Individual JBOD", 0, "", "Individual Disks", "Static IP", "No", true},
        {"None", 1, "", "None", "DHCP", "No", false},
        {"", 1, "", "", "DHCP", "No", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raid);
        working->SetRaidType(c.raid);
        working->SetDHCP(c.dhcp);
        // The first password box alone decides between "Yes" and "No"; the verify box stays empty
        // here.
        main->GetWizardPages().passwd->GetNewPasswordText()->SetValue(c.password);
        // Emptied so that a date found afterwards was stamped by this show and not by the previous
        // row's.
        working->SetCurDate("");
        const wxDateTime before = wxDateTime::Now();
        ShowPage(page);
        EXPECT_EQ("bramble-two", page->GetServerNameValue()->GetLabel());
        EXPECT_EQ(zone, page->GetTimeZoneValue()->GetLabel());
        EXPECT_EQ(c.network, page->GetNetworkValue()->GetLabel());
        EXPECT_EQ(c.entered, page->GetPasswordValue()->GetLabel());
        EXPECT_EQ(c.hdd, page->GetHddValue()->GetLabel());
        EXPECT_EQ(c.warning, page->GetEraseWarning()->IsShown());
        // Stamped when shown (a day boundary between the two readings aside).
        const wxString date = working->GetCurDate();
        EXPECT_TRUE(date == before.Format("%Y-%m-%d") || date == wxDateTime::Now().Format("%Y-%m-%d")) << date;
        // Just the length is checked, as the exact second of the show is not known.
        EXPECT_EQ(8u, working->GetCurTime().size());
        page->Show(false);
    }
}

TEST_F(WizSettingsFixture, NextSendsOnceAndHandsOverToTheProgressPage)
{
    WBKTBInitWiz_Confirm* page = main->GetWizardPages().confirm;
    page->SetNextPage(main->GetWizardPages().goSetup);
    main->GetWizardPages().passwd->GetNewPasswordText()->SetValue("n3w");
    main->GetWizardPages().passwd->GetVerifyPasswordText()->SetValue("n3w");
    // A known start value: it must still be 0 after a refused request and turns to -1 once one is
    // sent.
    Selected()->SetErrCode(0);   // from the login

    // A text the request cannot carry: nothing sent, no wait, the page stays.
    working->SetTimeZone("Arizona\tx");
    ShowPage(page);
    {
        ModalCapture capture;
        Next(page);
        ASSERT_EQ(1u, capture.shown.size());
        EXPECT_EQ("Warning", capture.shown[0].title);
    }
    EXPECT_EQ(0, Selected()->GetErrCode());
    EXPECT_TRUE(host.applyingCalls.empty());
    EXPECT_TRUE(page->IsShown());
    // A refused request keeps the typed password, so the user can try again without entering it
    // anew.
    EXPECT_FALSE(main->GetWizardPages().passwd->GetNewPasswordText()->IsEmpty());

    working->SetTimeZone("Arizona");
    {
        ModalCapture capture;
        Next(page);
        EXPECT_TRUE(capture.shown.empty());
    }
    EXPECT_EQ(-1, Selected()->GetErrCode());
    // Comparing the whole list also rules out a second send and a "false" following the first.
    EXPECT_EQ(std::vector<bool>{true}, host.applyingCalls);
    EXPECT_FALSE(page->IsShown());
    EXPECT_TRUE(main->GetWizardPages().goSetup->IsShown());
    // The boxes are emptied; the progress texts still know a password went out.
    EXPECT_TRUE(main->GetWizardPages().passwd->GetNewPasswordText()->IsEmpty());
    EXPECT_TRUE(main->GetWizardPages().passwd->GetVerifyPasswordText()->IsEmpty());
    // With both boxes empty this can no longer come from their text, so the page has to remember
    // it.
    EXPECT_TRUE(main->GetWizardPages().passwd->IsPasswordEntered());
    main->GetWizardPages().goSetup->Show(false);

    // Without a selected device nothing is sent.
    host.controller.ClearSelected();
    // Drops the "true" of the send above, which would otherwise hide whether this Next adds one.
    host.applyingCalls.clear();
    ShowPage(page);
    {
        // No popup is required or ruled out here; the capture keeps one from waiting for an
        // answer.
        ModalCapture capture;
        Next(page);
    }
    EXPECT_TRUE(host.applyingCalls.empty());
}

TEST_F(WizSettingsFixture, PagesShowTheirTextsWholeInEveryLanguage)
{
    // A real layout makes the summary show its erase warning, so that label is measured too.
    working->SetRaidType("RAID1");
    working->SetHostName("bramble-one");
    for (const LanguageCase& lang : AllLanguages()) {
        if (!HasCatalogue(lang))
            continue;
        SCOPED_TRACE(lang.code);
        // Has to outlive the windows' making and checks below, so it lasts for the whole pass.
        Language catalogue(lang);
        if (!IsEnglish(lang)) {
            ASSERT_TRUE(catalogue.Loaded());
        }
        KTBSetCurrentLanguage(lang.id);
        // The pages take their texts when they are made.
        main->Destroy();
        // Destroying a top-level window is put off until events run; pumping ends the old one
        // before its successor is made.
        GuiTest::Pump();
        main = new WBKTB_MainDlg(host, nullptr);
        ::CreateWizardPages(*main);

        // Filled anew in each pass, because the page pointers belong to the main screen just made.
        const struct
        {
            WBKTBInitWiz_PageBase* page;
            const char* name;
        } pages[] = {{main->GetWizardPages().general, "general"},
                     {main->GetWizardPages().passwd, "passwd"},
                     {main->GetWizardPages().vol, "vol"},
                     {main->GetWizardPages().confirm, "confirm"}};
        for (const auto& p : pages) {
            SCOPED_TRACE(p.name);
            ShowPage(p.page);
            ExpectLabelsFit(p.page);
            for (wxButton* button : {p.page->GetBackBtn(), p.page->GetNextBtn(), p.page->GetCancelBtn()})
                EXPECT_TRUE(button->IsShown()) << button->GetLabel();
            Screenshot(wxString("wizard_") + p.name + "_" + lang.code + ".png");
            p.page->Show(false);
        }
        // The previous sibling is the window created just before the box, so this relies on the
        // page making each label right before its box.
        ExpectBoxRightOf(main->GetWizardPages().general->GetServerNameText()->GetPrevSibling(),
                         main->GetWizardPages().general->GetServerNameText());
        ExpectBoxRightOf(main->GetWizardPages().general->GetTimeZoneBox()->GetPrevSibling(),
                         main->GetWizardPages().general->GetTimeZoneBox());
        ExpectBoxRightOf(main->GetWizardPages().passwd->GetVerifyPasswordText()->GetPrevSibling(),
                         main->GetWizardPages().passwd->GetVerifyPasswordText());
    }
}
