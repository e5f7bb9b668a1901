// Wizard page "Welcome": asks for an account of the selected device, sends
// the login request and waits for the answer once a second (WizLoginPoll).
// Only an administrator goes on, to the wizard-type page. The main screen
// runs this page modally; a successful login ends that run.
#ifndef BRAMBLE_WIZARD_WBKTBINITWIZ_START_H
#define BRAMBLE_WIZARD_WBKTBINITWIZ_START_H

#include "wizard/WBKTBInitWiz_PageBase.h"
#include "wizard/WizLoginPoll.h"

#include <wx/timer.h>

class wxTextCtrl;

#define ID_WIZSTART_TIMER 4609

class WBKTBInitWiz_Start : public WBKTBInitWiz_PageBase
{
public:
    WBKTBInitWiz_Start(ShellHost& host, wxWindow* owner);
    virtual ~WBKTBInitWiz_Start();

    void OnPaint(wxPaintEvent& event) override;
    void OnLogin(wxCommandEvent& event) override;
    // One tick of the login wait.
    void OnTimer(wxTimerEvent& event);
    void ClearInput();

    wxTextCtrl* GetUserText() const { return m_userText; }
    wxTextCtrl* GetPasswordText() const { return m_passwordText; }
    bool IsWaiting() const { return m_timer.IsRunning(); }
    const WizLoginPoll& GetPoll() const { return m_poll; }

protected:
    void EndPage() override;

private:
    // Ends the wait after an outcome: the message (if any), buttons back.
    void Report(WizLoginOutcome outcome);

    wxStaticText* m_userLabel;
    wxStaticText* m_passwordLabel;
    wxTextCtrl* m_userText;
    wxTextCtrl* m_passwordText;
    wxTimer m_timer;
    WizLoginPoll m_poll;

    wxDECLARE_EVENT_TABLE();
};

#endif
