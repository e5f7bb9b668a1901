/*
 * Builds, shows and takes down a small fixed-size message popup. The constructor creates the
 * controls through OnInitDialog and then has the window shown; a later init event runs
 * CreateControls again, which adds what is missing and takes the current message. OK, Escape and a
 * close request all end in OnOK, which drops the label but keeps the window and its button for
 * another showing.
 */
#include "ui/WBKTB_PopWin.h"

#include "platform/ResourcePaths.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWrapLabel.h"
#include "ui/MessageBox.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stattext.h>

const wxString PopWinIcons[3] = {
    BRAMBLE_BUNDLE_PREFIX "resource/popup_i_message.png",
    BRAMBLE_BUNDLE_PREFIX "resource/popup_i_warning.png",
    BRAMBLE_BUNDLE_PREFIX "resource/popup_i_error.png",
};

const wxString PopWinTitles[3] = {wxTRANSLATE("Message"), wxTRANSLATE("Warning"), wxTRANSLATE("Error")};

wxBEGIN_EVENT_TABLE(WBKTB_PopWin, wxDialog)
    EVT_PAINT(WBKTB_PopWin::OnPaint)
    EVT_INIT_DIALOG(WBKTB_PopWin::OnInitDialog)
    EVT_CHAR_HOOK(WBKTB_PopWin::OnCharHook)
    EVT_BUTTON(ID_POPWIN_OK, WBKTB_PopWin::OnOK)
    EVT_CLOSE(WBKTB_PopWin::OnClose)
wxEND_EVENT_TABLE()

namespace
{
// Types outside the table show as a plain message.
int TypeIndex(char type)
{
    // Keeps the index inside the three-entry tables: 2 gives 2, while 3 or a negative char gives
    // 0.
    return (type >= POPWIN_MESSAGE && type <= POPWIN_ERROR) ? int(type) : int(POPWIN_MESSAGE);
}
}

WBKTB_PopWin::WBKTB_PopWin(wxWindow* parent, const wxString& message, char type)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxWANTS_CHARS)
{
    m_message = message;
    m_type = type;
    // Both pointers must be null before OnInitDialog runs: CreateControls tests them to decide
    // what to create.
    m_label = nullptr;
    m_okButton = nullptr;
    m_font = KTBLayoutFont(13);
    SetFont(KTBLayoutFont(12));
    wxInitDialogEvent init(0);
    OnInitDialog(init);
    ShowAboveParent(this);
}

WBKTB_PopWin::~WBKTB_PopWin() {}

void WBKTB_PopWin::SetMessage(const wxString& message)
{
    m_message = message;
}

void WBKTB_PopWin::OnInitDialog(wxInitDialogEvent& WXUNUSED(event))
{
    CreateControls();
}

void WBKTB_PopWin::CreateControls()
{
    const int index = TypeIndex(m_type);
    SetSize(300, 170);
    SetTitle(wxGetTranslation(PopWinTitles[index]));
    {
        wxLogNull quiet;   // a missing icon leaves the popup without a picture
        m_icon = wxBitmap();
        m_icon.LoadFile(ResourcePaths::Resolve(PopWinIcons[index]), wxBITMAP_TYPE_PNG);
    }
    if (!m_label) {
        // Without wxST_NO_AUTORESIZE, SetLabel would fit the control to its text, and the wrap
        // below would use that width instead of 170.
        m_label = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(90, 25), wxSize(170, 70), wxST_NO_AUTORESIZE);
        m_label->SetFont(m_font);
    }
    m_label->SetLabel(m_message);
    KTBWrapLabel(m_label, m_label->GetSize().x);
    if (!m_okButton)
        m_okButton = new wxButton(this, ID_POPWIN_OK, _("OK"), wxPoint(205, 105));
    CentreOnParent(wxBOTH);
}

void WBKTB_PopWin::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    wxPaintDC dc(this);
    if (m_icon.IsOk())
        dc.DrawBitmap(m_icon, 27, 25, true);
    dc.SetPen(wxPen(wxColour(197, 207, 209), 1, wxPENSTYLE_SOLID));
    dc.DrawLine(10, 95, 290, 95);
}

void WBKTB_PopWin::OnOK(wxCommandEvent& WXUNUSED(event))
{
    // The next CreateControls then makes a new label at its full size; a second call before that
    // finds null and skips this.
    if (m_label) {
        m_label->Destroy();
        m_label = nullptr;
    }
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

void WBKTB_PopWin::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        wxCommandEvent none;
        OnOK(none);
        return;   // handled: the dialog's own Escape handling must not end it a second time
    }
    // A key from a child goes on, so Space still presses the button; one sent to the dialog itself
    // stops here.
    if (event.GetEventObject() != this)
        event.Skip();
}

void WBKTB_PopWin::OnClose(wxCloseEvent& WXUNUSED(event))
{
    wxCommandEvent none;
    OnOK(none);
}
