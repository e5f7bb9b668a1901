// The wizard's PPPoE page (manual path): PPPoE on or off with a user name and a password
// typed twice. Its Next sends the network settings collected on the manual path and
// starts the network check.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPPPPOE_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPPPPOE_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

#define ID_SETUPPPPOE_ENABLE 7170
#define ID_SETUPPPPOE_USER 7171
#define ID_SETUPPPPOE_PASSWORD 7172
#define ID_SETUPPPPOE_VERIFY 7173

class WBKTBInitWiz_SetupPPPoE : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_SetupPPPoE(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_SetupPPPoE();

    void OnEnablePPPoE(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event) override;

    wxCheckBox* m_chkPPPoE;
    wxStaticText* m_lblUser;
    wxStaticText* m_lblPassword;
    wxStaticText* m_lblVerify;
    wxTextCtrl* m_txtUser;
    wxTextCtrl* m_txtPassword;
    wxTextCtrl* m_txtVerify;

private:
    void Warn(const wxString& message, wxTextCtrl* focus);

    wxDECLARE_EVENT_TABLE();
};

#endif
