// The login popup's rules without a window: which controls its flag word
// shows and enables, the input check, and the answer-polling state machine.
#ifndef BRAMBLE_UI_POPLOGINLOGIC_H
#define BRAMBLE_UI_POPLOGINLOGIC_H

#include <wx/arrstr.h>
#include <wx/string.h>

enum
{
    POPLOGIN_USERNAME_SHOWN = 0x0001,
    POPLOGIN_USERNAME_READONLY = 0x0002,
    POPLOGIN_PASSWORD_SHOWN = 0x0010,
    POPLOGIN_PASSWORD_READONLY = 0x0020,
    POPLOGIN_REMEMBER_SHOWN = 0x0100,
    POPLOGIN_REMEMBER_READONLY = 0x0200,
    POPLOGIN_GUEST_SHOWN = 0x1000,
    POPLOGIN_GUEST_READONLY = 0x2000,
    POPLOGIN_GUEST_ONLY = 0x4000
};

struct LoginControlState
{
    bool shown;
    bool enabled;
};

struct LoginControlStates
{
    LoginControlState user, password, remember, guest;
    bool guestTicked;   // forced on by POPLOGIN_GUEST_ONLY
    bool buttons;       // "OK" and "Cancel"
};

// How the four input controls stand when the popup is built, for a flag word
// and the state of "Guest". A ticked "Guest" disables both text fields.
LoginControlStates LoginControlsFor(long flags, bool guestTicked);

// The popup's controls through its life. The flag word only sets how they
// start: once the user unticks "Guest", or an attempt has failed, the name and
// the password can be edited again whatever the flag word said (a refused
// fixed name can then be corrected). What is shown never changes.
class LoginControls
{
public:
    LoginControls() : LoginControls(0, false) {}
    LoginControls(long flags, bool guestTicked) : m_states(LoginControlsFor(flags, guestTicked)) {}

    // The user ticked or unticked "Guest": the two text fields follow the box.
    void GuestToggled(bool ticked);
    // An attempt went out: nothing can be changed while the device is asked.
    void AttemptStarted();
    // An attempt was refused, not answered or could not be sent: all six
    // controls can be used again.
    void AttemptEnded();

    const LoginControlStates& States() const { return m_states; }

private:
    LoginControlStates m_states;
};

// The message (untranslated) that stops a confirm, or the empty text when the
// input may be sent. With "Guest" ticked nothing is required.
wxString LoginInputProblem(bool guest, const wxString& user, const wxString& password);

// True when the answer's share list still lacks its first permission, so the
// device is asked again: the first entry has no text after its first ",".
bool FirstShareIncomplete(const wxArrayString& shares);

// Counts the polling ticks of one login and decides what each tick means.
class LoginPoll
{
public:
    enum Action
    {
        Wait,              // keep polling
        Resend,            // accepted, but the shares are incomplete: ask again
        Accepted,          // end the popup with 0
        NoSuchUser,        // "No such user."
        WrongPassword,     // "Incorrect password."
        NoResponse,        // "The NAS is not responding. Press Refresh in DER Edider to find it."
        AnswersDisagreed   // two answers with different results, also when asked again
    };

    static const int kTickLimit = 20;
    static const int kMaxResends = 5;

    // A new confirmed attempt: counts and re-attempts start again.
    void Start();
    // Tick of the polling timer with the selected device's error code.
    Action OnTick(int errCode, const wxArrayString& shares);

    int TickCount() const { return m_tickCount; }
    int Resends() const { return m_resends; }

private:
    int m_tickCount = 0;
    int m_tickLimit = kTickLimit;
    int m_resends = 0;
};

// The text shown for an action that ends with a message; empty for the others.
wxString LoginMessageFor(LoginPoll::Action action);

// The message (untranslated) for a login request that could not be sent: the
// controller's result other than 0 (-1: no selected device; else the request's
// build failure). Empty for 0.
wxString LoginSendProblem(int sendResult);

#endif
