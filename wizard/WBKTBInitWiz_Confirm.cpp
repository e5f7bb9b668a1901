#include "wizard/WBKTBInitWiz_Confirm.h"

WBKTBInitWiz_Confirm::WBKTBInitWiz_Confirm(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Confirm Settings"));
}
