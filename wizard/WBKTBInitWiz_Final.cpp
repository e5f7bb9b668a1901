#include "wizard/WBKTBInitWiz_Final.h"

WBKTBInitWiz_Final::WBKTBInitWiz_Final(wxWindow* owner)
    : WBKTBInitWiz_PageBase(owner)
{
    SetPageTitle(_("Device Initialization Complete"));
    SetBtnPresentation(WIZ_BTN_FINISH);
}
