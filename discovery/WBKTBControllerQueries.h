// What the discovery controller asks of the windows while it handles an answer. The
// application answers from its device list and wizard pages; tests use a double.
// Main thread only. Without an implementation set, every answer is false or empty.
#ifndef BRAMBLE_DISCOVERY_WBKTBCONTROLLERQUERIES_H
#define BRAMBLE_DISCOVERY_WBKTBCONTROLLERQUERIES_H

#include <wx/string.h>

#include <vector>

class WBKTBControllerQueries
{
public:
    virtual ~WBKTBControllerQueries() {}

    // Whether a newly heard device may be selected by itself (the device list's
    // WBKTB_SeekerDlg::m_autoSelect).
    virtual bool MayAutoSelect() { return false; }
    // Whether the wizard's admin-password page holds a new password
    // (WBKTBInitWiz_Passwd::IsPasswordEntered); false when the page does not exist.
    virtual bool IsAdminPasswordEntered() { return false; }
    // The devices (MAC texts) whose uploads wait because nothing placed them
    // (upload/UploadDoor.h): the controller asks for them (StartAsking).
    virtual std::vector<wxString> DevicesUploadsWaitFor() { return std::vector<wxString>(); }
};

#endif
