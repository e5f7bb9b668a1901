// Wizard page "Check Network Connection": waits for the device's answer to
// the network settings and moves on, or back, by itself. Its buttons stay
// disabled.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_CHECKNET_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_CHECKNET_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class NAS;

class WBKTBInitWiz_CheckNet : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_CheckNet(wxWindow* owner);
    void StartCheck();
    // The device's answer to the network settings, handed on by the controller.
    void OnConfigDone(const NAS& answer);
    void OnConfigFailed();
};

#endif
