// The claim window: none of the senders chosen when it opens, OK and Return take
// nothing until the user picks one, then OK takes that one; Cancel takes none.
#include "discovery/DeviceClaims.h"
#include "tests/gui/GuiTest.h"
#include "ui/ClaimChoiceDlg.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listctrl.h>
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
            wxButton* leave = c.cancel ? wxDynamicCast(dlg.FindWindow(wxID_CANCEL), wxButton) : dlg.GetOKButton();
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
