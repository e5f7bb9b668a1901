// Wizard page "Enter General Information": the device's host name ("Server
// Name") and the time zone it stands in. Next checks the name and writes name
// and zone into the working record. On the default path the page is never
// shown but still chooses the computer's own zone for the type page and the
// summary.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_GENERAL_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_GENERAL_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class wxComboBox;
class wxTextCtrl;

class WBKTBInitWiz_General : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_General(ShellHost& host, wxWindow* owner);

    void OnInitDialog(wxInitDialogEvent& event) override;
    void OnNext(wxCommandEvent& event) override;

    // Selects the computer's own UTC offset in the time-zone list.
    void SelectLocalTimeZone();
    // The selected entry, which is the row of TimeZoneList.
    int GetTimeZoneIndex();
    // The selected entry's text, e.g. "(GMT+01:00) Amsterdam, Berlin, ...".
    wxString GetTimeZoneString();
    // The selected device's host name into the box (left as it is without a
    // selected device).
    void LoadHostName();

    wxTextCtrl* GetServerNameText() const { return m_serverName; }
    wxComboBox* GetTimeZoneBox() const { return m_timeZone; }

private:
    wxStaticText* m_serverNameLabel;
    wxTextCtrl* m_serverName;
    wxStaticText* m_timeZoneLabel;
    wxComboBox* m_timeZone;
};

#endif
