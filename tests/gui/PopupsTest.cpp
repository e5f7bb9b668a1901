/*
 * Drives the message popup, the login popup and the message box through real modal loops and
 * checks what they show, send, write back and return. RunModal queues a test's steps before
 * ShowModal blocks. Those steps inject key, button and timer events straight into the dialog and
 * have to end it, or ShowModal does not return. In the login tests FakeChannel stands in for the
 * device: the popup's requests land in its list, and the test plays answers by setting its error
 * code before the next Tick. The last login tests use a real controller through the host instead,
 * so that its pending state can be checked too.
 */
#include "device/Adapter.h"
#include "discovery/WBKTBController.h"
#include "tests/gui/GuiTest.h"
#include "ui/MessageBox.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_PopLogin.h"
#include "ui/WBKTB_PopWin.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>

namespace
{
// Looks at direct children alone and returns the first static text among them. Null is a
// meaningful result: the message popup test expects it once the popup has closed.
wxStaticText* FindLabel(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren())
        if (wxStaticText* t = dynamic_cast<wxStaticText*>(child))
            return t;
    return nullptr;
}

// Hands the key to the dialog's own handler, so no keyboard focus is needed. ProcessEvent runs the
// handler before it returns, so the next line of a test can already check the effect.
void SendKey(wxDialog* dialog, int key)
{
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(event);
}

// Runs `drive` inside the dialog's modal loop and returns what ShowModal gave.
int RunModal(wxDialog& dialog, std::function<void()> drive)
{
    // Queued before ShowModal, because that call blocks; the modal loop then picks it up. The
    // function is copied into the lambda, but what it captured by reference lives in the test,
    // which stays inside ShowModal meanwhile.
    dialog.CallAfter([drive] {
        // Lets the pending events of the dialog's showing run first, so that the steps meet a
        // dialog that is up.
        GuiTest::Pump();
        drive();
    });
    return dialog.ShowModal();
}

// Gives each test a shown top-level frame to own its popups.
struct PopupFixture : ::testing::Test
{
    PopupFixture()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "owner");
        frame->Show();
    }
    ~PopupFixture() override
    {
        // Destroy on a top-level window only schedules its deletion. The Pump after it lets that
        // happen before the next test makes its own frame.
        frame->Destroy();
        GuiTest::Pump();
    }
    wxFrame* frame;
};
}

// --- message popup ---------------------------------------------------------------

TEST_F(PopupFixture, MessagePopupEndsWithZeroHoweverItIsLeft)
{
    const struct
    {
        const char* how;
        std::function<void(WBKTB_PopWin&)> leave;
    } ways[] = {
        {"Ok",
         [](WBKTB_PopWin& p) {
             // A command event given to the button's handler travels up to the dialog, as one from
             // a real click does.
             wxCommandEvent click(wxEVT_BUTTON, ID_POPWIN_OK);
             p.FindWindow(ID_POPWIN_OK)->GetEventHandler()->ProcessEvent(click);
         }},
        {"Esc", [](WBKTB_PopWin& p) { SendKey(&p, WXK_ESCAPE); }},
        {"close request", [](WBKTB_PopWin& p) { p.Close(); }},
    };
    for (const auto& way : ways) {
        // A new popup for each way of leaving, so that no way starts from what the one before it
        // left behind.
        WBKTB_PopWin popup(frame, "Please enter username.", POPWIN_WARNING);
        bool shown = false;
        const int rc = RunModal(popup, [&] {
            // Read inside the modal loop, since the popup is hidden again by the time ShowModal
            // has returned.
            shown = popup.IsShown();
            way.leave(popup);
        });
        EXPECT_TRUE(shown) << way.how;
        EXPECT_EQ(rc, 0) << way.how;
        EXPECT_EQ(FindLabel(&popup), nullptr) << way.how << ": the label goes with the popup's closing";
    }
}

TEST_F(PopupFixture, MessagePopupShownTwiceShowsTheCurrentMessage)
{
    // One object is shown twice on purpose. The label goes when the popup closes, so the second
    // run can find one only if showing builds it again, with the message set in between.
    WBKTB_PopWin popup(frame, wxEmptyString, POPWIN_WARNING);
    EXPECT_EQ(popup.GetTitle(), "Warning");
    EXPECT_EQ(popup.GetSize(), wxSize(300, 170));
    popup.SetMessage("No such user.");
    wxString first, second;
    RunModal(popup, [&] {
        first = FindLabel(&popup)->GetLabel();
        SendKey(&popup, WXK_ESCAPE);
    });
    popup.SetMessage("Incorrect password.");
    RunModal(popup, [&] {
        second = FindLabel(&popup)->GetLabel();
        wxStaticText* label = FindLabel(&popup);
        // Position and size are checked in the second run, so a rebuilt label has to land where
        // the layout puts it.
        EXPECT_EQ(label->GetPosition(), wxPoint(90, 25));
        EXPECT_EQ(label->GetSize(), wxSize(170, 70));
        SendKey(&popup, WXK_ESCAPE);
    });
    EXPECT_EQ(first, "No such user.");
    EXPECT_EQ(second, "Incorrect password.");
    EXPECT_EQ(static_cast<wxButton*>(popup.FindWindow(ID_POPWIN_OK))->GetLabel(), "OK");
}

// --- login popup -----------------------------------------------------------------

namespace
{
// The device side of a login: records requests; the test plays the answers.
struct FakeChannel : LoginChannel
{
    bool selected = true;
    // Starts at a value other than -1, so that finding -1 after a confirm proves the popup put it
    // there.
    int errCode = 5;
    int sendResult = 0;   // what SendAuth gives back
    wxArrayString shares;
    struct Sent
    {
        wxString user, password;
        bool share, ftp;
    };
    std::vector<Sent> sent;

    bool HasSelected() override { return selected; }
    int SendAuth(const wxString& u, const wxString& p, bool s, bool f) override
    {
        // Recorded before the result is given, so a request that sendResult refuses is in the list
        // as well.
        sent.push_back({u, p, s, f});
        return sendResult;
    }
    void CancelAuth() override { ++cancels; }
    // Counts the calls, so a test can tell a login given up once from one given up twice or not at
    // all.
    int cancels = 0;
    int GetErrCode() override { return errCode; }
    void SetErrCode(int code) override { errCode = code; }
    wxArrayString GetShareList() override { return shares; }
};

// Given to ModalCapture to tell the login popup under test from the message dialogs it raises. The
// tests' counts of captured dialogs hold the messages alone.
bool IsLogin(wxDialog* d)
{
    return dynamic_cast<WBKTB_PopLogin*>(d) != nullptr;
}

// Calls the popup's timer handler directly, so a wait of many ticks passes at once and to an exact
// count. A times of 0 does nothing, which the one-tick cases below depend on.
void Tick(WBKTB_PopLogin& login, int times = 1)
{
    wxTimer timer;   // never started: it only names the tick's source
    for (int i = 0; i < times; ++i) {
        wxTimerEvent tick(timer);
        login.OnTimer(tick);
    }
}

// Presses OK through the button's handler. Validation, sending and any message dialog have run by
// the time this returns.
void Confirm(WBKTB_PopLogin& login)
{
    wxCommandEvent click(wxEVT_BUTTON, ID_POPLOGIN_OK);
    login.GetOkButton()->GetEventHandler()->ProcessEvent(click);
}

struct LoginFixture : PopupFixture
{
    // The interval is a static setting shared by the popups, hence the constructor sets it before
    // a test makes one. At 3600 * 1000 ms, an hour, no real tick can disturb the counted ones.
    LoginFixture() { WBKTB_PopLogin::SetTickInterval(3600 * 1000); }   // ticks come from the test
    // Put back because the static setting outlives this fixture and would otherwise slow down
    // popups made later.
    ~LoginFixture() override { WBKTB_PopLogin::SetTickInterval(1000); }
    GuiTest::TestHost host;   // the popups here log in through their channel
    FakeChannel channel;
};
}

TEST_F(LoginFixture, FlagWordsConfigureTheControls)
{
    wxString user = "admin", password = "secret";
    bool remember = true, guest = true;
    {
        wxString fixed = "admin", empty;
        // With 0x0013 the given user name is shown but locked, the password can be typed, and both
        // check boxes stay hidden. Their value pointers are null here.
        WBKTB_PopLogin login(host, frame, false, false, &fixed, &empty, nullptr, nullptr, 0x0013, &channel);
        EXPECT_EQ(login.GetUserText()->GetValue(), "admin");
        EXPECT_FALSE(login.GetUserText()->IsEnabled());
        EXPECT_TRUE(login.GetPasswordText()->IsEnabled());
        EXPECT_FALSE(login.GetRememberCheck()->IsShown());
        EXPECT_FALSE(login.GetGuestCheck()->IsShown());
        EXPECT_EQ(login.GetTitle(), "Login");
    }
    {
        WBKTB_PopLogin login(host, frame, true, true, &user, &password, &remember, nullptr, 0x0111, &channel);
        EXPECT_EQ(login.GetUserText()->GetValue(), "admin");
        EXPECT_EQ(login.GetPasswordText()->GetValue(), "secret");
        EXPECT_TRUE(login.GetRememberCheck()->GetValue());
        EXPECT_FALSE(login.GetGuestCheck()->IsShown());
    }
    {
        bool forget = false;
        // Same flag word and same strings as the block before, but the remember value is false:
        // both fields then start empty although the strings still hold a name and a password.
        WBKTB_PopLogin login(host, frame, true, true, &user, &password, &forget, nullptr, 0x0111, &channel);
        EXPECT_EQ(login.GetUserText()->GetValue(), "");
        EXPECT_EQ(login.GetPasswordText()->GetValue(), "");
    }
    {
        WBKTB_PopLogin login(host, frame, true, false, &user, &password, &remember, &guest, 0x1111, &channel);
        // A guest value of true locks the user field but keeps its text, so the name is there
        // again once guest is unticked.
        EXPECT_TRUE(login.GetGuestCheck()->GetValue());
        EXPECT_FALSE(login.GetUserText()->IsEnabled());
        EXPECT_EQ(login.GetUserText()->GetValue(), "admin");
        login.GetGuestCheck()->SetValue(false);
        // SetValue on a check box sends no event, so the handler is called by hand to act on the
        // new state.
        wxCommandEvent untick(wxEVT_CHECKBOX, ID_POPLOGIN_GUEST);
        login.OnGuestCheck(untick);
        EXPECT_TRUE(login.GetUserText()->IsEnabled());
        EXPECT_TRUE(login.GetPasswordText()->IsEnabled());
    }
}

TEST_F(LoginFixture, AcceptedLoginWritesBackAndEndsWithZero)
{
    wxString user, password;
    bool remember = false;
    WBKTB_PopLogin login(host, frame, true, true, &user, &password, &remember, nullptr, 0x0111, &channel);
    GuiTest::ModalCapture capture(wxID_OK, IsLogin);
    const int rc = RunModal(login, [&] {
        // ChangeValue sets the text without sending a text event, unlike SetValue.
        login.GetUserText()->ChangeValue("anna");
        login.GetPasswordText()->ChangeValue(" ");   // one space is a password
        login.GetRememberCheck()->SetValue(true);
        Confirm(login);
        EXPECT_FALSE(login.GetOkButton()->IsEnabled());
        EXPECT_FALSE(login.GetCancelButton()->IsEnabled());
        // Confirming replaced the old 5 with -1, which stands for no answer yet. Without that
        // reset the first tick could take an old code for this login's answer.
        EXPECT_EQ(channel.errCode, -1);
        Tick(login, 3);   // no answer yet
        // Code and share list are both set before the tick, because the tick reads them at once.
        // The entry has a word after its comma; one without it makes the popup ask again.
        channel.errCode = 0;
        channel.shares.Add("public,rw");
        Tick(login);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(capture.shown.empty());
    // A single request: the three ticks without an answer did not send it again.
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(channel.sent[0].user, "anna");
    EXPECT_EQ(channel.sent[0].password, " ");
    EXPECT_TRUE(channel.sent[0].share);
    EXPECT_EQ(user, "anna");
    EXPECT_EQ(password, " ");
    EXPECT_TRUE(remember);
}

TEST_F(LoginFixture, MissingInputIsReportedAndNothingIsSent)
{
    wxString user = "keep", password = "keep";
    // The caller's strings hold "keep", yet the fields start empty, so the first confirm finds
    // both missing.
    WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111, &channel);
    GuiTest::ModalCapture capture(0, IsLogin);
    RunModal(login, [&] {
        Confirm(login);   // both empty: only the user name is asked for
        login.GetUserText()->ChangeValue("anna");
        Confirm(login);
        SendKey(&login, WXK_ESCAPE);
    });
    // Two confirms gave two messages: the check stops at the first missing field, so the first
    // confirm did not ask for the password too.
    ASSERT_EQ(capture.shown.size(), 2u);
    EXPECT_EQ(capture.shown[0].message, "Please enter username.");
    EXPECT_EQ(capture.shown[0].title, "Warning");
    EXPECT_EQ(capture.shown[1].message, "Please enter password.");
    EXPECT_TRUE(channel.sent.empty());
    // Leaving without an accepted login does not write the typed name back to the caller.
    EXPECT_EQ(user, "keep");
}

TEST_F(LoginFixture, RefusedOrSilentDeviceIsReportedAndEveryControlComesBack)
{
    // After the message the user types again at once: into the user name when the
    // device knows no such user, else into the password, its text selected.
    enum Field
    {
        USER,
        PASSWORD
    };
    // ticks counts up to and including the one that brings the message. A known refusal is
    // reported on the first tick, while silence and an unknown code both run until the 21st.
    const struct
    {
        int answer;
        int ticks;
        const char* message;
        Field retry;
    } cases[] = {
        {1, 1, "No such user.", USER},
        {2, 1, "Incorrect password.", PASSWORD},
        // A device that moved since its row was listed answers elsewhere: the list's Refresh finds it.
        {-1, 21, "The NAS is not responding. Press Refresh in DER Edider to find it.", PASSWORD},
        {7, 21, "The NAS is not responding. Press Refresh in DER Edider to find it.", PASSWORD},   // unknown code
    };
    for (const auto& c : cases) {
        FakeChannel device;
        wxString fixed = "admin", password;
        // The user field starts locked with this flag word, which gives the later check that it is
        // enabled its meaning.
        WBKTB_PopLogin login(host, frame, false, false, &fixed, &password, nullptr, nullptr, 0x0013, &device);
        GuiTest::ModalCapture capture(0, IsLogin);
        bool quietBefore = false;
        const int rc = RunModal(login, [&] {
            login.GetPasswordText()->ChangeValue("pw");
            Confirm(login);
            // For the silent device nothing is set, so the -1 written by the confirm stays.
            if (c.answer != -1)
                device.errCode = c.answer;
            // Stops one tick short of the message. With ticks 21 this runs 20 quiet ones and the
            // Tick below is the 21st; with ticks 1 it runs none.
            Tick(login, c.ticks - 1);
            quietBefore = capture.shown.empty() && login.IsPolling();
            Tick(login);
            EXPECT_FALSE(login.IsPolling()) << c.message;
            // Back to editing: the fixed user name can now be corrected too.
            EXPECT_TRUE(login.GetUserText()->IsEnabled()) << c.message;
            EXPECT_TRUE(login.GetPasswordText()->IsEnabled()) << c.message;
            EXPECT_TRUE(login.GetOkButton()->IsEnabled()) << c.message;
            EXPECT_TRUE(login.GetCancelButton()->IsEnabled()) << c.message;
            // Lets a focus change that is still queued take effect before the focus is looked up.
            GuiTest::Pump();
            wxTextCtrl* retry = c.retry == USER ? login.GetUserText() : login.GetPasswordText();
            EXPECT_EQ(wxWindow::FindFocus(), retry) << c.message;
            long from = -1, to = -1;
            // A full selection runs from 0 to the last position, for example 0 to 5 for "admin"
            // and 0 to 2 for "pw", so typing replaces the whole text.
            retry->GetSelection(&from, &to);
            EXPECT_EQ(0, from) << c.message;
            EXPECT_EQ(retry->GetLastPosition(), to) << c.message;
            SendKey(&login, WXK_ESCAPE);
        });
        // Going back to editing does not end the dialog; the Esc after it does, with 1.
        EXPECT_EQ(rc, 1) << c.message;
        EXPECT_TRUE(quietBefore) << c.message;
        ASSERT_EQ(capture.shown.size(), 1u) << c.message;
        EXPECT_EQ(capture.shown[0].message, c.message);
    }
}

TEST_F(LoginFixture, GuestLoginSendsEmptyCredentialsAndEscEndsTheWait)
{
    wxString user = "anna", password = "pw";
    bool remember = true, guest = true;
    WBKTB_PopLogin login(host, frame, true, false, &user, &password, &remember, &guest, 0x1111, &channel);
    const int rc = RunModal(login, [&] {
        Confirm(login);
        EXPECT_TRUE(login.IsPolling());
        SendKey(&login, WXK_ESCAPE);   // Cancel is disabled, Esc still leaves
    });
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(channel.sent.size(), 1u);
    // The name and password passed in are not used for a guest: the request carries empty strings.
    EXPECT_EQ(channel.sent[0].user, "");
    EXPECT_EQ(channel.sent[0].password, "");
    // The caller's strings are emptied although the login was left with Esc and returned 1. The
    // test of missing input shows the other case, where they keep their value.
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
    EXPECT_TRUE(guest);
}

TEST_F(LoginFixture, IncompleteShareListAsksAgainButNotForever)
{
    wxString user, password;
    WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111, &channel);
    // Nothing follows the comma, so the popup takes the list as incomplete and sends the request
    // again.
    channel.shares.Add("public,");
    const int rc = RunModal(login, [&] {
        login.GetUserText()->ChangeValue("anna");
        login.GetPasswordText()->ChangeValue("pw");
        Confirm(login);
        // IsModal stops the ticking once the popup has ended itself. The limit of 20 keeps the
        // loop finite if it does not.
        for (int i = 0; i < 20 && login.IsModal(); ++i) {
            // Played anew in each round, so that every tick finds a success with the same
            // incomplete list.
            channel.errCode = 0;
            Tick(login);
        }
    });
    EXPECT_EQ(rc, 0);
    // The first request plus the allowed repeats. After those the list is accepted as it is, hence
    // the result 0 above.
    EXPECT_EQ(channel.sent.size(), 1u + LoginPoll::kMaxResends);
}

TEST_F(LoginFixture, NoSelectedDeviceIsReportedWithoutSending)
{
    // Set before the confirm, which asks for the selection and then reports the lack of one
    // instead of starting a wait.
    channel.selected = false;
    wxString user, password;
    WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111, &channel);
    GuiTest::ModalCapture capture(0, IsLogin);
    RunModal(login, [&] {
        login.GetUserText()->ChangeValue("anna");
        login.GetPasswordText()->ChangeValue("pw");
        Confirm(login);
        EXPECT_FALSE(login.IsPolling());
        EXPECT_TRUE(login.GetOkButton()->IsEnabled());
        login.Close();
    });
    EXPECT_TRUE(channel.sent.empty());
    ASSERT_EQ(capture.shown.size(), 1u);
}

TEST_F(LoginFixture, RequestThatCannotBeSentIsReportedAtOnce)
{
    channel.sendResult = 1;   // the request's build refused a value
    channel.errCode = 0;      // an earlier login's answer must not pass for this one's
    wxString user, password;
    WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111, &channel);
    GuiTest::ModalCapture capture(0, IsLogin);
    const int rc = RunModal(login, [&] {
        login.GetUserText()->ChangeValue("anna");
        login.GetPasswordText()->ChangeValue("pa\tss");
        Confirm(login);
        // The refusal is known as soon as SendAuth returns, so the controls are usable again
        // without a single tick.
        EXPECT_FALSE(login.IsPolling());
        EXPECT_TRUE(login.GetOkButton()->IsEnabled());
        EXPECT_TRUE(login.GetUserText()->IsEnabled());
        EXPECT_TRUE(login.GetPasswordText()->IsEnabled());
        SendKey(&login, WXK_ESCAPE);
    });
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(capture.shown.size(), 1u);
    EXPECT_EQ(capture.shown[0].message, "The user name or password contains a character that cannot be sent.");
    // The code is what it was before: a request that did not go out leaves no -1 behind.
    EXPECT_EQ(channel.errCode, 0);
}

TEST_F(LoginFixture, ReturnConfirmsOnceAndIsIgnoredDuringTheWait)
{
    wxString user, password;
    WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111, &channel);
    GuiTest::ModalCapture capture(0, IsLogin);
    bool waitingAt20 = false;
    RunModal(login, [&] {
        login.GetUserText()->ChangeValue("anna");
        login.GetPasswordText()->ChangeValue("pw");
        SendKey(&login, WXK_RETURN);
        Tick(login, 10);
        // If this key restarted the wait, the 21st tick below would count as the 11th and the
        // popup would still be polling. One request and one message at the end confirm it.
        SendKey(&login, WXK_RETURN);   // must not start the wait over
        Tick(login, 10);
        waitingAt20 = login.IsPolling();
        Tick(login);   // the 21st tick since the one confirm ends it
        EXPECT_FALSE(login.IsPolling());
        SendKey(&login, WXK_ESCAPE);
    });
    EXPECT_TRUE(waitingAt20);
    EXPECT_EQ(channel.sent.size(), 1u);
    ASSERT_EQ(capture.shown.size(), 1u);
    EXPECT_EQ(capture.shown[0].message, "The NAS is not responding. Press Refresh in DER Edider to find it.");
}

// A wait that ends without an answer gives the login up, so that a late answer
// cannot count; an answer that ends it leaves nothing to give up.
TEST_F(LoginFixture, WaitEndedWithoutAnswerCancelsTheLogin)
{
    // cancels is the number of CancelAuth calls expected over the popup's whole life, and rc what
    // ShowModal returns in the end. The two differ in the refused case, which returns 1 with
    // nothing to cancel.
    const struct
    {
        const char* how;
        int rc;
        int cancels;
        std::function<void(WBKTB_PopLogin&, FakeChannel&)> end;
    } ways[] = {
        {"no answer in time", 1, 1, [](WBKTB_PopLogin& l, FakeChannel&) { Tick(l, LoginPoll::kTickLimit + 1); }},
        {"Esc", 1, 1, [](WBKTB_PopLogin& l, FakeChannel&) { SendKey(&l, WXK_ESCAPE); }},
        {"close request", 1, 1, [](WBKTB_PopLogin& l, FakeChannel&) { l.Close(); }},
        {"no such user", 1, 0,
         [](WBKTB_PopLogin& l, FakeChannel& c) {
             c.errCode = 1;
             Tick(l);
         }},
        {"accepted", 0, 0,
         [](WBKTB_PopLogin& l, FakeChannel& c) {
             // This channel's share list is empty, and one tick still ends the login with 0: an
             // empty list does not count as incomplete.
             c.errCode = 0;
             Tick(l);
         }},
    };
    for (const auto& way : ways) {
        FakeChannel device;
        wxString user, password;
        WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111, &device);
        GuiTest::ModalCapture capture(0, IsLogin);
        // Starts at a value the counter cannot have, so the check for 0 fails if the steps did not
        // run.
        int cancelsInWait = -1;
        const int rc = RunModal(login, [&] {
            login.GetUserText()->ChangeValue("anna");
            login.GetPasswordText()->ChangeValue("pw");
            Confirm(login);
            Tick(login, 3);
            cancelsInWait = device.cancels;
            way.end(login, device);
            // Timeout and refusal return to editing and need this Esc to leave. The other ways
            // have ended the modal run already, and the key is kept from them.
            if (login.IsModal())
                SendKey(&login, WXK_ESCAPE);   // back at the input: leaving now gives up nothing more
        });
        EXPECT_EQ(cancelsInWait, 0) << way.how;
        EXPECT_EQ(rc, way.rc) << way.how;
        EXPECT_EQ(device.cancels, way.cancels) << way.how;
    }
}

// Under a window manager the popup has a title bar "Login" by which it can be
// moved; it offers no close box of its own.
TEST_F(LoginFixture, UnderAWindowManagerItIsFramedAndMovable)
{
    GuiTest::WindowManager wm;
    // Skips only on a display the tests were given. On their own display a missing window manager
    // is a failure, which the next assertion reports.
    if (!wm.Running() && !GuiTest::OwnDisplay())
        GTEST_SKIP() << "the display given has no window manager, and it is not the tests' own to start one";
    ASSERT_TRUE(wm.Running()) << "openbox did not start on the test display";
    wxString fixed = "admin", empty;
    WBKTB_PopLogin login(host, frame, false, false, &fixed, &empty, nullptr, nullptr, 0x0013, &channel);
    GuiTest::WindowFrame framed, moved;
    double titleBar = 0;
    const int rc = RunModal(login, [&] {
        framed = GuiTest::WaitForFrame(&login);
        titleBar = GuiTest::TitleBarShare(GuiTest::Screenshot("login_framed.png"), framed);
        // A point a third of the way along the title bar and half its height above the client
        // area. With the client at 100,200, 300 wide, under a 24 pixel bar, that is 200,188.
        const wxPoint grip(framed.client.x + framed.client.width / 3, framed.client.y - framed.top / 2);
        GuiTest::DragFrom(grip, grip + wxPoint(90, 50));
        // The window manager moves the window in its own time, so the new place is waited for, not
        // read at once.
        moved = GuiTest::WaitForFrameAt(&login, framed.client.GetPosition() + wxPoint(90, 50));
        SendKey(&login, WXK_ESCAPE);
    });
    EXPECT_EQ(rc, 1);
    // Asserted first, since the frame's other values mean nothing when the window was not found.
    ASSERT_NE(framed.xid, 0u) << "the popup's window was not found";
    EXPECT_GT(framed.top, 10) << "no title bar";
    EXPECT_GT(titleBar, 0.5) << "the screenshot shows no title bar above the popup";
    EXPECT_NE(framed.allowedActions.Index("_NET_WM_ACTION_MOVE"), wxNOT_FOUND);
    EXPECT_EQ(moved.client.GetPosition(), framed.client.GetPosition() + wxPoint(90, 50))
        << "from " << framed.client.x << "," << framed.client.y << " to " << moved.client.x << "," << moved.client.y;
}

// --- login popup with the application's controller ------------------------------

namespace
{
// A real controller (no sockets opened) with one selected device.
struct ControllerHost : ShellHost
{
    ControllerHost() : controller(std::vector<Adapter>())
    {
        NAS nas;
        const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x01};
        nas.SetMAC(mac);
        nas.SetHostName("bramble");
        nas.SetIP("192.0.2.20");
        nas.SetErrCode(0);
        controller.GetAllNAS()[nas.GetMACText()] = nas;
        // Points at the copy stored in the controller's collection. The local one is gone when the
        // constructor returns, and a pointer to it would dangle.
        controller.SetSelectedNAS(&controller.GetAllNAS()[nas.GetMACText()]);
    }
    WBKTBController* GetController() override { return &controller; }
    KTBSettings* GetSettings() override { return nullptr; }
    void ShowMainScreen() override {}
    bool IsMainScreenShown() override { return false; }
    WBKTBController controller;
};

struct ControllerLoginFixture : LoginFixture
{
    // Hides the base fixture's host of the same name, so the tests below hand this one to the
    // popup. They also leave out the channel argument, which makes the popup log in through the
    // host's controller.
    ControllerHost host;
};
}

TEST_F(ControllerLoginFixture, TabInThePasswordIsRefusedWithoutAWait)
{
    wxString user, password;
    WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111);
    GuiTest::ModalCapture capture(0, IsLogin);
    const int rc = RunModal(login, [&] {
        login.GetUserText()->ChangeValue("admin");
        login.GetPasswordText()->ChangeValue("pa\tss");
        Confirm(login);
        EXPECT_FALSE(login.IsPolling());
        EXPECT_TRUE(login.GetOkButton()->IsEnabled());
        login.Close();
    });
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(capture.shown.size(), 1u);
    EXPECT_EQ(capture.shown[0].message, "The user name or password contains a character that cannot be sent.");
    // The selected device keeps the code 0 it was given at the start: the refused request did not
    // mark it as waiting for an answer.
    EXPECT_EQ(host.controller.GetSelectedNAS()->GetErrCode(), 0);
}

TEST_F(ControllerLoginFixture, GivingUpTheWaitEndsTheControllersLogin)
{
    const struct
    {
        const char* how;
        std::function<void(WBKTB_PopLogin&)> end;
    } ways[] = {
        {"no answer in time",
         [](WBKTB_PopLogin& l) {
             // The timeout brings the popup back to editing, so the Esc after it is needed to end
             // the dialog. In the other way one Esc ends wait and dialog together.
             Tick(l, LoginPoll::kTickLimit + 1);
             SendKey(&l, WXK_ESCAPE);
         }},
        {"Esc", [](WBKTB_PopLogin& l) { SendKey(&l, WXK_ESCAPE); }},
    };
    for (const auto& way : ways) {
        wxString user, password;
        WBKTB_PopLogin login(host, frame, true, true, &user, &password, nullptr, nullptr, 0x0111);
        GuiTest::ModalCapture capture(0, IsLogin);
        bool pendingInWait = false;
        const int rc = RunModal(login, [&] {
            login.GetUserText()->ChangeValue("admin");
            login.GetPasswordText()->ChangeValue("pw");
            Confirm(login);
            // Both sides have to agree that a login is running; otherwise finding none pending
            // afterwards would prove nothing. The controller is shared by the ways, so the first
            // must end its login before the second starts.
            pendingInWait = login.IsPolling() && host.controller.IsAuthPending();
            way.end(login);
        });
        EXPECT_EQ(rc, 1) << way.how;
        EXPECT_TRUE(pendingInWait) << way.how;
        EXPECT_FALSE(host.controller.IsAuthPending()) << way.how;
    }
}

// The program's message box: the icon of its kind beside the text (none for a plain
// message), margins around both, the text wrapped to a readable width, and an OK
// button of its own size at the right, which ends it.
TEST(MessageBox, IconMarginsAndAnOKButtonOfItsOwnSize)
{
    // The first line alone is long enough to make the box very wide if it were not wrapped, and
    // the part in brackets has a break of its own place to find.
    const wxString text = "The shared folder \"public\" could not be mounted: the device has no share of that name.\n"
                          "(gio: smb://WORKGROUP;admin@192.0.2.10/public/: Failed to mount Windows share: No such "
                          "file or directory)";
    const struct
    {
        long style;
        bool icon;
    } cases[] = {{wxICON_WARNING, true}, {wxICON_INFORMATION, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        wxFrame* over = new wxFrame(nullptr, wxID_ANY, "over", wxPoint(50, 50), wxSize(300, 200));
        over->Show();
        {
            // The inner block destroys the box before its owner frame is destroyed below.
            MessageBoxDlg box(over, text, "Warning", c.style);
            EXPECT_EQ(box.GetText(), text);
            // Shows that the checks ran at all, since they sit in a queued call that the modal
            // loop has to pick up.
            bool looked = false;
            box.CallAfter([&] {
                looked = true;
                wxStaticBitmap* icon = nullptr;
                wxStaticText* label = nullptr;
                wxButton* ok = nullptr;
                // The controls are found by type, as the test knows no ids for the icon and the
                // text. An icon still null after the loop is right for the plain style 0.
                for (wxWindow* child : box.GetChildren()) {
                    if (wxStaticBitmap* b = dynamic_cast<wxStaticBitmap*>(child))
                        icon = b;
                    else if (wxStaticText* t = dynamic_cast<wxStaticText*>(child))
                        label = t;
                    else if (wxButton* b = dynamic_cast<wxButton*>(child))
                        ok = b;
                }
                EXPECT_EQ(icon != nullptr, c.icon);
                ASSERT_NE(label, nullptr);
                ASSERT_NE(ok, nullptr);
                EXPECT_EQ(ok->GetId(), ID_KTB_OK);
                const wxSize client = box.GetClientSize();
                const wxRect words = label->GetRect();
                EXPECT_GE(words.y, 15) << "a margin above the text";
                EXPECT_GE(words.x, 15) << "a margin left of the text";
                EXPECT_LE(words.GetRight(), client.x - 15) << "a margin right of the text";
                EXPECT_NE(label->GetLabel().Find("\n"), wxNOT_FOUND);
                // FromDIP scales the limit, so it allows the same apparent width on a high-density
                // screen.
                EXPECT_LE(client.x, box.FromDIP(600)) << "wrapped, not one long line";
                if (icon) {
                    EXPECT_GE(icon->GetPosition().y, 15);
                    EXPECT_LT(icon->GetRect().GetRight(), words.x) << "beside the text";
                }
                const wxRect button = ok->GetRect();
                // Less than a third of the box: in one 450 wide the button must stay under 150.
                // The next check wants its left edge past the middle.
                EXPECT_LT(button.width * 3, client.x) << "the button is not as wide as the box";
                EXPECT_GT(button.x, client.x / 2) << "at the right";
                EXPECT_GT(button.y, words.GetBottom());
                wxCommandEvent press(wxEVT_BUTTON, ID_KTB_OK);
                press.SetEventObject(ok);
                ok->GetEventHandler()->ProcessEvent(press);
            });
            // The button carries an id of its own, but the modal result is the standard wxID_OK,
            // which callers can compare with.
            EXPECT_EQ(box.ShowModal(), wxID_OK);
            EXPECT_TRUE(looked);
        }
        over->Destroy();
        GuiTest::Pump();
    }
}

// A message box told to close by itself (the word at the program's end when
// the end came from outside, and nobody may be there to answer) ends its
// modal run after that time, as OK would.
TEST(MessageBox, ClosesByItselfWhenTold)
{
    MessageBoxDlg box(nullptr, "The settings cannot be saved.", "Warning", wxICON_WARNING);
    // Set before ShowModal, which blocks until the box has closed.
    box.CloseAfter(100);
    bool stuck = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        stuck = true;
        // Ends a box that stayed open, so that the test fails and does not hang. The result
        // differs from wxID_OK, so both checks below notice it.
        box.EndModal(wxID_CANCEL);
    });
    guard.StartOnce(kWaitMs);
    EXPECT_EQ(box.ShowModal(), wxID_OK);
    EXPECT_FALSE(stuck) << "still open a minute later";
}
