// Wizard page "Setup Network". The PPPoE settings; its Next sends the network settings.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPPPPOE_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPPPPOE_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_SetupPPPoE : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_SetupPPPoE(wxWindow* owner);
};

#endif
