// The wizard's network check page: shown while the wizard waits for the device's answer
// to the network settings it has just sent; moves on when the device accepts them, goes
// back with a warning when it refuses them or after 40 seconds without an answer.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_CHECKNET_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_CHECKNET_H

#include "wizard/NetSetupLogic.h"
#include "wizard/WBKTBInitWiz_PageBase.h"

#include <wx/timer.h>

class NAS;
class wxAnimationCtrl;

#define ID_CHECKNET_TIMER 5377

class WBKTBInitWiz_CheckNet : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_CheckNet(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_CheckNet();

    // Starts a wait of 40 one-second ticks. The caller has sent the settings and raises
    // the controller's awaiting flag right after.
    void StartCheck();
    // The device's answer (the controller's receive path); `answer` is read during the
    // call only. Ignored while no wait runs.
    void OnConfigDone(const NAS& answer);
    void OnConfigFailed();
    void OnTimer(wxTimerEvent& event);

    bool IsWaiting() const { return m_wait.IsWaiting(); }
    wxTimer& GetTimer() { return m_timer; }

protected:
    // Closing the wizard while it waits ends the wait first: no warning or page follows.
    void EndPage() override;

private:
    // Stops the timer, lowers the controller's flag and gives the close box back.
    void EndWait();
    // A refusal or a time-out: the warning, then the page before this one.
    void FailWait(const char* message);
    void OnCharHook(wxKeyEvent& event);

    wxAnimationCtrl* m_animation;
    NetCheckWait m_wait;
    wxTimer m_timer;

    wxDECLARE_EVENT_TABLE();
};

#endif
