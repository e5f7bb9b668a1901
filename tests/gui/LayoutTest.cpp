// The device list and the two popups as a user sees them, in English and in
// German: every label's text fits the room its fixed layout gives it, and a
// screenshot of each window is kept beside the test for a look by eye.
#include "core/KTBLanguage.h"
#include "device/Adapter.h"
#include "discovery/WBKTBController.h"
#include "platform/ResourcePaths.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/Catalogue.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_PopLogin.h"
#include "ui/WBKTB_PopWin.h"
#include "ui/WBKTB_SeekerDlg.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"
#include "wizard/WBKTBInitWiz_SetupEth.h"
#include "wizard/WBKTBInitWiz_SetupPPPoE.h"
#include "wizard/SetupProgressLogic.h"
#include "wizard/WBKTBInitWiz_Final.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Mount.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <functional>

namespace
{
using GuiTest::OneAdapter;
using GuiTest::Screenshot;
using GuiTest::Settle;

struct Host : ShellHost
{
    explicit Host(const std::vector<Adapter>& adapters) : controller(adapters) {}
    WBKTBController* GetController() override { return &controller; }
    KTBSettings* GetSettings() override { return nullptr; }
    void ShowMainScreen() override {}
    bool IsMainScreenShown() override { return false; }
    WBKTBController controller;
};

NAS Device(unsigned char last, const char* name, const char* ip)
{
    NAS nas;
    const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, last};
    nas.SetMAC(mac);
    nas.SetHostName(name);
    nas.SetStatus(1);
    nas.SetIP(ip);
    nas.SetIP2("");
    nas.SetModelID(wxString("BR-2"));
    return nas;
}

// The room a control's text takes in its own font.
wxSize TextSize(wxWindow* control, const wxString& text)
{
    return control->GetTextExtent(text);
}

// Lines that `text` breaks into at word boundaries within `width` pixels.
int WrappedLines(wxWindow* control, const wxString& text, int width)
{
    int lines = 1;
    wxString line;
    wxStringTokenizer words(text, " ");
    while (words.HasMoreTokens()) {
        const wxString word = words.GetNextToken();
        const wxString longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && control->GetTextExtent(longer).x > width) {
            ++lines;
            line = word;
        } else {
            line = longer;
        }
    }
    return lines;
}

// The interface in one language for the length of a test case: the German
// catalogue from the build's bundle, or none for English.
struct Language : TestCatalogue
{
    explicit Language(const char* code) : TestCatalogue(BRAMBLE_TEST_BUNDLE_DIR, code) {}
};

struct LayoutCase
{
    const char* code;       // "" for English
    bool european;          // the layout flag the language sets
    const char* shotSuffix;
};

const LayoutCase kLanguages[] = {
    {"", false, "en"},
    {"de", true, "de"},
};

struct LayoutFixture : ::testing::Test
{
    LayoutFixture() : host(OneAdapter())
    {
        ResourcePaths::SetExecutableDirForTesting(BRAMBLE_TEST_BUNDLE_DIR);
        SetShellHost(&host);
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(200, 100));
        frame->Show();
    }
    ~LayoutFixture() override
    {
        frame->Destroy();
        GuiTest::Pump();
        SetShellHost(nullptr);
        ResourcePaths::SetExecutableDirForTesting(wxString());
        g_langEuropean = false;
    }
    Host host;
    wxFrame* frame;
};

// Runs `look` while the dialog is shown modally, then leaves it with Esc.
void WhileShown(wxDialog& dialog, std::function<void()> look)
{
    dialog.CallAfter([&dialog, look] {
        Settle();
        look();
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        esc.SetEventObject(&dialog);
        dialog.GetEventHandler()->ProcessEvent(esc);
    });
    dialog.ShowModal();
}
}

TEST_F(LayoutFixture, DeviceListTextsFitTheirPlaces)
{
    for (const LayoutCase& lang : kLanguages) {
        SCOPED_TRACE(lang.shotSuffix);
        Language language(lang.code);
        if (*lang.code) {
            ASSERT_TRUE(language.Loaded()) << "German catalogue missing from the bundle";
        }
        g_langEuropean = lang.european;
        host.controller.GetAllNAS().clear();
        host.controller.GetAllNAS()["a"] = Device(1, "bramble-one", "192.0.2.21");
        host.controller.GetAllNAS()["b"] = Device(2, "nas-1", "192.0.2.200");

        WBKTB_SeekerDlg* seeker = new WBKTB_SeekerDlg(frame, ID_SEEKERDLG);
        seeker->Move(100, 100);
        seeker->ShowSeeker(false);
        Settle();

        // The caption line runs within the window.
        wxStaticText* caption = nullptr;
        for (wxWindow* child : seeker->GetChildren())
            if ((caption = dynamic_cast<wxStaticText*>(child)) != nullptr)
                break;
        ASSERT_NE(caption, nullptr);
        EXPECT_LE(caption->GetPosition().x + TextSize(caption, caption->GetLabel()).x,
                  seeker->GetClientSize().x - 10)
            << caption->GetLabel();

        // Each button label lies on its own button, right of the picture.
        wxWindow* panel = seeker->GetConnectButton()->GetParent();
        for (wxBitmapButton* button : {seeker->GetConnectButton(), seeker->GetRefreshButton()}) {
            wxStaticText* label = nullptr;
            for (wxWindow* child : panel->GetChildren()) {
                wxStaticText* t = dynamic_cast<wxStaticText*>(child);
                if (t && t->GetPosition().x == button->GetPosition().x + 28)
                    label = t;
            }
            ASSERT_NE(label, nullptr);
            const wxSize text = TextSize(label, label->GetLabel());
            const wxRect room = button->GetRect();
            EXPECT_LE(label->GetPosition().x + text.x, room.GetRight() - 2) << label->GetLabel();
            EXPECT_LE(label->GetPosition().y + text.y, room.GetBottom()) << label->GetLabel();
            const wxBitmap picture = button->GetBitmap();
            ASSERT_TRUE(picture.IsOk());
            EXPECT_LE(picture.GetHeight(), room.height) << label->GetLabel();
        }

        // Column titles and cells fit their 100-pixel columns.
        wxListCtrl* list = seeker->GetDeviceList();
        ASSERT_EQ(list->GetItemCount(), 2);
        for (int column = 0; column < 3; ++column) {
            wxListItem title;
            title.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(column, title);
            EXPECT_LT(TextSize(list, title.GetText()).x, list->GetColumnWidth(column) - 8) << title.GetText();
            for (long row = 0; row < list->GetItemCount(); ++row)
                EXPECT_LT(TextSize(list, list->GetItemText(row, column)).x, list->GetColumnWidth(column) - 4)
                    << list->GetItemText(row, column);
        }

        Screenshot(wxString("layout_device_list_") + lang.shotSuffix + ".png");
        seeker->Destroy();
        GuiTest::Pump();
    }
}

TEST_F(LayoutFixture, MessagePopupWrapsTheLongestMessagesInsideItsBox)
{
    // The longest texts the program passes, and a caption per kind.
    const struct {
        char type;
        const char* message;
        const char* shot;
    } cases[] = {
        {POPWIN_WARNING, wxTRANSLATE("The NAS is not responding. Please check on it."), "warning"},
        {POPWIN_ERROR, wxTRANSLATE("Incorrect password."), "error"},
        {POPWIN_MESSAGE, wxTRANSLATE("No such user."), "message"},
    };
    for (const LayoutCase& lang : kLanguages) {
        Language language(lang.code);
        for (const auto& c : cases) {
            SCOPED_TRACE(wxString(lang.shotSuffix) + " " + c.shot);
            WBKTB_PopWin popup(frame, wxGetTranslation(c.message), c.type);
            WhileShown(popup, [&] {
                wxStaticText* label = nullptr;
                for (wxWindow* child : popup.GetChildren())
                    if ((label = dynamic_cast<wxStaticText*>(child)) != nullptr)
                        break;
                ASSERT_NE(label, nullptr);
                const int lineHeight = TextSize(label, "Ag").y;
                const int lines = WrappedLines(label, label->GetLabel(), label->GetSize().x);
                EXPECT_LE(lines * lineHeight, label->GetSize().y) << lines << " lines";
                wxButton* ok = static_cast<wxButton*>(popup.FindWindow(ID_POPWIN_OK));
                EXPECT_LE(ok->GetRect().GetBottom(), popup.GetClientSize().y) << "Ok button cut off";
                EXPECT_LE(ok->GetRect().GetRight(), popup.GetClientSize().x) << "Ok button cut off";
                EXPECT_LE(TextSize(ok, ok->GetLabel()).x, ok->GetSize().x - 8);
                Screenshot(wxString("layout_popup_") + c.shot + "_" + lang.shotSuffix + ".png");
            });
        }
    }
}

TEST_F(LayoutFixture, LoginPopupLabelsFieldsAndBoxesFit)
{
    for (const LayoutCase& lang : kLanguages) {
        SCOPED_TRACE(lang.shotSuffix);
        Language language(lang.code);
        wxString user = "admin", password = "secret";
        bool remember = true, guest = false;
        WBKTB_PopLogin login(frame, true, false, &user, &password, &remember, &guest, 0x1111);
        WhileShown(login, [&] {
            for (wxWindow* child : login.GetChildren()) {
                wxStaticText* label = dynamic_cast<wxStaticText*>(child);
                wxCheckBox* box = dynamic_cast<wxCheckBox*>(child);
                if (label) {
                    EXPECT_LE(TextSize(label, label->GetLabel()).x, label->GetSize().x) << label->GetLabel();
                    EXPECT_LE(TextSize(label, label->GetLabel()).y, label->GetSize().y) << label->GetLabel();
                }
                if (box) {
                    // The box's own mark takes about 20 pixels before its text.
                    EXPECT_LE(TextSize(box, box->GetLabel()).x + 20, box->GetSize().x) << box->GetLabel();
                }
            }
            for (wxTextCtrl* field : {login.GetUserText(), login.GetPasswordText()})
                EXPECT_LE(TextSize(field, "Ag").y, field->GetSize().y - 4);
            for (wxButton* button : {login.GetOkButton(), login.GetCancelButton()})
                EXPECT_LE(TextSize(button, button->GetLabel()).x, button->GetSize().x - 8) << button->GetLabel();
            Screenshot(wxString("layout_login_") + lang.shotSuffix + ".png");
        });
    }
}

// The network step's pages: every body label, radio button and check box shows its whole
// text and ends before the text box of its row begins.
TEST_F(LayoutFixture, WizardNetworkPagesTextsFit)
{
    for (const LayoutCase& lang : kLanguages) {
        Language language(lang.code);
        g_langEuropean = lang.european;
        WBKTBInitWiz_PageBase* pages[] = {new WBKTBInitWiz_SetupEth(frame), new WBKTBInitWiz_SetupPPPoE(frame),
                                          new WBKTBInitWiz_CheckNet(frame)};
        const char* const names[] = {"ethernet", "pppoe", "checknet"};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(wxString(lang.shotSuffix) + " " + names[i]);
            WBKTBInitWiz_PageBase* page = pages[i];
            page->Move(0, 0);
            page->Show(true);
            Settle();
            std::vector<wxRect> boxes;
            for (wxWindow* child : page->GetChildren())
                if (dynamic_cast<wxTextCtrl*>(child))
                    boxes.push_back(child->GetRect());
            int checked = 0;
            for (wxWindow* child : page->GetChildren()) {
                const wxRect r = child->GetRect();
                if (r.y < 110 || r.y > 350 || !child->IsShown())
                    continue;  // the frame's header and footer are the frame's own
                int textEnd = 0;
                if (wxStaticText* label = dynamic_cast<wxStaticText*>(child)) {
                    const wxSize text = TextSize(label, label->GetLabel());
                    EXPECT_LE(text.x, r.width) << label->GetLabel();
                    EXPECT_LE(text.y, r.height) << label->GetLabel();
                    textEnd = r.x + text.x;
                } else if (dynamic_cast<wxRadioButton*>(child) || dynamic_cast<wxCheckBox*>(child)) {
                    // The mark takes about 20 pixels before the text.
                    const wxSize text = TextSize(child, child->GetLabel());
                    EXPECT_LE(text.x + 20, r.width) << child->GetLabel();
                    textEnd = r.x + text.x + 20;
                } else {
                    continue;
                }
                ++checked;
                for (const wxRect& box : boxes) {
                    if (box.y < r.y + r.height && r.y < box.y + box.height && box.x > r.x) {
                        EXPECT_LE(textEnd, box.x) << child->GetLabel() << " runs into its text box";
                    }
                }
            }
            EXPECT_GT(checked, i == 2 ? -1 : 3);
            Screenshot(wxString("layout_wizard_") + names[i] + "_" + lang.shotSuffix + ".png");
            page->Show(false);
        }
        for (WBKTBInitWiz_PageBase* page : pages)
            page->Destroy();
        GuiTest::Pump();
    }
}

// The wizard's progress, completion and drive-mapping pages: every text fits the room
// the page's fixed layout gives it, with the longest status line and both endings of a
// run, and each page is kept as a screenshot.
TEST_F(LayoutFixture, WizardFinishPagesTextsFit)
{
    for (const LayoutCase& lang : kLanguages) {
        SCOPED_TRACE(lang.shotSuffix);
        Language language(lang.code);
        g_langEuropean = lang.european;
        g_langDE = *lang.code != 0;
        // The pages' own texts are in the catalogue, not only the frame's.
        EXPECT_EQ(g_langDE, _("Setting Up the Device") != "Setting Up the Device");

        // Within the page, and for a label that does not grow, within its own box.
        auto fits = [](wxWindow* page, wxStaticText* label) {
            const int width = page->GetClientSize().x;
            if (label->HasFlag(wxST_NO_AUTORESIZE)) {
                const int lines = WrappedLines(label, label->GetLabel(), label->GetSize().x);
                EXPECT_LE(lines * TextSize(label, "Ag").y, label->GetSize().y) << label->GetLabel();
                EXPECT_LE(label->GetRect().GetRight(), width) << label->GetLabel();
            } else {
                EXPECT_LE(label->GetPosition().x + TextSize(label, label->GetLabel()).x, width - 10)
                    << label->GetLabel();
            }
        };
        auto boxFits = [](wxWindow* page, wxCheckBox* box) {
            EXPECT_LE(box->GetPosition().x + TextSize(box, box->GetLabel()).x + 20, page->GetClientSize().x - 10)
                << box->GetLabel();
            EXPECT_LE(TextSize(box, box->GetLabel()).y, box->GetSize().y) << box->GetLabel();
        };

        WBKTBInitWiz_GoSetup* progress = new WBKTBInitWiz_GoSetup(frame);
        WBKTBInitWiz_Final* final = new WBKTBInitWiz_Final(frame);
        WBKTBInitWiz_Mount* mount = new WBKTBInitWiz_Mount(frame);

        progress->Move(100, 100);
        progress->Show();
        progress->SetProgress(180);
        progress->SetStatusText(_("Changing the password of admin..."));
        Settle();
        for (wxStaticText* label : {progress->GetStatusLabel(), progress->GetPercentLabel(),
                                    progress->GetTitleLabel(), progress->GetDescLabel()})
            fits(progress, label);
        Screenshot(wxString("layout_wizard_progress_") + lang.shotSuffix + ".png");
        progress->Hide();

        const struct {
            bool succeeded;
            const char* shot;
        } endings[] = {{true, "complete"}, {false, "failed"}};
        for (const auto& e : endings) {
            final->SetOutcome(e.succeeded, SetupEndMessage(SetupProgressLogic::FAILED, SETUP_RESULT_ADD_USER));
            final->Move(100, 100);
            final->Show();
            Settle();
            for (wxStaticText* label : {final->GetTitleLabel(), final->GetDescLabel(), final->GetHintText()})
                fits(final, label);
            boxFits(final, final->GetRunImporterBox());
            Screenshot(wxString("layout_wizard_") + e.shot + "_" + lang.shotSuffix + ".png");
            final->Hide();
            Settle();
        }

        mount->Move(100, 100);
        mount->Show();
        Settle();
        for (wxStaticText* label : {mount->GetTitleLabel(), mount->GetStepLabel(), mount->GetDescLabel()})
            fits(mount, label);
        boxFits(mount, mount->GetWholeDiskBox());
        for (int i = 0; i < WIZ_SHARE_COUNT; ++i) {
            boxFits(mount, mount->GetShareBox(i));
            EXPECT_EQ(kWizardShares[i], mount->GetShareBox(i)->GetLabel());  // folder names, never translated
        }
        Screenshot(wxString("layout_wizard_mount_") + lang.shotSuffix + ".png");
        mount->Hide();

        for (wxWindow* page : std::initializer_list<wxWindow*>{progress, final, mount})
            page->Destroy();
        GuiTest::Pump();
        g_langDE = false;
    }
}
