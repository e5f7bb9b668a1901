// The claim window's rule: nothing is taken until the user picks a sender.
#include "ui/ClaimChoiceLogic.h"

#include <gtest/gtest.h>

TEST(ClaimChoice, NothingIsTakenUntilASenderIsPicked)
{
    wxArrayString senders;
    senders.Add("192.0.2.10");
    senders.Add("192.0.2.66");
    const struct
    {
        const char* name;
        std::vector<int> picks;   // rows picked in turn (-1: the pick undone)
        const char* taken;        // empty: OK does nothing
    } cases[] = {
        {"as opened", {}, ""},          {"the second row", {1}, "192.0.2.66"}, {"the first row", {0}, "192.0.2.10"},
        {"a pick undone", {1, -1}, ""}, {"a row past the end", {2}, ""},       {"picked again", {0, 1}, "192.0.2.66"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClaimChoice choice(senders);
        EXPECT_EQ(choice.Picked(), -1);
        for (int row : c.picks)
            choice.Pick(row);
        EXPECT_EQ(choice.CanTake(), *c.taken != '\0');
        EXPECT_EQ(choice.Taken(), c.taken);
    }
}
