// The answers to one login, compared before one is believed. The device protocol
// carries no request id: a login answer from the selected device's address may be the
// device's answer to another host's login (that host put our adapter's MAC in its
// request). The first answer is held for a short while; a second one with another
// result means that neither can be believed: the login is asked again once, and when
// the answers disagree again the login ends with that verdict. One answer alone is
// believed when the hold ends. Main thread only.
#ifndef BRAMBLE_DISCOVERY_LOGINANSWERS_H
#define BRAMBLE_DISCOVERY_LOGINANSWERS_H

#include "device/NAS.h"

class LoginAnswers
{
public:
    enum Verdict
    {
        Held,       // the first answer: held until the hold ends
        Repeated,   // the same result as the one held: nothing new
        AskAgain,   // another result: nothing held now; ask the device again
        Disagreed   // another result after asking again: the login ends unbelieved
    };

    // A new login from the user: nothing held, and it may be asked again once.
    void Start();
    // The login ended (taken, given up or withdrawn): nothing held.
    void Clear() { m_holding = false; }
    // An answer from the selected device's address to the waiting login.
    Verdict Offer(const NAS& answer);
    bool IsHolding() const { return m_holding; }
    // The answer held (valid while IsHolding()).
    const NAS& HeldAnswer() const { return m_held; }

private:
    bool m_holding = false;
    bool m_askedAgain = false;
    NAS m_held;
};

#endif
