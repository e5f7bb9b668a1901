// "System Settings": host name, time zone, PPPoE account and the IP and DNS
// settings of a device that is already set up. Created once at start-up with
// the main screen as parent; the main screen's "System Setting" command loads it
// from the selected device (LoadFromNAS) and shows it modally. Apply checks the
// entries, asks for the admin password and sends the settings in one request.
// The rules themselves live in ui/ConfigDlgLogic.h.
#ifndef BRAMBLE_UI_WBKTB_CONFIGDLG_H
#define BRAMBLE_UI_WBKTB_CONFIGDLG_H

#include <wx/dialog.h>
#include <wx/string.h>

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class NAS;
class WBKTBController;
class ShellHost;
struct ConfigEntries;

#define ID_CONFIG_DLG 8449
#define ID_CONFIG_SERVERNAME 8450
#define ID_CONFIG_PPPOE 8452
#define ID_CONFIG_PPPOE_USER 8453
#define ID_CONFIG_PPPOE_PASSWORD 8454
#define ID_CONFIG_PPPOE_VERIFY 8455
#define ID_CONFIG_AUTOIP 8456
#define ID_CONFIG_MANUALIP 8457
#define ID_CONFIG_IPADDRESS 8458
#define ID_CONFIG_SUBNETMASK 8459
#define ID_CONFIG_GATEWAY 8460
#define ID_CONFIG_DHCPDNS 8461
#define ID_CONFIG_MANUALDNS 8462
#define ID_CONFIG_PRIMARYDNS 8463
#define ID_CONFIG_SECONDARYDNS 8464
#define ID_CONFIG_APPLY 8465
#define ID_CONFIG_CANCEL 8466

class WBKTB_ConfigDlg : public wxDialog
{
public:
    WBKTB_ConfigDlg(ShellHost& host, wxWindow* parent, int id);
    virtual ~WBKTB_ConfigDlg();

    // Fills every control from the record (only read) and re-applies the
    // enabling rules. A record without PPPoE empties the PPPoE boxes.
    void LoadFromNAS(NAS* nas);
    // The time-zone entry of a device's time-zone text (a display name or an
    // offset text such as "-0430"), always a valid entry.
    int FindTimeZoneIndex(const wxString& text);
    // Tests the address, mask, gateway and primary DNS boxes; shows the first
    // problem in a message box over this dialog and returns false.
    bool CheckIPSettings();
    // The host-name rule shared with the wizard: true when `name` passes, else
    // the first broken rule is shown in a message box over `parent`.
    static bool CheckHostName(wxWindow* parent, wxString name);

    void SelectLocalTimeZone();
    // What the controls hold now.
    ConfigEntries GetEntries() const;

    void OnApply(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnAutoIP(wxCommandEvent& event);
    void OnManualIP(wxCommandEvent& event);
    void OnDhcpDNS(wxCommandEvent& event);
    void OnManualDNS(wxCommandEvent& event);
    void OnPPPoE(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);

private:
    ShellHost& m_host;   // the controller and settings this window works with
    WBKTBController* Controller();
    void ShowEntries(const ConfigEntries& entries);
    // Enables and disables the boxes and buttons as the selections ask.
    void ApplyEnabling();
    void KeepButtonsInside();

    wxTextCtrl* m_serverName;
    wxComboBox* m_timeZone;
    wxCheckBox* m_pppoeEnable;
    wxTextCtrl* m_pppoeUser;
    wxTextCtrl* m_pppoePassword;
    wxTextCtrl* m_pppoeVerify;
    wxRadioButton* m_autoIP;
    wxRadioButton* m_manualIP;
    wxTextCtrl* m_ipAddress;
    wxTextCtrl* m_subnetMask;
    wxTextCtrl* m_gateway;
    wxRadioButton* m_dhcpDNS;
    wxRadioButton* m_manualDNS;
    wxTextCtrl* m_primaryDNS;
    wxTextCtrl* m_secondaryDNS;
    wxStaticText* m_lblServerName;
    wxStaticText* m_lblTimeZone;
    wxStaticText* m_lblIP;
    wxStaticText* m_lblDNS;
    wxStaticText* m_lblIPAddress;
    wxStaticText* m_lblSubnetMask;
    wxStaticText* m_lblGateway;
    wxStaticText* m_lblPrimaryDNS;
    wxStaticText* m_lblSecondaryDNS;
    wxStaticText* m_lblUsername;
    wxStaticText* m_lblPassword;
    wxStaticText* m_lblVerify;
    wxButton* m_btnApply;
    wxButton* m_btnCancel;
    bool m_applying;

    wxDECLARE_EVENT_TABLE();
};

#endif
