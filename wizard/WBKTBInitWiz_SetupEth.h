// Wizard page "Setup Network". The LAN settings: address by DHCP or by hand, netmask, gateway and DNS.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPETH_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPETH_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_SetupEth : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_SetupEth(wxWindow* owner);
    // Fills the controls from the selected device's LAN settings.
    void LoadSettings();
};

#endif
