// The network-drive dialog: connects a share of the selected device to a
// drive of the computer with the share-mount login. The main screen keeps one
// as a hidden child; its controls are built when it is shown. Where the
// platform has no drive letters (platform/NetworkDrive.h) it lists the
// shares but offers no drive.
#ifndef BRAMBLE_NETDRIVE_KTBMAPNETDRIVEDLG_H
#define BRAMBLE_NETDRIVE_KTBMAPNETDRIVEDLG_H

#include <wx/arrstr.h>
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxListCtrl;
class wxListEvent;
class wxMenu;
class wxStaticText;
class ShellHost;

enum
{
    ID_MAPNETDRIVE_DLG = 5201,
    ID_MAPNETDRIVE_LIST = 5202,
    ID_MAPNETDRIVE_OPEN = 5204,
    ID_MAPNETDRIVE_RECONNECT = 5205,
    ID_MAPNETDRIVE_APPLY = 5206,
    ID_MAPNETDRIVE_CANCEL = 5207,
    ID_MAPNETDRIVE_DISCONNECT = 5208
};

class KTBMapNetDriveDlg : public wxDialog
{
public:
    KTBMapNetDriveDlg(ShellHost& host, wxWindow* parent);
    virtual ~KTBMapNetDriveDlg();

    wxString GetHostAddress() const { return m_hostAddress; }
    void SetHostAddress(const wxString& address) { m_hostAddress = address; }

    void OnPaint(wxPaintEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnListItemActivated(wxListEvent& event);
    void OnListItemSelected(wxListEvent& event);
    void OnMenuDisconnectAll(wxCommandEvent& event);
    void OnListRightClick(wxListEvent& event);

    // For tests: the controls once built (null before).
    wxListCtrl* GetShareList() const { return m_listShares; }
    wxComboBox* GetDriveCombo() const { return m_comboDrive; }
    wxMenu* GetPopupMenu() const { return m_popupMenu; }

private:
    ShellHost& m_host;   // the controller and settings this window works with
    void CreateControls();
    void CreateDriveCombo();
    void LoadShares();
    void FillShareList();
    void LoadNetworkDrives();
    void PostApply();
    // Column 1 of the row selected last; empty when none is remembered.
    wxString SelectedDriveText() const;

    wxStaticText* m_txtIntro;
    wxCheckBox* m_chkOpenDrive;
    wxCheckBox* m_chkReconnect;
    wxArrayString m_shares;
    wxArrayString m_driveEntries;
    wxComboBox* m_comboDrive;
    wxListCtrl* m_listShares;
    int m_selectedRow;
    wxString m_hostAddress;
    wxMenu* m_popupMenu;
    wxButton* m_btnApply;
    wxButton* m_btnCancel;

    wxDECLARE_EVENT_TABLE();
};

#endif
