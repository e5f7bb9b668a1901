#include "importer/ShareQueryDlg.h"

#include "importer/BucketLogic.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWindowPlace.h"
#include "ui/KTBWindowStyle.h"
#include "ui/KTBWrapLabel.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(ShareQueryDlg, wxDialog)
    EVT_BUTTON(ID_SHAREQUERY_OK, ShareQueryDlg::OnOK)
    EVT_BUTTON(ID_SHAREQUERY_CANCEL, ShareQueryDlg::OnCancel)
    EVT_CLOSE(ShareQueryDlg::OnClose)
    EVT_CHAR_HOOK(ShareQueryDlg::OnCharHook)
wxEND_EVENT_TABLE()

namespace
{
// The window's least width, and the room a window manager's title bar takes
// beside the title (the icon and buttons at its ends, their margins).
const int kLeastWidth = 300;
const int kTitleBarRoom = 100;
// The longest a folder's name in the prompt is shown.
const int kFolderNameWidth = 200;
// Least room between the prompt and the row of the share list.
const int kPromptGap = 10;
}

ShareQueryDlg::ShareQueryDlg(wxWindow* parent, const wxArrayString& dropped)
    : wxDialog(parent, wxID_ANY, _("Share for the dropped folders"), wxDefaultPosition, wxDefaultSize,
               KTBTitledStyle(wxCAPTION | wxBORDER_SIMPLE | wxWANTS_CHARS))
{
    // As wide as its title needs beside the title bar's buttons, drawn in a
    // bold face of the desktop's text: a long translation is not cut.
    wxClientDC titleDc(this);
    titleDc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
    const int width = std::max(kLeastWidth, titleDc.GetTextExtent(GetTitle()).x + kTitleBarRoom);
    // The prompt names the folder as dropped, a long name shortened in its
    // middle so that it keeps to one line.
    m_txtPrompt = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(20, 25));
    wxClientDC dc(m_txtPrompt);
    dc.SetFont(m_txtPrompt->GetFont());
    const wxString folder = wxControl::Ellipsize(FirstDroppedFolder(dropped), dc, wxELLIPSIZE_MIDDLE, kFolderNameWidth,
                                                 wxELLIPSIZE_FLAGS_NONE);
    // A name is shown as it is ("&" is no mnemonic).
    m_txtPrompt->SetLabelText(ShareChooserPrompt(folder, dropped.size() > 1));
    KTBWrapLabel(m_txtPrompt, width - 30);
    // The list's row and the buttons keep their places below a prompt of up
    // to three lines, and move down under a longer one.
    const int below = std::max(0, m_txtPrompt->GetRect().GetBottom() + kPromptGap - 80);
    m_txtShare = new wxStaticText(this, wxID_ANY, _("Share:"), wxPoint(20, 80 + below));
    // Cancel, then OK at the right, as in every question of the program.
    m_btnCancel =
        new wxButton(this, ID_SHAREQUERY_CANCEL, _("Cancel"), wxPoint(width - 190, 130 + below), wxSize(90, 30));
    m_btnOK = new wxButton(this, ID_SHAREQUERY_OK, _("OK"), wxPoint(width - 100, 130 + below), wxSize(90, 30));
    SetSize(width, 190 + below);
    FillShares(wxArrayString());
    // Beside the drop window the batch was dropped on, leaving it in sight.
#ifdef __WXGTK__
    m_deferShow = false;   // its place holds: see KTBWindowPlace.h
#endif
    KTBPlaceBeside(this, parent);
}

ShareQueryDlg::ShareQueryDlg(int mode)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               KTBTitledStyle(wxCAPTION | wxBORDER_SIMPLE | wxWANTS_CHARS | wxSTAY_ON_TOP | wxCLOSE_BOX)),
      m_mode(mode)
{
    SetSize(300, 200);
    const wxFont font = KTBLayoutFont(12);
    // The prompt wraps inside the window, two lines at most above the field,
    // rather than running past the window's edge.
    m_txtPrompt = new wxStaticText(this, wxID_ANY, _("Enter share to be mounted"), wxPoint(20, 30), wxSize(260, 45),
                                   wxST_NO_AUTORESIZE);
    m_txtPrompt->SetFont(font);
    KTBWrapLabel(m_txtPrompt, 260);
    m_txtShare = new wxStaticText(this, wxID_ANY, _("Share:"), wxPoint(20, 80));
    m_txtShare->SetFont(font);
    // The field starts at x 100, further right only where a longer "Share:"
    // needs it; it takes the height its font needs.
    const int x = std::max(100, m_txtShare->GetPosition().x + m_txtShare->GetSize().x + 5);
    m_textShare = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(x, 80), wxSize(140, -1), 0);
    m_textShare->SetFont(font);
    m_btnCancel = new wxButton(this, ID_SHAREQUERY_CANCEL, _("Cancel"), wxPoint(130, 130), wxSize(80, 30));
    m_btnCancel->SetFont(font);
    m_btnOK = new wxButton(this, ID_SHAREQUERY_OK, _("OK"), wxPoint(215, 130), wxSize(70, 30));
    m_btnOK->SetFont(font);
    // No window to belong to: the middle of the screen.
#ifdef __WXGTK__
    m_deferShow = false;   // its place holds: see KTBWindowPlace.h
#endif
    KTBPlaceCentredOver(this, nullptr);
}

void ShareQueryDlg::FillShares(const wxArrayString& shareList)
{
    m_shares = WritableShares(shareList);
    if (m_comboShare)
        m_comboShare->Destroy();
    const int x = m_txtShare->GetPosition().x + m_txtShare->GetSize().x + 5;
    m_comboShare = new wxComboBox(this, ID_SHAREQUERY_COMBO, wxEmptyString, wxPoint(x, m_txtShare->GetPosition().y),
                                  wxSize(140, 25), m_shares, wxCB_READONLY);
    if (!m_shares.empty())
        m_comboShare->SetSelection(0);
    m_comboShare->Show();
    m_btnOK->Enable(!m_shares.empty());
}

void ShareQueryDlg::OnOK(wxCommandEvent& WXUNUSED(event))
{
    if (m_mode == SHAREQUERY_MOUNT) {
        // An empty field is not an answer; blanks are.
        if (m_textShare->GetValue().empty())
            return;
        m_share = m_textShare->GetValue();
        EndModal(1);
        return;
    }
    if (m_mode != SHAREQUERY_IMPORT) {
        EndModal(1);
        return;
    }
    // Nothing to upload below: the user cancels or the device is set up first.
    const int chosen = m_comboShare ? m_comboShare->GetSelection() : wxNOT_FOUND;
    if (chosen == wxNOT_FOUND || (size_t)chosen >= m_shares.size())
        return;
    m_share = m_shares[(size_t)chosen];
    EndModal(1);
}

void ShareQueryDlg::EndModal(int retCode)
{
    wxDialog::EndModal(retCode);
    Answered(retCode);
}

void ShareQueryDlg::Answered(int result)
{
    std::function<void(int)> answered;
    answered.swap(m_answered);
    if (answered)
        answered(result);
}

void ShareQueryDlg::OnCancel(wxCommandEvent& WXUNUSED(event))
{
    EndModal(0);
}

void ShareQueryDlg::OnClose(wxCloseEvent& WXUNUSED(event))
{
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

void ShareQueryDlg::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        if (IsModal())
            EndModal(0);
        return;
    }
    event.Skip();
}
