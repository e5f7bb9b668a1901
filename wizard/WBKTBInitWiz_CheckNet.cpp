#include "wizard/WBKTBInitWiz_CheckNet.h"

WBKTBInitWiz_CheckNet::WBKTBInitWiz_CheckNet(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Check Network Connection"));
    SetStep(1, 3);
    EnableAllBtns(false);
    // Back from a later page passes over this page.
    m_allowBack = false;
}

void WBKTBInitWiz_CheckNet::StartCheck()
{
}

void WBKTBInitWiz_CheckNet::OnConfigDone(const NAS& WXUNUSED(answer))
{
}

void WBKTBInitWiz_CheckNet::OnConfigFailed()
{
}
