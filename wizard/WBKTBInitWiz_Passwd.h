// Wizard page "Change Admin Password": the new admin password, typed twice.
// Next compares the two boxes; equal texts become the new admin password of the
// working record, two empty boxes give it back the login password. The boxes
// are emptied when the wizard starts again and after the settings were sent.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_PASSWD_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_PASSWD_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class wxTextCtrl;

class WBKTBInitWiz_Passwd : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_Passwd(ShellHost& host, wxWindow* owner);

    void OnPaint(wxPaintEvent& event) override;
    void OnNext(wxCommandEvent& event) override;

    // True when either password box holds text; after the settings were sent,
    // whether they carried a new password, until the boxes are emptied again.
    bool IsPasswordEntered();
    // Empties both boxes (a new run of the wizard).
    void ClearPasswords();
    // Empties both boxes once the settings were sent, remembering for the
    // progress texts whether a new password went with them.
    void ClearPasswordsAfterApply();

    wxTextCtrl* GetNewPasswordText() const { return m_newPassword; }
    wxTextCtrl* GetVerifyPasswordText() const { return m_verifyPassword; }

private:
    wxStaticText* m_newPasswordLabel;
    wxStaticText* m_verifyPasswordLabel;
    wxTextCtrl* m_newPassword;
    wxTextCtrl* m_verifyPassword;
    bool m_sentWithPassword = false;
};

#endif
