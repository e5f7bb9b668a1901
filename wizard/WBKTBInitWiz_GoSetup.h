// Wizard page "Setting Up the Device": shown while the device applies the settings
// that the summary page sent. It shows the device's progress reports and, once a
// second, looks at the device's result: success and reported failures move on to the
// completion page; a device that stays silent, or that keeps reporting without ever
// giving its result, ends the wait with a message, after which Cancel leads out.
// Cancel, Escape and the close box leave the page while it waits as well: the user is
// told that the device may still be applying the settings, and the wizard ends.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_GOSETUP_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_GOSETUP_H

#include "wizard/SetupProgressLogic.h"
#include "wizard/WBKTBInitWiz_PageBase.h"

#include <wx/timer.h>

class wxGauge;
class wxStaticText;

#define ID_GOSETUP_GAUGE 6658
#define ID_GOSETUP_TIMER 6659

class WBKTBInitWiz_GoSetup : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_GoSetup(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_GoSetup();

    // The progress in percent as the device reports it (0 to 255): the label shows the
    // number as it came, the gauge stops at full.
    void SetProgress(int percent);
    // The status line, unchanged; an empty text empties it.
    void SetStatusText(const wxString& text);
    // A progress report: the silence count starts again.
    void ResetTimeout();
    // A new run: silence count 0, the one-second timer started, the page closed to the user.
    void StartTimer();

    // One tick: reads the selected device's result and ends the run when it is in or
    // the device has been silent too long.
    void OnTimer(wxTimerEvent& event);
    // After a successful run: the chosen shares as network drives of the new admin.
    void MapNetworkDrives();
    void OnPaint(wxPaintEvent& event) override;
    // Cancel (also Escape, the close box, Exit and Finish): a wait still going on ends
    // first, with a word that the device may still be working; then the wizard ends.
    void OnCancel(wxCommandEvent& event) override;

    // True while a run waits for the device.
    bool IsWaiting() const { return m_run.IsRunning(); }
    const SetupProgressLogic& GetRun() const { return m_run; }
    bool IsTimerRunning() const { return m_timer.IsRunning(); }
    wxGauge* GetGauge() const { return m_gauge; }
    wxStaticText* GetStatusLabel() const { return m_statusLabel; }
    wxStaticText* GetPercentLabel() const { return m_percentLabel; }
    // The timer's period; tests and runs of the whole program under test shorten it.
    static void SetTickInterval(int milliseconds);

protected:
    // Leaving the wizard (Cancel after a time-out): the wait and the apply end here.
    void EndPage() override;

private:
    void OnCharHook(wxKeyEvent& event);
    // The wait is over: no more ticks, and the device's later words are not taken.
    void StopWaiting();
    // After success: the remembered share-mount login follows the new admin password.
    void KeepMountPasswordInStep();
    // The menu-bar icon offers its menu again.
    void EndApplying();

    wxGauge* m_gauge;
    wxStaticText* m_statusLabel;
    wxStaticText* m_percentLabel;
    SetupProgressLogic m_run;
    wxTimer m_timer;

    wxDECLARE_EVENT_TABLE();
};

#endif
