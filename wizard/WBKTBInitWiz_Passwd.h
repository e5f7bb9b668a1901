// Wizard page "Change Admin Password". The new admin password and its verification.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_PASSWD_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_PASSWD_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_Passwd : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_Passwd(wxWindow* owner);
    // True when either password box holds text.
    bool IsPasswordEntered();
    void ClearPasswords();
};

#endif
