// Wizard page "Choose HDD Configuration". The volume layout for the device's disks.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_VOL_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_VOL_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_Vol : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_Vol(wxWindow* owner);
};

#endif
