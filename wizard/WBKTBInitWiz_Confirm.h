// Wizard page "Confirm Settings": the summary of what the wizard is about to
// apply, with a red warning when a disk layout will be set up (which erases the
// disks). Every show stamps the computer's date and time into the working
// record; Next sends the working record to the device in one request and hands
// over to the progress page.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_CONFIRM_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_CONFIRM_H

#include "wizard/WBKTBInitWiz_PageBase.h"

#include <wx/bitmap.h>

class WBKTBInitWiz_Confirm : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_Confirm(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_Confirm();

    void OnPaint(wxPaintEvent& event) override;
    void OnInitDialog(wxInitDialogEvent& event) override;
    void OnNext(wxCommandEvent& event) override;
    // Rebuilds the five values from the working record and the other pages.
    void UpdateSummary();

    wxStaticText* GetServerNameValue() const { return m_serverNameValue; }
    wxStaticText* GetTimeZoneValue() const { return m_timeZoneValue; }
    wxStaticText* GetNetworkValue() const { return m_networkValue; }
    wxStaticText* GetPasswordValue() const { return m_passwordValue; }
    wxStaticText* GetHddValue() const { return m_hddValue; }
    wxStaticText* GetEraseWarning() const { return m_eraseWarning; }

private:
    wxBitmap m_bulletBitmap;
    wxBitmap m_warningBitmap;
    wxStaticText* m_serverNameCaption;
    wxStaticText* m_timeZoneCaption;
    wxStaticText* m_networkCaption;
    wxStaticText* m_passwordCaption;
    wxStaticText* m_hddCaption;
    wxStaticText* m_serverNameValue;
    wxStaticText* m_timeZoneValue;
    wxStaticText* m_networkValue;
    wxStaticText* m_passwordValue;
    wxStaticText* m_hddValue;
    wxStaticText* m_eraseWarning;
    wxString m_serverNameText;
    wxString m_timeZoneText;
    wxString m_networkText;
    wxString m_hddText;
};

#endif
