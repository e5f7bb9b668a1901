// The program's message box for what it tells the user in plain words: the
// icon of its kind beside the text, margins around both, the text wrapped to a
// readable width and an OK button of its own size at the right. GTK's own
// message box shows none of these, so every platform gets this one.
#ifndef BRAMBLE_UI_MESSAGEBOX_H
#define BRAMBLE_UI_MESSAGEBOX_H

#include <wx/dialog.h>
#include <wx/timer.h>

class wxSizer;

// Where a message box's text wraps, in pixels at the screen's standard
// resolution: no line of its text is wider.
const int kMessageTextWidth = 420;

// The message boxes' look for a dialog of their kind: the icon of `style`
// (wxICON_INFORMATION, wxICON_WARNING, wxICON_ERROR; none without one) left of
// `content`, the message boxes' margins around both, `buttons` (from
// CreateKTBButtonSizer) under them. Becomes the dialog's sizer, fitted;
// the dialog is centred on its parent.
void LayOutAsMessageBox(wxDialog* dialog, long style, wxSizer* content, wxSizer* buttons);

// The OK and Cancel buttons of the program's message boxes and questions. Not
// the toolkit's stock ids: under GTK a stock button shows the desktop's own
// word for it (French "Valider", Russian "Отменить"), where the program's texts
// and its other windows use the catalogue's "OK" and "Cancel".
enum
{
    ID_KTB_OK = 14350,
    ID_KTB_CANCEL = 14351,
};
// OK, or Cancel and OK with wxCANCEL in `buttons`, labelled with the
// catalogue's words, in the order of every question of the program: Cancel,
// then OK at the right. They end the dialog's modal run with wxID_OK or
// wxID_CANCEL; Escape is Cancel (OK without one). Under a separator line, for
// LayOutAsMessageBox.
wxSizer* CreateKTBButtonSizer(wxDialog* dialog, long buttons);

class MessageBoxDlg : public wxDialog
{
public:
    // style: wxICON_INFORMATION, wxICON_WARNING or wxICON_ERROR (the icon
    // shown); parent: the window it stands over and is centred on, or null.
    // buttons: wxOK, or wxOK | wxCANCEL for a question (Cancel and Escape say no).
    MessageBoxDlg(wxWindow* parent, const wxString& text, const wxString& caption, long style, long buttons = wxOK);

    // The text as given, before wrapping.
    const wxString& GetText() const { return m_text; }

    // Shown modally from now on, it closes by itself `ms` milliseconds after
    // it shows, as OK would: for a word nobody may be there to answer.
    void CloseAfter(int ms) { m_closeAfterMs = ms; }
    int ShowModal() override;

private:
    wxString m_text;
    int m_closeAfterMs = 0;
    wxTimer m_closing;
};

// The toolkit's message dialog shown modally, its OK in the catalogue's word
// (a stock OK would take the desktop's own word).
int ShowToolkitMessage(wxWindow* parent, const wxString& text, const wxString& caption, long style);

// Makes `dialog`, a warning or a question, come up above the window it
// blocks, its parent: under GTK the library shows a window with a frame only
// once the window manager has told the frame's size, so a warning shown as its
// parent comes up could be mapped first, and the parent, mapped after it, was
// stacked above it. The warning is mapped at once (its place is its parent's
// centre and holds), after a parent that does the same (the main screen, DER
// Edider, the login and the wizard's pages), and raised once shown.
void ShowAboveParent(wxDialog* dialog);

// Shows the message box modally and returns when it is closed.
void ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style);
// Asks with OK and Cancel: true when the user pressed OK.
bool AskMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style);

#endif
