#include "ui/MessageBox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace
{
const int kMargin = 20;       // around the icon and the text, and between them
const int kTextWidth = 420;   // where the text wraps
}

void LayOutAsMessageBox(wxDialog* dialog, long style, wxSizer* content, wxSizer* buttons)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    if (style & wxICON_MASK) {
        const wxBitmap icon = wxArtProvider::GetMessageBoxIcon(style);
        if (icon.IsOk())
            row->Add(new wxStaticBitmap(dialog, wxID_ANY, icon),
                     wxSizerFlags().Top().Border(wxRIGHT, dialog->FromDIP(kMargin)));
    }
    row->Add(content, wxSizerFlags(1).Top());

    wxBoxSizer* all = new wxBoxSizer(wxVERTICAL);
    all->Add(row, wxSizerFlags(1).Expand().Border(wxALL, dialog->FromDIP(kMargin)));
    if (buttons)
        all->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, dialog->FromDIP(kMargin / 2)));
    dialog->SetSizerAndFit(all);
    dialog->CentreOnParent();
}

MessageBoxDlg::MessageBoxDlg(wxWindow* parent, const wxString& text, const wxString& caption, long style, long buttons)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      m_text(text)
{
    wxStaticText* label = new wxStaticText(this, wxID_ANY, text);
    label->Wrap(FromDIP(kTextWidth));
    wxBoxSizer* content = new wxBoxSizer(wxVERTICAL);
    content->Add(label);
    LayOutAsMessageBox(this, style, content, CreateSeparatedButtonSizer(buttons));
    SetEscapeId(buttons & wxCANCEL ? wxID_CANCEL : wxID_OK);
    m_closing.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (IsModal())
            EndModal(wxID_OK);
    });
    // A question stands on Cancel: Return alone changes nothing.
    if (wxWindow* focus = FindWindow(buttons & wxCANCEL ? wxID_CANCEL : wxID_OK))
        focus->SetFocus();
}

int MessageBoxDlg::ShowModal()
{
    if (m_closeAfterMs > 0)
        m_closing.StartOnce(m_closeAfterMs);
    const int result = wxDialog::ShowModal();
    m_closing.Stop();
    return result;
}

void ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style)
{
    MessageBoxDlg box(parent, text, caption, style);
    box.ShowModal();
}

bool AskMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style)
{
    MessageBoxDlg box(parent, text, caption, style, wxOK | wxCANCEL);
    return box.ShowModal() == wxID_OK;
}
