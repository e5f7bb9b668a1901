/*
 * Builds the common dialog frame and moves the user between linked pages. The setters for texts
 * and mask only store values; OnInitDialog puts them on the screen when a page is shown and
 * disables the owner. Back and Next hide one page and show another without enabling the owner in
 * between. Cancel, Exit, Finish and the close box all end in OnCancel, which calls EndPage on each
 * page that WizCancelOrder names, and EndPage gives the owner back.
 */
#include "wizard/WBKTBInitWiz_PageBase.h"

#include "core/KTBLanguage.h"
#include "discovery/WBKTBController.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWindowPlace.h"
#include "ui/KTBWindowStyle.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_PopWin.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include <algorithm>
#include <utility>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_PageBase, wxDialog)
    EVT_CLOSE(WBKTBInitWiz_PageBase::OnClose)
    EVT_BUTTON(ID_WIZ_SKIP, WBKTBInitWiz_PageBase::OnSkip)
    EVT_BUTTON(ID_WIZ_BACK, WBKTBInitWiz_PageBase::OnBack)
    EVT_BUTTON(ID_WIZ_NEXT, WBKTBInitWiz_PageBase::OnNext)
    EVT_BUTTON(ID_WIZ_CANCEL, WBKTBInitWiz_PageBase::OnCancel)
    EVT_BUTTON(ID_WIZ_EXIT, WBKTBInitWiz_PageBase::OnExit)
    EVT_BUTTON(ID_WIZ_FINISH, WBKTBInitWiz_PageBase::OnFinish)
    EVT_BUTTON(ID_WIZ_LOGIN, WBKTBInitWiz_PageBase::OnLogin)
    EVT_INIT_DIALOG(WBKTBInitWiz_PageBase::OnInitDialog)
    EVT_PAINT(WBKTBInitWiz_PageBase::OnPaint)
wxEND_EVENT_TABLE()

namespace
{
const wxColour kHeaderColour(31, 54, 104);
const wxColour kLineColour(197, 207, 209);

wxStaticText* HeaderLabel(wxWindow* parent, const wxPoint& pos, const wxSize& size, long style, int points,
                          wxFontWeight weight)
{
    wxStaticText* label = new wxStaticText(parent, wxID_ANY, wxEmptyString, pos, size, style);
    label->SetFont(KTBLayoutFont(points, weight));
    return label;
}
}

// The pages keep the title bar with its close box (the close box acts as
// Cancel); on GTK a borderless window would have neither.
WBKTBInitWiz_PageBase::WBKTBInitWiz_PageBase(ShellHost& host, wxWindow* owner)
    : wxDialog(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               KTBTitledStyle(wxCAPTION | wxCLOSE_BOX | wxWANTS_CHARS | wxBORDER_NONE)),
      m_btnMask(0),
      m_host(host),
      m_owner(owner),
      m_prevPage(nullptr),
      m_nextPage(nullptr),
      m_allowBack(true)
{
    SetSize(WizPageSize());
    SetTitle(_("Initialized Wizard"));
    SetBackgroundColour(wxColour(227, 236, 241));
    // Set before the buttons below, which are given this font; derived pages can use it for their
    // own labels.
    m_bodyFont = KTBLayoutFont(12);

    m_titleLabel = HeaderLabel(this, wxPoint(15, 15), wxDefaultSize, 0, 15, wxFONTWEIGHT_BOLD);
    m_titleLabel->SetForegroundColour(kHeaderColour);
    m_stepLabel = HeaderLabel(this, wxPoint(500, 25), wxDefaultSize, 0, 13, wxFONTWEIGHT_BOLD);
    m_stepLabel->SetForegroundColour(kHeaderColour);
    // Without auto-resize the label keeps the size it is given when a new description is set,
    // instead of shrinking or growing to the text.
    m_descLabel = HeaderLabel(this, wxPoint(15, 53), wxSize(590, 45), wxST_NO_AUTORESIZE, 12, wxFONTWEIGHT_NORMAL);

    const bool european = KTBIsEuropean();
    struct Made
    {
        WizButton which;
        wxButton** member;
        const char* label;
    };
    // Each of the seven buttons needs a row here, since GetButton's callers use the pointers
    // without a null check. wxTRANSLATE only marks a text for the catalogue; the lookup happens in
    // the loop, so the language is fixed when the page is made.
    const Made made[] = {
        {WIZ_SKIP, &m_skipBtn, wxTRANSLATE("Skip")},       {WIZ_BACK, &m_backBtn, wxTRANSLATE("Back")},
        {WIZ_NEXT, &m_nextBtn, wxTRANSLATE("Next")},       {WIZ_LOGIN, &m_loginBtn, wxTRANSLATE("Login")},
        {WIZ_CANCEL, &m_cancelBtn, wxTRANSLATE("Cancel")}, {WIZ_EXIT, &m_exitBtn, wxTRANSLATE("Exit")},
        {WIZ_FINISH, &m_finishBtn, wxTRANSLATE("Finish")}};
    for (const Made& m : made) {
        const wxRect place = WizButtonRect(m.which, european);
        *m.member = new wxButton(this, WizButtonId(m.which), wxGetTranslation(m.label), place.GetPosition(),
                                 place.GetSize(), wxBU_EXACTFIT);
        (*m.member)->SetFont(m_bodyFont);
    }
#ifdef __WXGTK__
    m_deferShow = false;   // its place holds: see KTBWindowPlace.h
#endif
    // The default footer; a derived page may set another mask any time before it is shown.
    SetBtnPresentation(WIZ_BTN_BACK | WIZ_BTN_NEXT | WIZ_BTN_CANCEL);
}

WBKTBInitWiz_PageBase::~WBKTBInitWiz_PageBase() {}

bool WBKTBInitWiz_PageBase::Show(bool show)
{
    // Only the change from hidden to shown places the page, so a repeated Show(true) does not pull
    // back a window the user has moved.
    if (show && !IsShown())
        KTBPlaceCentredOver(this, m_owner);
    return wxDialog::Show(show);
}

void WBKTBInitWiz_PageBase::SetPageTitle(wxString title)
{
    m_pageTitle = title;
}

void WBKTBInitWiz_PageBase::SetPageDesc(wxString desc)
{
    m_pageDesc = desc;
}

void WBKTBInitWiz_PageBase::SetStepText(wxString text)
{
    m_stepText = text;
}

void WBKTBInitWiz_PageBase::SetStep(signed char current, signed char total)
{
    SetStepText(WizStepText(current, total));
}

void WBKTBInitWiz_PageBase::SetBtnPresentation(long mask)
{
    m_btnMask = mask;
}

wxButton* WBKTBInitWiz_PageBase::GetButton(WizButton button) const
{
    // Indexed by the WizButton value, so the order must follow that enum. It is not the order of
    // the constructor's table, where Login comes before Cancel.
    wxButton* const buttons[WIZ_BUTTON_COUNT] = {m_skipBtn, m_backBtn,   m_nextBtn, m_cancelBtn,
                                                 m_exitBtn, m_finishBtn, m_loginBtn};
    return button >= 0 && button < WIZ_BUTTON_COUNT ? buttons[button] : nullptr;
}

void WBKTBInitWiz_PageBase::EnableAllBtns(bool enable)
{
    for (int b = 0; b < WIZ_BUTTON_COUNT; ++b)
        EnableBtnIfShown(GetButton(WizButton(b)), enable);
}

void WBKTBInitWiz_PageBase::EnableBtnIfShown(wxButton* button, bool enable)
{
    // A hidden button keeps its old enabled state and does not catch up when it is shown later, so
    // visibility has to be settled before this call.
    if (button->IsShown())
        button->Enable(enable);
}

void WBKTBInitWiz_PageBase::ShowSkipBtn(bool show)
{
    // This and the Show and Hide methods below act at once but leave m_btnMask alone, so the next
    // OnInitDialog sets the visibility from the mask again.
    m_skipBtn->Show(show);
}
void WBKTBInitWiz_PageBase::ShowBackBtn(bool show)
{
    m_backBtn->Show(show);
}
void WBKTBInitWiz_PageBase::ShowNextBtn(bool show)
{
    m_nextBtn->Show(show);
}
void WBKTBInitWiz_PageBase::ShowCancelBtn(bool show)
{
    m_cancelBtn->Show(show);
}
void WBKTBInitWiz_PageBase::ShowExitBtn(bool show)
{
    m_exitBtn->Show(show);
}
void WBKTBInitWiz_PageBase::ShowFinishBtn(bool show)
{
    m_finishBtn->Show(show);
}
void WBKTBInitWiz_PageBase::ShowLoginBtn(bool show)
{
    m_loginBtn->Show(show);
}
void WBKTBInitWiz_PageBase::HideSkipBtn()
{
    m_skipBtn->Hide();
}
void WBKTBInitWiz_PageBase::HideBackBtn()
{
    m_backBtn->Hide();
}
void WBKTBInitWiz_PageBase::HideNextBtn()
{
    m_nextBtn->Hide();
}
void WBKTBInitWiz_PageBase::HideCancelBtn()
{
    m_cancelBtn->Hide();
}
void WBKTBInitWiz_PageBase::HideExitBtn()
{
    m_exitBtn->Hide();
}
void WBKTBInitWiz_PageBase::HideFinishBtn()
{
    m_finishBtn->Hide();
}
void WBKTBInitWiz_PageBase::HideLoginBtn()
{
    m_loginBtn->Hide();
}

void WBKTBInitWiz_PageBase::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    // A paint handler has to create a wxPaintDC even if it draws nothing; on Windows the area
    // would otherwise stay invalid and be painted over and over.
    wxPaintDC dc(this);
    dc.SetPen(wxPen(kLineColour, 3, wxPENSTYLE_DOT));
    dc.DrawLine(15, 45, 605, 45);
    dc.SetPen(wxPen(kLineColour, 1, wxPENSTYLE_SOLID));
    dc.DrawLine(10, 357, 610, 357);
}

void WBKTBInitWiz_PageBase::OnInitDialog(wxInitDialogEvent& WXUNUSED(event))
{
    // The header is placed by the width the page is made with. The page's
    // current size is no guide here: a page hidden again before the window
    // manager had shown it comes back from GTK with the few pixels its
    // children ask for (2 x 1), and keeps them until this show is done.
    const int width = WizPageSize().GetWidth();
    // Both header labels take the size of their new text: the step label is
    // placed by its width, and a title made while empty would be cut off.
    for (auto [label, text] : {std::make_pair(m_titleLabel, &m_pageTitle), std::make_pair(m_stepLabel, &m_stepText)}) {
        label->SetLabel(*text);
        // Measured with the label's own font. Two pixels are added to the width, and the height is
        // never less than the label's best size.
        const wxSize extent = label->GetTextExtent(*text);
        label->SetSize(extent.x + 2, std::max(extent.y, label->GetBestSize().y));
    }
    // Needs the size set in the loop above. The label ends 20 pixels before the right edge: with a
    // page width of 600 and a label 80 wide, x is 600 - 80 - 20 = 500.
    m_stepLabel->Move(width - m_stepLabel->GetSize().GetWidth() - 20, 25);
    m_descLabel->SetLabel(m_pageDesc);
    m_descLabel->SetSize(width - 20, 55);
    for (int b = 0; b < WIZ_BUTTON_COUNT; ++b)
        GetButton(WizButton(b))->Show(WizButtonShown(m_btnMask, WizButton(b)));
    // Repeated each time a page is shown; EndPage is the counterpart that enables the owner again.
    m_owner->Enable(false);
}

void WBKTBInitWiz_PageBase::OnSkip(wxCommandEvent& event)
{
    // The frame has no action of its own for Skip or Login. Skipping the event lets wxWidgets go
    // on looking for another handler.
    event.Skip();
}

void WBKTBInitWiz_PageBase::OnLogin(wxCommandEvent& event)
{
    event.Skip();
}

void WBKTBInitWiz_PageBase::OnBack(wxCommandEvent& WXUNUSED(event))
{
    // A null target means there is nowhere to go back to, and the page stays as it is.
    WBKTBInitWiz_PageBase* target = WizBackTarget(this);
    if (!target)
        return;
    Show(false);
    target->Show(true);
}

void WBKTBInitWiz_PageBase::OnNext(wxCommandEvent& WXUNUSED(event))
{
    if (!m_nextPage)
        return;
    // Hidden first, so that the two pages do not stand on the screen together. Showing the next
    // page runs its OnInitDialog, which reads its texts and mask afresh.
    Show(false);
    m_nextPage->Show(true);
}

void WBKTBInitWiz_PageBase::OnCancel(wxCommandEvent& WXUNUSED(event))
{
    // EndPage is virtual, so a page with work of its own to stop does so here, even when Cancel
    // was pressed on a different page.
    for (WBKTBInitWiz_PageBase* page : WizCancelOrder(this))
        page->EndPage();
}

void WBKTBInitWiz_PageBase::EndPage()
{
    // EndDialog also serves a page opened with Show, which it just hides. The method runs once per
    // page, and repeating the owner's part changes nothing.
    EndDialog(0);
    if (!m_owner->IsShown())
        m_owner->Show(true);
    m_owner->Enable(true);
}

void WBKTBInitWiz_PageBase::OnExit(wxCommandEvent& event)
{
    // Goes through the virtual OnCancel, so a page that overrides Cancel has Exit, Finish and the
    // close box covered too.
    OnCancel(event);
}

void WBKTBInitWiz_PageBase::OnFinish(wxCommandEvent& event)
{
    OnCancel(event);
}

void WBKTBInitWiz_PageBase::OnClose(wxCloseEvent& WXUNUSED(event))
{
    // The close event is not passed on, so the dialog is hidden rather than destroyed and can be
    // shown again.
    wxCommandEvent none;
    OnCancel(none);
}

WBKTBController* WBKTBInitWiz_PageBase::Controller() const
{
    return m_host.GetController();
}

WBKTB_MainDlg* WBKTBInitWiz_PageBase::MainDlg() const
{
    return dynamic_cast<WBKTB_MainDlg*>(m_owner);
}

KTBWizardPages* WBKTBInitWiz_PageBase::Pages() const
{
    WBKTB_MainDlg* main = MainDlg();
    return main ? &main->GetWizardPages() : nullptr;
}

NAS* WBKTBInitWiz_PageBase::SelectedNAS() const
{
    // Asked anew on each call: the selection can go away while the wizard is open, so callers test
    // the result each time.
    return m_host.SelectedNAS();
}

void WBKTBInitWiz_PageBase::ShowWarning(const wxString& text)
{
    WBKTB_PopWin popup(this, wxEmptyString, POPWIN_WARNING);
    popup.SetMessage(text);
    // Returns only once the user has closed the popup, yet timers and other events are still
    // handled meanwhile.
    popup.ShowModal();
}

void WBKTBInitWiz_PageBase::CloseWithoutDevice()
{
    // The user reads the reason first; by the time this returns, the wizard has been ended through
    // OnCancel.
    ShowWarning(_("The device is no longer selected. Please choose it again."));
    wxCommandEvent none;
    OnCancel(none);
}
