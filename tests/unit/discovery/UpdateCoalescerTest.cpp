// Folding of device-list rebuilds: at most one per interval, the last request never lost.
// The clock and the one-shot are the test's own; nothing waits.
#include "discovery/UpdateCoalescer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Timeline
{
    long long now = 1000;
    std::vector<int> armed;   // delay of each one-shot started
    std::vector<long long> runs;
    UpdateCoalescer coalescer{[this]() { runs.push_back(now); }, 100};

    Timeline()
    {
        coalescer.SetClock([this]() { return now; });
        coalescer.SetOneShot([this](int delayMs) { armed.push_back(delayMs); });
    }
};
}   // namespace

TEST(UpdateCoalescer, RunsAtMostOncePerIntervalAndNeverLosesTheLastRequest)
{
    // 'r' requests, 'f' the one-shot's end, each at a time in ms.
    const struct
    {
        const char* name;
        std::vector<std::pair<char, long long>> steps;
        std::vector<long long> runs;
        std::vector<int> armed;
    } cases[] = {
        {"a lone request runs at once", {{'r', 0}}, {0}, {}},
        {"requests a full interval apart each run at once", {{'r', 0}, {'r', 100}, {'r', 250}}, {0, 100, 250}, {}},
        {"a burst runs once at once and once at the interval's end",
         {{'r', 0}, {'r', 10}, {'r', 20}, {'r', 90}, {'f', 100}},
         {0, 100},
         {90}},
        {"the trailing run starts a new interval",
         {{'r', 0}, {'r', 30}, {'f', 100}, {'r', 150}, {'f', 200}, {'r', 300}},
         {0, 100, 200, 300},
         {70, 50}},
        {"a one-shot with nothing folded does nothing", {{'r', 0}, {'f', 100}}, {0}, {}},
    };
    for (const auto& c : cases) {
        Timeline t;
        const long long start = t.now;
        for (const auto& step : c.steps) {
            t.now = start + step.second;
            if (step.first == 'r')
                t.coalescer.Request();
            else
                t.coalescer.Fire();
        }
        std::vector<long long> runs;
        for (long long at : t.runs)
            runs.push_back(at - start);
        EXPECT_EQ(c.runs, runs) << c.name;
        EXPECT_EQ(c.armed, t.armed) << c.name;
        EXPECT_FALSE(t.coalescer.IsWaiting()) << c.name;
    }
}
