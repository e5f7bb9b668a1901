// Wizard page "Enter General Information". Server name and time zone.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_GENERAL_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_GENERAL_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_General : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_General(wxWindow* owner);
    // Selects the computer's own UTC offset in the time-zone list.
    void SelectLocalTimeZone();
    // The selected entry, which is the row of TimeZoneList.
    int GetTimeZoneIndex();
    wxString GetTimeZoneString();
    void LoadHostName();

private:
    int m_timeZoneIndex = 0;
};

#endif
