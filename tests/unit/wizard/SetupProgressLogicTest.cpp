// The progress page's wait, the message that ends a run, the share-mount password rule
// and the completion page's texts.
#include "wizard/SetupProgressLogic.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
using Outcome = SetupProgressLogic::Outcome;

// Ticks while waiting until the run ends; returns the outcome and the number of ticks
// it took, bounded so that a wait that never ends fails instead of hanging. With
// `reportEvery` > 0 a progress report comes after every that many ticks.
std::pair<Outcome, int> TickUntilEnd(SetupProgressLogic& run, int resultCode = SETUP_RESULT_WAITING,
                                     int reportEvery = 0)
{
    const int most = 100000;
    for (int tick = 1; tick <= most; ++tick) {
        Outcome o = run.Tick(resultCode);
        if (o != SetupProgressLogic::KEEP_WAITING)
            return {o, tick};
        if (reportEvery > 0 && tick % reportEvery == 0)
            run.ResetTimeout();
    }
    return {SetupProgressLogic::KEEP_WAITING, most};
}

TEST(SetupProgress, SilenceTimesOutOnTheTickAfterTheLimit)
{
    SetupProgressLogic run;
    run.Start();
    EXPECT_EQ(120, run.GetTickLimit());
    auto end = TickUntilEnd(run);
    EXPECT_EQ(SetupProgressLogic::TIMED_OUT, end.first);
    EXPECT_EQ(121, end.second);
    EXPECT_FALSE(run.IsRunning());
    // Ended: later ticks and a late answer change nothing.
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_WAITING));
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_OK));
    EXPECT_EQ(121, run.GetTickCount());
    EXPECT_STREQ("The NAS is not responding. Please check on it.",
                 SetupEndMessage(SetupProgressLogic::TIMED_OUT, SETUP_RESULT_WAITING));
}

TEST(SetupProgress, EveryReportRestartsTheSilenceCount)
{
    SetupProgressLogic run;
    run.Start();
    for (int report = 0; report < 3; ++report) {
        for (int tick = 0; tick < 120; ++tick)
            ASSERT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_WAITING)) << report << " " << tick;
        run.ResetTimeout();
        EXPECT_EQ(0, run.GetTickCount());
    }
    EXPECT_EQ(121, TickUntilEnd(run).second);

    // A report after the time-out does not reopen the wait; a new start does.
    run.ResetTimeout();
    EXPECT_FALSE(run.IsRunning());
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_WAITING));
    EXPECT_EQ(0, run.GetTickCount());
    run.Start();
    EXPECT_TRUE(run.IsRunning());
    EXPECT_EQ(121, TickUntilEnd(run).second);
}

// Reports that keep coming (a device that never gives its result, or anyone sending
// reports in its name) hold the run no longer than its overall bound: an hour of ticks,
// then the time-out's message. A new run gets the whole hour again.
TEST(SetupProgress, ReportsThatNeverEndStillEndTheRun)
{
    const int hourOfTicks = 3600;   // one tick a second
    SetupProgressLogic run;
    for (int reportEvery : {1, 3, 120}) {
        SCOPED_TRACE(reportEvery);
        run.Start();
        EXPECT_EQ(0, run.GetRunTickCount());
        const auto end = TickUntilEnd(run, SETUP_RESULT_WAITING, reportEvery);
        EXPECT_EQ(SetupProgressLogic::TIMED_OUT, end.first);
        EXPECT_EQ(hourOfTicks + 1, end.second);
        EXPECT_FALSE(run.IsRunning());
        EXPECT_STREQ("The NAS is not responding. Please check on it.",
                     SetupEndMessage(end.first, SETUP_RESULT_WAITING));
    }
    // Silence still ends a run long before the bound, and the last tick inside the
    // bound still takes the device's answer.
    run.Start();
    EXPECT_EQ(121, TickUntilEnd(run).second);
    run.Start();
    for (int tick = 1; tick <= hourOfTicks; ++tick) {
        run.ResetTimeout();
        ASSERT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_WAITING)) << tick;
    }
    EXPECT_EQ(SetupProgressLogic::SUCCEEDED, run.Tick(SETUP_RESULT_OK));
}

// The user may leave a run that waits: it ends as LEFT, with a word that the device may
// still be at work; a run that already ended, or never started, has nothing to leave.
TEST(SetupProgress, LeavingEndsOnlyAWaitingRun)
{
    SetupProgressLogic run;
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Leave());
    run.Start();
    for (int tick = 0; tick < 10; ++tick)
        run.Tick(SETUP_RESULT_WAITING);
    EXPECT_EQ(SetupProgressLogic::LEFT, run.Leave());
    EXPECT_FALSE(run.IsRunning());
    EXPECT_STREQ("The device may still be applying the settings.",
                 SetupEndMessage(SetupProgressLogic::LEFT, SETUP_RESULT_WAITING));
    // Left: a late answer and later ticks change nothing, leaving again neither.
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_OK));
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Leave());
    // After a time-out there is no wait left to leave.
    run.Start();
    EXPECT_EQ(SetupProgressLogic::TIMED_OUT, TickUntilEnd(run).first);
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Leave());
}

TEST(SetupProgress, NothingCountsBeforeTheFirstStart)
{
    SetupProgressLogic run;
    EXPECT_FALSE(run.IsRunning());
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_WAITING));
    EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(SETUP_RESULT_VOLUME_CREATE));
    EXPECT_EQ(0, run.GetTickCount());
}

// Every answer ends the run on the tick that sees it: success, the three known
// failures, and any code we do not know, so that no answer leaves the user waiting.
TEST(SetupProgress, EveryAnswerEndsTheRunWithItsMessage)
{
    const struct
    {
        int code;
        Outcome outcome;
        const char* message;
    } cases[] = {
        {0, SetupProgressLogic::SUCCEEDED, nullptr},
        {1, SetupProgressLogic::FAILED, "Failed to create a volume."},
        {2, SetupProgressLogic::FAILED, "Failed to add a user."},
        {3, SetupProgressLogic::FAILED, "Failed to delete a volume."},
        {4, SetupProgressLogic::FAILED, "The device could not apply the settings."},
        {255, SetupProgressLogic::FAILED, "The device could not apply the settings."},
        {-2, SetupProgressLogic::FAILED, "The device could not apply the settings."},   // no readable code
        {INT_MIN, SetupProgressLogic::FAILED, "The device could not apply the settings."},
        {INT_MAX, SetupProgressLogic::FAILED, "The device could not apply the settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SetupProgressLogic run;
        run.Start();
        for (int tick = 0; tick < 119; ++tick)
            run.Tick(SETUP_RESULT_WAITING);
        EXPECT_EQ(c.outcome, run.Tick(c.code));
        EXPECT_FALSE(run.IsRunning());
        const char* message = SetupEndMessage(c.outcome, c.code);
        if (c.message)
            EXPECT_STREQ(c.message, message);
        else
            EXPECT_EQ(nullptr, message);
        // A later tick neither repeats the end nor counts.
        EXPECT_EQ(SetupProgressLogic::KEEP_WAITING, run.Tick(c.code));
    }
}

TEST(SetupProgress, OnlyTheUserAdminKeepsTheMountPasswordInStep)
{
    const struct
    {
        const char* user;
        bool keeps;
    } cases[] = {
        {"admin", true},   {"Admin", false},  {"ADMIN", false},         {"", false},
        {" admin", false}, {"admin ", false}, {"administrator", false}, {"guest", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.keeps, SetupKeepsMountPassword(wxString::FromUTF8(c.user))) << "'" << c.user << "'";
}

TEST(CompletionPage, CongratulatesOnlyAfterSuccess)
{
    CompletionTexts ok = CompletionPageTexts(true, nullptr);
    EXPECT_EQ("Device Initialization Complete", ok.title);
    EXPECT_EQ("Congratulations! The device has been initialized successfully.", ok.description);

    for (int code : {1, 2, 3, 7, -2}) {
        SCOPED_TRACE(code);
        const char* message = SetupEndMessage(SetupProgressLogic::FAILED, code);
        ASSERT_NE(nullptr, message);
        CompletionTexts failed = CompletionPageTexts(false, message);
        EXPECT_NE(ok.title, failed.title);
        EXPECT_EQ(wxString::npos, failed.description.Lower().find("congratulations"));
        EXPECT_EQ(wxString::npos, failed.description.Lower().find("successfully"));
        EXPECT_EQ(0u, failed.description.find(wxString::FromUTF8(message))) << failed.description;
    }
}
}
