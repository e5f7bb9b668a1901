#include "wizard/WBKTBInitWiz_Mount.h"

WBKTBInitWiz_Mount::WBKTBInitWiz_Mount(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Map Network Drives"));
    SetStep(4, 5);
}

wxString WBKTBInitWiz_Mount::GetSelectedShares()
{
    return wxString();
}
