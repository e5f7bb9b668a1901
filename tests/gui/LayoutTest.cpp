// The program's windows as a user sees them, in English and in every language
// with a catalogue: every label's text fits the room its fixed layout gives it,
// and a screenshot of each window per language is kept beside the test for a
// look by eye.
#include "app/TrayMenu.h"
#include "core/KTBLanguage.h"
#include "core/TextWrap.h"
#include "device/Adapter.h"
#include "discovery/DeviceClaims.h"
#include "discovery/WBKTBController.h"
#include "importer/DorvikBucket.h"
#include "importer/DorvikJobQueueDlg.h"
#include "importer/BucketLogic.h"
#include "importer/ShareQueryDlg.h"
#include "netdrive/KTBMapNetDriveDlg.h"
#include "platform/ResourcePaths.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/LanguageCase.h"
#include "tests/support/TempFolder.h"
#include "ui/ClaimChoiceDlg.h"
#include "ui/KTBLayoutFont.h"
#include "ui/MessageBox.h"
#include "ui/ShellHost.h"
#include "ui/MainDlgLogic.h"
#include "ui/WBKTB_ConfigDlg.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_PopLogin.h"
#include "ui/WBKTB_PopWin.h"
#include "ui/WBKTB_SeekerDlg.h"
#include "upload/UploadJobList.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"
#include "wizard/WBKTBInitWiz_SetupEth.h"
#include "wizard/WBKTBInitWiz_SetupPPPoE.h"
#include "wizard/SetupProgressLogic.h"
#include "wizard/WBKTBInitWiz_Final.h"
#include "wizard/WBKTBInitWiz_GoSetup.h"
#include "wizard/WBKTBInitWiz_Mount.h"
#include "wizard/WBKTBInitWiz_Start.h"
#include "wizard/WBKTBInitWiz_WizType.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/panel.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/textfile.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using GuiTest::Screenshot;
using GuiTest::Settle;

// The room a window manager's title bar takes beside its title: the icon and
// buttons at its ends and their margins.
const int kTitleBarButtons = 100;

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

// Each line of the label's text no wider than `width` pixels in its font.
void ExpectLinesWithin(wxStaticText* label, int width)
{
    for (const wxString& line : wxSplit(label->GetLabel(), '\n', '\0'))
        EXPECT_LE(TextSize(label, line).x, width) << line;
}

// Lines that `text` breaks into within `width` pixels, wrapped as the
// program wraps its texts (at spaces and between CJK characters).
int WrappedLines(wxWindow* control, const wxString& text, int width)
{
    const wxString wrapped =
        WrapText(text, width, [control](const wxString& line) { return control->GetTextExtent(line).x; });
    return int(wrapped.Freq('\n')) + 1;
}

// What one window's check runs in: the language and its catalogue
// in force, a test host and an owner frame.
struct LayoutWindows
{
    explicit LayoutWindows(const LanguageCase& which) : lang(which), inForce(lang), language(lang)
    {
        ResourcePaths::SetExecutableDirForTesting(BRAMBLE_TEST_BUNDLE_DIR);
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(200, 100));
        frame->Show();
    }
    virtual ~LayoutWindows()
    {
        frame->Destroy();
        GuiTest::Pump();
        ResourcePaths::SetExecutableDirForTesting(wxString());
    }
    LayoutWindows(const LayoutWindows&) = delete;
    LayoutWindows& operator=(const LayoutWindows&) = delete;
    const LanguageCase& lang;
    InterfaceLanguage inForce;
    Language language;
    GuiTest::TestHost host;
    wxFrame* frame;
};

// One window's check. Every check runs in every language, each in windows of
// its own, and all of a language's checks in one run of the test program: the
// start of a test program (its display, the toolkit) costs more than a check.
struct LayoutCheck : LayoutWindows
{
    using LayoutWindows::LayoutWindows;
    virtual void Run() = 0;
};
using LayoutCheckMaker = std::unique_ptr<LayoutCheck> (*)(const LanguageCase&);
std::vector<std::pair<const char*, LayoutCheckMaker>>& LayoutChecks()
{
    static std::vector<std::pair<const char*, LayoutCheckMaker>> all;
    return all;
}

// The language's cases; each is given the language and its catalogue.
struct LayoutFixture : ::testing::TestWithParam<LanguageCase>, LayoutWindows
{
    LayoutFixture() : LayoutWindows(GetParam()) {}
    void SetUp() override
    {
        if (!HasCatalogue(lang))
            GTEST_SKIP() << "no catalogue for " << lang.code << " yet";
        ASSERT_TRUE(IsEnglish(lang) || language.Loaded()) << lang.code << " catalogue missing from the bundle";
    }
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

// Defines the check `name` (its body follows) and lists it among every language's checks.
#define LAYOUT_CHECK(name)                                                                                             \
    namespace                                                                                                          \
    {                                                                                                                  \
    struct name : LayoutCheck                                                                                          \
    {                                                                                                                  \
        using LayoutCheck::LayoutCheck;                                                                                \
        void Run() override;                                                                                           \
    };                                                                                                                 \
    const bool name##Listed =                                                                                          \
        (LayoutChecks().emplace_back(#name,                                                                            \
                                     [](const LanguageCase& l) { return std::unique_ptr<LayoutCheck>(new name(l)); }), \
         true);                                                                                                        \
    }                                                                                                                  \
    void name::Run()

// Every window in the language, each check in windows of its own.
TEST_P(LayoutFixture, EveryWindowFits)
{
    for (const auto& check : LayoutChecks()) {
        SCOPED_TRACE(check.first);
        check.second(lang)->Run();
    }
}

LAYOUT_CHECK(DeviceListTextsFitTheirPlaces)
{
    SCOPED_TRACE(lang.code);
    host.controller.GetAllNAS().clear();
    host.controller.GetAllNAS()["a"] = Device(1, "bramble-one", "192.0.2.21");
    host.controller.GetAllNAS()["b"] = Device(2, "nas-1", "192.0.2.200");

    WBKTB_SeekerDlg* seeker = new WBKTB_SeekerDlg(host, frame, ID_SEEKERDLG);
    seeker->Move(100, 100);
    seeker->ShowSeeker(false);
    Settle();

    // The caption line runs within the window.
    wxStaticText* caption = nullptr;
    for (wxWindow* child : seeker->GetChildren())
        if ((caption = dynamic_cast<wxStaticText*>(child)) != nullptr)
            break;
    ASSERT_NE(caption, nullptr);
    EXPECT_LE(caption->GetPosition().x + TextSize(caption, caption->GetLabel()).x, seeker->GetClientSize().x - 10)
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
        EXPECT_LE(label->GetPosition().x + text.x + 5, room.x + room.width) << label->GetLabel();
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

    // The mark of a row of a device that answers with a new key fits the status
    // column, and the caption above a list where nothing was found yet its line.
    const wxString mark = wxGetTranslation("Other key");
    EXPECT_LT(TextSize(list, mark).x, list->GetColumnWidth(0) - 4) << mark;
    for (const char* said : {"No device was found on the network yet", "No device has answered on the network"}) {
        const wxString none = wxGetTranslation(said);
        EXPECT_LE(caption->GetPosition().x + TextSize(caption, none).x, seeker->GetClientSize().x - 10) << none;
    }

    Screenshot(wxString("layout_device_list_") + lang.code + ".png");
    seeker->Destroy();
    GuiTest::Pump();
}

// Every question of the program shows OK and Cancel in one order (Cancel, then
// OK at the right) and in the catalogue's words, the words its texts name: no
// button takes the toolkit's stock word (a stock id would, under GTK).
LAYOUT_CHECK(QuestionsShowOneOrderAndTheCatalogueWords)
{
    const wxString ok = wxGetTranslation("OK"), cancel = wxGetTranslation("Cancel");
    const auto same = [&](const char* which, wxButton* okButton, wxButton* cancelButton) {
        SCOPED_TRACE(which);
        ASSERT_NE(nullptr, okButton);
        ASSERT_NE(nullptr, cancelButton);
        EXPECT_EQ(ok, okButton->GetLabel());
        EXPECT_EQ(cancel, cancelButton->GetLabel());
        EXPECT_FALSE(wxIsStockID(okButton->GetId()));
        EXPECT_FALSE(wxIsStockID(cancelButton->GetId()));
        EXPECT_LT(cancelButton->GetRect().GetRight(), okButton->GetPosition().x) << "Cancel, then OK";
        EXPECT_EQ(cancelButton->GetPosition().y, okButton->GetPosition().y);
    };
    const auto button = [](wxWindow& window, int id) { return wxDynamicCast(window.FindWindow(id), wxButton); };
    {
        MessageBoxDlg question(frame, "Take it?", wxGetTranslation("Warning"), wxICON_WARNING, wxOK | wxCANCEL);
        question.Show();
        Settle();
        same("question", button(question, ID_KTB_OK), button(question, ID_KTB_CANCEL));
        MessageBoxDlg told(frame, "It moved.", wxGetTranslation("Warning"), wxICON_WARNING);
        EXPECT_EQ(ok, button(told, ID_KTB_OK)->GetLabel());
        EXPECT_FALSE(wxIsStockID(button(told, ID_KTB_OK)->GetId()));
    }
    {
        wxArrayString senders;
        senders.Add("192.0.2.10");
        senders.Add("192.0.2.66");
        ClaimChoiceDlg choose(frame, "Two hosts answer.", senders);
        choose.Show();
        Settle();
        same("claim window", choose.GetOKButton(), button(choose, ID_KTB_CANCEL));
    }
    {
        wxString user = "admin", password;
        WBKTB_PopLogin login(host, frame, true, false, &user, &password, nullptr, nullptr, 0x0111);
        same("login", login.GetOkButton(), login.GetCancelButton());
        WBKTB_PopWin told(frame, "Please enter username.", POPWIN_WARNING);
        EXPECT_EQ(ok, button(told, ID_POPWIN_OK)->GetLabel());
    }
    {
        ShareQueryDlg typed(SHAREQUERY_MOUNT);
        same("share to mount", typed.GetOKButton(), typed.GetCancelButton());
        wxArrayString dropped;
        dropped.Add("/tmp");
        ShareQueryDlg chooser(frame, dropped);
        same("share chooser", chooser.GetOKButton(), chooser.GetCancelButton());
    }
}

// The claim window with the longest texts a claim makes: the whole text readable on
// a 1024 x 768 screen, wrapped within its label.
LAYOUT_CHECK(ClaimWindowFitsASmallScreen)
{
    DeviceClaim many;
    many.mac = "02:b7:00:00:00:31";
    for (int i = 0; i < 8; ++i)
        many.addresses.push_back(wxString::Format("198.51.100.%d", 200 + i));
    many.unlisted = 1017;
    many.otherKey = true;
    DeviceClaim two;
    two.mac = many.mac;
    two.addresses = {"192.0.2.10", "192.0.2.66"};
    two.otherKey = true;
    for (const DeviceClaim& claim : {many, two}) {
        wxArrayString senders;
        for (const wxString& address : claim.addresses)
            senders.Add(address);
        ClaimChoiceDlg* dlg = new ClaimChoiceDlg(frame, DeviceClaimText(claim), senders);
        dlg->Show();
        Settle();
        const wxRect outer = dlg->GetRect();
        EXPECT_LE(outer.width, 1024 - 40);
        EXPECT_LE(outer.height, 768 - 80);
        wxStaticText* text = dlg->GetTextLabel();
        wxClientDC dc(text);
        dc.SetFont(text->GetFont());
        const wxSize need = dc.GetMultiLineTextExtent(text->GetLabel());
        EXPECT_LE(need.x, text->GetSize().x) << text->GetLabel();
        EXPECT_LE(need.y, text->GetSize().y) << text->GetLabel();
        EXPECT_TRUE(wxRect(dlg->GetClientSize()).Contains(text->GetRect()));
        EXPECT_TRUE(wxRect(dlg->GetClientSize()).Contains(dlg->GetOKButton()->GetRect()));
        // Each break takes the place of a space or stands between two characters.
        wxString joined = text->GetLabel(), whole = DeviceClaimText(claim);
        joined.Replace("\n", "");
        joined.Replace(" ", "");
        whole.Replace(" ", "");
        EXPECT_EQ(joined, whole) << "the whole text, only wrapped";
        Screenshot(wxString::Format("layout_claim_window_%zu_", claim.addresses.size()) + lang.code + ".png");
        dlg->Destroy();
        GuiTest::Pump();
    }
}

// Without a usable network adapter the list's place says so: every line within it.
LAYOUT_CHECK(DeviceListNoNetworkFitsTheListsPlace)
{
    Adapter loopback;
    loopback.SetName("lo");
    loopback.SetIP("127.0.0.1");
    GuiTest::TestHost offline(std::vector<Adapter>{loopback});
    WBKTB_SeekerDlg* seeker = new WBKTB_SeekerDlg(offline, frame, ID_SEEKERDLG);
    seeker->Move(100, 100);
    seeker->ShowSeeker(false);
    Settle();
    wxStaticText* said = seeker->GetNetworkProblemText();
    ASSERT_TRUE(said->IsShown());
    const wxRect place = seeker->GetDeviceList()->GetRect();
    const wxRect shown = said->GetRect();
    EXPECT_TRUE(place.Contains(shown)) << said->GetLabel();
    wxClientDC dc(said);
    dc.SetFont(said->GetFont());
    const wxSize text = dc.GetMultiLineTextExtent(said->GetLabel());
    EXPECT_LE(text.x, shown.width) << said->GetLabel();
    EXPECT_LE(text.y, shown.height) << said->GetLabel();
    Screenshot(wxString("layout_device_list_no_network_") + lang.code + ".png");
    seeker->Destroy();
    GuiTest::Pump();
}

namespace
{
// A text of the catalogue's template: its English words and the plural's, if any.
struct CatalogueText
{
    wxString singular, plural;
};

// Reads a C string of a template's line ("…" with its escapes) onto `to`.
void AppendQuoted(const wxString& line, wxString& to)
{
    const size_t open = line.find('"'), close = line.rfind('"');
    if (open == wxString::npos || close <= open)
        return;
    for (size_t i = open + 1; i < close; ++i) {
        wxUniChar c = line[i];
        if (c == '\\' && i + 1 < close) {
            c = line[++i];
            c = c == 'n' ? wxUniChar('\n') : c == 't' ? wxUniChar('\t') : c;
        }
        to += c;
    }
}

// Every text of the program's catalogue templates (locale/*.pot), each the
// program's own words in English.
std::vector<CatalogueText> CatalogueTexts()
{
    std::vector<CatalogueText> all;
    for (const char* name : {"KTB.pot", "KTB-extra.pot"}) {
        wxTextFile file(wxString(BRAMBLE_TEST_LOCALE_SOURCES) + "/" + name);
        EXPECT_TRUE(file.Open(wxConvUTF8)) << name;
        wxString* reading = nullptr;
        for (size_t n = 0; n < file.GetLineCount(); ++n) {
            const wxString& line = file[n];
            if (line.StartsWith("msgid_plural ")) {
                reading = &all.back().plural;
            } else if (line.StartsWith("msgid ")) {
                all.push_back({});
                reading = &all.back().singular;
            } else if (!line.StartsWith("\"")) {
                reading = nullptr;   // a translation's lines follow, or none
            }
            if (reading)
                AppendQuoted(line, *reading);
        }
    }
    all.erase(std::remove_if(all.begin(), all.end(), [](const CatalogueText& t) { return t.singular.empty(); }),
              all.end());
    return all;
}

// The text as the program shows it: each printf conversion given a value of its
// kind (an address for a string: a run with no space, as a device's name or a
// folder may be), "%%" a percent sign.
wxString Filled(const wxString& text)
{
    wxString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && wxString("0123456789$.-+ #hlzjt").Find(text[j]) != wxNOT_FOUND)
            ++j;
        if (j == text.size())
            break;
        const wxUniChar kind = text[j];
        out += kind == '%' ? wxString("%") : kind == 's' ? wxString("192.0.2.10") : wxString("12");
        i = j;
    }
    return out;
}
}

// Every text of the catalogue, as a message box shows it: no line of it wider
// than the width where the box wraps its text, so no box of any language is
// wider than an English one.
LAYOUT_CHECK(EveryTextFitsAMessageBox)
{
    const std::vector<CatalogueText> texts = CatalogueTexts();
    ASSERT_GT(texts.size(), 300u);
    const int width = frame->FromDIP(kMessageTextWidth);
    int widest = 0;
    wxString widestText;
    for (const CatalogueText& text : texts) {
        const wxString shown = Filled(text.plural.empty() ? wxGetTranslation(text.singular)
                                                          : wxGetTranslation(text.singular, text.plural, 2));
        MessageBoxDlg box(frame, shown, wxGetTranslation("Warning"), wxICON_WARNING, wxOK | wxCANCEL);
        wxStaticText* label = nullptr;
        for (wxWindow* child : box.GetChildren())
            if ((label = dynamic_cast<wxStaticText*>(child)) != nullptr)
                break;
        ASSERT_NE(label, nullptr);
        ExpectLinesWithin(label, width);
        if (box.GetSize().x > widest) {
            widest = box.GetSize().x;
            widestText = shown;
        }
    }
    // The widest box as a user sees it.
    MessageBoxDlg box(frame, widestText, wxGetTranslation("Warning"), wxICON_WARNING, wxOK | wxCANCEL);
    box.Show();
    Settle();
    EXPECT_LE(box.GetSize().x, 1024 - 40) << widestText;
    Screenshot(wxString("layout_message_box_widest_") + lang.code + ".png");
}

LAYOUT_CHECK(MessagePopupWrapsTheLongestMessagesInsideItsBox)
{
    // The longest texts the program passes, and a caption per kind.
    const struct
    {
        char type;
        const char* message;
        const char* shot;
    } cases[] = {
        {POPWIN_WARNING, wxTRANSLATE("The NAS is not responding. Please check on it."), "warning"},
        {POPWIN_WARNING, wxTRANSLATE("The NAS is not responding. Press Refresh in DER Edider to find it."),
         "warning_refresh"},
        {POPWIN_WARNING, wxTRANSLATE("The device may still be applying the settings."), "warning_left"},
        {POPWIN_ERROR, wxTRANSLATE("Incorrect password."), "error"},
        {POPWIN_MESSAGE, wxTRANSLATE("No such user."), "message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(lang.code) + " " + c.shot);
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
            Screenshot(wxString("layout_popup_") + c.shot + "_" + lang.code + ".png");
        });
    }
}

LAYOUT_CHECK(LoginPopupLabelsFieldsAndBoxesFit)
{
    SCOPED_TRACE(lang.code);
    wxString user = "admin", password = "secret";
    bool remember = true, guest = false;
    WBKTB_PopLogin login(host, frame, true, false, &user, &password, &remember, &guest, 0x1111);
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
        Screenshot(wxString("layout_login_") + lang.code + ".png");
    });
}

// The network step's pages: every body label, radio button and check box shows its whole
// text and ends before the text box of its row begins.
LAYOUT_CHECK(WizardNetworkPagesTextsFit)
{
    WBKTBInitWiz_PageBase* pages[] = {new WBKTBInitWiz_SetupEth(host, frame), new WBKTBInitWiz_SetupPPPoE(host, frame),
                                      new WBKTBInitWiz_CheckNet(host, frame)};
    const char* const names[] = {"ethernet", "pppoe", "checknet"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(wxString(lang.code) + " " + names[i]);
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
                continue;   // the frame's header and footer are the frame's own
            int textEnd = 0;
            if (wxStaticText* label = dynamic_cast<wxStaticText*>(child)) {
                const wxSize text = TextSize(label, label->GetLabel());
                EXPECT_LE(text.x, r.width) << label->GetLabel();
                EXPECT_LE(text.y, r.height) << label->GetLabel();
                textEnd = r.x + text.x;
            } else if (dynamic_cast<wxRadioButton*>(child) || dynamic_cast<wxCheckBox*>(child)) {
                // The toolkit's own width for the mark, its spacing and the text.
                const int needed = child->GetBestSize().x;
                EXPECT_LE(needed, r.width) << child->GetLabel();
                textEnd = r.x + needed;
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
        Screenshot(wxString("layout_wizard_") + names[i] + "_" + lang.code + ".png");
        page->Show(false);
    }
    for (WBKTBInitWiz_PageBase* page : pages)
        page->Destroy();
    GuiTest::Pump();
}
namespace
{
// Lines a multi-line text takes when each of its lines wraps within `width`.
int WrappedTextLines(wxWindow* control, const wxString& text, int width)
{
    int lines = 0;
    wxStringTokenizer rows(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (rows.HasMoreTokens())
        lines += WrappedLines(control, rows.GetNextToken(), width);
    return lines;
}

// The header and the footer of a wizard page: the title, the step and the
// description fit their rows, every footer label fits its button.
void ExpectFrameFits(WBKTBInitWiz_PageBase* page)
{
    wxStaticText* title = page->GetTitleLabel();
    for (wxStaticText* label : {title, page->GetStepLabel()})
        EXPECT_LE(TextSize(label, label->GetLabel()).x, label->GetSize().x) << "cut off: " << label->GetLabel();
    EXPECT_LE(title->GetPosition().x + TextSize(title, title->GetLabel()).x, page->GetStepLabel()->GetPosition().x)
        << title->GetLabel();
    wxStaticText* desc = page->GetDescLabel();
    const int lines = WrappedTextLines(desc, desc->GetLabel(), desc->GetSize().x);
    EXPECT_LE(lines * TextSize(desc, "Ag").y, desc->GetSize().y) << desc->GetLabel();
    for (int b = 0; b < WIZ_BUTTON_COUNT; ++b) {
        wxButton* button = page->GetButton(WizButton(b));
        EXPECT_LE(TextSize(button, button->GetLabel()).x, button->GetSize().x - 4) << button->GetLabel();
        EXPECT_LE(button->GetRect().GetBottom(), page->GetClientSize().y) << "footer cut off";
    }
}
}

LAYOUT_CHECK(WizardWelcomeAndTypePagesFit)
{
    NAS nas = Device(7, "bramble-new", "192.0.2.30");
    nas.SetModelID(wxString("RVM590 v2"));
    host.controller.GetAllNAS()["w"] = nas;
    host.controller.SetSelectedNAS(&host.controller.GetAllNAS()["w"]);
    SCOPED_TRACE(lang.code);

    WBKTBInitWiz_Start* start = new WBKTBInitWiz_Start(host, frame);
    start->Move(60, 40);
    start->Show(true);
    Settle();
    ExpectFrameFits(start);
    for (wxWindow* child : start->GetChildren()) {
        wxStaticText* caption = dynamic_cast<wxStaticText*>(child);
        if (caption && caption != start->GetTitleLabel() && caption != start->GetStepLabel() &&
            caption != start->GetDescLabel()) {
            EXPECT_LE(TextSize(caption, caption->GetLabel()).x, caption->GetSize().x) << caption->GetLabel();
            EXPECT_LE(caption->GetRect().GetRight(), start->GetUserText()->GetPosition().x) << caption->GetLabel();
        }
    }
    for (wxTextCtrl* box : {start->GetUserText(), start->GetPasswordText()})
        EXPECT_LE(TextSize(box, "Ag").y, box->GetSize().y) << "text box too low for its font";
    Screenshot(wxString("layout_wizard_start_") + lang.code + ".png");
    start->Destroy();

    WBKTBInitWiz_WizType* type = new WBKTBInitWiz_WizType(host, frame);
    type->Move(60, 40);
    type->Show(true);
    Settle();
    ExpectFrameFits(type);
    // The default text ends above the manual row, the manual text within its box.
    wxStaticText* def = type->GetDefaultText();
    EXPECT_TRUE(def->GetLabel().Contains("RVM590-v2"));
    const int lineHeight = TextSize(def, "Ag").y;
    EXPECT_LE(def->GetPosition().y + WrappedTextLines(def, def->GetLabel(), def->GetSize().x) * lineHeight,
              type->GetManualRadio()->GetPosition().y)
        << def->GetLabel();
    wxStaticText* manual = type->GetManualText();
    EXPECT_LE(WrappedTextLines(manual, manual->GetLabel(), manual->GetSize().x) * lineHeight, manual->GetSize().y);
    EXPECT_LE(manual->GetRect().GetBottom(), 357) << "over the footer line";
    Screenshot(wxString("layout_wizard_type_") + lang.code + ".png");
    type->Destroy();
    GuiTest::Pump();
    host.controller.ClearSelected();
}

LAYOUT_CHECK(UploadQueueTextsFitTheirPlaces)
{
    SCOPED_TRACE(lang.code);
    NASLIST& all = host.controller.GetAllNAS();
    all.clear();
    all["a"] = Device(1, "bramble-one", "192.0.2.21");
    host.controller.SetSelectedNAS(&all["a"]);

    DorvikJobQueueDlg* queue = new DorvikJobQueueDlg(host, frame, 8961);
    // Rows as the engine sends them, a long name each: every status text the
    // engine gives a row, over every state, refusal, failure, door state and
    // cause of a wait (each distinct text once), as they come in the language.
    // The rows are first added with a short word before the window is shown,
    // and their texts come after it. A cause in the device's words is a long
    // reply, as a server at its connection limit gives it.
    struct Status
    {
        int state;
        wxString text;
        StatusWords words;
    };
    std::vector<Status> statuses;
    const int causes[] = {JOB_FAILED_OTHER,       JOB_FAILED_NO_REPLY,     JOB_FAILED_NOT_THERE,
                          JOB_FAILED_FTP_REFUSED, JOB_FAILED_DATA_REFUSED, JOB_FAILED_FTP_CLOSED,
                          JOB_FAILED_NO_GREETING, JOB_FAILED_NO_LOGIN,     JOB_FAILED_DISK_FULL,
                          JOB_FAILED_STOR_REFUSED};
    for (int state = JOB_NONE; state <= JOB_PAUSED; ++state)
        for (int refused : {JOB_REFUSED_NOT, JOB_REFUSED_NAME, JOB_REFUSED_NOT_REGULAR})
            for (int failure : causes)
                for (UploadDoor::State door : {UploadDoor::State::NotPlaced, UploadDoor::State::Heard,
                                               UploadDoor::State::Placed, UploadDoor::State::Disputed})
                    for (bool resumeWhenPlaced : {false, true})
                        for (const char* mac : {"", "00:1a:2b:3c:4d:5e"})
                            for (int waitCause : {JOB_FAILED_OTHER, JOB_FAILED_FTP_REFUSED, JOB_FAILED_DATA_REFUSED,
                                                  JOB_FAILED_FTP_CLOSED, JOB_FAILED_NO_GREETING, JOB_FAILED_SERVICE_CUT,
                                                  JOB_FAILED_STOR_CUT})
                                for (bool connecting : {false, true}) {
                                    FTPListElement job;
                                    job.mac = mac;
                                    job.state.SetUnlisted(state);
                                    job.refused = refused;
                                    job.failure = failure;
                                    job.door = door;
                                    job.resumeWhenPlaced = resumeWhenPlaced;
                                    job.waitCause = waitCause;
                                    job.failureWords = "421 Too many connections (8) from this IP, retry later";
                                    job.connecting = connecting;
                                    StatusWords words;
                                    const wxString text = UploadJobList::RowStatusText(job, nullptr, &words);
                                    if (std::none_of(statuses.begin(), statuses.end(),
                                                     [&](const Status& s) { return s.text == text; }))
                                        statuses.push_back(Status{state, text, words});
                                }
    // And while the copy on the device is read back and compared.
    FTPListElement comparing;
    comparing.state.SetUnlisted(JOB_UPLOADING);
    comparing.connecting = true;
    comparing.compareBytes = 1;
    statuses.push_back(Status{JOB_UPLOADING, UploadJobList::RowStatusText(comparing), StatusWords()});
    const int rows = (int)statuses.size();
    for (int i = 0; i < rows; ++i) {
        JobListMessage row;
        row.id = (JobId)(i + 1);
        row.state = statuses[i].state;
        row.red = statuses[i].state == JOB_ERROR;
        row.status = wxGetTranslation("Error");
        row.fileName = wxString::Format("IMG_%04d holiday by the sea, second week.jpg", i);
        row.percentage = i == 0 ? "42%" : "100%";
        queue->PostJobListMessage(row);
    }
    queue->ApplyAllMessages();
    queue->Move(100, 100);
    queue->Show();
    Settle();
    for (int i = 0; i < rows; ++i) {
        JobListMessage change;
        change.command = JobListMessage::UPDATE_ITEM;
        change.id = (JobId)(i + 1);
        change.state = statuses[i].state;
        change.red = statuses[i].state == JOB_ERROR;
        change.setStatus = true;
        change.status = statuses[i].text;
        change.statusWords = statuses[i].words;
        change.percentage = i == 0 ? "42%" : "100%";
        queue->PostJobListMessage(change);
    }
    queue->ApplyAllMessages();
    Settle();

    // Each label lies on its own button, right of the picture, with room left
    // of the button's right edge: as much as the picture has at its left.
    wxPanel* toolbar = queue->GetToolbar();
    int buttons = 0;
    for (wxButton* button : {queue->GetPauseButton(), queue->GetResumeButton(), queue->GetRemoveButton(),
                             queue->GetOpenFolderButton(), queue->GetClearButton()}) {
        ++buttons;
        const wxRect room = button->GetRect();
        EXPECT_LE(room.GetRight(), toolbar->GetClientSize().x);
        wxStaticText* label = nullptr;
        for (wxWindow* child : toolbar->GetChildren()) {
            wxStaticText* t = dynamic_cast<wxStaticText*>(child);
            if (t && t->GetPosition().x > room.x && t->GetPosition().x < room.GetRight())
                label = t;
        }
        ASSERT_NE(label, nullptr) << button->GetId();
        const wxSize text = TextSize(label, label->GetLabel());
        EXPECT_LE(label->GetPosition().x + text.x + 5, room.x + room.width) << label->GetLabel();
        EXPECT_LE(label->GetPosition().y + text.y, toolbar->GetClientSize().y) << label->GetLabel();
    }
    EXPECT_EQ(buttons, 5);

    // Column titles and the status words fit their columns.
    wxListCtrl* list = queue->GetJobList();
    ASSERT_EQ(list->GetItemCount(), rows);
    for (int column = 0; column < 3; ++column) {
        wxListItem title;
        title.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(column, title);
        EXPECT_LT(TextSize(list, title.GetText()).x, list->GetColumnWidth(column) - 8) << title.GetText();
    }
    int withWords = 0;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        EXPECT_LT(TextSize(list, list->GetItemText(row, 0)).x, list->GetColumnWidth(0) - 4)
            << list->GetItemText(row, 0);
        EXPECT_LT(TextSize(list, list->GetItemText(row, 2)).x, list->GetColumnWidth(2) - 4);
        // A cause in the device's words gives way: what the row says around
        // them (the time of its next try) shows whole.
        const Status& status = statuses[(size_t)row];
        if (status.words.at == wxString::npos)
            continue;
        ++withWords;
        const wxString shown = list->GetItemText(row, 0);
        EXPECT_TRUE(shown.StartsWith(status.text.Left(status.words.at))) << shown;
        EXPECT_TRUE(shown.EndsWith(status.text.Mid(status.words.at + status.words.length))) << shown;
        EXPECT_TRUE(shown.StartsWith(status.text.Left(status.words.at) + "421 ")) << shown;
    }
    EXPECT_GE(withWords, 3);
    EXPECT_LE(list->GetRect().GetRight(), queue->GetClientSize().x);
    EXPECT_LE(list->GetRect().GetBottom(), queue->GetClientSize().y);

    // The painted title fits left of the window's edge.
    wxClientDC dc(queue);
    dc.SetFont(KTBLayoutFont(15, wxFONTWEIGHT_BOLD));
    EXPECT_LE(15 + dc.GetTextExtent(queue->GetTitleText()).x, queue->GetClientSize().x - 10) << queue->GetTitleText();

    Screenshot(wxString("layout_upload_queue_") + lang.code + ".png");
    queue->Destroy();
    GuiTest::Pump();
}

LAYOUT_CHECK(SettingsDialogTextsEndBeforeTheNextControl)
{
    SCOPED_TRACE(lang.code);
    WBKTB_ConfigDlg dlg(host, frame, ID_CONFIG_DLG);
    dlg.Move(60, 60);
    NAS nas = Device(3, "bramble", "192.0.2.22");
    nas.SetPPPoEEnable(1);
    nas.SetPPPoEUserID("isp-user");
    nas.SetPPPoEPassword("secret");
    dlg.LoadFromNAS(&nas);
    WhileShown(dlg, [&] {
        EXPECT_EQ(dlg.GetTitle(), wxGetTranslation("System Settings"));
        const wxWindowList& children = dlg.GetChildren();
        for (wxWindow* control : children) {
            wxString text;
            int mark = 0;   // the radio button's or check box's own mark before its text
            wxButton* button = dynamic_cast<wxButton*>(control);
            if (button) {
                // A button covers its whole rectangle.
                EXPECT_LE(TextSize(button, button->GetLabel()).x, button->GetSize().x - 8) << button->GetLabel();
                EXPECT_LE(button->GetRect().GetBottom(), dlg.GetClientSize().y) << button->GetLabel();
                text = button->GetLabel();
                mark = button->GetSize().x - TextSize(button, text).x;
            } else if (dynamic_cast<wxStaticText*>(control)) {
                text = control->GetLabel();
            } else if (dynamic_cast<wxRadioButton*>(control) || dynamic_cast<wxCheckBox*>(control)) {
                text = control->GetLabel();
                mark = control->GetBestSize().x - TextSize(control, text).x;
            } else {
                continue;
            }
            const wxRect room = control->GetRect();
            const int end = room.x + mark + TextSize(control, text).x;
            EXPECT_LE(end, dlg.GetClientSize().x - 10) << text;
            // Nothing to its right on its row may start before the text ends.
            for (wxWindow* other : children) {
                const wxRect o = other->GetRect();
                const bool sameRow = o.y < room.y + TextSize(control, text).y && room.y < o.GetBottom();
                if (other != control && sameRow && o.x > room.x) {
                    EXPECT_LE(end, o.x) << text << " runs into the control at " << o.x << "," << o.y;
                }
            }
        }
        Screenshot(wxString("layout_settings_") + lang.code + ".png");
    });
}

// The menu-bar icon's menu with every item it can hold. The menu sizes itself
// to its labels, so only their translation is checked; the screenshot shows it.
LAYOUT_CHECK(TrayMenuInEachLanguage)
{
    TrayMenuState state;
    state.hasRecord = true;
    state.hostName = "R&D-box";
    state.modelID = "RVM590";
    state.diskCount = 2;
    state.volumeType = "RAID1";
    state.remembered = true;
    state.importerLogin = true;
    state.bucketExists = true;
    state.bucketOnTop = true;
    std::vector<TrayMenuItem> english;
    ASSERT_TRUE(BuildTrayMenu(state, &english, [](const char* text) { return wxString(text); }));
    SCOPED_TRACE(lang.code);
    std::vector<TrayMenuItem> items;
    ASSERT_TRUE(BuildTrayMenu(state, &items));
    ASSERT_EQ(items.size(), english.size());
    if (!IsEnglish(lang)) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind != TrayMenuItem::SEPARATOR && items[i].id != ID_TRAYMENU_DEVICE) {
                EXPECT_NE(items[i].label, english[i].label) << "not translated: " << english[i].label;
            }
        }
    }
    wxMenu* menu = MakeTrayMenu(items);
    bool shot = false;
    frame->CallAfter([&] {
        Screenshot(wxString("layout_tray_menu_") + lang.code + ".png");
        shot = true;
        // The menu holds the keyboard while it is open.
        EXPECT_EQ(std::system("xdotool key Escape"), 0);
    });
    frame->PopupMenu(menu, 20, 20);
    delete menu;
    EXPECT_TRUE(shot);
}

// The network-drive dialog's fixed layout (the program builds it but never
// shows it): every text fits the room it is given.
LAYOUT_CHECK(NetworkDriveDialogTextsFit)
{
    SCOPED_TRACE(lang.code);
    KTBMapNetDriveDlg dialog(host, frame);
    dialog.CallAfter([&] {
        Settle();
        for (wxWindow* child : dialog.GetChildren()) {
            wxStaticText* label = dynamic_cast<wxStaticText*>(child);
            wxCheckBox* box = dynamic_cast<wxCheckBox*>(child);
            wxButton* button = dynamic_cast<wxButton*>(child);
            if (label) {
                const int lines = WrappedLines(label, label->GetLabel(), label->GetSize().x);
                EXPECT_LE(lines * TextSize(label, "Ag").y, label->GetSize().y) << lines << " lines";
                ExpectLinesWithin(label, label->GetSize().x);
            }
            if (box) {
                EXPECT_LE(TextSize(box, box->GetLabel()).x + 20, box->GetSize().x) << box->GetLabel();
            }
            if (button) {
                EXPECT_LE(TextSize(button, button->GetLabel()).x, button->GetSize().x - 8) << button->GetLabel();
            }
        }
        wxListCtrl* list = dialog.GetShareList();
        ASSERT_NE(list, nullptr);
        for (int column = 0; column < 2; ++column) {
            wxListItem title;
            title.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(column, title);
            EXPECT_LT(TextSize(list, title.GetText()).x, list->GetColumnWidth(column) - 8) << title.GetText();
        }
        Screenshot(wxString("layout_network_drive_") + lang.code + ".png");
        dialog.EndModal(0);
    });
    dialog.ShowModal();
}

// The wizard's progress, completion and drive-mapping pages: every text fits the room
// the page's fixed layout gives it, with the longest status line and both endings of a
// run, and each page is kept as a screenshot.
LAYOUT_CHECK(WizardFinishPagesTextsFit)
{
    SCOPED_TRACE(lang.code);
    // The pages' own texts are in the catalogue, not only the frame's.
    EXPECT_EQ(!IsEnglish(lang), _("Setting Up the Device") != "Setting Up the Device");

    // Within the page, and for a label that does not grow, within its own box.
    auto fits = [](wxWindow* page, wxStaticText* label) {
        const int width = page->GetClientSize().x;
        if (label->HasFlag(wxST_NO_AUTORESIZE)) {
            const int lines = WrappedLines(label, label->GetLabel(), label->GetSize().x);
            EXPECT_LE(lines * TextSize(label, "Ag").y, label->GetSize().y) << label->GetLabel();
            EXPECT_LE(label->GetRect().GetRight(), width) << label->GetLabel();
        } else {
            EXPECT_LE(label->GetPosition().x + TextSize(label, label->GetLabel()).x, width - 10) << label->GetLabel();
        }
    };
    auto boxFits = [](wxWindow* page, wxCheckBox* box) {
        EXPECT_LE(box->GetPosition().x + TextSize(box, box->GetLabel()).x + 20, page->GetClientSize().x - 10)
            << box->GetLabel();
        EXPECT_LE(TextSize(box, box->GetLabel()).y, box->GetSize().y) << box->GetLabel();
    };

    WBKTBInitWiz_GoSetup* progress = new WBKTBInitWiz_GoSetup(host, frame);
    WBKTBInitWiz_Final* final = new WBKTBInitWiz_Final(host, frame);
    WBKTBInitWiz_Mount* mount = new WBKTBInitWiz_Mount(host, frame);

    progress->Move(100, 100);
    progress->Show();
    progress->SetProgress(180);
    progress->SetStatusText(_("Changing the password of admin..."));
    Settle();
    for (wxStaticText* label :
         {progress->GetStatusLabel(), progress->GetPercentLabel(), progress->GetTitleLabel(), progress->GetDescLabel()})
        fits(progress, label);
    Screenshot(wxString("layout_wizard_progress_") + lang.code + ".png");
    progress->Hide();

    const struct
    {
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
        Screenshot(wxString("layout_wizard_") + e.shot + "_" + lang.code + ".png");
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
        EXPECT_EQ(kWizardShares[i], mount->GetShareBox(i)->GetLabel());   // folder names, never translated
    }
    Screenshot(wxString("layout_wizard_mount_") + lang.code + ".png");
    mount->Hide();

    for (wxWindow* page : std::initializer_list<wxWindow*>{progress, final, mount})
        page->Destroy();
    GuiTest::Pump();
}

// The drop window's speed label stays on its picture at any rate, and the
// share chooser's texts, share list and buttons fit its fixed layout.
LAYOUT_CHECK(DropWindowAndShareChooserFit)
{
    SCOPED_TRACE(lang.code);
    DorvikBucket* bucket = new DorvikBucket(host, frame, 4369, wxPoint(400, 100), 0);
    bucket->Show();
    Settle();
    const wxRect picture(bucket->GetClientSize());
    EXPECT_EQ(picture.GetSize(), wxSize(72, 96));
    // The label of any rate, in the language's units, lies inside the
    // picture's frame (4 pixels each side) and above the graph's room: the
    // graph never crosses it. The labels of the rates a link reaches keep the
    // label's size; one too wide for the room (up to the largest rate the
    // graph holds) is drawn smaller, never cut at the window's edge.
    const wxRect room(4, 0, picture.width - 8, picture.height);
    const int height = bucket->LabelRect(SpeedLabel(0)).height;
    for (long long bytes : {0LL, 10239LL, 1048575LL, 1048576LL, 10485759LL, 999LL << 20, 9999LL << 20, 1LL << 62}) {
        const wxString label = SpeedLabel(bytes);
        const wxRect at = bucket->LabelRect(label);
        EXPECT_TRUE(room.Contains(at)) << label << " at " << at.x << "," << at.y << " " << at.width;
        EXPECT_LT(at.GetBottom(), bucket->Graph().Top()) << label << ": the graph is drawn over it";
        if (bytes <= 9999LL << 20) {
            EXPECT_EQ(at.height, height) << label << ": drawn smaller than it needs";
        }
    }
    EXPECT_GE(SpeedGraph::ZERO_Y - bucket->Graph().Top(), 20) << "room for the graph below the label";

    // The chooser for a drop of a folder with a long name and more beside
    // it, which takes the longest prompt; and one of a folder whose name has
    // no space to wrap at.
    const TempFolder scratch("layout-drop");
    const wxString spaced = scratch.WxPath() + "/Urlaubsfotos vom Sommer an der Nordsee mit der ganzen Familie 2015";
    const wxString unspaced = scratch.WxPath() + "/Urlaubsfotos_vom_Sommer_an_der_Nordsee_2015_alle_Bilder_und_Filme";
    ASSERT_TRUE(wxFileName::Mkdir(spaced, 0700, 0));
    ASSERT_TRUE(wxFileName::Mkdir(unspaced, 0700, 0));
    wxArrayString several;
    for (const wxString& path : {spaced, unspaced, wxString("/etc/hostname")})
        several.push_back(path);
    for (const wxArrayString& dropped : {wxArrayString(1, &unspaced), several}) {
        wxArrayString shares;
        for (const char* s : {"public,rw", "Fotos und Filme,rw", "music,r"})
            shares.push_back(s);
        ShareQueryDlg chooser(bucket, dropped);
        chooser.FillShares(shares);
        chooser.CallAfter([&] {
            Settle();
            const wxSize room = chooser.GetClientSize();
            wxStaticText* prompt = chooser.GetPrompt();
            wxStaticText* label = chooser.GetShareLabel();
            wxComboBox* combo = chooser.GetShareCombo();
            // The prompt names the folder, whole or shortened, and ends above the list.
            const wxString name = FirstDroppedFolder(dropped);
            const wxString shown = prompt->GetLabelText();
            EXPECT_TRUE(shown.Contains(name) || (shown.Contains(name.Left(8)) && shown.Contains(name.Right(8))))
                << shown;
            const wxArrayString lines = wxSplit(shown, '\n', '\0');
            for (const wxString& line : lines)
                EXPECT_LE(prompt->GetPosition().x + TextSize(prompt, line).x, room.x - 5) << line;
            const int top = std::min(label->GetPosition().y, combo->GetPosition().y);
            EXPECT_LE(prompt->GetPosition().y + (int)lines.size() * TextSize(prompt, "Ag").y, top - 4) << shown;
            EXPECT_LE(prompt->GetRect().GetBottom(), top) << shown;
            EXPECT_LE(prompt->GetPosition().x + prompt->GetSize().x, room.x) << shown;
            // Its title fits the title bar: drawn in a bold face of the
            // desktop's text at its size, beside the bar's buttons.
            wxClientDC dc(&chooser);
            dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
            EXPECT_LE(dc.GetTextExtent(chooser.GetTitle()).x, chooser.GetSize().x - kTitleBarButtons)
                << chooser.GetTitle();
            EXPECT_LE(label->GetPosition().x + TextSize(label, label->GetLabel()).x, combo->GetPosition().x - 2)
                << label->GetLabel();
            EXPECT_LE(combo->GetRect().GetRight(), room.x) << "the list runs past the window";
            EXPECT_LE(combo->GetRect().GetBottom(), chooser.GetOKButton()->GetPosition().y);
            for (wxButton* button : {chooser.GetOKButton(), chooser.GetCancelButton()}) {
                EXPECT_LE(TextSize(button, button->GetLabel()).x, button->GetSize().x - 8) << button->GetLabel();
                EXPECT_LE(button->GetRect().GetRight(), room.x);
                EXPECT_LE(button->GetRect().GetBottom(), room.y);
            }
            Screenshot(wxString("layout_share_chooser_") + lang.code + (dropped.size() > 1 ? "_more" : "") + ".png");
            chooser.EndModal(0);
        });
        chooser.ShowModal();
    }
    {
        // The typed mode: the wrapped prompt above the field, "Share:" clear
        // of the field, the buttons holding their labels, all in the window.
        ShareQueryDlg chooser(SHAREQUERY_MOUNT);
        chooser.CallAfter([&] {
            Settle();
            const wxSize room = chooser.GetClientSize();
            wxStaticText* prompt = chooser.GetPrompt();
            wxTextCtrl* field = chooser.GetShareText();
            EXPECT_LE(prompt->GetRect().GetBottom(), field->GetPosition().y) << prompt->GetLabel();
            EXPECT_LE(prompt->GetRect().GetRight(), room.x) << prompt->GetLabel();
            ExpectLinesWithin(prompt, prompt->GetSize().x);
            wxStaticText* label = chooser.GetShareLabel();
            EXPECT_LE(label->GetPosition().x + TextSize(label, label->GetLabel()).x, field->GetPosition().x - 2)
                << label->GetLabel();
            EXPECT_LE(field->GetRect().GetRight(), room.x);
            EXPECT_LE(field->GetRect().GetBottom(), chooser.GetOKButton()->GetPosition().y);
            for (wxButton* button : {chooser.GetOKButton(), chooser.GetCancelButton()}) {
                EXPECT_LE(TextSize(button, button->GetLabel()).x, button->GetSize().x - 8) << button->GetLabel();
                EXPECT_LE(button->GetRect().GetRight(), room.x);
                EXPECT_LE(button->GetRect().GetBottom(), room.y);
            }
            EXPECT_LE(chooser.GetCancelButton()->GetRect().GetRight(), chooser.GetOKButton()->GetPosition().x);
            Screenshot(wxString("layout_share_typed_") + lang.code + ".png");
            chooser.EndModal(0);
        });
        chooser.ShowModal();
    }
    bucket->Destroy();
    GuiTest::Pump();
}

// The main screen of a device with every package tool and no volume yet (so the
// wizard button shows): the tool captions stay within their grid cells and clear
// of each other, the painted captions end before their values and the menu's
// arrow, the buttons hold their labels.
LAYOUT_CHECK(MainScreenTextsFit)
{
    NAS nas = Device(4, "bramble-one", "192.0.2.20");
    nas.SetModelID(wxString("RVM590"));
    nas.SetFirmwareVersion("LMW 1.10");
    nas.SetHDAmount(2);
    nas.SetRaidType("NONE");
    nas.SetTotalVolSize("1048576");
    nas.SetTotalUsedSize("524288");
    wxArrayString packages;
    for (const char* package : {"SMART", "gallery", "eMule", "pyLoad", "WordPress"})
        packages.Add(package);
    nas.SetPkgInstalled(packages);
    host.controller.GetAllNAS()["m"] = nas;
    host.controller.SetSelectedNAS(&host.controller.GetAllNAS()["m"]);
    SCOPED_TRACE(lang.code);

    WBKTB_MainDlg* main = new WBKTB_MainDlg(host, nullptr);
    main->RefreshInfo();
    main->Move(20, 20);
    main->Show();
    Settle();
    const int width = main->GetClientSize().x;

    // Captions: each within its cell of the tool grid, none over another.
    const int cell = KTBIsEuropean() ? 116 : 97;
    std::vector<wxRect> captions;
    for (int tool = 0; tool < TOOL_SLOTS; ++tool) {
        wxStaticText* label = main->GetToolLabel(tool);
        if (!label || !label->IsShown())
            continue;
        const wxRect r(label->GetPosition(), TextSize(label, label->GetLabel()));
        EXPECT_LE(r.width, cell - 4) << label->GetLabel();
        EXPECT_GE(r.x, 0) << label->GetLabel();
        EXPECT_LE(r.GetRight(), width) << label->GetLabel();
        for (const wxRect& other : captions)
            EXPECT_FALSE(other.Intersects(r)) << label->GetLabel() << " over another caption";
        captions.push_back(r);
    }
    EXPECT_GE(captions.size(), 10u);

    ASSERT_TRUE(main->GetWizardButton()->IsShown());
    for (wxButton* button : {main->GetWizardButton(), main->GetSeekerButton()})
        EXPECT_LE(TextSize(button, button->GetLabel()).x, button->GetSize().x - 8) << button->GetLabel();

    const MainLangFlags flags = main->LangFlags();
    wxClientDC dc(main);
    dc.SetFont(KTBLayoutFont(13, wxFONTWEIGHT_BOLD));
    EXPECT_LE(35 + dc.GetTextExtent(_("Configuration")).x, ConfigArrowX(main->GetConfigButton()->GetRect(), flags))
        << "the menu's caption runs under its arrow";
    // The information captions start at 290 and their values at 450.
    dc.SetFont(KTBLayoutFont(13, wxFONTWEIGHT_NORMAL));
    for (const char* caption :
         {"Server Name:", "IP Address:", "MAC Address:", "Firmware Version:", "Status:", "Capacity:"})
        EXPECT_LE(290 + dc.GetTextExtent(wxGetTranslation(caption)).x, 450 - 4) << wxGetTranslation(caption);
    for (int status = 0; status < STATUS_NAME_COUNT; ++status)
        EXPECT_LE(450 + dc.GetTextExtent(GetStatusDisplayName(status)).x, width - 10) << GetStatusDisplayName(status);
    // So do the statuses of a disputed device and of one reset to a new key.
    for (bool newKey : {false, true})
        EXPECT_LE(450 + dc.GetTextExtent(DisputedStatusText(newKey)).x, width - 10) << DisputedStatusText(newKey);
    // And that of a device taken with its new key, while it is looked for.
    EXPECT_LE(450 + dc.GetTextExtent(SoughtStatusText()).x, width - 10) << SoughtStatusText();
    // And those of a device that the upload door has not placed.
    for (MainDoorWait wait : {DOOR_WAIT_LOOKING, DOOR_WAIT_CHECKING})
        EXPECT_LE(450 + dc.GetTextExtent(DoorWaitStatusText(wait)).x, width - 10) << DoorWaitStatusText(wait);
    // The status of a device without a volume ends before the wizard button beside it.
    const wxString status = GetStatusDisplayName(main->GetInfoStatus());
    EXPECT_LE(450 + dc.GetTextExtent(status).x, main->GetWizardButton()->GetPosition().x - 4) << status;
    // Label, number and unit (the language's) stand apart in every language: "Used: 512.00 MB".
    const std::pair<const char*, wxString> lines[] = {
        {"Total:", main->GetInfoTotal()}, {"Used:", main->GetInfoUsed()}, {"Free:", main->GetInfoFree()}};
    for (const auto& line : lines) {
        EXPECT_TRUE(line.second.StartsWith(wxGetTranslation(line.first) + " ")) << line.second;
        EXPECT_TRUE(line.second.EndsWith(" " + wxGetTranslation("GB")) ||
                    line.second.EndsWith(" " + wxGetTranslation("MB")))
            << line.second;
    }
    EXPECT_LE(450 + dc.GetTextExtent(main->GetInfoUsed()).x, FreeLineX(flags) - 8) << main->GetInfoUsed();
    EXPECT_LE(FreeLineX(flags) + dc.GetTextExtent(main->GetInfoFree()).x, width - 10) << main->GetInfoFree();

    Screenshot(wxString("layout_main_screen_") + lang.code + ".png");
    main->Destroy();
    GuiTest::Pump();
    host.controller.ClearSelected();
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutFixture, ::testing::ValuesIn(AllLanguages()),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                             return std::string(info.param.code);
                         });
