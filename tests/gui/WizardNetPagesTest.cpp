// The wizard's network step as a user meets it: the Ethernet and PPPoE pages and the
// network check page, shown for real, clicked, and their warnings captured.
#include "device/Base64.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "tests/gui/GuiTest.h"
#include "ui/ShellHost.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"
#include "wizard/WBKTBInitWiz_SetupEth.h"
#include "wizard/WBKTBInitWiz_SetupPPPoE.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using GuiTest::ModalCapture;

using Host = GuiTest::TestHost;

// Base64 of a fresh RSA public key as a device reports it (DER RSAPublicKey).
std::string DeviceKeyText(unsigned bits)
{
    // A failed key generation gives an empty text, which the calling test catches with
    // ASSERT_FALSE before it uses the key.
    EVP_PKEY* key = EVP_RSA_gen(bits);
    if (!key)
        return {};
    // Starting from a null pointer makes i2d_PublicKey allocate the buffer itself and return its
    // length, so it is released with OPENSSL_free. A length of zero or less becomes an empty text.
    unsigned char* der = nullptr;
    const int n = i2d_PublicKey(key, &der);
    std::string out = n > 0 ? Base64Encode(der, unsigned(n)) : std::string();
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return out;
}

// Hands the page a button event directly instead of moving the mouse. The handler runs to its end
// inside ProcessEvent, so a ModalCapture for any warning it raises must exist before the call. The
// pump afterwards handles what the handler queued.
void Press(wxWindow* page, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(page->FindWindow(id));
    page->GetEventHandler()->ProcessEvent(click);
    GuiTest::Pump();
}

// A real click on a radio button or check box, on its mark.
void ClickOn(wxWindow* control)
{
    // Seven pixels in from the left edge at half height hits the mark whatever the width of the
    // label. The point is in client coordinates and must be turned into screen coordinates,
    // because ClickAt moves the real pointer.
    GuiTest::ClickAt(control->ClientToScreen(wxPoint(7, control->GetSize().y / 2)));
    GuiTest::Pump();
}

// Four linked pages over one host, built anew for each test. Selected() is the device as it was
// found, Working() is the copy made from it that the pages store into. Comparing the two records,
// and asking which page is shown, is how the tests judge a step.
struct NetPages : ::testing::Test
{
    NetPages()
    {
        owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(200, 100));
        owner->Show();
        eth = new WBKTBInitWiz_SetupEth(host, owner);
        pppoe = new WBKTBInitWiz_SetupPPPoE(host, owner);
        check = new WBKTBInitWiz_CheckNet(host, owner);
        // A plain base page is enough at the end of the chain, since the tests only ask whether it
        // is shown.
        after = new WBKTBInitWiz_PageBase(host, owner);
        // The manual chain: Ethernet, PPPoE, check, then the page after the check;
        // the check goes back to the Ethernet page.
        eth->SetNextPage(pppoe);
        pppoe->SetPrevPage(eth);
        pppoe->SetNextPage(check);
        check->SetPrevPage(eth);
        check->SetNextPage(after);
        after->SetPrevPage(check);

        // Port 1 has no address and port 2 has a usable one. A static address together with
        // automatic DNS is deliberate: the Ethernet test can then tell a value stored from the
        // page (0) from one left over from the device (1). The PPPoE user "from-device" serves the
        // same purpose in the PPPoE test.
        NAS device;
        const unsigned char mac[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0x0a};
        device.SetMAC(mac);
        device.SetDeviceNum(2);
        device.SetIP("0.0.0.0");
        device.SetMask("255.255.255.0");
        device.SetGateway("0.0.0.0");
        device.SetIP2("192.0.2.50");
        device.SetMask2("255.255.255.0");
        device.SetGateway2("192.0.2.1");
        device.SetDNS1("192.0.2.53");
        device.SetDNS2("192.0.2.54");
        device.SetDHCP(0);
        device.SetAutoDNS(1);
        device.SetPPPoEEnable(1);
        device.SetPPPoEUserID("from-device");
        host.controller.GetAllNAS()["02:42:c0:00:02:0a"] = device;
        // The selection must point at the entry in the map, not at the local device, which is gone
        // once the constructor returns. Cloning copies the selection, so it comes after this.
        host.controller.SetSelectedNAS(&host.controller.GetAllNAS()["02:42:c0:00:02:0a"]);
        host.controller.CloneSelectedNAS();
    }
    ~NetPages() override
    {
        // A test that stopped at a failed assertion may leave the flag raised, so it is lowered
        // before the pages go.
        host.controller.ClearAwaitNetConfig();
        // The owner comes last because deleting a parent window deletes its children too.
        // Top-level windows are deleted later, when events are processed. The pump does that while
        // the host, a member destroyed after this body, still exists.
        for (wxWindow* w : std::vector<wxWindow*>{eth, pppoe, check, after, owner})
            w->Destroy();
        GuiTest::Pump();
    }
    NAS* Working() { return host.controller.GetWorkingNAS(); }
    NAS* Selected() { return host.controller.GetSelectedNAS(); }
    void ShowOnly(wxWindow* page)
    {
        // The other pages are hidden first so that none of them covers the page when a real click
        // is aimed at it. Settle then waits until the page has been drawn.
        for (wxWindow* w : std::vector<wxWindow*>{eth, pppoe, check, after})
            if (w != page)
                w->Show(false);
        page->Show(true);
        GuiTest::Settle();
    }

    Host host;
    wxFrame* owner;
    WBKTBInitWiz_SetupEth* eth;
    WBKTBInitWiz_SetupPPPoE* pppoe;
    WBKTBInitWiz_CheckNet* check;
    WBKTBInitWiz_PageBase* after;
};
}   // namespace

// The steps run in order on one page and each starts from the state the last one left. "Automatic
// address keeps manual DNS", for instance, proves something only because the static address before
// it had switched DNS to manual. The "again" steps show that clicking a chosen button changes
// nothing.
TEST_F(NetPages, EthernetRadioClicksEnableExactlyWhatTheChoiceNeeds)
{
    ShowOnly(eth);
    struct State
    {
        bool autoIP, autoDNS, addressBoxes, autoDNSButton, dnsBoxes;
    };
    // Only three combinations can be reached. A static address with automatic DNS is not among
    // them, because a static address selects manual DNS and disables the automatic DNS button.
    const State autoAuto = {true, true, false, true, false};
    const State autoManual = {true, false, false, true, true};
    const State manual = {false, false, true, false, true};
    struct Step
    {
        const char* name;
        // A pointer to member lets the table name a control without a page; eth->*s.button finds
        // it on the page under test.
        wxRadioButton* WBKTBInitWiz_SetupEth::*button;
        State expected;
    } steps[] = {
        {"static address", &WBKTBInitWiz_SetupEth::m_rbManualIP, manual},
        {"static address again", &WBKTBInitWiz_SetupEth::m_rbManualIP, manual},
        {"automatic address keeps manual DNS", &WBKTBInitWiz_SetupEth::m_rbAutoIP, autoManual},
        {"DNS from DHCP", &WBKTBInitWiz_SetupEth::m_rbAutoDNS, autoAuto},
        {"DNS from DHCP again", &WBKTBInitWiz_SetupEth::m_rbAutoDNS, autoAuto},
        {"DNS by hand", &WBKTBInitWiz_SetupEth::m_rbManualDNS, autoManual},
    };
    // The text is set once, before the first step, and must survive all six, including those that
    // disable its box.
    eth->m_txtIP->ChangeValue("kept");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ClickOn(eth->*s.button);
        // This asserts rather than expects, since the checks below mean nothing if the click did
        // not arrive.
        ASSERT_TRUE(GuiTest::PumpUntil([&] { return (eth->*s.button)->GetValue(); }));
        EXPECT_EQ(eth->m_rbAutoIP->GetValue(), s.expected.autoIP);
        EXPECT_EQ(eth->m_rbManualIP->GetValue(), !s.expected.autoIP);
        EXPECT_EQ(eth->m_rbAutoDNS->GetValue(), s.expected.autoDNS);
        EXPECT_EQ(eth->m_rbManualDNS->GetValue(), !s.expected.autoDNS);
        for (wxTextCtrl* t : {eth->m_txtIP, eth->m_txtMask, eth->m_txtGateway})
            EXPECT_EQ(t->IsEnabled(), s.expected.addressBoxes);
        EXPECT_EQ(eth->m_rbAutoDNS->IsEnabled(), s.expected.autoDNSButton);
        EXPECT_TRUE(eth->m_rbManualDNS->IsEnabled());
        for (wxTextCtrl* t : {eth->m_txtDNS1, eth->m_txtDNS2})
            EXPECT_EQ(t->IsEnabled(), s.expected.dnsBoxes);
        EXPECT_EQ(eth->m_txtIP->GetValue(), "kept") << "a choice never clears a box";
    }
}

// Loaded from the selected device: the port the computer reaches (port 2 here, port 1
// has no address), a static address with manual DNS. Next checks, stores into port 1
// of the working record and shows the PPPoE page; a refused check stores nothing.
TEST_F(NetPages, EthernetPageLoadsTheReachablePortAndNextStoresOnlyCheckedEntries)
{
    eth->LoadSettings();
    ShowOnly(eth);
    EXPECT_EQ(eth->m_txtIP->GetValue(), "192.0.2.50");
    EXPECT_EQ(eth->m_txtGateway->GetValue(), "192.0.2.1");
    EXPECT_EQ(eth->m_txtDNS2->GetValue(), "192.0.2.54");
    EXPECT_TRUE(eth->m_rbManualIP->GetValue());
    EXPECT_TRUE(eth->m_rbManualDNS->GetValue()) << "a static address comes with manual DNS";
    EXPECT_FALSE(eth->m_rbAutoDNS->IsEnabled());
    EXPECT_TRUE(eth->m_txtIP->IsEnabled());

    eth->m_txtGateway->ChangeValue("192.0.3.1");
    {
        // The capture must be in place before the press, or the modal warning would wait for a
        // user. Its own scope lets the second press start again with an empty list.
        ModalCapture capture;
        Press(eth, ID_WIZ_NEXT);
        ASSERT_EQ(capture.shown.size(), 1u);
        EXPECT_EQ(capture.shown[0].message, "Incorrect Gateway setting.");
    }
    EXPECT_EQ(wxWindow::FindFocus(), eth->m_txtGateway);
    EXPECT_TRUE(eth->IsShown());
    EXPECT_EQ(Working()->GetIP(), "0.0.0.0") << "nothing stored";

    eth->m_txtGateway->ChangeValue("192.0.2.254");
    eth->m_txtDNS2->ChangeValue("");
    {
        ModalCapture capture;
        Press(eth, ID_WIZ_NEXT);
        EXPECT_TRUE(capture.shown.empty());
    }
    EXPECT_FALSE(eth->IsShown());
    EXPECT_TRUE(pppoe->IsShown());
    EXPECT_EQ(Working()->GetIP(), "192.0.2.50");
    EXPECT_EQ(Working()->GetGateway(), "192.0.2.254");
    EXPECT_EQ(Working()->GetDHCP(), 0);
    EXPECT_EQ(Working()->GetAutoDNS(), 0) << "stored as shown, not as the device had it";
    EXPECT_EQ(Working()->GetDNS2(), "");
}

// The page is shown without LoadSettings, so the box starts unticked and the three fields
// disabled, although the device has PPPoE enabled. The three clicks then tick, untick and tick
// again.
TEST_F(NetPages, PPPoEBoxEnablesItsFieldsWithoutTouchingTheirTexts)
{
    ShowOnly(pppoe);
    for (wxTextCtrl* t : {pppoe->m_txtUser, pppoe->m_txtPassword, pppoe->m_txtVerify})
        EXPECT_FALSE(t->IsEnabled());
    for (bool ticked : {true, false, true}) {
        ClickOn(pppoe->m_chkPPPoE);
        ASSERT_TRUE(GuiTest::PumpUntil([&] { return pppoe->m_chkPPPoE->GetValue() == ticked; }));
        for (wxTextCtrl* t : {pppoe->m_txtUser, pppoe->m_txtPassword, pppoe->m_txtVerify})
            EXPECT_EQ(t->IsEnabled(), ticked);
        // The text goes in on each ticked pass, so the unticked pass in between reads it back from
        // a disabled box.
        if (ticked)
            pppoe->m_txtUser->ChangeValue("typed");
        EXPECT_EQ(pppoe->m_txtUser->GetValue(), "typed");
    }
}

// PPPoE Next: what is refused stays on the page with one warning and sends nothing;
// what passes is sent, starts the check's wait and raises the controller's flag.
TEST_F(NetPages, PPPoENextSendsOnlyWhatCanBeSentSafely)
{
    // The two sizes decide which passwords fit. An RSA block is as long as its key, 128 bytes for
    // 1024 bits and 64 for 512, and padding takes part of it. The thirty-character password must
    // not fit the small key, while "s3cret" must fit the large one.
    const std::string key = DeviceKeyText(1024);
    const std::string smallKey = DeviceKeyText(512);
    ASSERT_FALSE(key.empty());
    ASSERT_FALSE(smallKey.empty());
    // The refused cases cover an empty password, a verification that differs only in case, a
    // missing key and a password too long for the key. The unticked case has differing passwords
    // and no key and must still pass, because those boxes count only while the box is ticked.
    struct Case
    {
        const char* name;
        bool ticked;
        const char *user, *password, *again;
        std::string deviceKey;
        const char* message;   // nullptr: sent
        // The control that must hold the focus after a refusal; it is read only when a message is
        // expected.
        wxTextCtrl* WBKTBInitWiz_SetupPPPoE::*focus;
    } cases[] = {
        {"empty password", true, "user", "", "", key,
         "Please input username and password, or uncheck \"Enable PPPoE connection\".",
         &WBKTBInitWiz_SetupPPPoE::m_txtUser},
        {"verification differs", true, "user", "secret", "Secret", key,
         "The password verification failed, please re-enter the password.", &WBKTBInitWiz_SetupPPPoE::m_txtPassword},
        {"no device key", true, "user", "secret", "secret", "",
         "The NAS has not reported its encryption key. Please search for it again.",
         &WBKTBInitWiz_SetupPPPoE::m_txtPassword},
        {"password too long for the key", true, "user", "a-password-of-thirty-letters!!",
         "a-password-of-thirty-letters!!", smallKey, "A password is too long to be sent to the NAS.",
         &WBKTBInitWiz_SetupPPPoE::m_txtPassword},
        {"unticked, texts left in the boxes", false, "user", "x", "y", "", nullptr, nullptr},
        {"ticked and filled", true, " user ", "s3cret", "s3cret", key, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.controller.ClearAwaitNetConfig();
        // A fresh clone undoes what an earlier case stored, so the user is "from-device" again.
        // The key is set after it, because cloning replaces the whole working record.
        host.controller.CloneSelectedNAS();
        Working()->SetKey(wxString::FromUTF8(c.deviceKey.c_str()));
        ShowOnly(pppoe);
        // The page keeps its tick from one case to the next, so a click is needed only when the
        // state differs.
        if (pppoe->m_chkPPPoE->GetValue() != c.ticked)
            ClickOn(pppoe->m_chkPPPoE);
        ASSERT_TRUE(GuiTest::PumpUntil([&] { return pppoe->m_chkPPPoE->GetValue() == c.ticked; }));
        pppoe->m_txtUser->ChangeValue(c.user);
        pppoe->m_txtPassword->ChangeValue(c.password);
        pppoe->m_txtVerify->ChangeValue(c.again);
        ModalCapture capture;
        Press(pppoe, ID_WIZ_NEXT);
        if (c.message) {
            ASSERT_EQ(capture.shown.size(), 1u);
            EXPECT_EQ(capture.shown[0].message, c.message);
            if (c.ticked) {
                EXPECT_EQ(wxWindow::FindFocus(), pppoe->*c.focus);
            }
            EXPECT_TRUE(pppoe->IsShown());
            EXPECT_FALSE(check->IsWaiting());
            EXPECT_FALSE(host.controller.IsAwaitingNetConfig());
            EXPECT_EQ(Working()->GetPPPoEUserID(), "from-device") << "the record keeps what it held";
            EXPECT_EQ(pppoe->m_txtPassword->GetValue(), c.password);
        } else {
            EXPECT_TRUE(capture.shown.empty());
            EXPECT_FALSE(pppoe->IsShown());
            EXPECT_TRUE(check->IsShown());
            EXPECT_TRUE(check->IsWaiting());
            EXPECT_TRUE(host.controller.IsAwaitingNetConfig());
            // The clone started with PPPoE enabled, so a 0 here can only come from the unticked
            // box.
            EXPECT_EQ(Working()->GetPPPoEEnable(), c.ticked ? 1 : 0) << "the device's own PPPoE is not sent";
            if (c.ticked) {
                // The user " user " must arrive with its blanks: the page does not trim it.
                EXPECT_EQ(Working()->GetPPPoEUserID(), c.user);
                EXPECT_EQ(Working()->GetPPPoEPassword(), c.password);
            }
            // Ends the wait this case started, so that the next one begins without any. The
            // handler is called directly because the Cancel button is disabled while the check
            // waits.
            wxCommandEvent none;
            check->OnCancel(none);
        }
    }
}

// Every way a wait ends: exactly one outcome, the flag lowered, the timer stopped; and
// nothing that comes after the end changes anything.
TEST_F(NetPages, CheckWaitEndsOnceByAnswerRefusalTimeOutOrClosing)
{
    // The address and the first DNS server differ from those of the selected device, so it shows
    // whether the answer was copied into it.
    NAS answer;
    answer.SetIP("192.0.2.77");
    answer.SetMask("255.255.255.0");
    answer.SetGateway("192.0.2.1");
    answer.SetDHCP(0);
    answer.SetDNS1("9.9.9.9");
    answer.SetDNS2("");
    answer.SetAutoDNS(0);
    // The page left on screen once the wait is over: PREV is the Ethernet page, NEXT the page
    // after the check, and NONE means that no page is left.
    enum Shown
    {
        NONE,
        PREV,
        NEXT
    };
    struct Case
    {
        const char* name;
        std::function<void()> end;
        const char* message;
        Shown shown;
        bool selectedChanged;
    } cases[] = {
        {"accepted", [&] { check->OnConfigDone(answer); }, nullptr, NEXT, true},
        {"refused", [&] { check->OnConfigFailed(); }, "Network Setting failed. Please try again.", PREV, false},
        {"41 ticks",
         [&] {
             // Ticks are handed to the handler directly, so the time-out is reached without
             // waiting for it. The loop may run past the tick that ends the wait; the ticks left
             // over must not raise a second message.
             wxTimerEvent tick(check->GetTimer());
             for (int i = 0; i < 41; ++i)
                 check->OnTimer(tick);
         },
         "Configuration timeout. Please try again.", PREV, false},
        {"closed", [&] { check->Close(); }, nullptr, NONE, false},
        {"accepted, but the selection was dropped",
         [&] {
             // The selection goes away while the check still waits. The accepted answer then has
             // no device to be stored in, so the page must say so and end instead of going on.
             host.controller.ClearSelected();
             check->OnConfigDone(answer);
         },
         "The device is no longer selected. Please choose it again.", NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case drops the selection and the accepted one changes the device, so both are
        // put back before each case. Otherwise selectedChanged would compare against values left
        // by the case before.
        host.controller.SetSelectedNAS(&host.controller.GetAllNAS()["02:42:c0:00:02:0a"]);
        Selected()->SetIP("0.0.0.0");
        Selected()->SetDNS1("192.0.2.53");
        ShowOnly(check);
        check->StartCheck();
        // The PPPoE page leaves the check waiting and the flag raised after Next. Here the check
        // is started directly, so the test raises the flag itself.
        host.controller.SetAwaitNetConfig();
        EXPECT_FALSE(check->GetBackBtn()->IsEnabled());
        EXPECT_FALSE(check->GetCancelBtn()->IsEnabled());
        wxTimerEvent tick(check->GetTimer());
        // Forty ticks must not end the wait. They run before the capture exists, so each case
        // still starts from a live wait that is close to its limit.
        for (int i = 0; i < 40; ++i)
            check->OnTimer(tick);
        ModalCapture capture;
        c.end();
        GuiTest::Pump();
        if (c.message) {
            ASSERT_EQ(capture.shown.size(), 1u);
            EXPECT_EQ(capture.shown[0].message, c.message);
        } else {
            EXPECT_TRUE(capture.shown.empty());
        }
        EXPECT_FALSE(check->IsWaiting());
        EXPECT_FALSE(check->GetTimer().IsRunning());
        EXPECT_FALSE(host.controller.IsAwaitingNetConfig());
        EXPECT_FALSE(check->IsShown());
        EXPECT_EQ(eth->IsShown(), c.shown == PREV);
        EXPECT_EQ(after->IsShown(), c.shown == NEXT);
        if (c.shown == NONE) {
            EXPECT_TRUE(owner->IsEnabled()) << "the wizard ended";
        }
        // Without a selection, as after the last case, there is no record to compare.
        if (Selected()) {
            EXPECT_EQ(Selected()->GetIP(), c.selectedChanged ? "192.0.2.77" : "0.0.0.0");
            EXPECT_EQ(Selected()->GetDNS1(), c.selectedChanged ? "9.9.9.9" : "192.0.2.53");
        }

        // Late answers and ticks find no wait.
        const size_t popups = capture.shown.size();
        for (int i = 0; i < 41; ++i)
            check->OnTimer(tick);
        check->OnConfigFailed();
        check->OnConfigDone(answer);
        GuiTest::Pump();
        EXPECT_EQ(capture.shown.size(), popups);
        EXPECT_EQ(after->IsShown(), c.shown == NEXT);
        EXPECT_EQ(eth->IsShown(), c.shown == PREV);
    }
}

// While the check waits its window asks the window manager for no close box; once the
// wait has ended it asks for one again. (A close request that still comes, from a window
// manager that keeps its close action, ends the wait like Cancel.)
TEST_F(NetPages, CheckPageAsksForNoCloseBoxWhileItWaits)
{
    // WaitForFrame needs the frame extents that a window manager sets, so the test is skipped
    // where none runs.
    GuiTest::WindowManager wm;
    if (!wm.Running())
        GTEST_SKIP() << "no window manager on this display";
    // The hint reaches the X server some time after the page changes it, so it is read afresh on
    // each try. A negative value means no hint was given, which counts as closable. A value such
    // as 0x0c has neither bit of 0x21 and counts as not closable.
    const auto closable = [this](bool expected) {
        return GuiTest::PumpUntil([&] {
            const long f = GuiTest::WaitForFrame(check).motifFunctions;
            return (f < 0 || (f & 0x21) != 0) == expected;   // close (0x20) or all (0x1)
        });
    };
    // Takes the warning that OnConfigFailed raises below, which would otherwise block the test.
    ModalCapture capture;
    ShowOnly(check);
    EXPECT_TRUE(closable(true));
    check->StartCheck();
    EXPECT_TRUE(closable(false)) << GuiTest::WaitForFrame(check).motifFunctions;
    check->OnConfigFailed();
    // The refusal hid this page and went back to the Ethernet page, so it must be shown again
    // before its hints can be read.
    ShowOnly(check);
    EXPECT_TRUE(closable(true)) << GuiTest::WaitForFrame(check).motifFunctions;
}
