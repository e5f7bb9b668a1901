#include "wizard/WBKTBInitWiz_Passwd.h"

WBKTBInitWiz_Passwd::WBKTBInitWiz_Passwd(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Change Admin Password"));
}

bool WBKTBInitWiz_Passwd::IsPasswordEntered()
{
    return false;
}

void WBKTBInitWiz_Passwd::ClearPasswords()
{
}
