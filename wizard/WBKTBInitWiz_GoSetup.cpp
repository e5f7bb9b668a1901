#include "wizard/WBKTBInitWiz_GoSetup.h"

WBKTBInitWiz_GoSetup::WBKTBInitWiz_GoSetup(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Setting Up the Device"));
}

void WBKTBInitWiz_GoSetup::SetProgress(int WXUNUSED(percent))
{
}

void WBKTBInitWiz_GoSetup::SetStatusText(const wxString& WXUNUSED(text))
{
}

void WBKTBInitWiz_GoSetup::ResetTimeout()
{
}

void WBKTBInitWiz_GoSetup::StartTimer()
{
}
