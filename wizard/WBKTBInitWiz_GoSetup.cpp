/*
 * Waits for the device to finish and then closes the run. StartTimer begins a run in m_run, and
 * each tick hands it the selected device's error code until it answers with something other than
 * KEEP_WAITING. Success then updates the remembered login and maps the drives, while other
 * outcomes show a warning. A time-out leaves the page open, and the remaining outcomes go on to
 * the next page. Cancel ends the same run early through Leave.
 */
#include "wizard/WBKTBInitWiz_GoSetup.h"

#include "core/KTBHelpers.h"
#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "platform/NetworkDrive.h"
#include "ui/KTBLayoutFont.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "wizard/DriveMappingLogic.h"
#include "wizard/WBKTBInitWiz_Final.h"
#include "wizard/WBKTBInitWiz_Mount.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(WBKTBInitWiz_GoSetup, WBKTBInitWiz_PageBase)
    EVT_TIMER(ID_GOSETUP_TIMER, WBKTBInitWiz_GoSetup::OnTimer)
    EVT_CHAR_HOOK(WBKTBInitWiz_GoSetup::OnCharHook)
wxEND_EVENT_TABLE()

namespace
{
// Shared by all instances of the page and read only in StartTimer, so a change made during a run
// counts from the next start.
int g_tickInterval = 1000;
const int kGaugeRange = 100;
}

void WBKTBInitWiz_GoSetup::SetTickInterval(int milliseconds)
{
    // Zero and negative values fall back to one second; wxTimer would take -1 as a request to
    // reuse its previous interval.
    g_tickInterval = milliseconds > 0 ? milliseconds : 1000;
}

WBKTBInitWiz_GoSetup::WBKTBInitWiz_GoSetup(ShellHost& host, wxWindow* owner)
    : WBKTBInitWiz_PageBase(host, owner),
      m_timer(this, ID_GOSETUP_TIMER)
{
    SetPageTitle(_("Setting Up the Device"));
    SetPageDesc(_("The wizard is configuring the device. It might take a few minutes to finish."));
    // The buttons are created shown and the mask is not applied until OnInitDialog, so this
    // disables all seven. StartTimer enables only Cancel again.
    EnableAllBtns(false);
    EnableCloseButton(false);
    // Escape is Cancel's (OnCharHook), and only while Cancel is enabled.
    SetEscapeId(wxID_NONE);

    m_statusLabel = new wxStaticText(this, wxID_ANY, _("Setting"), wxPoint(100, 135));
    m_statusLabel->SetFont(KTBLayoutFont(15));
    m_gauge = new wxGauge(this, ID_GOSETUP_GAUGE, kGaugeRange, wxPoint(100, 160), wxSize(430, 35), wxGA_HORIZONTAL);
    m_percentLabel = new wxStaticText(this, wxID_ANY, wxS("100%"), wxPoint(300, 200));
    m_percentLabel->SetForegroundColour(wxColour(0, 120, 235));
    m_percentLabel->SetFont(KTBLayoutFont(17, wxFONTWEIGHT_BOLD));
    SetProgress(0);
}

WBKTBInitWiz_GoSetup::~WBKTBInitWiz_GoSetup()
{
    m_timer.Stop();
}

void WBKTBInitWiz_GoSetup::SetProgress(int percent)
{
    // Only the gauge is clamped: a report of 130 sets it to 100, while KTBPercentText is still
    // given 130.
    m_gauge->SetValue(std::min(std::max(percent, 0), kGaugeRange));
    m_percentLabel->SetLabel(KTBPercentText(percent));
    Refresh(true);
}

void WBKTBInitWiz_GoSetup::SetStatusText(const wxString& text)
{
    m_statusLabel->SetLabel(text);
    m_statusLabel->Refresh(true);
}

void WBKTBInitWiz_GoSetup::ResetTimeout()
{
    m_run.ResetTimeout();
}

void WBKTBInitWiz_GoSetup::StartTimer()
{
    m_run.Start();
    // The page can always be left: the wait does not hold the user.
    m_cancelBtn->Enable(true);
    EnableCloseButton(true);
    m_timer.Start(g_tickInterval, wxTIMER_CONTINUOUS);
}

void WBKTBInitWiz_GoSetup::OnTimer(wxTimerEvent& WXUNUSED(event))
{
    // Without a selected device (the device list searched anew) no result can come:
    // the tick counts as silence, so the wait still ends.
    NAS* selected = SelectedNAS();
    const int code = selected ? selected->GetErrCode() : SETUP_RESULT_WAITING;
    const SetupProgressLogic::Outcome outcome = m_run.Tick(code);
    if (outcome == SetupProgressLogic::KEEP_WAITING)
        return;

    // Stopped before a warning can open: the modal popup runs its own event loop, in which a
    // running timer would enter this handler again.
    StopWaiting();
    const char* message = SetupEndMessage(outcome, code);
    if (outcome == SetupProgressLogic::SUCCEEDED) {
        // This step and the drive mapping both read the new admin password from the working
        // record, so it must still hold this run's values.
        KeepMountPasswordInStep();
        MapNetworkDrives();
    } else {
        ShowWarning(wxGetTranslation(message));
    }
    EndApplying();

    // After a time-out the page stays, and Cancel leads out.
    if (outcome == SetupProgressLogic::TIMED_OUT)
        return;
    // The outcome has to be set before OnNext shows the completion page. The message is passed
    // untranslated. A next page of another class is simply shown without it.
    if (WBKTBInitWiz_Final* final = dynamic_cast<WBKTBInitWiz_Final*>(m_nextPage))
        final->SetOutcome(outcome == SetupProgressLogic::SUCCEEDED, message);
    wxCommandEvent none;
    OnNext(none);
}

void WBKTBInitWiz_GoSetup::MapNetworkDrives()
{
    WBKTBController* controller = Controller();
    NAS* selected = SelectedNAS();
    if (!controller || !selected)
        return;
    const wxString address = controller->GetReachableIP(*selected);
    NAS* working = controller->GetWorkingNAS();
    const wxString password = working ? working->GetNewAdminPassword() : wxString();
    const wxString user = wxS("admin");
    // Stored whether or not a share was ticked, because the drives are planned only afterwards.
    StoreNetworkCredential(address, wxString(), user, password);
    KTBWizardPages* pages = Pages();
    const wxString shares = pages && pages->mount ? pages->mount->GetSelectedShares() : wxString();
    for (const DriveConnection& drive : PlanDriveMapping(address, shares))
        ConnectNetworkDrive(drive.localName, drive.remotePath, user, password, false);
}

void WBKTBInitWiz_GoSetup::OnPaint(wxPaintEvent& event)
{
    WBKTBInitWiz_PageBase::OnPaint(event);
}

void WBKTBInitWiz_GoSetup::EndPage()
{
    // After a Cancel during a run, OnCancel has already stopped the wait, so CancelWizConfig can
    // be called a second time from here.
    StopWaiting();
    WBKTBInitWiz_PageBase::EndPage();
}

void WBKTBInitWiz_GoSetup::OnCancel(wxCommandEvent& event)
{
    // Leaving ends the wait as a time-out does: no more ticks, the device's later
    // words are not taken, the menu-bar icon's menu comes back. The device heard the
    // settings and may still be applying them; the user is told so.
    const SetupProgressLogic::Outcome outcome = m_run.Leave();
    if (outcome == SetupProgressLogic::LEFT) {
        StopWaiting();
        ShowWarning(wxGetTranslation(SetupEndMessage(outcome, SETUP_RESULT_WAITING)));
        EndApplying();
    }
    WBKTBInitWiz_PageBase::OnCancel(event);
}

void WBKTBInitWiz_GoSetup::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE) {
        // Without Skip the hook would swallow every other key typed on the page.
        event.Skip();
        return;
    }
    // While Cancel is disabled, Escape is still consumed here and does nothing.
    if (m_cancelBtn->IsEnabled() && IsShown()) {
        wxCommandEvent none;
        OnCancel(none);
    }
}

void WBKTBInitWiz_GoSetup::StopWaiting()
{
    m_timer.Stop();
    if (WBKTBController* controller = Controller())
        controller->CancelWizConfig();
}

void WBKTBInitWiz_GoSetup::KeepMountPasswordInStep()
{
    KTBSettings* settings = m_host.GetSettings();
    WBKTBController* controller = Controller();
    NAS* selected = SelectedNAS();
    if (!settings || !controller || !selected || !controller->GetWorkingNAS())
        return;
    const wxString device = selected->GetMACText();
    const KTBLogin login = settings->ReadLogin(KTB_LOGIN_MOUNT, device);
    // The user name stored for this device's mount login decides whether the new admin password
    // may replace the stored one.
    if (!SetupKeepsMountPassword(login.username))
        return;
    // A password the user did not ask to keep is not kept now either.
    settings->WritePassword(KTB_LOGIN_MOUNT, device, controller->GetWorkingNAS()->GetNewAdminPassword(),
                            login.rememberMe);
}

void WBKTBInitWiz_GoSetup::EndApplying()
{
    m_host.SetWizardApplying(false);
}
