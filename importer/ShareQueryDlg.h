// The share chooser: asks under which writable share of the selected device
// a dropped batch that holds a folder is uploaded. Built on the stack for one
// drop, filled, shown modally. OK gives 1 and keeps the chosen share; Cancel,
// Escape and closing the window give 0. With no writable share to offer, OK
// is refused (disabled, and ignored if it comes all the same).
#ifndef BRAMBLE_IMPORTER_SHAREQUERYDLG_H
#define BRAMBLE_IMPORTER_SHAREQUERYDLG_H

#include <wx/arrstr.h>
#include <wx/dialog.h>

class wxButton;
class wxComboBox;
class wxStaticText;

#define ID_SHAREQUERY_COMBO 15106
#define ID_SHAREQUERY_OK 15107
#define ID_SHAREQUERY_CANCEL 15108

class ShareQueryDlg : public wxDialog
{
public:
    explicit ShareQueryDlg(wxWindow* parent);

    // Offers the writable shares of `shareList` ("name,permission" entries,
    // a copy of the selected device's list; empty when none is selected),
    // the first one selected. Made again on every call.
    void FillShares(const wxArrayString& shareList);
    // The share chosen by OK; empty until then.
    wxString GetShare() const { return m_share; }

    wxComboBox* GetShareCombo() const { return m_comboShare; }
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
    wxString m_share;
    wxButton* m_btnCancel = nullptr;
    wxButton* m_btnOK = nullptr;
    wxStaticText* m_txtPrompt = nullptr;
    wxStaticText* m_txtShare = nullptr;

    wxDECLARE_EVENT_TABLE();
};

#endif
