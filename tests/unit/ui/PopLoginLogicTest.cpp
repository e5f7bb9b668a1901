#include "ui/PopLoginLogic.h"

#include "device/NDUPacket.h"

#include <gtest/gtest.h>

namespace
{
wxArrayString Shares(std::initializer_list<const char*> entries)
{
    wxArrayString a;
    for (const char* e : entries)
        a.Add(e);
    return a;
}
}

TEST(LoginControls, FlagWordsAndGuestBox)
{
    // shown/enabled of user, password, remember, guest; and the Guest tick.
    const struct
    {
        long flags;
        bool guest;
        bool us, ue, ps, pe, rs, re, gs, ge, ticked;
    } cases[] = {
        {0x0013, false, 1, 0, 1, 1, 0, 0, 0, 0, 0},   // settings dialog: fixed "admin"
        {0x0111, false, 1, 1, 1, 1, 1, 1, 0, 0, 0},   // web page, importer
        {0x1111, false, 1, 1, 1, 1, 1, 1, 1, 1, 0},   // share logins
        {0x1111, true, 1, 0, 1, 0, 1, 1, 1, 1, 1},    // ticked Guest turns the fields off
        {0x0000, false, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // nothing but labels and buttons
        {0x4000, false, 0, 0, 0, 0, 0, 0, 0, 0, 1},   // guest only, even with Guest hidden
        {0x5111, false, 1, 0, 1, 0, 1, 1, 1, 0, 1}, {0x3331, false, 1, 1, 1, 0, 1, 0, 1, 0, 0},   // read-only bits
    };
    for (const auto& c : cases) {
        const LoginControlStates s = LoginControlsFor(c.flags, c.guest);
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " guest " << c.guest);
        EXPECT_EQ(s.user.shown, c.us);
        EXPECT_EQ(s.user.enabled, c.ue);
        EXPECT_EQ(s.password.shown, c.ps);
        EXPECT_EQ(s.password.enabled, c.pe);
        EXPECT_EQ(s.remember.shown, c.rs);
        EXPECT_EQ(s.remember.enabled, c.re);
        EXPECT_EQ(s.guest.shown, c.gs);
        EXPECT_EQ(s.guest.enabled, c.ge);
        EXPECT_EQ(s.guestTicked, c.ticked);
    }
}

// What can be used after the user and the device have had their say. Steps:
// 'g' ticks "Guest", 'u' unticks it, 's' sends an attempt, 'f' the attempt
// failed (refused, not answered or not sent).
TEST(LoginControls, EditingAfterGuestBoxAndFailedAttempts)
{
    const struct
    {
        long flags;
        bool guest;
        const char* steps;
        bool user, password, remember, guestBox, buttons;
    } cases[] = {
        {0x0013, false, "", 0, 1, 0, 0, 1},     // as built: the fixed name is locked
        {0x0013, false, "s", 0, 0, 0, 0, 0},    // nothing while the device is asked
        {0x0013, false, "sf", 1, 1, 1, 1, 1},   // refused: the fixed name can be corrected
        {0x0013, false, "sfsf", 1, 1, 1, 1, 1},
        {0x0111, false, "sf", 1, 1, 1, 1, 1},
        {0x1111, true, "", 0, 0, 1, 1, 1},
        {0x1111, true, "u", 1, 1, 1, 1, 1},
        {0x1111, true, "ug", 0, 0, 1, 1, 1},
        {0x1113, true, "u", 1, 1, 1, 1, 1},     // unticking frees a read-only name as well
        {0x1133, false, "gu", 1, 1, 1, 1, 1},   // and a read-only password
        {0x0000, false, "sf", 1, 1, 1, 1, 1},   // hidden ones too; they stay hidden
        {0x5111, false, "", 0, 0, 1, 0, 1},     // guest only
        {0x5111, false, "sf", 1, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " guest " << c.guest << " steps " << c.steps);
        LoginControls controls(c.flags, c.guest);
        const LoginControlStates built = controls.States();
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'g':
                controls.GuestToggled(true);
                break;
            case 'u':
                controls.GuestToggled(false);
                break;
            case 's':
                controls.AttemptStarted();
                break;
            case 'f':
                controls.AttemptEnded();
                break;
            }
        }
        const LoginControlStates& s = controls.States();
        EXPECT_EQ(s.user.enabled, c.user);
        EXPECT_EQ(s.password.enabled, c.password);
        EXPECT_EQ(s.remember.enabled, c.remember);
        EXPECT_EQ(s.guest.enabled, c.guestBox);
        EXPECT_EQ(s.buttons, c.buttons);
        EXPECT_EQ(s.user.shown, built.user.shown);
        EXPECT_EQ(s.password.shown, built.password.shown);
        EXPECT_EQ(s.remember.shown, built.remember.shown);
        EXPECT_EQ(s.guest.shown, built.guest.shown);
    }
}

TEST(LoginInput, OneMessageAtATime)
{
    EXPECT_EQ(LoginInputProblem(false, "", ""), "Please enter username.");
    EXPECT_EQ(LoginInputProblem(false, "anna", ""), "Please enter password.");
    EXPECT_EQ(LoginInputProblem(false, "anna", " "), "");
    EXPECT_EQ(LoginInputProblem(true, "", ""), "");
}

TEST(LoginShares, OnlyTheFirstEntryDecides)
{
    EXPECT_FALSE(FirstShareIncomplete(Shares({})));
    EXPECT_FALSE(FirstShareIncomplete(Shares({"public,rw"})));
    EXPECT_FALSE(FirstShareIncomplete(Shares({"public,rw", "photo,"})));
    EXPECT_TRUE(FirstShareIncomplete(Shares({"public,"})));
    EXPECT_TRUE(FirstShareIncomplete(Shares({"public"})));
}

TEST(LoginPoll, AnswersAndTimeOut)
{
    const struct
    {
        int code;
        int ticksBeforeResult;   // ticks that only wait
        LoginPoll::Action result;
    } cases[] = {
        {0, 0, LoginPoll::Accepted},
        {1, 0, LoginPoll::NoSuchUser},
        {2, 0, LoginPoll::WrongPassword},
        {-1, 20, LoginPoll::NoResponse},   // the 21st tick ends the wait
        {7, 20, LoginPoll::NoResponse},    // an unknown code does not wait forever
        {-5, 20, LoginPoll::NoResponse},
        {NDU_ERRCODE_DISAGREED, 0, LoginPoll::AnswersDisagreed},   // the controller's verdict ends the wait
    };
    for (const auto& c : cases) {
        LoginPoll poll;
        poll.Start();
        for (int i = 0; i < c.ticksBeforeResult; ++i)
            ASSERT_EQ(poll.OnTick(c.code, wxArrayString()), LoginPoll::Wait) << c.code << " tick " << i + 1;
        EXPECT_EQ(poll.OnTick(c.code, wxArrayString()), c.result) << c.code;
        EXPECT_FALSE(LoginMessageFor(c.result).empty() && c.result != LoginPoll::Accepted);
    }
}

TEST(LoginPoll, IncompleteSharesAskAgainAFewTimesThenAccept)
{
    LoginPoll poll;
    poll.Start();
    const wxArrayString incomplete = Shares({"public,"});
    for (int i = 0; i < 5; ++i)
        poll.OnTick(-1, incomplete);
    for (int i = 0; i < LoginPoll::kMaxResends; ++i) {
        ASSERT_EQ(poll.OnTick(0, incomplete), LoginPoll::Resend);
        EXPECT_EQ(poll.TickCount(), 0);
    }
    EXPECT_EQ(poll.OnTick(0, incomplete), LoginPoll::Accepted);
    poll.Start();   // a new confirm gets a fresh allowance
    EXPECT_EQ(poll.OnTick(0, incomplete), LoginPoll::Resend);
}

// A request that never went out must say why; only a sent one may be waited for.
TEST(LoginSendProblem, EachRefusalHasItsOwnMessage)
{
    const struct
    {
        int result;
        const char* message;
    } cases[] = {
        {NDU_OK, ""},
        {-1, "The NAS is not responding. Please check on it."},
        {NDU_ERR_BAD_VALUE, "The user name or password contains a character that cannot be sent."},
        {NDU_ERR_PASSWORD_TOO_LONG, "The user name or password is too long."},
        {NDU_ERR_TOO_LONG, "The user name or password is too long."},
        {NDU_ERR_NO_DEVICE_KEY, "The login request could not be sent."},
        {NDU_ERR_CRYPTO, "The login request could not be sent."},
        {NDU_ERR_DEVICE_CONTESTED,
         "Where this NAS is, is disputed: it answers from another address than before, or another host answers for "
         "it. Nothing is sent to it until you choose: open DER Edider and connect to the row with your device's "
         "address."},
        {99, "The login request could not be sent."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginSendProblem(c.result), c.message) << c.result;
}
