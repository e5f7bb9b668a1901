#include "wizard/WBKTBInitWiz_SetupEth.h"

WBKTBInitWiz_SetupEth::WBKTBInitWiz_SetupEth(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Setup Network"));
    SetStep(1, 5);
}

void WBKTBInitWiz_SetupEth::LoadSettings()
{
}
