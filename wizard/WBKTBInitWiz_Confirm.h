// Wizard page "Confirm Settings". The summary; its Next sends every collected setting.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_CONFIRM_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_CONFIRM_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_Confirm : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_Confirm(wxWindow* owner);
};

#endif
