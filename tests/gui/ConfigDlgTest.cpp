// The settings dialog as a user meets it: its controls enable one another, a
// device's settings are loaded into it, and Apply checks, logs in and sends
// through a real controller (no sockets), with every popup captured.
#include "device/Adapter.h"
#include "discovery/WBKTBController.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WindowFixture.h"
#include "tests/support/TestDeviceKey.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_ConfigDlg.h"
#include "ui/WBKTB_PopLogin.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

namespace
{
// Device() uses this address; the loading test makes its second device by changing just the last
// byte, 07 to 08.
const unsigned char kMAC[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x07};

// The computer has one adapter, 192.0.2.10/24; the controller opens no socket.
using Host = GuiTest::TestHost;

NAS Device()
{
    NAS nas;
    nas.SetMAC(kMAC);
    nas.SetStatus(1);
    nas.SetHostName("bramble");
    nas.SetIP("192.0.2.20");
    nas.SetMask("255.255.255.0");
    nas.SetGateway("192.0.2.1");
    nas.SetDHCP(1);
    nas.SetAutoDNS(1);
    nas.SetDNS1("192.0.2.53");
    nas.SetTimeZone("Tokyo,Osaka,Hokkaido");
    nas.SetKey(TestDeviceKey());
    return nas;
}

// Tells the login popup from the message boxes, which pass through the same capture.
bool IsLogin(wxDialog* dialog)
{
    return dynamic_cast<WBKTB_PopLogin*>(dialog) != nullptr;
}

struct ConfigFixture : WindowFixture<Host>
{
    ConfigFixture()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "main screen");
        frame->Show();
        dlg = new WBKTB_ConfigDlg(host, frame, ID_CONFIG_DLG);
        // The dialog is a child of the frame and wxWidgets destroys children with their parent, so
        // handing over the frame covers both.
        Own(frame);
    }

    // Files the device as the selected one and opens the dialog on it as the
    // main screen's command does: a working copy, then the load.
    NAS* Select(const NAS& nas)
    {
        SelectDevice(nas);
        host.controller.CloneSelectedNAS();
        dlg->LoadFromNAS(host.controller.GetSelectedNAS());
        // This is the controller's selected record, not the working copy; tests compare the two to
        // see which one an apply changed.
        return host.controller.GetSelectedNAS();
    }

    // The cast is unchecked and a missing id gives null, so T must match the control that the
    // dialog created under this id.
    template <class T> T* Get(int id) { return static_cast<T*>(dlg->FindWindow(id)); }
    wxTextCtrl* Text(int id) { return Get<wxTextCtrl>(id); }
    // Finds the zone list by type, as the first combo box among the dialog's direct children.
    // Another combo box created ahead of it would be returned in its place.
    wxComboBox* TimeZone()
    {
        for (wxWindow* child : dlg->GetChildren())
            if (wxComboBox* box = dynamic_cast<wxComboBox*>(child))
                return box;
        return nullptr;
    }

    // What a user's click does: the value changes, then the control's event.
    void Choose(int id)
    {
        // SetValue sends no event in wxWidgets, so the dialog's handler would not run without the
        // one built below. ProcessEvent is synchronous: the boxes can be checked as soon as this
        // returns.
        Get<wxRadioButton>(id)->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, id);
        event.SetInt(1);
        Get<wxWindow>(id)->GetEventHandler()->ProcessEvent(event);
    }
    void TickPPPoE(bool on)
    {
        Get<wxCheckBox>(ID_CONFIG_PPPOE)->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, ID_CONFIG_PPPOE);
        // The event carries the new state as well, so a handler that asks the event and one that
        // asks the check box see the same.
        event.SetInt(on);
        Get<wxWindow>(ID_CONFIG_PPPOE)->GetEventHandler()->ProcessEvent(event);
    }
    void Click(int id)
    {
        // The event goes straight to the handler, whether or not the button is enabled. When the
        // handler opens a modal popup, this call returns only after that popup has closed.
        wxCommandEvent event(wxEVT_BUTTON, id);
        Get<wxWindow>(id)->GetEventHandler()->ProcessEvent(event);
    }
    // Captures every popup over the dialog; the dialog itself is shown.
    std::unique_ptr<GuiTest::ModalCapture> Capture(int result, std::function<bool(wxDialog*)> alsoShow = nullptr)
    {
        // A dialog for which the predicate gives true is really shown; the others are recorded in
        // shown and answered with the given result. The settings dialog is tested first, so
        // alsoShow is never asked about it and may count popups. The capture works while the
        // returned object lives, so keep it across RunModal.
        return std::make_unique<GuiTest::ModalCapture>(
            result, [this, alsoShow](wxDialog* d) { return d == dlg || (alsoShow && alsoShow(d)); });
    }
    bool Enabled(int id) { return Get<wxWindow>(id)->IsEnabled(); }
    bool Selected(int id) { return Get<wxRadioButton>(id)->GetValue(); }

    // Runs `drive` inside the dialog's modal loop; what ShowModal gave, or -1
    // when `drive` left the dialog open (it is then closed with Cancel).
    int RunModal(std::function<void()> drive)
    {
        bool leftOpen = false;
        // Queued before ShowModal because that call blocks; the modal loop then runs the steps.
        // Capturing locals by reference works since ShowModal returns only after the loop has
        // ended.
        dlg->CallAfter([&] {
            GuiTest::Pump();
            drive();
            // An accepted apply has already ended the modal state here, so its own result is
            // passed on, 0 for instance. After a refused one the dialog is still modal, and
            // without this Cancel ShowModal would never return.
            if (dlg->IsModal()) {
                leftOpen = true;
                Click(ID_CONFIG_CANCEL);
            }
        });
        const int rc = dlg->ShowModal();
        return leftOpen ? -1 : rc;
    }

    wxFrame* frame;
    WBKTB_ConfigDlg* dlg;
};
}

TEST_F(ConfigFixture, ChoicesEnableAndDisableTheBoxesWithoutClearingThem)
{
    Select(Device());
    EXPECT_FALSE(Enabled(ID_CONFIG_IPADDRESS));
    EXPECT_FALSE(Enabled(ID_CONFIG_PRIMARYDNS));
    EXPECT_EQ(Text(ID_CONFIG_IPADDRESS)->GetValue(), "192.0.2.20");   // disabled but shown

    Choose(ID_CONFIG_MANUALIP);
    for (int id : {ID_CONFIG_IPADDRESS, ID_CONFIG_SUBNETMASK, ID_CONFIG_GATEWAY, ID_CONFIG_PRIMARYDNS,
                   ID_CONFIG_SECONDARYDNS, ID_CONFIG_MANUALDNS})
        EXPECT_TRUE(Enabled(id)) << id;
    // A manual address rules out DNS from DHCP, so the choice moves to manual DNS although the
    // device was loaded with automatic DNS.
    EXPECT_FALSE(Enabled(ID_CONFIG_DHCPDNS));
    EXPECT_TRUE(Selected(ID_CONFIG_MANUALDNS));
    Text(ID_CONFIG_IPADDRESS)->ChangeValue("192.0.2.77");

    // Back to DHCP: the DHCP-DNS button is offered again, manual DNS stays chosen.
    Choose(ID_CONFIG_AUTOIP);
    EXPECT_FALSE(Enabled(ID_CONFIG_IPADDRESS));
    EXPECT_TRUE(Enabled(ID_CONFIG_DHCPDNS));
    EXPECT_TRUE(Selected(ID_CONFIG_MANUALDNS));
    EXPECT_TRUE(Enabled(ID_CONFIG_PRIMARYDNS));
    Choose(ID_CONFIG_DHCPDNS);
    EXPECT_FALSE(Enabled(ID_CONFIG_PRIMARYDNS));
    EXPECT_FALSE(Enabled(ID_CONFIG_SECONDARYDNS));
    Choose(ID_CONFIG_MANUALIP);
    EXPECT_EQ(Text(ID_CONFIG_IPADDRESS)->GetValue(), "192.0.2.77");

    TickPPPoE(true);
    Text(ID_CONFIG_PPPOE_USER)->ChangeValue("isp");
    TickPPPoE(false);
    for (int id : {ID_CONFIG_PPPOE_USER, ID_CONFIG_PPPOE_PASSWORD, ID_CONFIG_PPPOE_VERIFY})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(Text(ID_CONFIG_PPPOE_USER)->GetValue(), "isp");
}

TEST_F(ConfigFixture, LoadingShowsTheReachablePortAndNeverAnEarlierDevicesPPPoE)
{
    // The first device fills the PPPoE boxes; without it, finding them empty after the second load
    // would prove nothing.
    NAS first = Device();
    first.SetPPPoEEnable(1);
    first.SetPPPoEUserID("first-isp");
    first.SetPPPoEPassword("first-secret");
    Select(first);
    EXPECT_EQ(Text(ID_CONFIG_PPPOE_USER)->GetValue(), "first-isp");
    EXPECT_EQ(Text(ID_CONFIG_PPPOE_VERIFY)->GetValue(), "first-secret");
    EXPECT_TRUE(Enabled(ID_CONFIG_PPPOE_PASSWORD));

    // A second device: port 1 unset, port 2 on the computer's subnet, fixed
    // address, no PPPoE, its zone as an offset text.
    NAS second = Device();
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x08};
    second.SetMAC(mac);
    second.SetIP("0.0.0.0");
    second.SetDHCP(1);
    second.SetDeviceNum(2);
    second.SetIP2("192.0.2.21");
    second.SetMask2("255.255.255.128");
    second.SetGateway2("192.0.2.2");
    second.SetDHCP2(0);
    second.SetTimeZone("-0430");
    Select(second);
    EXPECT_EQ(Text(ID_CONFIG_IPADDRESS)->GetValue(), "192.0.2.21");
    EXPECT_EQ(Text(ID_CONFIG_SUBNETMASK)->GetValue(), "255.255.255.128");
    EXPECT_EQ(Text(ID_CONFIG_GATEWAY)->GetValue(), "192.0.2.2");
    EXPECT_TRUE(Selected(ID_CONFIG_MANUALIP));   // port 2's flag, not port 1's
    // The record still has automatic DNS on from Device(); the fixed address alone makes the
    // dialog show manual DNS.
    EXPECT_TRUE(Selected(ID_CONFIG_MANUALDNS));
    EXPECT_FALSE(Enabled(ID_CONFIG_DHCPDNS));
    // A position in the zone list, so adding or moving zones above this entry changes the number.
    EXPECT_EQ(TimeZone()->GetSelection(), 17);
    EXPECT_FALSE(Get<wxCheckBox>(ID_CONFIG_PPPOE)->GetValue());
    for (int id : {ID_CONFIG_PPPOE_USER, ID_CONFIG_PPPOE_PASSWORD, ID_CONFIG_PPPOE_VERIFY}) {
        EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_TRUE(Text(id)->GetValue().empty()) << id << ": the first device's account is still shown";
    }
}

TEST_F(ConfigFixture, WrongEntriesAreReportedOverTheDialogAndNothingIsSent)
{
    const struct
    {
        const char* what;
        std::function<void(ConfigFixture&)> edit;
        const char* message;
    } cases[] = {
        {"bad address and bad name: only the address",
         [](ConfigFixture& f) {
             f.Choose(ID_CONFIG_MANUALIP);
             // 300 is over the 255 an octet can hold. The name is wrong too, yet one message is
             // expected: the address is checked first and its error ends the check.
             f.Text(ID_CONFIG_IPADDRESS)->ChangeValue("192.0.2.300");
             f.Text(ID_CONFIG_SERVERNAME)->ChangeValue("-bad");
         },
         "Incorrect IP address setting."},
        {"gateway off the subnet",
         [](ConfigFixture& f) {
             f.Choose(ID_CONFIG_MANUALIP);
             f.Text(ID_CONFIG_GATEWAY)->ChangeValue("198.51.100.1");
         },
         "Incorrect Gateway setting."},
        {"host name", [](ConfigFixture& f) { f.Text(ID_CONFIG_SERVERNAME)->ChangeValue("nas_1"); },
         "All characters must be \n composed of [A-Z, a-z, 0-9,-]."},
        {"PPPoE without password",
         [](ConfigFixture& f) {
             f.TickPPPoE(true);
             f.Text(ID_CONFIG_PPPOE_USER)->ChangeValue("u");
         },
         "Please input username and password."},
        {"PPPoE verification differs in case",
         [](ConfigFixture& f) {
             f.TickPPPoE(true);
             f.Text(ID_CONFIG_PPPOE_USER)->ChangeValue("u");
             f.Text(ID_CONFIG_PPPOE_PASSWORD)->ChangeValue("Secret");
             f.Text(ID_CONFIG_PPPOE_VERIFY)->ChangeValue("secret");
         },
         "The password verification failed, please re-enter the password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading again for each row wipes the edits of the row before, as all rows share one
        // dialog.
        NAS* selected = Select(Device());
        auto capture = Capture(wxID_OK);
        const int rc = RunModal([&] {
            c.edit(*this);
            Click(ID_CONFIG_APPLY);
        });
        EXPECT_EQ(rc, -1) << "the dialog closed";
        // Exactly one popup also shows that no login was asked for: it would have been captured as
        // a second entry. The assertion guards the indexing below.
        ASSERT_EQ(capture->shown.size(), 1u);
        EXPECT_EQ(capture->shown[0].message, c.message);
        EXPECT_EQ(capture->shown[0].title, "Error");
        EXPECT_EQ(capture->shown[0].parent, dlg) << "a message under the modal dialog cannot be closed";
        EXPECT_FALSE(host.controller.IsSettingsPending());
        EXPECT_EQ(selected->GetStatus(), 1);
    }
}

TEST_F(ConfigFixture, CancelledLoginSendsNothingAndTheNextApplyAsksAgain)
{
    NAS* selected = Select(Device());
    // A copy, not the pointer, so that it keeps the values from before the edits.
    const NAS before = *host.controller.GetWorkingNAS();
    auto capture = Capture(1);   // every login popup is left with Cancel
    const int rc = RunModal([&] {
        Text(ID_CONFIG_SERVERNAME)->ChangeValue("renamed");
        // Each click returns once its captured login is answered, so the second starts a new
        // apply. Two logins are then expected.
        Click(ID_CONFIG_APPLY);
        Click(ID_CONFIG_APPLY);
    });
    EXPECT_EQ(rc, -1);
    ASSERT_EQ(capture->shown.size(), 2u);
    EXPECT_EQ(capture->shown[1].title, "Login");
    EXPECT_EQ(capture->shown[1].parent, dlg);
    EXPECT_FALSE(host.controller.IsSettingsPending());
    EXPECT_EQ(selected->GetStatus(), 1);
    // The cancelled edit is gone from the working copy but stays in the text box, so the user need
    // not type it again.
    EXPECT_EQ(host.controller.GetWorkingNAS()->GetHostName(), before.GetHostName());
    EXPECT_EQ(Text(ID_CONFIG_SERVERNAME)->GetValue(), "renamed");
}

TEST_F(ConfigFixture, LoginShowsTheFixedAdminAndApplyCannotRunTwiceWhileItWaits)
{
    Select(Device());
    WBKTB_PopLogin* login = nullptr;
    int logins = 0;
    bool userFixed = false;
    wxString user, password;
    // The first login popup is shown for real; any further one would be captured.
    auto capture = Capture(0, [&](wxDialog* d) { return IsLogin(d) && ++logins == 1; });
    const int rc = RunModal([&] {
        // Must be queued before the click below, which blocks in the login's own modal loop; that
        // loop runs these steps.
        wxTheApp->CallAfter([&] {
            for (wxWindow* w : dlg->GetChildren())
                if ((login = dynamic_cast<WBKTB_PopLogin*>(w)) != nullptr)
                    break;
            ASSERT_NE(login, nullptr);
            // The values are copied out while the popup is open, and the checks after RunModal use
            // the copies, not the window.
            user = login->GetUserText()->GetValue();
            password = login->GetPasswordText()->GetValue();
            userFixed = login->GetUserText()->IsShown() && !login->GetUserText()->IsEnabled();
            Click(ID_CONFIG_APPLY);   // a second click while the login waits
            wxCommandEvent cancel(wxEVT_BUTTON, ID_POPLOGIN_CANCEL);
            login->GetCancelButton()->GetEventHandler()->ProcessEvent(cancel);
        });
        // Returns when the queued steps have cancelled the login.
        Click(ID_CONFIG_APPLY);
    });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(logins, 1) << "the second click started a second login";
    EXPECT_TRUE(capture->shown.empty());
    EXPECT_EQ(user, "admin");
    EXPECT_TRUE(password.empty());
    EXPECT_TRUE(userFixed);
    EXPECT_FALSE(host.controller.IsSettingsPending());
}

TEST_F(ConfigFixture, AcceptedLoginSendsTheEditsAndClosesTheDialog)
{
    NAS* selected = Select(Device());
    auto capture = Capture(0);   // the login popup reports the device's acceptance
    const int rc = RunModal([&] {
        Text(ID_CONFIG_SERVERNAME)->ChangeValue("renamed");
        Choose(ID_CONFIG_MANUALIP);
        Text(ID_CONFIG_IPADDRESS)->ChangeValue("192.0.2.99");
        TimeZone()->SetSelection(0);
        Click(ID_CONFIG_APPLY);
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(capture->shown.size(), 1u);
    EXPECT_EQ(capture->shown[0].title, "Login");
    EXPECT_TRUE(host.controller.IsSettingsPending());
    // The selected record takes the new status at once but keeps its old name; the edits are in
    // the working copy.
    EXPECT_EQ(selected->GetStatus(), DeviceStatus::Configuring);
    const NAS* working = host.controller.GetWorkingNAS();
    EXPECT_EQ(working->GetHostName(), "renamed");
    EXPECT_EQ(working->GetIP(), "192.0.2.99");
    EXPECT_EQ(working->GetDHCP(), 0);
    // The test never touches the DNS choice; picking the manual address switched it, and the
    // switch reaches the record.
    EXPECT_EQ(working->GetAutoDNS(), 0);
    // The first entry of the zone list, selected above, is stored as its offset text.
    EXPECT_EQ(working->GetTZValue(), "-1200");
    EXPECT_EQ(selected->GetHostName(), "bramble") << "only the copy is changed";
}

TEST_F(ConfigFixture, PasswordsThatCannotBeEncryptedAreRefusedWithAMessage)
{
    const struct
    {
        const char* what;
        const char* key;   // nullptr: the test key
        const char* pppoePassword;
        const char* message;
    } cases[] = {
        {"no key reported", "", nullptr, "The NAS has not reported its encryption key. Please search for it again."},
        {"key that is no key", "bm90IGEga2V5", nullptr,
         "The NAS has not reported its encryption key. Please search for it again."},
        {"PPPoE password longer than the key takes", nullptr,
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789",
         "A password is too long to be sent to the NAS."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NAS nas = Device();
        // Null keeps the test key, while an empty string replaces it, which makes the row without
        // a key.
        if (c.key)
            nas.SetKey(wxString(c.key));
        NAS* selected = Select(nas);
        auto capture = Capture(0);
        const int rc = RunModal([&] {
            if (c.pppoePassword) {
                TickPPPoE(true);
                Text(ID_CONFIG_PPPOE_USER)->ChangeValue("isp");
                Text(ID_CONFIG_PPPOE_PASSWORD)->ChangeValue(c.pppoePassword);
                // The same text in both boxes gets past the verification check, so the length of
                // the password is what stops the apply.
                Text(ID_CONFIG_PPPOE_VERIFY)->ChangeValue(c.pppoePassword);
            }
            Click(ID_CONFIG_APPLY);
        });
        EXPECT_EQ(rc, -1) << "the dialog closed";
        // The login comes first and is accepted with 0; the refusal follows as the second popup,
        // so encryption fails only after the login.
        ASSERT_EQ(capture->shown.size(), 2u);
        EXPECT_EQ(capture->shown[1].message, c.message);
        EXPECT_EQ(capture->shown[1].parent, dlg);
        EXPECT_FALSE(host.controller.IsSettingsPending());
        EXPECT_EQ(selected->GetStatus(), 1);
    }
}
