// The welcome page's wait for the device's login answer: one tick a second
// polls the selected record's result code; the limit is counted after the
// increment, so with a limit of 20 the 21st tick without an answer is the
// time-out. Plain code used by WBKTBInitWiz_Start; tested without a display.
#ifndef BRAMBLE_WIZARD_WIZLOGINPOLL_H
#define BRAMBLE_WIZARD_WIZLOGINPOLL_H

#include <wx/string.h>

class NAS;

enum WizLoginOutcome
{
    WIZ_LOGIN_WAIT,           // no answer yet, go on waiting
    WIZ_LOGIN_TIMEOUT,        // no answer in time
    WIZ_LOGIN_ADMIN,          // accepted, an administrator: go on
    WIZ_LOGIN_NOT_ADMIN,      // accepted, but not an administrator
    WIZ_LOGIN_NO_SUCH_USER,   // code 1
    WIZ_LOGIN_BAD_PASSWORD,   // code 2
    WIZ_LOGIN_DISAGREED,      // the controller believed neither of two answers
    WIZ_LOGIN_FAILED,         // a code the page does not know
    WIZ_LOGIN_NO_DEVICE       // the device is no longer selected
};

// Which box gets the keyboard focus after an outcome.
enum WizLoginFocus
{
    WIZ_FOCUS_NONE,
    WIZ_FOCUS_USER,
    WIZ_FOCUS_PASSWORD
};

class WizLoginPoll
{
public:
    static const int DEFAULT_LIMIT = 20;

    // A request was sent: count from 0 again.
    void Start(int limit = DEFAULT_LIMIT);
    // One tick with the selected record (null when none is selected). Every
    // outcome but WIZ_LOGIN_WAIT ends the wait.
    WizLoginOutcome Tick(const NAS* selected);
    bool IsWaiting() const { return m_waiting; }
    int GetTicks() const { return m_ticks; }

private:
    int m_ticks = 0;
    int m_limit = DEFAULT_LIMIT;
    bool m_waiting = false;
};

// The untranslated message of an outcome, in the login popup's words where the popup
// has the same outcome; empty for none (waiting, admin, no device: the page closes
// the wizard with its own message).
wxString WizLoginMessage(WizLoginOutcome outcome);
WizLoginFocus WizLoginFocusFor(WizLoginOutcome outcome);

#endif
