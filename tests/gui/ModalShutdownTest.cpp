// The end of the program with popups open: every nesting of modal windows that
// the wizard and the settings dialog can open, as real windows under Xvfb, is
// ended through the program's own hook of open modal dialogs, innermost first.
#include "ui/OpenModalDialogs.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "tests/doubles/MemoryControllerStore.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WindowFixture.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_ConfigDlg.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_PopLogin.h"
#include "ui/WBKTB_PopWin.h"
#include "wizard/WBKTBInitWiz_Passwd.h"
#include "wizard/WBKTBInitWiz_Start.h"
#include "wizard/WizardPages.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Host : GuiTest::TestHost
{
    wxDialog* CreateWizardPages(WBKTB_MainDlg* mainDlg) override { return ::CreateWizardPages(*mainDlg); }
    MemoryControllerStore store;
};

// One window of a nesting: made over the window below it (null for the lowest,
// which is then the main screen's page or dialog itself).
using Layer = std::function<wxDialog*(wxWindow* below)>;

struct ModalShutdown : WindowFixture<Host>
{
    ModalShutdown() : WindowFixture(Settings("modal-shutdown", true))
    {
        host.controller.SetStore(&host.store);
        WBKTB_MainDlg::SetInfoTimerInterval(3600 * 1000);
        main = new WBKTB_MainDlg(host, nullptr);
        Own(main);
        NAS nas = TestDevice(0x07);
        nas.SetHostName("bramble-new");
        nas.SetIP("192.0.2.20");
        SelectDevice(nas);
        ::CreateWizardPages(*main);
        host.controller.CloneSelectedNAS();
        config = new WBKTB_ConfigDlg(host, main, ID_MAINDLG_CONFIGDLG);
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        host.controller.SetStore(nullptr);
        WBKTB_MainDlg::SetInfoTimerInterval(0);
    }

    // Opens the windows one over the other, each in the loop of the one below,
    // and ends them all from the innermost loop as SIGTERM does. What each
    // ShowModal gave, outermost first; a loop that did not end is ended by the
    // watchdog after `limitMs` and reported as -999.
    std::vector<int> RunNesting(const std::vector<Layer>& openers, int limitMs)
    {
        std::vector<int> results(openers.size(), -999);
        std::vector<bool> returned(openers.size(), false);
        OpenModalDialogs modals;
        modals.Register();
        bool watchdogFired = false;
        wxTimer watchdog;
        watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            watchdogFired = true;
            // A loop that was told to end but runs on: leave it from within.
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                loop->Exit();
        });
        std::function<void(size_t, wxWindow*)> open = [&](size_t level, wxWindow* below) {
            wxDialog* dialog = openers[level](below);
            if (level + 1 < openers.size())
                dialog->CallAfter([&, level, dialog] { open(level + 1, dialog); });
            else
                dialog->CallAfter([&] {
                    GuiTest::Pump();
                    modals.EndAll();
                    watchdog.Start(limitMs, wxTIMER_CONTINUOUS);
                });
            const int rc = dialog->ShowModal();
            if (!watchdogFired)
                results[level] = rc;
            returned[level] = true;
            // What the window's code does after its popup: another popup is refused.
            if (level + 1 < openers.size() && !watchdogFired) {
                WBKTB_PopWin after(dialog, wxEmptyString, POPWIN_WARNING);
                after.SetMessage("after");
                EXPECT_EQ(wxID_CANCEL, after.ShowModal());
            }
            if (level > 0 || !IsMainScreenWindow(dialog))
                dialog->Destroy();
        };
        open(0, main);
        watchdog.Stop();
        // Whatever the watchdog left running ends now.
        WaitUntil([&] { return modals.Empty(); }, kWaitLimit, [] { GuiTest::Pump(); });
        modals.Unregister();
        EXPECT_TRUE(modals.Empty());
        return results;
    }

    bool IsMainScreenWindow(wxDialog* dialog) const
    {
        return dialog == main->GetWizardPages().start || dialog == main->GetWizardPages().passwd || dialog == config;
    }

    WBKTB_MainDlg* main;
    WBKTB_ConfigDlg* config;
};

Layer Warning(const char* message)
{
    return [message](wxWindow* below) {
        WBKTB_PopWin* popup = new WBKTB_PopWin(below, wxEmptyString, POPWIN_WARNING);
        popup->SetMessage(message);
        return popup;
    };
}

// The settings dialog's error box (the toolkit's own message box).
Layer ErrorBox()
{
    return [](wxWindow* below) {
        return new wxMessageDialog(below, "Invalid host name.", "Error", wxOK | wxICON_EXCLAMATION);
    };
}

// The settings dialog's admin login before Apply.
Layer AdminLogin(ShellHost& host)
{
    return [&host](wxWindow* below) {
        static wxString user = "admin", password;
        return new WBKTB_PopLogin(host, below, false, false, &user, &password, nullptr, nullptr,
                                  POPLOGIN_USERNAME_SHOWN | POPLOGIN_USERNAME_READONLY | POPLOGIN_PASSWORD_SHOWN);
    };
}
}

// SIGTERM with a message open over the wizard or the settings dialog: every
// loop ends, innermost first, and no new popup opens on the way out.
TEST_F(ModalShutdown, EveryNestingOfTheWizardAndTheSettingsDialogEnds)
{
    WBKTBInitWiz_Start* welcome = main->GetWizardPages().start;
    WBKTBInitWiz_Passwd* password = main->GetWizardPages().passwd;
    WBKTB_ConfigDlg* settings = config;
    // The wizard's later pages are shown without a loop of their own: a message
    // over one is the only loop; the welcome page and the settings dialog run
    // theirs under what they open.
    const Layer welcomePage = [welcome](wxWindow*) { return welcome; };
    const Layer settingsDialog = [settings](wxWindow*) { return settings; };
    const Layer passwordPageMessage = [password](wxWindow*) {
        password->Show(true);
        WBKTB_PopWin* popup = new WBKTB_PopWin(password, wxEmptyString, POPWIN_WARNING);
        popup->SetMessage("Please enter password.");
        return popup;
    };
    const struct
    {
        const char* nesting;
        std::vector<Layer> openers;
    } cases[] = {
        {"welcome page > Incorrect password.", {welcomePage, Warning("Incorrect password.")}},
        {"welcome page > No such user.", {welcomePage, Warning("No such user.")}},
        {"password page > its message", {passwordPageMessage}},
        {"settings dialog > error box", {settingsDialog, ErrorBox()}},
        {"settings dialog > admin login", {settingsDialog, AdminLogin(host)}},
        {"settings dialog > admin login > Incorrect password.",
         {settingsDialog, AdminLogin(host), Warning("Incorrect password.")}},
    };
    for (const auto& c : cases) {
        const std::vector<int> results = RunNesting(c.openers, 10000);
        ASSERT_EQ(c.openers.size(), results.size()) << c.nesting;
        for (size_t level = 0; level < results.size(); ++level)
            EXPECT_NE(-999, results[level]) << c.nesting << ": level " << level << " ran on after the end";
        password->Show(false);
        GuiTest::Pump();
    }
}
