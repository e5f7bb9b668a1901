// The login under way: what each answer from the selected device does, when the
// request goes out again and which answer is taken. The hold's one-shot is the test's
// own; nothing waits.
#include "discovery/PendingLogin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Login
{
    std::vector<std::vector<unsigned char>> sent;
    std::vector<int> taken;   // ErrCode of each answer taken
    std::vector<int> holds;   // each hold started, in ms
    PendingLogin login{[this](const std::vector<unsigned char>& request) { sent.push_back(request); },
                       [this](const NAS& answer) {
                           taken.push_back(answer.GetErrCode());
                           login.End();
                       },
                       500};

    explicit Login(int holdMs)
    {
        login.SetHoldMs(holdMs);
        login.SetOneShot([this](int ms) { holds.push_back(ms); });
    }
};

NAS Answer(int code)
{
    NAS nas;
    nas.SetErrCode(code);
    return nas;
}
}   // namespace

TEST(PendingLogin, HoldsResendsAndTakesAsItsAnswersSay)
{
    // 'S' a new login, a digit an answer with that code, 'h' the hold's end, 'e' the
    // login ended.
    const struct
    {
        const char* name;
        int holdMs;
        std::string steps;
        size_t sent;              // requests handed to the sockets
        std::vector<int> taken;   // answers taken
        size_t holds;             // holds started
        bool holding;
    } cases[] = {
        {"sent at the start", 500, "S", 1, {}, 0, false},
        {"the first answer is held", 500, "S0", 1, {}, 1, true},
        {"and taken when the hold ends", 500, "S0h", 1, {0}, 1, false},
        {"a repeat changes nothing", 500, "S00h", 1, {0}, 1, false},
        {"no hold: taken at once", 0, "S2", 1, {2}, 0, false},
        {"another result: sent again, nothing taken", 500, "S20h", 2, {}, 1, false},
        {"asked again and answered once", 500, "S200h", 2, {0}, 2, false},
        {"disagreeing again: ended unbelieved", 500, "S2002h", 2, {}, 2, false},
        {"ended: a hold on its way takes nothing", 500, "S0eh", 1, {}, 1, false},
        {"a new login may be asked again once more", 500, "S20S20", 4, {}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Login l(c.holdMs);
        const unsigned char request[] = {0x41, 0x01, 0x02};
        for (char step : c.steps) {
            if (step == 'S')
                l.login.Start(request, sizeof(request));
            else if (step == 'h')
                l.login.HoldEnded();
            else if (step == 'e')
                l.login.End();
            else
                l.login.Offer(Answer(step - '0'), "192.0.2.70");
        }
        EXPECT_EQ(c.sent, l.sent.size());
        for (const auto& sent : l.sent)
            EXPECT_EQ(std::vector<unsigned char>(request, request + sizeof(request)), sent);
        EXPECT_EQ(c.taken, l.taken);
        EXPECT_EQ(c.holds, l.holds.size());
        for (int ms : l.holds)
            EXPECT_EQ(c.holdMs, ms);
        EXPECT_EQ(c.holding, l.login.IsHolding());
    }
}

// Offer's verdict is the one the answers' comparison gives.
TEST(PendingLogin, TellsTheVerdict)
{
    Login l(500);
    const unsigned char request[] = {0x41};
    l.login.Start(request, sizeof(request));
    EXPECT_EQ(LoginAnswers::Held, l.login.Offer(Answer(2), "192.0.2.70"));
    EXPECT_EQ(LoginAnswers::Repeated, l.login.Offer(Answer(2), "192.0.2.70"));
    EXPECT_EQ(LoginAnswers::AskAgain, l.login.Offer(Answer(0), "192.0.2.70"));
    EXPECT_EQ(LoginAnswers::Held, l.login.Offer(Answer(0), "192.0.2.70"));
    EXPECT_EQ(LoginAnswers::Disagreed, l.login.Offer(Answer(2), "192.0.2.70"));
}
