/*
 * Feeds WizLoginPoll made-up device records tick by tick and checks the outcome, the field to
 * focus and whether there is a message. Start opens a wait, and Tick judges the record it is
 * given. The first outcome other than WIZ_LOGIN_WAIT closes the wait until the next Start. An
 * error code of -1 stands for an answer still pending.
 */
#include "device/NAS.h"
#include "device/NDUPacket.h"
#include "wizard/WizLoginPoll.h"

#include <gtest/gtest.h>

namespace
{
NAS Answer(int code, bool admin)
{
    NAS n;
    n.SetErrCode(code);
    n.SetAdmin(admin ? 1 : 0);
    return n;
}
}

TEST(WizLoginPoll, EachAnswerEndsTheWaitWithItsOutcome)
{
    struct Case
    {
        int code;
        bool admin;
        WizLoginOutcome outcome;
        WizLoginFocus focus;
        bool message;
    };
    // The admin flag counts only with code 0: {3, true} still fails.
    const Case cases[] = {
        {0, true, WIZ_LOGIN_ADMIN, WIZ_FOCUS_NONE, false},
        {0, false, WIZ_LOGIN_NOT_ADMIN, WIZ_FOCUS_NONE, true},
        {1, false, WIZ_LOGIN_NO_SUCH_USER, WIZ_FOCUS_USER, true},
        {2, false, WIZ_LOGIN_BAD_PASSWORD, WIZ_FOCUS_PASSWORD, true},
        {NDU_ERRCODE_DISAGREED, false, WIZ_LOGIN_DISAGREED, WIZ_FOCUS_NONE, true},
        // Codes the page does not know end the wait too, with a failure.
        {3, true, WIZ_LOGIN_FAILED, WIZ_FOCUS_NONE, true},
        {-2, false, WIZ_LOGIN_FAILED, WIZ_FOCUS_NONE, true},
        {2147483647, true, WIZ_LOGIN_FAILED, WIZ_FOCUS_NONE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        WizLoginPoll poll;
        poll.Start();
        const NAS answer = Answer(c.code, c.admin);
        EXPECT_EQ(poll.Tick(&answer), c.outcome);
        EXPECT_FALSE(poll.IsWaiting());
        EXPECT_EQ(WizLoginFocusFor(c.outcome), c.focus);
        EXPECT_EQ(!WizLoginMessage(c.outcome).empty(), c.message);
    }
}

TEST(WizLoginPoll, TimeOutOnTheTwentyFirstTickWithoutAnswer)
{
    WizLoginPoll poll;
    poll.Start();
    const NAS pending = Answer(-1, false);
    // ASSERT leaves the test at the first wrong tick, since the counts after it would mean
    // nothing.
    for (int tick = 1; tick <= 20; ++tick)
        ASSERT_EQ(poll.Tick(&pending), WIZ_LOGIN_WAIT) << tick;
    EXPECT_TRUE(poll.IsWaiting());
    EXPECT_EQ(poll.Tick(&pending), WIZ_LOGIN_TIMEOUT);
    EXPECT_FALSE(poll.IsWaiting());
    EXPECT_EQ(WizLoginMessage(WIZ_LOGIN_TIMEOUT), "The NAS is not responding. Press Refresh in DER Edider to find it.");

    // A new request counts from 0 again; an answer on the 21st tick is taken.
    poll.Start();
    for (int tick = 1; tick <= 20; ++tick)
        ASSERT_EQ(poll.Tick(&pending), WIZ_LOGIN_WAIT);
    const NAS admin = Answer(0, true);
    // The answer has to be weighed before the tick limit, or this tick would time out like the one
    // above.
    EXPECT_EQ(poll.Tick(&admin), WIZ_LOGIN_ADMIN);
}

TEST(WizLoginPoll, DroppedDeviceEndsTheWaitAndIdleTicksDoNothing)
{
    WizLoginPoll poll;
    EXPECT_EQ(poll.Tick(nullptr), WIZ_LOGIN_WAIT);   // not waiting: a stray tick
    poll.Start();
    // The same null record that was ignored before Start now ends the wait, because a request is
    // open.
    EXPECT_EQ(poll.Tick(nullptr), WIZ_LOGIN_NO_DEVICE);
    EXPECT_FALSE(poll.IsWaiting());
    const NAS admin = Answer(0, true);
    EXPECT_EQ(poll.Tick(&admin), WIZ_LOGIN_WAIT);   // after an outcome nothing more happens
}
