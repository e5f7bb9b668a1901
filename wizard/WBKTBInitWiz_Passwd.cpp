/*
 * Takes the new admin password twice and has StorePasswordEntries put it into the controller's
 * working record before the wizard moves on. The page also remembers that a password was entered
 * after its fields have been wiped.
 */
#include "wizard/WBKTBInitWiz_Passwd.h"

#include "discovery/WBKTBController.h"
#include "wizard/DeviceSettingsLogic.h"
#include "wizard/WizPageLabel.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

WBKTBInitWiz_Passwd::WBKTBInitWiz_Passwd(ShellHost& host, wxWindow* owner) : WBKTBInitWiz_PageBase(host, owner)
{
    SetPageTitle(_("Change Admin Password"));
    SetPageDesc(_("As a security precausion, it is highly recommended that you change the admin password. Keep "
                  "empty if you don't want to change it now."));
    SetBtnPresentation(WIZ_BTN_BACK | WIZ_BTN_NEXT | WIZ_BTN_CANCEL);

    m_newPasswordLabel = WizFittedLabel(this, _("New password:"), wxPoint(15, 98), m_bodyFont);
    m_newPassword = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(205, 101), wxSize(131, 20), wxTE_PASSWORD);
    m_verifyPasswordLabel = WizFittedLabel(this, _("Verify new Password:"), wxPoint(15, 123), m_bodyFont);
    m_verifyPassword = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(205, 126), wxSize(131, 20), wxTE_PASSWORD);
}

void WBKTBInitWiz_Passwd::OnPaint(wxPaintEvent& event)
{
    WBKTBInitWiz_PageBase::OnPaint(event);
}

void WBKTBInitWiz_Passwd::OnNext(wxCommandEvent& event)
{
    WBKTBController* controller = Controller();
    if (!controller)
        return;
    const PasswordEntryResult result =
        StorePasswordEntries(*controller->GetWorkingNAS(), m_newPassword->GetValue(), m_verifyPassword->GetValue());
    // Only a mismatch holds the user here, with both entries left in place; every other result
    // moves on.
    if (result == PasswordEntryResult::Mismatch) {
        ShowWarning(_("Password verification failed. Please input the password again or leave the fields empty to "
                      "skip this step."));
        return;
    }
    WBKTBInitWiz_PageBase::OnNext(event);
}

bool WBKTBInitWiz_Passwd::IsPasswordEntered()
{
    // One filled field is enough. The flag answers for fields that were emptied after the settings
    // were applied.
    return !m_newPassword->IsEmpty() || !m_verifyPassword->IsEmpty() || m_sentWithPassword;
}

void WBKTBInitWiz_Passwd::ClearPasswords()
{
    m_newPassword->Clear();
    m_verifyPassword->Clear();
    m_sentWithPassword = false;
}

void WBKTBInitWiz_Passwd::ClearPasswordsAfterApply()
{
    // Must be read before ClearPasswords, which empties the fields and resets the flag. With "abc"
    // typed, the fields end up empty but IsPasswordEntered stays true, also after a second call.
    const bool entered = IsPasswordEntered();
    ClearPasswords();
    m_sentWithPassword = entered;
}
