#include "wizard/WBKTBInitWiz_SetupPPPoE.h"

WBKTBInitWiz_SetupPPPoE::WBKTBInitWiz_SetupPPPoE(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Setup Network"));
    SetStep(1, 5);
}
