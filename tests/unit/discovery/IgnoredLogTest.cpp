// The log of turned-away datagrams stays a few lines a second: per sender and in all,
// with counts of what was left out. The clock is the test's own; nothing waits.
#include "discovery/IgnoredLog.h"
#include "tests/doubles/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
// The lines a capture holds, one string each.
std::vector<std::string> LinesOf(const LogCapture& log)
{
    std::vector<std::string> lines;
    std::istringstream in(std::string(log.text.utf8_str()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Sums the numbers that stand before "more" in the lines.
unsigned long CountedIn(const std::vector<std::string>& lines)
{
    unsigned long sum = 0;
    for (const std::string& line : lines) {
        size_t at = line.find(" more ");
        while (at != std::string::npos) {
            size_t start = at;
            while (start > 0 && isdigit((unsigned char)line[start - 1]))
                --start;
            if (start < at)
                sum += std::stoul(line.substr(start, at - start));
            at = line.find(" more ", at + 1);
        }
    }
    return sum;
}
}   // namespace

TEST(IgnoredLog, StaysAFewLinesASecondAndCountsWhatItLeavesOut)
{
    const struct
    {
        const char* name;
        int senders;     // distinct source addresses, taken in turn
        int datagrams;   // in all
        int perMs;       // datagrams in each millisecond
    } cases[] = {
        {"one sender's storm", 1, 5000, 1},
        {"forged sources in one instant", 20000, 20000, 20000},
        {"forged sources over two seconds", 54000, 54000, 27},
        {"a few senders in turn", 7, 7000, 2},
        {"many senders, each again and again", 9000, 45000, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long long now = 1000000;
        LogCapture log;
        {
            IgnoredLog ignored;
            ignored.SetClock([&now]() { return now; });
            for (int i = 0; i < c.datagrams; ++i) {
                const int s = i % c.senders;
                const wxString sender = wxString::Format("10.%d.%d.%d", s / 62500, s / 250 % 250, s % 250 + 1);
                ignored.Log(sender, "Device answer from " + sender + " ignored.");
                if ((i + 1) % c.perMs == 0)
                    ++now;
            }
            // A quiet line a while later carries the count of the storm's end.
            now += 10 * IgnoredLog::kIntervalMs;
            ignored.Log("192.0.2.99", "Device answer from 192.0.2.99 ignored.");
        }
        const std::vector<std::string> lines = LinesOf(log);
        const long long seconds = (now - 1000000) / IgnoredLog::kIntervalMs + 1;
        EXPECT_LE((long long)lines.size(), seconds * (long long)IgnoredLog::kMaxLinesPerInterval + 1)
            << lines.size() << " lines";
        // Every datagram is either a line of its own or counted in one.
        size_t own = 0;
        for (const std::string& line : lines)
            if (line.find(" ignored.") != std::string::npos || line.find(" ignored (") != std::string::npos)
                ++own;
        EXPECT_EQ(own + CountedIn(lines), (size_t)c.datagrams + 1) << lines.front();
    }
}

TEST(IgnoredLog, QuietSendersEachGetTheirLine)
{
    long long now = 5000;
    LogCapture log;
    IgnoredLog ignored;
    ignored.SetClock([&now]() { return now; });
    for (int i = 0; i < 4; ++i) {
        ignored.Log("192.0.2.1", "a from 192.0.2.1 ignored.");
        ignored.Log("192.0.2.2", "b from 192.0.2.2 ignored.");
        now += IgnoredLog::kIntervalMs;
    }
    const std::vector<std::string> lines = LinesOf(log);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "a from 192.0.2.1 ignored.");
    EXPECT_EQ(lines[7], "b from 192.0.2.2 ignored.");
}
