// The network-drive dialog, shown as a test shows it (the program never
// does): the selected device's shares, the address the port rule picks, and
// what Apply, activation and Cancel do on a platform without drive letters.
#include "discovery/WBKTBController.h"
#include "netdrive/KTBMapNetDriveDlg.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/WindowFixture.h"
#include "ui/ShellHost.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

namespace
{
using Host = GuiTest::TestHost;

// Each test picks a device with Select, then builds the dialog over the frame; the frame is handed
// to Own, so the tests never delete it themselves.
struct NetDriveFixture : WindowFixture<Host>
{
    NetDriveFixture()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(200, 100));
        frame->Show();
        Own(frame);
    }

    // Each share is given as "name,flags", or as a bare name without flags. With two ports set,
    // both addresses are candidates for the port rule.
    void Select(const char* ip, const char* ip2, std::initializer_list<const char*> shares)
    {
        NAS nas = TestDevice();
        nas.SetDeviceNum(2);   // a device with two ports
        nas.SetIP(ip);
        nas.SetIP2(ip2);
        wxArrayString list;
        for (const char* s : shares)
            list.push_back(s);
        nas.SetShareList(list);
        SelectDevice(nas);
    }

    // ProcessEvent runs the handler before it returns, so a test can check the effect of a press
    // on its next line.
    void Press(wxDialog& dialog, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(&dialog);
        dialog.GetEventHandler()->ProcessEvent(click);
    }

    wxFrame* frame;
};

// Given to ModalCapture to tell the dialog under test, which has to run its own modal loop, from
// the message boxes it opens.
bool IsNetDriveDialog(wxDialog* dialog)
{
    return dynamic_cast<KTBMapNetDriveDlg*>(dialog) != nullptr;
}
}

TEST_F(NetDriveFixture, BuiltWithoutControlsUntilShown)
{
    KTBMapNetDriveDlg* dialog = new KTBMapNetDriveDlg(host, frame);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->GetShareList(), nullptr);
    EXPECT_TRUE(dialog->GetChildren().empty());
    EXPECT_TRUE(dialog->GetHostAddress().empty());
    dialog->Destroy();
}

TEST_F(NetDriveFixture, ListsMappableSharesAndAsksForWhatIsMissing)
{
    // Port 1 has no address; port 2 lies on the adapter's subnet.
    Select("0.0.0.0", "192.0.2.21", {"public,rw", "photo,r", "admin,w", "music"});
    GuiTest::ModalCapture popups(wxID_OK, IsNetDriveDialog);
    KTBMapNetDriveDlg dialog(host, frame);
    bool looked = false;
    // Queued before ShowModal because the controls exist only once the dialog is shown; the lambda
    // then runs inside the modal loop.
    dialog.CallAfter([&] {
        looked = true;
        wxListCtrl* list = dialog.GetShareList();
        ASSERT_NE(list, nullptr);
        // Of the four shares, "public,rw" and "photo,r" are listed; "admin,w", without r, and
        // "music", without flags, are left out.
        ASSERT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->GetItemText(0, 0), "public");
        EXPECT_EQ(list->GetItemText(1, 0), "photo");
        EXPECT_EQ(list->GetItemText(1, 1), "");
        EXPECT_EQ(dialog.GetHostAddress(), "192.0.2.21");
        // With no drive to choose, Apply below still has something to ask for after a share is
        // selected.
        EXPECT_EQ(dialog.GetDriveCombo()->GetCount(), 0u);

        // No row is selected yet, so this press gives the first message.
        Press(dialog, ID_MAPNETDRIVE_APPLY);
        list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        GuiTest::Pump();
        // A double click on a share without a drive opens nothing.
        wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, ID_MAPNETDRIVE_LIST);
        activate.SetEventObject(list);
        dialog.GetEventHandler()->ProcessEvent(activate);
        Press(dialog, ID_MAPNETDRIVE_APPLY);
        // Two presses of Apply and one activation give two messages, which shows that the
        // activation added none.
        ASSERT_EQ(popups.shown.size(), 2u);
        EXPECT_EQ(popups.shown[0].message, "Please select a share to map.");
        EXPECT_EQ(popups.shown[1].message, "Please select a drive to map.");
        for (const GuiTest::Captured& shown : popups.shown)
            EXPECT_EQ(shown.className, "MessageBoxDlg") << "the program's message box, with its margins";
        EXPECT_TRUE(dialog.IsModal()) << "the dialog stays open after its messages";
        Press(dialog, ID_MAPNETDRIVE_CANCEL);
    });
    // Cancel ends the dialog with 0, not wxID_CANCEL. The flag proves that the queued checks
    // really ran.
    EXPECT_EQ(dialog.ShowModal(), 0);
    EXPECT_TRUE(looked);
}

TEST_F(NetDriveFixture, NeitherPortLocalTakesTheFirstAddress)
{
    Select("0.0.0.0", "203.0.113.5", {"public,rw"});
    GuiTest::ModalCapture popups(wxID_OK, IsNetDriveDialog);
    KTBMapNetDriveDlg dialog(host, frame);
    dialog.CallAfter([&] { Press(dialog, ID_MAPNETDRIVE_CANCEL); });
    EXPECT_EQ(dialog.ShowModal(), 0);
    EXPECT_EQ(dialog.GetHostAddress(), "0.0.0.0");
}
