// The device list ("DER Edider"): the devices that discovery found, with their
// status and address; Refresh searches again, Connect selects a device and
// shows it on the main screen. Created once at start-up and only shown and hidden.
#ifndef BRAMBLE_UI_WBKTB_SEEKERDLG_H
#define BRAMBLE_UI_WBKTB_SEEKERDLG_H

#include <wx/dialog.h>

#include <vector>

class wxBitmapButton;
class wxListCtrl;
class wxListEvent;
class wxPanel;
class wxStaticText;
class NAS;
class WBKTBController;
class ShellHost;

#define ID_SEEKERDLG 8705
#define ID_SEEKER_CONNECT 8706
#define ID_SEEKER_REFRESH 8707
#define ID_SEEKER_LIST 8709

class WBKTB_SeekerDlg : public wxDialog
{
public:
    WBKTB_SeekerDlg(ShellHost& host, wxWindow* parent, int id);
    virtual ~WBKTB_SeekerDlg();

    // Every show from hidden, whoever asks for it, opens the list over the
    // main screen's place (its parent, shown or not).
    bool Show(bool show = true) override;

    // Rebuilds every row from the controller's map of all devices; the row the
    // user selected stays selected while its device is listed.
    void UpdateList();
    void ShowSeeker(bool refresh);
    void RefreshDevices();
    void ConnectSelected();
    bool IsMouseOver(wxWindow* window);

    void OnPaint(wxPaintEvent& event);
    void OnConnect(wxCommandEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnItemSelected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);

    // The record of the row selected last, looked up by its key; null when
    // nothing was selected or the device is no longer in the map.
    NAS* GetSelectedRowNAS();
    const wxString& GetSelectedRowKey() const { return m_selectedRowKey; }
    int GetSelectedRow() const { return m_selectedRow; }
    wxListCtrl* GetDeviceList() const { return m_deviceList; }
    wxBitmapButton* GetConnectButton() const { return m_connectButton; }
    wxBitmapButton* GetRefreshButton() const { return m_refreshButton; }
    // What stands in the list's place when the computer has no usable network adapter.
    wxStaticText* GetNetworkProblemText() const { return m_networkProblem; }
    // What stands below the list while devices the user's uploads wait for have
    // no row: that they have not answered yet (SeekerNotFoundText).
    wxStaticText* GetNotFoundText() const { return m_notFound; }
    // The line above the list (SeekerCaption): "The following devices were found on the network".
    wxStaticText* GetCaption() const { return m_caption; }

    // While set and no device is remembered, the controller may select a newly
    // heard device by itself. Cleared for good by the first refresh.
    bool m_autoSelect;

private:
    ShellHost& m_host;   // the controller and settings this window works with
    WBKTBController* Controller();
    void InsertColumns();
    // Shows the list, or in its place why no device can be found.
    void ShowNetworkProblem();
    // Below the list, the devices the user waits for that it does not show;
    // the window grows to hold the text and shrinks back without it.
    void ShowNotFound(bool listShown);
    // Item `item` is the row selected: its key is kept and its tip shown.
    void SelectRow(long item);

    wxStaticText* m_caption;
    wxPanel* m_buttonPanel;
    wxListCtrl* m_deviceList;
    wxStaticText* m_networkProblem;
    wxStaticText* m_notFound;
    wxBitmapButton* m_connectButton;
    wxBitmapButton* m_refreshButton;
    int m_selectedRow;
    // Keys of the rows (item data is an index into it) and of the row
    // selected last; a key stays valid when the map is cleared, a record's
    // address would not.
    std::vector<wxString> m_rowKeys;
    wxString m_selectedRowKey;

    wxDECLARE_EVENT_TABLE();
};

#endif
