// The schedule that asks for the devices whose uploads wait: each row a run of
// the one-shot's ends, with what waited at each, what was asked and how long
// the next look was put off.
#include "discovery/AskingSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Look
{
    std::vector<const char*> waiting;   // the devices whose uploads wait then
    bool heard;                         // each of them heard already: none is asked for
    std::string asked;                  // what was asked for ("" nothing)
    int nextMs;                         // when the next look comes
};

TEST(AskingSchedule, AsksForWaitingDevicesAtGrowingIntervalsWhileTheyWait)
{
    const char* const A = "02:b7:00:00:00:41";
    const char* const B = "02:b7:00:00:00:42";
    const struct
    {
        const char* name;
        std::vector<Look> looks;
    } cases[] = {
        {"nothing waits: nothing is asked, and the next look is soon", {{{}, false, "", 3000}, {{}, false, "", 3000}}},
        {"a device that stays away is asked for ever more seldom, then once a minute",
         {{{A}, false, A, 6000},
          {{A}, false, A, 12000},
          {{A}, false, A, 24000},
          {{A}, false, A, 48000},
          {{A}, false, A, 60000},
          {{A}, false, A, 60000},
          {{A}, false, A, 60000}}},
        {"once it is placed nothing is asked; a later wait starts from a few seconds",
         {{{A}, false, A, 6000}, {{A}, false, A, 12000}, {{}, false, "", 3000}, {{B}, false, B, 6000}}},
        {"devices heard already (their waits run) are not asked for, and the schedule does not grow",
         {{{A}, true, "", 3000}, {{A}, false, A, 6000}}},
        {"several devices are asked for in one go", {{{A, B}, false, std::string(A) + " " + B, 6000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t at = 0;
        std::string asked;
        int armedMs = -1;
        AskingSchedule schedule(
            [&]() {
                std::vector<wxString> macs;
                for (const char* mac : c.looks[at].waiting)
                    macs.push_back(mac);
                return macs;
            },
            [&](const std::vector<wxString>& macs) {
                if (c.looks[at].heard)
                    return false;
                for (const wxString& mac : macs)
                    asked += (asked.empty() ? "" : " ") + mac.ToStdString();
                return true;
            });
        schedule.SetOneShot([&](int delayMs) { armedMs = delayMs; });
        schedule.Start();
        EXPECT_EQ(armedMs, 3000) << "the first look comes a few seconds after the start";
        for (at = 0; at < c.looks.size(); ++at) {
            SCOPED_TRACE(at);
            asked.clear();
            schedule.Fire();
            EXPECT_EQ(asked, c.looks[at].asked);
            EXPECT_EQ(armedMs, c.looks[at].nextMs);
        }
        // Stopped, a late end of the one-shot asks nothing.
        schedule.Stop();
        armedMs = -1;
        at = c.looks.size() - 1;
        asked.clear();
        schedule.Fire();
        EXPECT_EQ(asked, "");
        EXPECT_EQ(armedMs, -1);
    }
}

TEST(AskingSchedule, AShorterLongestIntervalShrinksEveryInterval)
{
    int armedMs = -1;
    AskingSchedule schedule([]() { return std::vector<wxString>{"02:b7:00:00:00:41"}; },
                            [](const std::vector<wxString>&) { return true; });
    schedule.SetOneShot([&](int delayMs) { armedMs = delayMs; });
    schedule.SetLongestMs(2000);
    schedule.Start();
    std::vector<int> intervals{armedMs};
    for (int i = 0; i < 7; ++i) {
        schedule.Fire();
        intervals.push_back(armedMs);
    }
    EXPECT_EQ(intervals, (std::vector<int>{100, 200, 400, 800, 1600, 2000, 2000, 2000}));
}
}   // namespace
