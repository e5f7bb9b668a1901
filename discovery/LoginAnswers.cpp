#include "discovery/LoginAnswers.h"

namespace
{
// What a login answer grants: its result code, the admin flag and the share list.
bool SameResult(const NAS& a, const NAS& b)
{
    return a.GetErrCode() == b.GetErrCode() && a.IsAdmin() == b.IsAdmin() && a.GetShareList() == b.GetShareList();
}
}   // namespace

void LoginAnswers::Start()
{
    m_holding = false;
    m_askedAgain = false;
}

LoginAnswers::Verdict LoginAnswers::Offer(const NAS& answer)
{
    if (!m_holding) {
        m_held = answer;
        m_holding = true;
        return Held;
    }
    if (SameResult(m_held, answer))
        return Repeated;
    m_holding = false;
    if (m_askedAgain)
        return Disagreed;
    m_askedAgain = true;
    return AskAgain;
}
