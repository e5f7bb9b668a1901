// The answers to one login: which one is believed, and when the login is asked again.
#include "discovery/LoginAnswers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Builds an answer from the parts the cases vary: code, admin flag and share list. A null share
// adds none.
NAS Answer(int code, bool admin = false, const char* share = nullptr)
{
    NAS nas;
    nas.SetErrCode(code);
    nas.SetAdmin(admin ? 1 : 0);
    if (share)
        nas.AddShare(share);
    return nas;
}

// The differing answer is itself not held: in 2, 0, 0, 2 the first 0 only triggers the second
// request, the next 0 is held, and the last 2 ends in Disagreed with nothing held.
TEST(LoginAnswers, OtherResultsAskAgainOnceThenDisagree)
{
    using V = LoginAnswers::Verdict;
    const struct
    {
        const char* what;
        std::vector<NAS> answers;
        std::vector<V> verdicts;
        // Zero is a real code here, so it can't mark "nothing held".
        int held;   // the code held at the end; -9: nothing held
    } cases[] = {
        {"one answer", {Answer(0)}, {V::Held}, 0},
        {"the same twice", {Answer(2), Answer(2)}, {V::Held, V::Repeated}, 2},
        {"another code", {Answer(2), Answer(0)}, {V::Held, V::AskAgain}, -9},
        {"asked again, answered once", {Answer(2), Answer(0), Answer(0)}, {V::Held, V::AskAgain, V::Held}, 0},
        {"asked again, disagreeing again",
         {Answer(2), Answer(0), Answer(0), Answer(2)},
         {V::Held, V::AskAgain, V::Held, V::Disagreed},
         -9},
        {"another admin flag", {Answer(0, true), Answer(0, false)}, {V::Held, V::AskAgain}, -9},
        {"another share list",
         {Answer(0, false, "public,rw"), Answer(0, false, "evil,rw")},
         {V::Held, V::AskAgain},
         -9},
    };
    for (const auto& c : cases) {
        LoginAnswers answers;
        answers.Start();
        // Verdicts are indexed by answer, so both lists of a case need the same length.
        for (size_t i = 0; i < c.answers.size(); ++i)
            EXPECT_EQ(c.verdicts[i], answers.Offer(c.answers[i])) << c.what << ", answer " << i + 1;
        EXPECT_EQ(c.held != -9, answers.IsHolding()) << c.what;
        if (answers.IsHolding()) {
            EXPECT_EQ(c.held, answers.HeldAnswer().GetErrCode()) << c.what;
        }
    }
}

// A new login from the user may be asked again once more; a cleared one holds nothing.
TEST(LoginAnswers, ANewLoginStartsAfresh)
{
    LoginAnswers answers;
    answers.Start();
    answers.Offer(Answer(2));
    ASSERT_EQ(LoginAnswers::AskAgain, answers.Offer(Answer(0)));
    // Without this reset the same pair, 2 then 0, would end in Disagreed, as the one repeat
    // request is already spent.
    answers.Start();
    answers.Offer(Answer(2));
    EXPECT_EQ(LoginAnswers::AskAgain, answers.Offer(Answer(0)));
    // Nothing is held after AskAgain, so this answer gives Clear something to drop.
    answers.Offer(Answer(1));
    answers.Clear();
    EXPECT_FALSE(answers.IsHolding());
    EXPECT_EQ(LoginAnswers::Held, answers.Offer(Answer(0)));
}

}   // namespace
