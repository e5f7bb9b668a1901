// The program's own small modal message box: a title and an icon chosen by
// the type, one message and an "OK" button. Callers pass translated texts.
#ifndef BRAMBLE_UI_WBKTB_POPWIN_H
#define BRAMBLE_UI_WBKTB_POPWIN_H

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/font.h>

class wxButton;
class wxStaticText;

enum
{
    POPWIN_MESSAGE = 0,
    POPWIN_WARNING = 1,
    POPWIN_ERROR = 2
};

#define ID_POPWIN_OK 14337

extern const wxString PopWinIcons[3];
extern const wxString PopWinTitles[3];

class WBKTB_PopWin : public wxDialog
{
public:
    WBKTB_PopWin(wxWindow* parent, const wxString& message, char type);
    virtual ~WBKTB_PopWin();

    // Takes effect at the next showing.
    void SetMessage(const wxString& message);
    const wxString& GetMessage() const { return m_message; }
    char GetType() const { return m_type; }

    void OnPaint(wxPaintEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void CreateControls();

private:
    char m_type;
    wxString m_message;
    wxBitmap m_icon;
    wxStaticText* m_label;
    wxButton* m_okButton;
    wxFont m_font;

    wxDECLARE_EVENT_TABLE();
};

#endif
