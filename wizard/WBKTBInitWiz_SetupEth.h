// The wizard's Ethernet page (manual path): the address by DHCP or a static address
// with mask and gateway, and DNS servers from DHCP or entered by hand.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPETH_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_SETUPETH_H

#include "wizard/NetSetupLogic.h"
#include "wizard/WBKTBInitWiz_PageBase.h"

class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

#define ID_SETUPETH_AUTO_IP 7170
#define ID_SETUPETH_MANUAL_IP 7171
#define ID_SETUPETH_IP 7172
#define ID_SETUPETH_MASK 7173
#define ID_SETUPETH_GATEWAY 7174
#define ID_SETUPETH_AUTO_DNS 7175
#define ID_SETUPETH_MANUAL_DNS 7176
#define ID_SETUPETH_DNS1 7177
#define ID_SETUPETH_DNS2 7178

class WBKTBInitWiz_SetupEth : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_SetupEth(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_SetupEth();

    // Fills the page from the selected device (the port the computer reaches); with no
    // device selected the page stays as it is.
    void LoadSettings();
    // Checks the entries; on a failure shows its warning, puts the focus into the box to
    // correct and answers false.
    bool CheckSettings();

    void OnAutoIP(wxCommandEvent& event);
    void OnManualIP(wxCommandEvent& event);
    void OnAutoDNS(wxCommandEvent& event);
    void OnManualDNS(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event) override;

    wxRadioButton* m_rbAutoIP;
    wxRadioButton* m_rbManualIP;
    wxTextCtrl* m_txtIP;
    wxTextCtrl* m_txtMask;
    wxTextCtrl* m_txtGateway;
    wxRadioButton* m_rbAutoDNS;
    wxRadioButton* m_rbManualDNS;
    wxTextCtrl* m_txtDNS1;
    wxTextCtrl* m_txtDNS2;

private:
    // Puts the choices' selections and enabled states onto the controls.
    void ApplyChoices();
    EthEntries GetEntries() const;

    wxStaticText* m_lblIP;
    wxStaticText* m_lblDNS;
    EthChoices m_choices;

    wxDECLARE_EVENT_TABLE();
};

#endif
