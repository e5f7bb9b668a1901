// The login under way: its request (sent again when its answers disagree), the answers
// heard (LoginAnswers) and the hold of the first before it is believed. Which sender may
// answer is the controller's to check; this object decides what an answer from there
// does. Main thread only.
#ifndef BRAMBLE_DISCOVERY_PENDINGLOGIN_H
#define BRAMBLE_DISCOVERY_PENDINGLOGIN_H

#include "discovery/LoginAnswers.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

class OneShotTimer;

class PendingLogin
{
public:
    // Hands the login's request to the sockets.
    using Send = std::function<void(const std::vector<unsigned char>& request)>;
    // The answer believed; the controller ends the login and takes its fields.
    using Take = std::function<void(const NAS& answer)>;
    // Starts the hold's one-shot, which is to call HoldEnded() after `delayMs`.
    using OneShot = std::function<void(int delayMs)>;

    PendingLogin(Send send, Take take, int holdMs);
    ~PendingLogin();

    PendingLogin(const PendingLogin&) = delete;
    PendingLogin& operator=(const PendingLogin&) = delete;

    // How long the first answer is held (0: believed at once).
    void SetHoldMs(int milliseconds) { m_holdMs = milliseconds; }
    // Test seam: the hold's one-shot (a wxTimer).
    void SetOneShot(OneShot oneShot);

    // A new login: its request is kept and sent; nothing heard yet.
    void Start(const unsigned char* request, size_t size);
    // The login ended (taken, given up or withdrawn): its answers are forgotten and the
    // hold stops.
    void End();
    // An answer from the selected device (`sourceIP`) to this login. Held: the hold
    // starts, or with no hold the answer is taken at once; AskAgain: the request is
    // sent again; Disagreed: the login ended here unbelieved.
    LoginAnswers::Verdict Offer(const NAS& answer, const wxString& sourceIP);
    // The hold's end: the answer held, if any, is taken.
    void HoldEnded();
    bool IsHolding() const { return m_answers.IsHolding(); }

private:
    Send m_send;
    Take m_take;
    int m_holdMs;
    std::vector<unsigned char> m_request;
    LoginAnswers m_answers;
    std::unique_ptr<OneShotTimer> m_hold;
};

#endif
