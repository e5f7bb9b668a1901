// Wizard page "Device Initialization Complete". The last page; Finish ends the wizard.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_FINAL_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_FINAL_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_Final : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_Final(wxWindow* owner);
};

#endif
