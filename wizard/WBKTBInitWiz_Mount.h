// Wizard page "Map Network Drives". The shares to map as network drives.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_MOUNT_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_MOUNT_H

#include "wizard/WBKTBInitWiz_PageBase.h"

class WBKTBInitWiz_Mount : public WBKTBInitWiz_PageBase
{
public:
    explicit WBKTBInitWiz_Mount(wxWindow* owner);
    // The ticked shares' names joined by ",".
    wxString GetSelectedShares();
};

#endif
