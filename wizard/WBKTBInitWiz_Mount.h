// Wizard page "Network Drive Mapping": which of the shares a new device creates are to
// be mapped as network drives. The main screen makes it with the other pages; no page
// chain leads to it, so its choice stays as made here (none) unless a caller ticks.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_MOUNT_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_MOUNT_H

#include "wizard/DriveMappingLogic.h"
#include "wizard/WBKTBInitWiz_PageBase.h"

class wxCheckBox;

#define ID_WIZMOUNT_WHOLEDISK 6914

class WBKTBInitWiz_Mount : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_Mount(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_Mount();

    // The ticked shares' names joined by "," in the fixed order; empty when none is.
    wxString GetSelectedShares();
    // "the whole disk": ticks and locks the five shares, or frees and clears them.
    void OnWholeDisk(wxCommandEvent& event);
    void UncheckAll();

    wxCheckBox* GetWholeDiskBox() const { return m_chkWholeDisk; }
    // The share box of kWizardShares[index].
    wxCheckBox* GetShareBox(int index) const;

private:
    wxCheckBox* m_chkWholeDisk;
    wxCheckBox* m_chkAdmin;
    wxCheckBox* m_chkPublic;
    wxCheckBox* m_chkPhoto;
    wxCheckBox* m_chkMusic;
    wxCheckBox* m_chkVideo;

    wxDECLARE_EVENT_TABLE();
};

#endif
