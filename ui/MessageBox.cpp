/*
 * Builds the program's modal message boxes and questions and runs them. The MessageBoxDlg
 * constructor wraps the text, lets CreateKTBButtonSizer make and bind the buttons, and hands both
 * to LayOutAsMessageBox, which fits and centres the dialog. The button handlers turn the program's
 * own button ids into wxID_OK or wxID_CANCEL, the results that ShowModal returns and AskMessageBox
 * reads.
 */
#include "ui/MessageBox.h"

#include "ui/KTBWrapLabel.h"

#include <wx/artprov.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace
{
const int kMargin = 20;   // around the icon and the text, and between them
}

void LayOutAsMessageBox(wxDialog* dialog, long style, wxSizer* content, wxSizer* buttons)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // Without an icon bit in the style, or when the art provider has no bitmap for it, the text
    // stands alone and the gap beside the icon goes too.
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

namespace
{
// Ends the dialog with `result`, shown modally or not.
void EndWith(wxDialog* dialog, int result)
{
    // EndModal is valid only while a modal loop runs. A dialog shown otherwise just keeps the
    // result and is hidden, so its owner still has to destroy it.
    if (dialog->IsModal())
        dialog->EndModal(result);
    else {
        dialog->SetReturnCode(result);
        dialog->Hide();
    }
}
}   // namespace

wxSizer* CreateKTBButtonSizer(wxDialog* dialog, long buttons)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    const bool question = (buttons & wxCANCEL) != 0;
    if (question) {
        row->Add(new wxButton(dialog, ID_KTB_CANCEL, _("Cancel")), wxSizerFlags().Border(wxRIGHT, dialog->FromDIP(6)));
        dialog->Bind(
            wxEVT_BUTTON, [dialog](wxCommandEvent&) { EndWith(dialog, wxID_CANCEL); }, ID_KTB_CANCEL);
    }
    row->Add(new wxButton(dialog, ID_KTB_OK, _("OK")));
    // On the dialog: a handler on the button itself (a choice that must be
    // made first) comes before it and may keep the dialog open.
    dialog->Bind(
        wxEVT_BUTTON, [dialog](wxCommandEvent&) { EndWith(dialog, wxID_OK); }, ID_KTB_OK);
    // The dialog must be told what these ids mean, as they are not the stock ones. Without a
    // Cancel button, Escape presses OK and the result is wxID_OK.
    dialog->SetAffirmativeId(ID_KTB_OK);
    dialog->SetEscapeId(question ? ID_KTB_CANCEL : ID_KTB_OK);
    wxBoxSizer* all = new wxBoxSizer(wxVERTICAL);
    all->Add(dialog->CreateSeparatedSizer(row), wxSizerFlags().Expand());
    return all;
}

int ShowToolkitMessage(wxWindow* parent, const wxString& text, const wxString& caption, long style)
{
    wxMessageDialog box(parent, text, caption, style | wxOK);
    box.SetOKLabel(_("OK"));
    return box.ShowModal();
}

void ShowAboveParent(wxDialog* dialog)
{
#ifdef __WXGTK__
    // Mapped when shown, in the order the windows are shown (see the header).
    // The library's flag is protected: reached through a member pointer.
    struct Flag : wxDialog
    {
        // Naming the member through the derived struct satisfies the access check, yet the
        // pointer's type belongs to the base class, so it works on a dialog that is no Flag.
        static bool wxTopLevelWindowGTK::*DeferShow() { return &Flag::m_deferShow; }
    };
    dialog->*Flag::DeferShow() = false;
#endif
    dialog->Bind(wxEVT_SHOW, [dialog](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown())
            return;
        // The raise waits until the show event has been handled; the dialog may be hidden again by
        // then, hence the second check.
        dialog->CallAfter([dialog]() {
            if (dialog->IsShown())
                dialog->Raise();
        });
    });
}

MessageBoxDlg::MessageBoxDlg(wxWindow* parent, const wxString& text, const wxString& caption, long style, long buttons)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      m_text(text)
{
    wxStaticText* label = new wxStaticText(this, wxID_ANY, text);
    KTBWrapLabel(label, FromDIP(kMessageTextWidth));
    wxBoxSizer* content = new wxBoxSizer(wxVERTICAL);
    content->Add(label);
    LayOutAsMessageBox(this, style, content, CreateKTBButtonSizer(this, buttons));
    ShowAboveParent(this);
    m_closing.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (IsModal())
            EndModal(wxID_OK);
    });
    // A question stands on Cancel: Return alone changes nothing.
    if (wxWindow* focus = FindWindow(buttons & wxCANCEL ? ID_KTB_CANCEL : ID_KTB_OK))
        focus->SetFocus();
}

int MessageBoxDlg::ShowModal()
{
    // Started before the call below, which blocks until the box closes. Stopping it afterwards
    // keeps a leftover tick from ending a later run of the same box.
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
    // Escape counts as no, and so does a refusal by OpenModalDialogs, which returns wxID_CANCEL.
    return box.ShowModal() == wxID_OK;
}
