/*
 * Holds the login popup's decisions apart from any window: control states, input check, polling
 * and message texts. A flag word gives the controls their starting state, and LoginControls then
 * changes it as "Guest" is toggled and attempts start and end. LoginPoll judges the device's error
 * code tick by tick, and LoginMessageFor gives the text for its outcome. Texts come back
 * untranslated, because wxTRANSLATE only marks them for the catalogue.
 */
#include "ui/PopLoginLogic.h"

#include "core/KTBHelpers.h"
#include "device/NDUPacket.h"

#include <wx/translation.h>

LoginControlStates LoginControlsFor(long flags, bool guestTicked)
{
    LoginControlStates s;
    const bool guestOnly = (flags & POPLOGIN_GUEST_ONLY) != 0;
    // Settled before the text fields, which depend on it. For example, flags 0x5011 show name,
    // password and "Guest"; guest-only ticks the box, so all three are disabled, and "Remember"
    // stays hidden.
    s.guestTicked = guestTicked || guestOnly;

    s.user.shown = (flags & POPLOGIN_USERNAME_SHOWN) != 0;
    s.user.enabled = s.user.shown && !(flags & POPLOGIN_USERNAME_READONLY) && !s.guestTicked;
    s.password.shown = (flags & POPLOGIN_PASSWORD_SHOWN) != 0;
    s.password.enabled = s.password.shown && !(flags & POPLOGIN_PASSWORD_READONLY) && !s.guestTicked;
    s.remember.shown = (flags & POPLOGIN_REMEMBER_SHOWN) != 0;
    s.remember.enabled = s.remember.shown && !(flags & POPLOGIN_REMEMBER_READONLY);
    s.guest.shown = (flags & POPLOGIN_GUEST_SHOWN) != 0;
    s.guest.enabled = s.guest.shown && !(flags & POPLOGIN_GUEST_READONLY) && !guestOnly;
    s.buttons = true;
    return s;
}

void LoginControls::GuestToggled(bool ticked)
{
    m_states.guestTicked = ticked;
    m_states.user.enabled = !ticked;
    m_states.password.enabled = !ticked;
}

void LoginControls::AttemptStarted()
{
    m_states.user.enabled = m_states.password.enabled = false;
    m_states.remember.enabled = m_states.guest.enabled = false;
    m_states.buttons = false;
}

void LoginControls::AttemptEnded()
{
    m_states.user.enabled = m_states.password.enabled = true;
    m_states.remember.enabled = m_states.guest.enabled = true;
    m_states.buttons = true;
}

wxString LoginInputProblem(bool guest, const wxString& user, const wxString& password)
{
    if (guest)
        return wxString();
    // With both fields empty only the name is asked for; the password's turn comes at the next
    // confirm.
    if (user.empty())
        return wxTRANSLATE("Please enter username.");
    if (password.empty())
        return wxTRANSLATE("Please enter password.");
    return wxString();
}

bool FirstShareIncomplete(const wxArrayString& shares)
{
    // An empty list counts as complete, so a login that brings no shares is accepted without
    // asking again.
    if (shares.empty())
        return false;
    wxString name, permission;
    return !KTBSplitShareEntry(shares[0], &name, &permission) || permission.empty();
}

void LoginPoll::Start()
{
    // Without this reset a new attempt would inherit the ticks and resends of the last one and
    // give up early.
    m_tickCount = 0;
    m_tickLimit = kTickLimit;
    m_resends = 0;
}

LoginPoll::Action LoginPoll::OnTick(int errCode, const wxArrayString& shares)
{
    switch (errCode) {
    case 0:
        // Each resend gets a full wait of its own. With kMaxResends at 5, the first five
        // incomplete answers return Resend and the sixth is accepted as it is, so a device that
        // never sends a permission cannot block the login.
        if (FirstShareIncomplete(shares) && m_resends < kMaxResends) {
            ++m_resends;
            m_tickCount = 0;
            return Resend;
        }
        return Accepted;
    case 1:
        return NoSuchUser;
    case 2:
        return WrongPassword;
    case NDU_ERRCODE_DISAGREED:
        return AnswersDisagreed;
    // The count rises before it is compared: with a limit of 20, ticks 1 to 20 return Wait and the
    // 21st returns NoResponse.
    default:
        // Still waiting (-1) or a code this program does not know: both count
        // towards the limit, so the wait always ends.
        if (++m_tickCount > m_tickLimit)
            return NoResponse;
        return Wait;
    }
}

wxString LoginMessageFor(LoginPoll::Action action)
{
    switch (action) {
    case LoginPoll::NoSuchUser:
        return wxTRANSLATE("No such user.");
    case LoginPoll::WrongPassword:
        return wxTRANSLATE("Incorrect password.");
    case LoginPoll::NoResponse:
        // The device may have moved since its row in DER Edider was listed.
        return wxTRANSLATE("The NAS is not responding. Press Refresh in DER Edider to find it.");
    case LoginPoll::AnswersDisagreed:
        return wxTRANSLATE("Two different answers came back for this login, so neither was believed. Another "
                           "computer may be logging in to the NAS at the same time; please try again.");
    default:
        return wxString();
    }
}

wxString LoginSendProblem(int sendResult)
{
    switch (sendResult) {
    case NDU_OK:
        return wxString();
    case -1:
        return wxTRANSLATE("The NAS is not responding. Please check on it.");
    case NDU_ERR_BAD_VALUE:
        return wxTRANSLATE("The user name or password contains a character that cannot be sent.");
    case NDU_ERR_PASSWORD_TOO_LONG:
    case NDU_ERR_TOO_LONG:
        return wxTRANSLATE("The user name or password is too long.");
    case NDU_ERR_DEVICE_CONTESTED:
        return wxTRANSLATE(
            "Where this NAS is, is disputed: it answers from another address than before, or another host "
            "answers for it. Nothing is sent to it until you choose: open DER Edider and connect to "
            "the row with your device's address.");
    // Catches every other failure code, so a request that did not go out always has a text to
    // show.
    default:
        return wxTRANSLATE("The login request could not be sent.");
    }
}
