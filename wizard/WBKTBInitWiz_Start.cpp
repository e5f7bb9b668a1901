/*
 * Logs in to the selected device and holds the page until the answer is known. OnLogin checks the
 * input, sends the request, notes the password in the working record and starts m_poll together
 * with a timer. OnTimer passes the selected device to m_poll on each tick; an administrator's
 * login opens the next page and ends this dialog, and other final outcomes go to Report. The
 * buttons are off during the wait and both endings switch them on again.
 */
#include "wizard/WBKTBInitWiz_Start.h"

#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "ui/PopLoginLogic.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

// m_timer is created with this page as owner and the same id, which is what brings its ticks to
// OnTimer.
wxBEGIN_EVENT_TABLE(WBKTBInitWiz_Start, WBKTBInitWiz_PageBase)
    EVT_TIMER(ID_WIZSTART_TIMER, WBKTBInitWiz_Start::OnTimer)
wxEND_EVENT_TABLE()

WBKTBInitWiz_Start::WBKTBInitWiz_Start(ShellHost& host, wxWindow* owner)
    : WBKTBInitWiz_PageBase(host, owner),
      m_timer(this, ID_WIZSTART_TIMER)
{
    SetPageTitle(_("Welcome"));
    SetPageDesc(_("Follow the next few simple steps and the wizard will get the device ready for use,enter the "
                  "account information to login"));

    m_userLabel = new wxStaticText(this, wxID_ANY, _("Username:"), wxPoint(15, 98));
    m_userLabel->SetFont(m_bodyFont);
    m_userLabel->SetSize(120, 20);
    m_userText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(135, 101), wxSize(131, 20));
    m_passwordLabel = new wxStaticText(this, wxID_ANY, _("Password:"), wxPoint(15, 123));
    m_passwordLabel->SetFont(m_bodyFont);
    m_passwordLabel->SetSize(120, 20);
    m_passwordText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(135, 126), wxSize(131, 20), wxTE_PASSWORD);

    SetBtnPresentation(WIZ_BTN_CANCEL | WIZ_BTN_LOGIN);
    // The wait cannot be left by the close box; Cancel ends the wizard.
    EnableCloseButton(false);
}

WBKTBInitWiz_Start::~WBKTBInitWiz_Start()
{
    // No tick should reach the page once its teardown has begun.
    m_timer.Stop();
}

void WBKTBInitWiz_Start::OnPaint(wxPaintEvent& event)
{
    WBKTBInitWiz_PageBase::OnPaint(event);
}

void WBKTBInitWiz_Start::ClearInput()
{
    m_userText->Clear();
    m_passwordText->Clear();
}

void WBKTBInitWiz_Start::OnLogin(wxCommandEvent& WXUNUSED(event))
{
    const wxString user = m_userText->GetValue();
    const wxString password = m_passwordText->GetValue();
    // One empty box is enough to refuse, and this is tested before the device is looked up.
    if (user.empty() || password.empty()) {
        ShowWarning(_("Please input username and password."));
        return;
    }
    WBKTBController* controller = Controller();
    NAS* selected = controller ? controller->GetSelectedNAS() : nullptr;
    NAS* working = controller ? controller->GetWorkingNAS() : nullptr;
    if (!selected || !working) {
        // The login is addressed to the selected device; without one the
        // wizard has nothing to set up.
        Report(WIZ_LOGIN_NO_DEVICE);
        return;
    }
    // The wizard never asks for the share list or FTP access.
    const int sent = controller->SendAuth(user, password, false, false);
    // On a refused send the buttons were never disabled and the timer never started, so the user
    // can try again at once.
    if (sent != 0) {
        // Nothing went out, so no answer can come: say why instead of waiting.
        ShowWarning(wxGetTranslation(LoginSendProblem(sent)));
        return;
    }
    // Both fields get the login password, so the record asks for no different password unless a
    // later page sets one.
    working->SetAdminPassword(password);
    working->SetNewAdminPassword(password);
    EnableAllBtns(false);
    // Overwrites a code left by an earlier attempt before the first tick looks at the device.
    selected->SetErrCode(-1);
    m_poll.Start();
    m_timer.Start(1000, wxTIMER_CONTINUOUS);
}

void WBKTBInitWiz_Start::OnTimer(wxTimerEvent& WXUNUSED(event))
{
    // The device is looked up afresh on each tick, so losing the selection during the wait reaches
    // m_poll as a null pointer.
    const WizLoginOutcome outcome = m_poll.Tick(SelectedNAS());
    if (outcome == WIZ_LOGIN_WAIT)
        return;
    // The timer stops before a message is shown, so further ticks cannot report the same outcome
    // again while the message is open.
    m_timer.Stop();
    if (outcome == WIZ_LOGIN_ADMIN && m_nextPage) {
        // The next page is shown before this one ends its modal run and hides. The buttons are
        // enabled as well, because the page object may be shown again.
        m_nextPage->Show(true);
        EndDialog(0);
        EnableAllBtns(true);
        Show(false);
        return;
    }
    Report(outcome);
}

// Serves OnLogin directly when there is no device and OnTimer for a finished wait. The missing
// device is handled first, since it closes the page instead of showing a message here.
void WBKTBInitWiz_Start::Report(WizLoginOutcome outcome)
{
    switch (WizLoginFocusFor(outcome)) {
    case WIZ_FOCUS_USER:
        m_userText->SetFocus();
        break;
    case WIZ_FOCUS_PASSWORD:
        m_passwordText->SetFocus();
        break;
    default:
        break;
    }
    EnableAllBtns(true);
    if (outcome == WIZ_LOGIN_NO_DEVICE) {
        CloseWithoutDevice();
        return;
    }
    // An administrator's answer without a page to go on to counts as a failure.
    const wxString message = WizLoginMessage(outcome == WIZ_LOGIN_ADMIN ? WIZ_LOGIN_FAILED : outcome);
    ShowWarning(wxGetTranslation(message));
    EnableAllBtns(true);
}

void WBKTBInitWiz_Start::EndPage()
{
    // Ending the page during a wait also has to end the wait, or ticks would go on for a page
    // already left.
    m_timer.Stop();
    WBKTBInitWiz_PageBase::EndPage();
}
