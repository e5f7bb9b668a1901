#include "wizard/WBKTBInitWiz_Vol.h"

WBKTBInitWiz_Vol::WBKTBInitWiz_Vol(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Choose HDD Configuration"));
}
