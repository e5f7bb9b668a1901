/*
 * Collects the PPPoE account, checks it and sends the network settings held in the working record.
 * The check box switches the three text boxes on and off. SendConfigNetwork is given the record,
 * not the texts, so OnNext writes the entries into the record first and puts the old ones back if
 * the send is refused. After an accepted send it starts the network check, tells the controller to
 * await the result and lets the base page go on, in that order.
 */
#include "wizard/WBKTBInitWiz_SetupPPPoE.h"

#include "core/KTBLanguage.h"
#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "discovery/WBKTBController.h"
#include "wizard/NetSetupLogic.h"
#include "wizard/WBKTBInitWiz_CheckNet.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_SetupPPPoE, WBKTBInitWiz_PageBase)
    EVT_CHECKBOX(ID_SETUPPPPOE_ENABLE, WBKTBInitWiz_SetupPPPoE::OnEnablePPPoE)
wxEND_EVENT_TABLE()

WBKTBInitWiz_SetupPPPoE::WBKTBInitWiz_SetupPPPoE(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Setup Network"));
    SetPageDesc(_("Enable PPPoE connection when your Internet Service Provider(ISP) requires a user name and "
                  "password. Besides, if your ISP does not offer you any specific IP address, getting IP address "
                  "automatically would be the option in most case."));
    SetStep(1, 5);

    m_chkPPPoE = new wxCheckBox(this, ID_SETUPPPPOE_ENABLE, _("Enable PPPoE Connection"), wxPoint(18, 130));
    m_chkPPPoE->SetFont(m_bodyFont);
    m_chkPPPoE->SetSize(210, 15);

    // European languages get a fixed label width: from x 36 a label reaches 36 + 165 = 201, clear
    // of the boxes, which then start at 220 instead of 150.
    const auto label = [this](const wxString& text, int y) {
        wxStaticText* l = new wxStaticText(this, wxID_ANY, text, wxPoint(36, y));
        l->SetFont(m_bodyFont);
        if (KTBIsEuropean())
            l->SetSize(165, 15);
        return l;
    };
    m_lblUser = label(_("Username:"), 155);
    m_lblPassword = label(_("Password:"), 180);
    m_lblVerify = label(_("Verify Password:"), 205);

    const int x = KTBIsEuropean() ? 220 : 150;
    const wxSize size(176, 21);
    m_txtUser = new wxTextCtrl(this, ID_SETUPPPPOE_USER, wxString(), wxPoint(x, 155), size);
    m_txtPassword = new wxTextCtrl(this, ID_SETUPPPPOE_PASSWORD, wxString(), wxPoint(x, 180), size, wxTE_PASSWORD);
    m_txtVerify = new wxTextCtrl(this, ID_SETUPPPPOE_VERIFY, wxString(), wxPoint(x, 205), size, wxTE_PASSWORD);

    // A new check box is unticked, so the boxes start disabled; afterwards OnEnablePPPoE applies
    // the same rule on each click.
    for (wxTextCtrl* t : {m_txtUser, m_txtPassword, m_txtVerify})
        t->Enable(m_chkPPPoE->GetValue());
}

WBKTBInitWiz_SetupPPPoE::~WBKTBInitWiz_SetupPPPoE() {}

// Disabling a box keeps its text, so an account typed earlier is back when the check box is ticked
// again.
void WBKTBInitWiz_SetupPPPoE::OnEnablePPPoE(wxCommandEvent& event)
{
    for (wxTextCtrl* t : {m_txtUser, m_txtPassword, m_txtVerify})
        t->Enable(event.IsChecked());
}

// The focus is set last, after the warning, so the user can type into the box concerned straight
// away.
void WBKTBInitWiz_SetupPPPoE::Warn(const wxString& message, wxTextCtrl* focus)
{
    ShowWarning(message);
    Refresh(true);
    focus->SetFocus();
}

void WBKTBInitWiz_SetupPPPoE::OnNext(wxCommandEvent& event)
{
    WBKTBController* controller = Controller();
    NAS* working = controller ? controller->GetWorkingNAS() : nullptr;
    // The network check page follows this page on the manual path.
    WBKTBInitWiz_CheckNet* check = dynamic_cast<WBKTBInitWiz_CheckNet*>(m_nextPage);
    // The cast gives null when there is no next page or it is of another type. Next then does
    // nothing, since a request would have no page to follow its result.
    if (!working || !check)
        return;

    // The entries are read once, so the texts that were checked are the ones stored and sent.
    const bool enabled = m_chkPPPoE->GetValue();
    const wxString user = m_txtUser->GetValue();
    const wxString password = m_txtPassword->GetValue();
    const PPPoEProblem problem = CheckPPPoEEntries(enabled, user, password, m_txtVerify->GetValue());
    if (problem.message) {
        // A problem outside the password box puts the focus on the user name; for a refused send
        // below the fallback is the password box.
        Warn(wxGetTranslation(problem.message), problem.box == PPPOE_BOX_PASSWORD ? m_txtPassword : m_txtUser);
        return;
    }

    // A request that cannot be built (no usable key for the password, a password too
    // long for the key) sends nothing: the page says why and the record keeps what it held.
    const unsigned char oldEnable = working->GetPPPoEEnable();
    const wxString oldUser = working->GetPPPoEUserID();
    const wxString oldPassword = working->GetPPPoEPassword();
    StorePPPoEEntries(*working, enabled, user, password);
    const int sent = controller->SendConfigNetwork(working);
    if (sent != NDU_OK) {
        // The three PPPoE fields are put back together; the address settings stored by the
        // Ethernet page are left alone, so the user can correct the account and press Next again.
        working->SetPPPoEEnable(oldEnable);
        working->SetPPPoEUserID(oldUser);
        working->SetPPPoEPassword(oldPassword);
        const NetworkSendRefusal refusal = NetworkSendProblem(sent);
        Warn(wxGetTranslation(refusal.message), refusal.box == PPPOE_BOX_USER ? m_txtUser : m_txtPassword);
        return;
    }
    // Reached only after NDU_OK, so the check never starts waiting for a request that was refused.
    check->StartCheck();
    controller->SetAwaitNetConfig();
    WBKTBInitWiz_PageBase::OnNext(event);
}
