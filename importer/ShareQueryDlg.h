// The share chooser: asks under which writable share of the selected device
// a dropped batch that holds a folder is uploaded (its title says so, and its
// prompt names the drop's first folder). Built
// on the stack for one drop, filled, shown modally beside the drop window. OK
// gives 1 and keeps the chosen share; Cancel, Escape and closing the window
// give 0. With no writable share to offer, OK is refused (disabled, and
// ignored if it comes all the same).
//
// Its second mode asks for a share name to be typed (a text field in place of
// the list), in the middle of the screen, above the other windows; OK with an
// empty field is ignored, any other text is kept as typed.
#ifndef BRAMBLE_IMPORTER_SHAREQUERYDLG_H
#define BRAMBLE_IMPORTER_SHAREQUERYDLG_H

#include <wx/arrstr.h>
#include <wx/dialog.h>

#include <functional>

class wxButton;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;

#define ID_SHAREQUERY_COMBO 15106
#define ID_SHAREQUERY_OK 15107
#define ID_SHAREQUERY_CANCEL 15108

// The chooser's modes.
enum
{
    SHAREQUERY_IMPORT = 0,   // a writable share of the device, from a list
    SHAREQUERY_MOUNT = 1     // a share name typed by the user
};

class ShareQueryDlg : public wxDialog
{
public:
    // The list mode, beside `parent` (the drop window), for the drop of `dropped`.
    ShareQueryDlg(wxWindow* parent, const wxArrayString& dropped);
    // The typed mode (SHAREQUERY_MOUNT), a window of its own without a parent.
    explicit ShareQueryDlg(int mode);

    // Offers the writable shares of `shareList` ("name,permission" entries,
    // a copy of the selected device's list; empty when none is selected),
    // the first one selected. Made again on every call.
    void FillShares(const wxArrayString& shareList);
    // The share chosen or typed when OK was accepted; empty until then.
    wxString GetShare() const { return m_share; }
    // Called once with the answer (1 or 0) as soon as the chooser is
    // answered, before its modal run returns to the caller (which may be
    // later: a drop made meanwhile waits in an event loop above it).
    void OnAnswer(std::function<void(int)> answered) { m_answered = std::move(answered); }
    // Ends the modal run with this answer (calls the OnAnswer function).
    void EndModal(int retCode) override;
    // The answer is `result` when the chooser was not answered (it was not
    // shown): calls the OnAnswer function unless that was called.
    void Answered(int result);

    int GetMode() const { return m_mode; }
    wxComboBox* GetShareCombo() const { return m_comboShare; }
    wxTextCtrl* GetShareText() const { return m_textShare; }
    wxButton* GetOKButton() const { return m_btnOK; }
    wxButton* GetCancelButton() const { return m_btnCancel; }
    wxStaticText* GetPrompt() const { return m_txtPrompt; }
    wxStaticText* GetShareLabel() const { return m_txtShare; }

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);

private:
    wxComboBox* m_comboShare = nullptr;
    wxArrayString m_shares;
    wxTextCtrl* m_textShare = nullptr;
    wxString m_share;
    wxButton* m_btnCancel = nullptr;
    wxButton* m_btnOK = nullptr;
    wxStaticText* m_txtPrompt = nullptr;
    wxStaticText* m_txtShare = nullptr;
    int m_mode = SHAREQUERY_IMPORT;
    std::function<void(int)> m_answered;

    wxDECLARE_EVENT_TABLE();
};

#endif
