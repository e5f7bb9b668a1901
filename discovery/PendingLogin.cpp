#include "discovery/PendingLogin.h"

#include "discovery/OneShotTimer.h"

#include <wx/log.h>

PendingLogin::PendingLogin(Send send, Take take, int holdMs)
    : m_send(std::move(send)),
      m_take(std::move(take)),
      m_holdMs(holdMs),
      m_hold(new OneShotTimer([this]() { HoldEnded(); }))
{
}

PendingLogin::~PendingLogin() = default;

void PendingLogin::SetOneShot(OneShot oneShot)
{
    m_hold->SetStarter(std::move(oneShot));
}

void PendingLogin::Start(const unsigned char* request, size_t size)
{
    m_answers.Start();
    m_request.assign(request, request + size);
    m_send(m_request);
}

void PendingLogin::End()
{
    m_answers.Clear();
    m_hold->Stop();
}

LoginAnswers::Verdict PendingLogin::Offer(const NAS& answer, const wxString& sourceIP)
{
    // The device also answers another host's login with our adapter in its header
    // from the same address: an answer is believed only when no other result comes
    // within the hold.
    const LoginAnswers::Verdict verdict = m_answers.Offer(answer);
    switch (verdict) {
    case LoginAnswers::Held:
        if (m_holdMs > 0)
            m_hold->Start(m_holdMs);
        else
            HoldEnded();
        break;
    case LoginAnswers::Repeated:
        break;
    case LoginAnswers::AskAgain:
        wxLogMessage("Two login answers from %s disagree; the login is sent again.", sourceIP);
        m_hold->Stop();
        m_send(m_request);
        break;
    case LoginAnswers::Disagreed:
        wxLogMessage("The login answers from %s disagree again; none is believed.", sourceIP);
        End();
        break;
    }
    return verdict;
}

void PendingLogin::HoldEnded()
{
    if (!m_answers.IsHolding())
        return;
    // A copy: the taker ends the login, which forgets the answers.
    const NAS held = m_answers.HeldAnswer();
    m_take(held);
}
