// The log of turned-away datagrams stays a few lines a second: per sender and in all,
// with counts of what was left out. The clock is the test's own; nothing waits.
#include "discovery/IgnoredLog.h"

#include <wx/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Collects the lines logged while it lives.
class Lines : public wxLog
{
public:
    Lines() : m_old(wxLog::SetActiveTarget(this)), m_level(wxLog::GetLogLevel()) { wxLog::SetLogLevel(wxLOG_Message); }
    ~Lines() override
    {
        wxLog::SetActiveTarget(m_old);
        wxLog::SetLogLevel(m_level);
    }
    std::vector<std::string> text;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        text.push_back(msg.ToStdString());
    }

private:
    wxLog* m_old;
    wxLogLevel m_level;
};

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
        Lines lines;
        {
            IgnoredLog log;
            log.SetClock([&now]() { return now; });
            for (int i = 0; i < c.datagrams; ++i) {
                const int s = i % c.senders;
                const wxString sender = wxString::Format("10.%d.%d.%d", s / 62500, s / 250 % 250, s % 250 + 1);
                log.Log(sender, "Device answer from " + sender + " ignored.");
                if ((i + 1) % c.perMs == 0)
                    ++now;
            }
            // A quiet line a while later carries the count of the storm's end.
            now += 10 * IgnoredLog::kIntervalMs;
            log.Log("192.0.2.99", "Device answer from 192.0.2.99 ignored.");
        }
        const long long seconds = (now - 1000000) / IgnoredLog::kIntervalMs + 1;
        EXPECT_LE((long long)lines.text.size(), seconds * (long long)IgnoredLog::kMaxLinesPerInterval + 1)
            << lines.text.size() << " lines";
        // Every datagram is either a line of its own or counted in one.
        size_t own = 0;
        for (const std::string& line : lines.text)
            if (line.find(" ignored.") != std::string::npos || line.find(" ignored (") != std::string::npos)
                ++own;
        EXPECT_EQ(own + CountedIn(lines.text), (size_t)c.datagrams + 1) << lines.text.front();
    }
}

TEST(IgnoredLog, QuietSendersEachGetTheirLine)
{
    long long now = 5000;
    Lines lines;
    IgnoredLog log;
    log.SetClock([&now]() { return now; });
    for (int i = 0; i < 4; ++i) {
        log.Log("192.0.2.1", "a from 192.0.2.1 ignored.");
        log.Log("192.0.2.2", "b from 192.0.2.2 ignored.");
        now += IgnoredLog::kIntervalMs;
    }
    ASSERT_EQ(lines.text.size(), 8u);
    EXPECT_EQ(lines.text[0], "a from 192.0.2.1 ignored.");
    EXPECT_EQ(lines.text[7], "b from 192.0.2.2 ignored.");
}
