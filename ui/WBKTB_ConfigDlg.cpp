/*
 * Runs a modal dialog for a device's name, time zone, PPPoE, IP and DNS settings, with its
 * controls at fixed places. LoadFromNAS turns a record into ConfigEntries and ShowEntries puts
 * them in the controls; GetEntries reads them back, and the checks and the sending work from that
 * plain struct. A change of a radio button or of the PPPoE box ends in ApplyEnabling, which greys
 * the boxes out. OnApply needs the controller's working record, which the main screen copies from
 * the selected one before it shows the dialog. The modal result is 0 after a send and 1 on Cancel.
 */
#include "ui/WBKTB_ConfigDlg.h"

#include "ui/MessageBox.h"

#include "core/KTBHelpers.h"
#include "core/KTBTimeZone.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "ui/ConfigDlgLogic.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWindowStyle.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "ui/WBKTB_PopLogin.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(WBKTB_ConfigDlg, wxDialog)
    EVT_BUTTON(ID_CONFIG_APPLY, WBKTB_ConfigDlg::OnApply)
    EVT_BUTTON(ID_CONFIG_CANCEL, WBKTB_ConfigDlg::OnCancel)
    EVT_RADIOBUTTON(ID_CONFIG_AUTOIP, WBKTB_ConfigDlg::OnAutoIP)
    EVT_RADIOBUTTON(ID_CONFIG_MANUALIP, WBKTB_ConfigDlg::OnManualIP)
    EVT_RADIOBUTTON(ID_CONFIG_DHCPDNS, WBKTB_ConfigDlg::OnDhcpDNS)
    EVT_RADIOBUTTON(ID_CONFIG_MANUALDNS, WBKTB_ConfigDlg::OnManualDNS)
    EVT_CHECKBOX(ID_CONFIG_PPPOE, WBKTB_ConfigDlg::OnPPPoE)
    EVT_PAINT(WBKTB_ConfigDlg::OnPaint)
wxEND_EVENT_TABLE()

namespace
{
const int kDialogWidth = 561;
const int kDialogHeight = 471;

// A standard error box over `parent`; the message is looked up when shown.
void ShowError(wxWindow* parent, const wxString& untranslated)
{
    ShowToolkitMessage(parent, wxGetTranslation(untranslated), _("Error"), wxICON_EXCLAMATION);
}

// Clears a flag when the handler that set it returns, however it returns.
struct FlagGuard
{
    // The guard keeps a reference, so the flag must outlive it. It clears to false and not to the
    // earlier value, so two guards on one flag must not be nested.
    explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    bool& m_flag;
};
}

WBKTBController* WBKTB_ConfigDlg::Controller()
{
    // Fetched from the host at each use and not kept. It can be null, so the callers test it.
    return m_host.GetController();
}

WBKTB_ConfigDlg::WBKTB_ConfigDlg(ShellHost& host, wxWindow* parent, int id)
    : wxDialog(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               KTBTitledStyle(wxCAPTION | wxCLOSE_BOX | wxBORDER_NONE | wxWANTS_CHARS)),
      m_host(host),
      m_applying(false)
{
    const wxFont font = KTBLayoutFont(12);
    SetFont(font);
    SetTitle(_("System Settings"));

    // These helpers take texts marked with wxTRANSLATE, which only lets the extraction tool find
    // them; the lookup itself happens here, at run time. They capture the local font by reference
    // and so must not be kept beyond the constructor.
    const auto label = [&](const char* text, int x, int y) {
        wxStaticText* l = new wxStaticText(this, wxID_ANY, wxGetTranslation(text), wxPoint(x, y));
        l->SetFont(font);
        return l;
    };
    const auto box = [&](int boxId, int x, int y, long style) {
        wxTextCtrl* t = new wxTextCtrl(this, boxId, wxEmptyString, wxPoint(x, y), wxSize(140, 21), style);
        t->SetFont(font);
        return t;
    };
    const auto radio = [&](int radioId, const char* text, int x, int y, long style) {
        wxRadioButton* r =
            new wxRadioButton(this, radioId, wxGetTranslation(text), wxPoint(x, y), wxDefaultSize, style);
        r->SetFont(font);
        return r;
    };

    m_lblServerName = label(wxTRANSLATE("Server Name:"), 25, 20);
    m_lblTimeZone = label(wxTRANSLATE("TimeZone:"), 25, 43);
    // Read-only, so the user cannot type a text that has no row: GetEntries passes the row's index
    // on as the time zone.
    m_timeZone = new wxComboBox(this, wxID_ANY, wxEmptyString, wxPoint(140, 43), wxSize(400, 26),
                                KTBTimeZoneEntryTexts(), wxCB_READONLY);
    m_lblUsername = label(wxTRANSLATE("Username:"), 45, 90);
    m_lblPassword = label(wxTRANSLATE("Password:"), 45, 112);
    m_lblVerify = label(wxTRANSLATE("Verify Password:"), 45, 134);
    m_lblIP = label(wxTRANSLATE("IP Address:"), 25, 160);
    m_lblIPAddress = label(wxTRANSLATE("IP Address:"), 160, 205);
    m_lblSubnetMask = label(wxTRANSLATE("Subnet Mask:"), 160, 227);
    m_lblGateway = label(wxTRANSLATE("Default Gateway:"), 160, 249);
    m_lblDNS = label(wxTRANSLATE("DNS:"), 25, 275);
    m_lblPrimaryDNS = label(wxTRANSLATE("Primary DNS Server:"), 160, 320);
    m_lblSecondaryDNS = label(wxTRANSLATE("Secondary DNS Server:"), 160, 342);
    m_serverName = box(ID_CONFIG_SERVERNAME, 150, 20, 0);
    m_pppoeUser = box(ID_CONFIG_PPPOE_USER, 210, 90, 0);
    m_pppoePassword = box(ID_CONFIG_PPPOE_PASSWORD, 210, 112, wxTE_PASSWORD);
    m_pppoeVerify = box(ID_CONFIG_PPPOE_VERIFY, 210, 134, wxTE_PASSWORD);
    m_ipAddress = box(ID_CONFIG_IPADDRESS, 355, 205, 0);
    m_subnetMask = box(ID_CONFIG_SUBNETMASK, 355, 227, 0);
    m_gateway = box(ID_CONFIG_GATEWAY, 355, 249, 0);
    m_primaryDNS = box(ID_CONFIG_PRIMARYDNS, 355, 320, 0);
    m_secondaryDNS = box(ID_CONFIG_SECONDARYDNS, 355, 342, 0);
    // wxRB_GROUP opens a group that takes in the radio buttons made after it, up to the next one
    // with the flag. These four must keep their order, or the IP choice and the DNS choice would
    // switch each other off.
    m_autoIP = radio(ID_CONFIG_AUTOIP, wxTRANSLATE("Automatically get IP address"), 140, 160, wxRB_GROUP);
    m_manualIP = radio(ID_CONFIG_MANUALIP, wxTRANSLATE("Manually assign IP address"), 140, 182, 0);
    m_dhcpDNS = radio(ID_CONFIG_DHCPDNS, wxTRANSLATE("Use from DHCP server"), 140, 275, wxRB_GROUP);
    m_manualDNS = radio(ID_CONFIG_MANUALDNS, wxTRANSLATE("Manually assign DNS server"), 140, 297, 0);
    m_pppoeEnable = new wxCheckBox(this, ID_CONFIG_PPPOE, _("Enable PPPoE Connection"), wxPoint(25, 70));
    m_pppoeEnable->SetFont(font);
    m_btnApply = new wxButton(this, ID_CONFIG_APPLY, _("Apply"), wxPoint(370, 405));
    m_btnApply->SetFont(font);
    m_btnCancel = new wxButton(this, ID_CONFIG_CANCEL, _("Cancel"), wxPoint(460, 405));
    m_btnCancel->SetFont(font);

    SetClientSize(kDialogWidth, kDialogHeight);
    // Runs once both buttons have their text and font, as it measures them.
    KeepButtonsInside();
    // Esc leaves the dialog as Cancel does (the toolkit looks for a wxID_CANCEL button).
    SetEscapeId(ID_CONFIG_CANCEL);
    SelectLocalTimeZone();

    // The defaults until LoadFromNAS fills the dialog. SetValue sends no event, so the handlers
    // are called by hand to bring the enabled states in line.
    m_autoIP->SetValue(true);
    m_dhcpDNS->SetValue(true);
    wxCommandEvent none(wxEVT_NULL, 0);
    OnAutoIP(none);
    OnDhcpDNS(none);
}

WBKTB_ConfigDlg::~WBKTB_ConfigDlg() {}

// The toolkit's buttons may be wider than the fixed places allow (a longer
// translation): Cancel stays inside the window and Apply never covers it.
void WBKTB_ConfigDlg::KeepButtonsInside()
{
    const int gap = 6;
    // The right edge may reach 561 - 10 = 551. A Cancel button 88 wide stays at min(460, 463) =
    // 460; one 120 wide moves to min(460, 431) = 431.
    const int cancelX = std::min(m_btnCancel->GetPosition().x, kDialogWidth - 10 - m_btnCancel->GetSize().x);
    m_btnCancel->Move(cancelX, m_btnCancel->GetPosition().y);
    // Worked out from Cancel's new place, so Cancel must be moved first. With Cancel at 431, an
    // Apply button 100 wide goes to min(370, 431 - 6 - 100) = 325.
    const int applyX = std::min(m_btnApply->GetPosition().x, cancelX - gap - m_btnApply->GetSize().x);
    m_btnApply->Move(applyX, m_btnApply->GetPosition().y);
}

void WBKTB_ConfigDlg::SelectLocalTimeZone()
{
    // The row is found by the UTC offset alone, so two zones that share an offset lead to the same
    // row.
    m_timeZone->SetSelection(KTBTimeZoneRowForOffset(KTBLocalUtcOffset()));
}

// --- enabling rules ----------------------------------------------------------------

void WBKTB_ConfigDlg::ApplyEnabling()
{
    // The states depend on these three switches only, so a caller must set the switches before it
    // comes here.
    const ConfigEnabling states =
        ConfigEnablingFor(m_autoIP->GetValue(), m_dhcpDNS->GetValue(), m_pppoeEnable->GetValue());
    for (wxWindow* w :
         {static_cast<wxWindow*>(m_ipAddress), static_cast<wxWindow*>(m_subnetMask), static_cast<wxWindow*>(m_gateway)})
        w->Enable(states.addressBoxes);
    m_dhcpDNS->Enable(states.dhcpDNS);
    m_manualDNS->Enable(states.manualDNS);
    m_primaryDNS->Enable(states.dnsBoxes);
    m_secondaryDNS->Enable(states.dnsBoxes);
    m_pppoeUser->Enable(states.pppoeBoxes);
    m_pppoePassword->Enable(states.pppoeBoxes);
    m_pppoeVerify->Enable(states.pppoeBoxes);
}

void WBKTB_ConfigDlg::OnAutoIP(wxCommandEvent& WXUNUSED(event))
{
    // The DNS choice stays as it was: coming back from a manual address leaves the manual DNS
    // servers selected until the user changes that too.
    ApplyEnabling();
}

void WBKTB_ConfigDlg::OnManualIP(wxCommandEvent& WXUNUSED(event))
{
    // A manual address goes with manual DNS servers only.
    m_manualDNS->SetValue(true);
    // After the DNS choice is set, as the rules read it together with the address choice.
    ApplyEnabling();
}

void WBKTB_ConfigDlg::OnDhcpDNS(wxCommandEvent& WXUNUSED(event))
{
    ApplyEnabling();
}

void WBKTB_ConfigDlg::OnManualDNS(wxCommandEvent& WXUNUSED(event))
{
    ApplyEnabling();
}

void WBKTB_ConfigDlg::OnPPPoE(wxCommandEvent& WXUNUSED(event))
{
    ApplyEnabling();
}

void WBKTB_ConfigDlg::OnCancel(wxCommandEvent& WXUNUSED(event))
{
    // What was typed stays in the hidden controls; the main screen loads the record again before
    // the next showing.
    EndModal(1);
}

void WBKTB_ConfigDlg::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    // A paint handler must make a wxPaintDC even if it draws nothing, or Windows keeps asking for
    // the repaint. The line at y 390 parts the settings from the buttons at y 405.
    wxPaintDC dc(this);
    dc.SetPen(wxPen(wxColour(197, 207, 209), 1, wxPENSTYLE_SOLID));
    dc.DrawLine(10, 390, 545, 390);
}

// --- loading -----------------------------------------------------------------------

int WBKTB_ConfigDlg::FindTimeZoneIndex(const wxString& text)
{
    return ConfigTimeZoneIndex(text);
}

void WBKTB_ConfigDlg::LoadFromNAS(NAS* nas)
{
    if (!nas)
        return;
    WBKTBController* controller = Controller();
    // The conversion needs a test for local addresses. Without a controller KTBIsLocalAddress
    // supplies it, so a record can still be shown.
    const ConfigEntries entries =
        ConfigEntriesFromRecord(*nas, controller ? controller->IsLocalPredicate() : KTBIsLocalAddress());
    ShowEntries(entries);
}

void WBKTB_ConfigDlg::ShowEntries(const ConfigEntries& entries)
{
    // ChangeValue, unlike SetValue, sends no text event, so filling the boxes is not taken for
    // typing.
    m_serverName->ChangeValue(entries.hostName);
    m_primaryDNS->ChangeValue(entries.dns1);
    m_secondaryDNS->ChangeValue(entries.dns2);
    m_ipAddress->ChangeValue(entries.ip);
    m_subnetMask->ChangeValue(entries.mask);
    m_gateway->ChangeValue(entries.gateway);
    (entries.autoIP ? m_autoIP : m_manualIP)->SetValue(true);
    (entries.dhcpDNS ? m_dhcpDNS : m_manualDNS)->SetValue(true);
    m_pppoeEnable->SetValue(entries.pppoe);
    m_pppoeUser->ChangeValue(entries.pppoeUser);
    m_pppoePassword->ChangeValue(entries.pppoePassword);
    m_pppoeVerify->ChangeValue(entries.pppoeVerify);
    // Only now are all three switches set that the enabling rules read.
    ApplyEnabling();
    m_timeZone->SetSelection(entries.timeZoneRow);
}

ConfigEntries WBKTB_ConfigDlg::GetEntries() const
{
    ConfigEntries entries;
    entries.hostName = m_serverName->GetValue();
    entries.ip = m_ipAddress->GetValue();
    entries.mask = m_subnetMask->GetValue();
    entries.gateway = m_gateway->GetValue();
    entries.dns1 = m_primaryDNS->GetValue();
    entries.dns2 = m_secondaryDNS->GetValue();
    entries.pppoeUser = m_pppoeUser->GetValue();
    entries.pppoePassword = m_pppoePassword->GetValue();
    entries.pppoeVerify = m_pppoeVerify->GetValue();
    // Asked of the manual buttons, so that a pair with neither button set counts as automatic.
    entries.autoIP = !m_manualIP->GetValue();
    entries.dhcpDNS = !m_manualDNS->GetValue();
    entries.pppoe = m_pppoeEnable->GetValue();
    entries.timeZoneRow = m_timeZone->GetSelection();
    // GetSelection returns wxNOT_FOUND, which is -1, when nothing is chosen; the first row then
    // stands in, so that the index is never negative.
    if (entries.timeZoneRow < 0)
        entries.timeZoneRow = 0;
    return entries;
}

// --- checks ------------------------------------------------------------------------

bool WBKTB_ConfigDlg::CheckIPSettings()
{
    // Over this dialog, not its parent: the dialog is modal, so a box under it
    // could be neither seen nor closed.
    const char* problem = ConfigIPSettingsProblem(GetEntries());
    // Null means that the entries passed; otherwise it is an untranslated text, which ShowError
    // looks up.
    if (problem)
        ShowError(this, problem);
    return !problem;
}

bool WBKTB_ConfigDlg::CheckHostName(wxWindow* parent, wxString name)
{
    const char* problem = KTBHostNameProblem(name);
    if (problem)
        ShowError(parent, problem);
    return !problem;
}

// --- apply -------------------------------------------------------------------------

void WBKTB_ConfigDlg::OnApply(wxCommandEvent& WXUNUSED(event))
{
    // A second click (or Return) while the login of the first one waits must
    // not start a second login and send the settings twice.
    if (m_applying)
        return;
    // Held over the error boxes as well as the login, since each of them runs an event loop in
    // which another Apply could arrive.
    FlagGuard applying(m_applying);

    // The checks come before the login, so the password is asked for only once the entries have
    // passed.
    if (!CheckIPSettings())
        return;
    if (!CheckHostName(this, m_serverName->GetValue()))
        return;
    // Read before the login opens and used after it, so the settings sent are those that stood in
    // the controls when Apply was pressed.
    const ConfigEntries entries = GetEntries();
    if (const char* problem = ConfigPPPoEProblem(entries)) {
        ShowError(this, problem);
        return;
    }

    WBKTBController* controller = Controller();
    NAS* selected = controller ? controller->GetSelectedNAS() : nullptr;
    if (!selected)
        return;

    wxString user = wxS("admin");
    wxString password;
    {
        // The inner block ends the login window's life before anything is sent. The name is shown
        // but cannot be edited; the popup writes the password into the local variable.
        WBKTB_PopLogin login(m_host, this, false, false, &user, &password, nullptr, nullptr,
                             POPLOGIN_USERNAME_SHOWN | POPLOGIN_USERNAME_READONLY | POPLOGIN_PASSWORD_SHOWN);
        // Any result but 0 is a login given up: the dialog stays open with its entries, and the
        // guard lets Apply work again.
        if (login.ShowModal() != 0)
            return;
    }

    // The device may have gone from the list while the login waited.
    selected = controller->GetSelectedNAS();
    // The working record is the copy made when the main screen opened this dialog. Both pointers
    // are tested, because both are dereferenced in the next call.
    NAS* working = controller->GetWorkingNAS();
    if (!selected || !working)
        return;
    ConfigApplyToRecord(*working, *selected, entries, password, controller->IsLocalPredicate(), wxDateTime::Now());
    // Zero means that the request went out. For another code the dialog stays open after the error
    // box, so the user can change the entries or try again.
    const int sent = controller->SendConfiguration(selected, working);
    if (sent != 0) {
        ShowError(this, ConfigSendProblem(sent));
        return;
    }
    // The controller marked the device "Configuring"; the main screen shows it.
    if (WBKTB_MainDlg* main = dynamic_cast<WBKTB_MainDlg*>(GetParent()))
        main->RefreshInfo();
    EndModal(0);
}
