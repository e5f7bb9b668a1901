/*
 * Lays out the Ethernet page, keeps its controls in step with the chosen address and DNS modes,
 * and moves the entries into the working record. m_choices holds the state: a radio click changes
 * it and ApplyChoices then rewrites the controls from it, while LoadSettings seeds both texts and
 * modes from the selected device. On Next, CheckSettings judges what is on screen, GetEntries
 * gathers it and StoreEthEntries puts it into the working record before the base page goes on. The
 * page makes no send call of its own.
 */
#include "wizard/WBKTBInitWiz_SetupEth.h"

#include "core/KTBHelpers.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"

#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_SetupEth, WBKTBInitWiz_PageBase)
    EVT_RADIOBUTTON(ID_SETUPETH_AUTO_IP, WBKTBInitWiz_SetupEth::OnAutoIP)
    EVT_RADIOBUTTON(ID_SETUPETH_MANUAL_IP, WBKTBInitWiz_SetupEth::OnManualIP)
    EVT_RADIOBUTTON(ID_SETUPETH_AUTO_DNS, WBKTBInitWiz_SetupEth::OnAutoDNS)
    EVT_RADIOBUTTON(ID_SETUPETH_MANUAL_DNS, WBKTBInitWiz_SetupEth::OnManualDNS)
wxEND_EVENT_TABLE()

namespace
{
const int kLeft = 15, kTop = 120;
// Three columns: radio buttons at x 95, box labels at 113 so they sit indented under the radio
// text, and boxes at 303, ending at 303 + 176 = 479.
const int kRadioX = kLeft + 80, kLabelX = kLeft + 98, kBoxX = kLeft + 288;
const wxSize kRadioSize(250, 15), kBoxSize(176, 21);
}   // namespace

WBKTBInitWiz_SetupEth::WBKTBInitWiz_SetupEth(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Setup Network"));
    SetPageDesc(_("Enable PPPoE connection when your Internet Service Provider(ISP) requires a user name and "
                  "password. Besides, if your ISP does not offer you any specific IP address, getting IP address "
                  "automatically would be the option in most case."));
    SetStep(1, 5);

    const auto label = [this](const wxString& text, int x, int y) {
        wxStaticText* l = new wxStaticText(this, wxID_ANY, text, wxPoint(x, y));
        l->SetFont(m_bodyFont);
        return l;
    };
    const auto radio = [this](int id, const wxString& text, int y, long style) {
        wxRadioButton* r = new wxRadioButton(this, id, text, wxPoint(kRadioX, y), wxDefaultSize, style);
        r->SetFont(m_bodyFont);
        r->SetSize(kRadioSize);
        return r;
    };
    const auto box = [this](int id, int y) {
        wxTextCtrl* t = new wxTextCtrl(this, id, wxString(), wxPoint(kBoxX, y), kBoxSize);
        t->SetFont(m_bodyFont);
        return t;
    };

    m_lblIP = label(_("IP Address:"), kLeft, kTop);
    // wxRB_GROUP starts a radio group and later buttons without it join that group. The creation
    // order therefore matters: the manual address button has to come before the automatic DNS
    // button, which opens the second group.
    m_rbAutoIP = radio(ID_SETUPETH_AUTO_IP, _("Automatically get IP address"), kTop, wxRB_GROUP);
    m_rbManualIP = radio(ID_SETUPETH_MANUAL_IP, _("Manually assignIP address"), kTop + 25, 0);
    label(_("IP Address:"), kLabelX, kTop + 50);
    m_txtIP = box(ID_SETUPETH_IP, kTop + 50);
    label(_("Subnet Mask:"), kLabelX, kTop + 75);
    m_txtMask = box(ID_SETUPETH_MASK, kTop + 75);
    label(_("Default Gateway:"), kLabelX, kTop + 100);
    m_txtGateway = box(ID_SETUPETH_GATEWAY, kTop + 100);
    m_lblDNS = label(_("DNS:"), kLeft, kTop + 130);
    m_rbAutoDNS = radio(ID_SETUPETH_AUTO_DNS, _("Use from DHCP server"), kTop + 130, wxRB_GROUP);
    m_rbManualDNS = radio(ID_SETUPETH_MANUAL_DNS, _("Manually assign DNS server"), kTop + 155, 0);
    label(_("Primary DNS Server:"), kLabelX, kTop + 180);
    m_txtDNS1 = box(ID_SETUPETH_DNS1, kTop + 180);
    label(_("Secondary DNS Server:"), kLabelX, kTop + 205);
    m_txtDNS2 = box(ID_SETUPETH_DNS2, kTop + 205);

    // ApplyChoices dereferences the radio buttons and all five boxes, so it can run only once they
    // have been created. Until LoadSettings runs, the page shows the state of a default
    // EthChoices.
    m_choices = EthChoices();
    ApplyChoices();
}

// The controls are children of this window, so wxWidgets deletes them with it and nothing is freed
// here.
WBKTBInitWiz_SetupEth::~WBKTBInitWiz_SetupEth() {}

// Setting a radio button from code raises no wxEVT_RADIOBUTTON, so this can be called from the
// click handlers without entering them again.
void WBKTBInitWiz_SetupEth::ApplyChoices()
{
    m_rbAutoIP->SetValue(m_choices.autoIP);
    m_rbManualIP->SetValue(!m_choices.autoIP);
    m_rbAutoDNS->SetValue(m_choices.autoDNS);
    m_rbManualDNS->SetValue(!m_choices.autoDNS);
    for (wxTextCtrl* t : {m_txtIP, m_txtMask, m_txtGateway})
        t->Enable(m_choices.addressBoxesEnabled);
    // The two DNS buttons have a flag each, so one can be locked while the other stays open; the
    // boxes are switched as groups of three and two.
    m_rbAutoDNS->Enable(m_choices.autoDNSEnabled);
    m_rbManualDNS->Enable(m_choices.manualDNSEnabled);
    for (wxTextCtrl* t : {m_txtDNS1, m_txtDNS2})
        t->Enable(m_choices.dnsBoxesEnabled);
}

// Like the other three handlers, this changes m_choices first and then rewrites the whole page, so
// an effect of the address mode on the DNS controls shows at once.
void WBKTBInitWiz_SetupEth::OnAutoIP(wxCommandEvent&)
{
    m_choices.ChooseAutoIP();
    ApplyChoices();
}

void WBKTBInitWiz_SetupEth::OnManualIP(wxCommandEvent&)
{
    m_choices.ChooseManualIP();
    ApplyChoices();
}

void WBKTBInitWiz_SetupEth::OnAutoDNS(wxCommandEvent&)
{
    m_choices.ChooseAutoDNS();
    ApplyChoices();
}

void WBKTBInitWiz_SetupEth::OnManualDNS(wxCommandEvent&)
{
    m_choices.ChooseManualDNS();
    ApplyChoices();
}

void WBKTBInitWiz_SetupEth::LoadSettings()
{
    const NAS* selected = SelectedNAS();
    if (!selected)
        return;
    const EthEntries e = EthEntriesFromDevice(*selected, Controller()->IsLocalPredicate());
    // ChangeValue, unlike SetValue, sends no text event while the page is being filled.
    m_txtIP->ChangeValue(e.ip);
    m_txtMask->ChangeValue(e.mask);
    m_txtGateway->ChangeValue(e.gateway);
    m_txtDNS1->ChangeValue(e.dns1);
    m_txtDNS2->ChangeValue(e.dns2);
    // The modes have to reach m_choices before ApplyChoices, which would otherwise put the
    // previous selection back onto the radio buttons.
    m_choices.Load(e.dhcp, e.autoDNS);
    ApplyChoices();
}

// Disabled boxes are read too: with automatic addressing selected, dhcp is true and an address
// still standing in its box travels along with it.
EthEntries WBKTBInitWiz_SetupEth::GetEntries() const
{
    EthEntries e;
    e.ip = m_txtIP->GetValue();
    e.mask = m_txtMask->GetValue();
    e.gateway = m_txtGateway->GetValue();
    e.dns1 = m_txtDNS1->GetValue();
    e.dns2 = m_txtDNS2->GetValue();
    e.dhcp = m_rbAutoIP->GetValue();
    e.autoDNS = m_rbAutoDNS->GetValue();
    return e;
}

bool WBKTBInitWiz_SetupEth::CheckSettings()
{
    KTBAddressEntries entries;
    entries.manualIP = m_rbManualIP->GetValue();
    entries.manualDNS = m_rbManualDNS->GetValue();
    entries.ip = m_txtIP->GetValue();
    entries.mask = m_txtMask->GetValue();
    entries.gateway = m_txtGateway->GetValue();
    entries.dns1 = m_txtDNS1->GetValue();
    // A null message means the entries pass; otherwise the result carries an untranslated text and
    // the box it concerns.
    const KTBAddressProblem problem = KTBAddressEntriesProblem(entries);
    if (!problem.message)
        return true;

    ShowWarning(wxGetTranslation(problem.message));
    Refresh(true);
    // The address box takes the focus for a problem that names none of the three boxes below.
    wxTextCtrl* focus = m_txtIP;
    switch (problem.box) {
    case KTB_BOX_MASK:
        focus = m_txtMask;
        break;
    case KTB_BOX_GATEWAY:
        focus = m_txtGateway;
        break;
    case KTB_BOX_DNS1:
        focus = m_txtDNS1;
        break;
    default:
        break;
    }
    focus->SetFocus();
    return false;
}

void WBKTBInitWiz_SetupEth::OnNext(wxCommandEvent& event)
{
    // A failed check returns before the store, so the working record keeps its earlier settings
    // and the page stays open.
    if (!CheckSettings())
        return;
    WBKTBController* controller = Controller();
    NAS* working = controller ? controller->GetWorkingNAS() : nullptr;
    // Without a controller or a working record nothing is stored, yet the base page still handles
    // Next.
    if (working)
        StoreEthEntries(*working, GetEntries());
    WBKTBInitWiz_PageBase::OnNext(event);
}
