// The log lines of datagrams the receive path turns away, at most one per sender and
// second, and at most a few a second of all senders together: the others are counted.
// A sender's count goes with its next line; the counts of senders that fell quiet and
// of lines over the common limit go out in one line when the next interval opens. A
// storm of unasked datagrams, from one source or from many forged ones, costs a few
// lines a second, not one line each. Main thread only.
#ifndef BRAMBLE_DISCOVERY_IGNOREDLOG_H
#define BRAMBLE_DISCOVERY_IGNOREDLOG_H

#include <wx/string.h>

#include <functional>
#include <map>

class IgnoredLog
{
public:
    // Milliseconds from any fixed point; never goes back.
    using Clock = std::function<long long()>;

    static constexpr long long kIntervalMs = 1000;
    // Lines of all senders together in one interval, the line of counts included.
    static const size_t kMaxLinesPerInterval = 5;
    // Senders remembered at once; beyond them the quiet ones are forgotten first.
    static const size_t kMaxSenders = 4096;

    IgnoredLog();

    // Test seam: the clock (steady clock).
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Logs `line` (a message about a datagram from `sender`), or counts it when a line
    // of that sender went out less than kIntervalMs ago or the interval's lines are spent.
    void Log(const wxString& sender, const wxString& line);

private:
    struct Sender
    {
        long long last = 0;          // when its last line went out
        unsigned long counted = 0;   // datagrams not logged since
    };
    // Opens a new interval when the last one is over: the counts of quiet senders other
    // than `sender` and those over the limit go out in one line.
    void OpenInterval(long long now, const wxString& sender);
    void Forget(long long now);

    std::map<wxString, Sender> m_senders;
    Clock m_clock;
    long long m_intervalStart = 0;
    bool m_started = false;
    size_t m_linesInInterval = 0;
    unsigned long m_leftOut = 0;   // datagrams counted but no longer with a sender
};

#endif
