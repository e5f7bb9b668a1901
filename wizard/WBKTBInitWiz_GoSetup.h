// Wizard page "Setting Up the Device". The device's progress while it applies the settings.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_GOSETUP_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_GOSETUP_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_GoSetup : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_GoSetup(wxWindow* owner);
    void SetProgress(int percent);
    void SetStatusText(const wxString& text);
    void ResetTimeout();
    void StartTimer();
};

#endif
