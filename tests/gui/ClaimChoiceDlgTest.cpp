// The claim window: none of the senders chosen when it opens, OK and Return take
// nothing until the user picks one, then OK takes that one; Cancel takes none. It
// looks as the program's message boxes do, and the program's other warnings are
// such message boxes.
#include "discovery/DeviceClaims.h"
#include "discovery/WBKTBController.h"
#include "tests/gui/GuiTest.h"
#include "ui/ClaimChoiceDlg.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

namespace
{
using GuiTest::Settle;

wxArrayString Senders()
{
    wxArrayString senders;
    senders.Add("192.0.2.10");
    senders.Add("192.0.2.66");
    return senders;
}

long Selected(ClaimChoiceDlg& dlg)
{
    return dlg.GetSenderList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void Click(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}
}   // namespace

TEST(ClaimChoiceDlg, TheUserChoosesNothingIsPreselected)
{
    const struct
    {
        const char* name;
        int pick;      // -1: none
        bool cancel;   // leave with Cancel instead of OK
        const char* taken;
    } cases[] = {
        {"OK after picking the second sender", 1, false, "192.0.2.66"},
        {"OK after picking the first sender", 0, false, "192.0.2.10"},
        {"Cancel after a pick", 1, true, ""},
        {"Cancel without a pick", -1, true, ""},
    };
    DeviceClaim claim;
    claim.mac = "02:b7:00:00:00:31";
    claim.addresses = {"192.0.2.10", "192.0.2.66"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClaimChoiceDlg dlg(nullptr, DeviceClaimText(claim), Senders());
        bool looked = false;
        dlg.CallAfter([&] {
            Settle();
            looked = true;
            EXPECT_EQ(dlg.GetSenderList()->GetItemCount(), 2);
            EXPECT_EQ(Selected(dlg), -1) << "a sender preselected";
            EXPECT_FALSE(dlg.GetOKButton()->IsEnabled());
            // Return and OK with nothing picked leave the window open.
            dlg.Raise();
            dlg.GetSenderList()->SetFocus();
            Settle();
            wxUIActionSimulator keys;
            keys.Char(WXK_RETURN);
            Settle();
            Click(dlg.GetOKButton());
            Settle();
            EXPECT_TRUE(dlg.IsModal()) << "taken without a pick";
            EXPECT_EQ(Selected(dlg), -1);
            if (c.pick >= 0) {
                dlg.GetSenderList()->SetItemState(c.pick, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                Settle();
                EXPECT_TRUE(dlg.GetOKButton()->IsEnabled());
            }
            wxButton* leave = c.cancel ? wxDynamicCast(dlg.FindWindow(ID_KTB_CANCEL), wxButton) : dlg.GetOKButton();
            ASSERT_NE(leave, nullptr);
            Click(leave);
        });
        const int result = dlg.ShowModal();
        EXPECT_TRUE(looked);
        EXPECT_EQ(result, c.cancel ? wxID_CANCEL : wxID_OK);
        if (!c.cancel) {
            EXPECT_EQ(dlg.GetTaken(), c.taken);
        }
    }
}

// The claim window is a warning in the look of the program's message boxes: the
// warning's icon where a message box has it, the text beside it where a message
// box puts its text, and the buttons as far from the window's edges.
TEST(ClaimChoiceDlg, LooksLikeTheMessageBoxes)
{
    DeviceClaim claim;
    claim.mac = "02:b7:00:00:00:31";
    claim.addresses = {"192.0.2.10", "192.0.2.66"};
    const wxString text = DeviceClaimText(claim);
    ClaimChoiceDlg dlg(nullptr, text, Senders());
    MessageBoxDlg box(nullptr, text, "Warning", wxICON_WARNING);
    dlg.Show();
    box.Show();
    Settle();
    const auto iconOf = [](wxWindow& window) -> wxStaticBitmap* {
        for (wxWindow* child : window.GetChildren())
            if (wxStaticBitmap* icon = dynamic_cast<wxStaticBitmap*>(child))
                return icon;
        return nullptr;
    };
    const auto textOf = [](wxWindow& window) -> wxStaticText* {
        for (wxWindow* child : window.GetChildren())
            if (wxStaticText* label = dynamic_cast<wxStaticText*>(child))
                return label;
        return nullptr;
    };
    wxStaticBitmap* icon = iconOf(dlg);
    wxStaticBitmap* boxIcon = iconOf(box);
    ASSERT_NE(boxIcon, nullptr);
    ASSERT_NE(icon, nullptr) << "no icon";
    EXPECT_EQ(icon->GetRect(), boxIcon->GetRect());
    ASSERT_NE(textOf(box), nullptr);
    EXPECT_EQ(dlg.GetTextLabel()->GetPosition(), textOf(box)->GetPosition()) << "the margins around the text";
    const wxRect ok = dlg.GetOKButton()->GetRect();
    const wxRect boxOk = wxDynamicCast(box.FindWindow(ID_KTB_OK), wxButton)->GetRect();
    EXPECT_EQ(dlg.GetClientSize().x - ok.GetRight(), box.GetClientSize().x - boxOk.GetRight());
    EXPECT_EQ(dlg.GetClientSize().y - ok.GetBottom(), box.GetClientSize().y - boxOk.GetBottom());
    EXPECT_GT(ok.y, dlg.GetSenderList()->GetRect().GetBottom());
}

// What the program tells of its own accord (a device that moved, a folder where
// nothing can be saved) and a claim with one sender left stand in its message
// box, titled "Warning" with the warning's icon, one at a time in the order told.
TEST(ClaimChoiceDlg, WarningsStandInTheProgramsMessageBoxWithItsIcon)
{
    WBKTBController controller(GuiTest::OneAdapter());
    std::vector<bool> icons;
    GuiTest::ModalCapture capture(wxID_OK, [&icons](wxDialog* dialog) {
        bool icon = false;
        for (wxWindow* child : dialog->GetChildren())
            icon = icon || dynamic_cast<wxStaticBitmap*>(child) != nullptr;
        icons.push_back(icon);
        return false;
    });
    std::vector<wxString> warnings = {"The device moved.", "Nothing can be saved."};
    std::set<wxString> toldClaims;
    ShowWarningWindows(
        controller, &warnings, nullptr, [] { return false; }, &toldClaims, [] { return false; });
    EXPECT_TRUE(warnings.empty());
    DeviceClaim lone;
    lone.mac = "02:b7:00:00:00:31";
    lone.addresses = {"192.0.2.66"};
    ShowClaimWindow(controller, lone, nullptr);

    const std::vector<wxString> told = {"The device moved.", "Nothing can be saved.", DeviceClaimText(lone)};
    ASSERT_EQ(capture.shown.size(), told.size());
    for (size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(told[i]);
        EXPECT_EQ(capture.shown[i].className, "MessageBoxDlg");
        EXPECT_EQ(capture.shown[i].title, "Warning");
        EXPECT_EQ(capture.shown[i].message, told[i]);
        EXPECT_TRUE(icons[i]) << "no icon";
    }
}
