/*
 * Turns the result code in the selected device's record into an outcome, and an outcome into a
 * message and a focus choice. Start opens a wait, and Tick then reads the record until some
 * outcome closes it; another login attempt needs a new Start.
 */
#include "wizard/WizLoginPoll.h"

#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "ui/PopLoginLogic.h"

#include <wx/translation.h>

void WizLoginPoll::Start(int limit)
{
    m_ticks = 0;
    m_limit = limit;
    m_waiting = true;
}

WizLoginOutcome WizLoginPoll::Tick(const NAS* selected)
{
    // With no wait running, a late tick also gets WIZ_LOGIN_WAIT, so an outcome is reported once;
    // IsWaiting tells the two cases apart.
    if (!m_waiting)
        return WIZ_LOGIN_WAIT;
    WizLoginOutcome outcome;
    if (!selected) {
        outcome = WIZ_LOGIN_NO_DEVICE;
    } else {
        switch (selected->GetErrCode()) {
        // Only -1 counts as no answer yet, so the record must hold it when the wait starts, or the
        // first tick would take an old code for the answer.
        case -1:
            outcome = ++m_ticks > m_limit ? WIZ_LOGIN_TIMEOUT : WIZ_LOGIN_WAIT;
            break;
        case 0:
            outcome = selected->IsAdmin() ? WIZ_LOGIN_ADMIN : WIZ_LOGIN_NOT_ADMIN;
            break;
        case 1:
            outcome = WIZ_LOGIN_NO_SUCH_USER;
            break;
        case 2:
            outcome = WIZ_LOGIN_BAD_PASSWORD;
            break;
        case NDU_ERRCODE_DISAGREED:
            outcome = WIZ_LOGIN_DISAGREED;
            break;
        default:
            outcome = WIZ_LOGIN_FAILED;
            break;
        }
    }
    if (outcome != WIZ_LOGIN_WAIT)
        m_waiting = false;
    return outcome;
}

wxString WizLoginMessage(WizLoginOutcome outcome)
{
    switch (outcome) {
    case WIZ_LOGIN_TIMEOUT:
        return LoginMessageFor(LoginPoll::NoResponse);
    case WIZ_LOGIN_NOT_ADMIN:
        // wxTRANSLATE only marks the text for the catalogue and returns it unchanged, so the
        // caller has to translate it.
        return wxTRANSLATE("You must login as admin type users to execute this function.");
    case WIZ_LOGIN_NO_SUCH_USER:
        return LoginMessageFor(LoginPoll::NoSuchUser);
    case WIZ_LOGIN_BAD_PASSWORD:
        return LoginMessageFor(LoginPoll::WrongPassword);
    case WIZ_LOGIN_DISAGREED:
        return LoginMessageFor(LoginPoll::AnswersDisagreed);
    case WIZ_LOGIN_FAILED:
        return wxTRANSLATE("Login failed. Please try again.");
    default:
        return wxString();
    }
}

WizLoginFocus WizLoginFocusFor(WizLoginOutcome outcome)
{
    if (outcome == WIZ_LOGIN_NO_SUCH_USER)
        return WIZ_FOCUS_USER;
    if (outcome == WIZ_LOGIN_BAD_PASSWORD)
        return WIZ_FOCUS_PASSWORD;
    return WIZ_FOCUS_NONE;
}
