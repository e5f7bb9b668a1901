// The log lines of datagrams the receive path turns away, at most one per sender and
// second: the others are counted, and the count goes with that sender's next line. A
// storm of unasked datagrams costs a few lines a second, not one line each. Main
// thread only.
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
    // Senders remembered at once; beyond them the quiet ones are forgotten first.
    static const size_t kMaxSenders = 4096;

    IgnoredLog();

    // Test seam: the clock (steady clock).
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Logs `line` (a message about a datagram from `sender`), or counts it when a line
    // of that sender went out less than kIntervalMs ago.
    void Log(const wxString& sender, const wxString& line);

private:
    struct Sender
    {
        long long last = 0;          // when its last line went out
        unsigned long counted = 0;   // datagrams not logged since
    };
    void Forget(long long now);

    std::map<wxString, Sender> m_senders;
    Clock m_clock;
};

#endif
