#include "discovery/IgnoredLog.h"

#include "platform/MonotonicClock.h"

#include <wx/log.h>

IgnoredLog::IgnoredLog()
{
    m_clock = MonotonicMs;
}

void IgnoredLog::Log(const wxString& sender, const wxString& line)
{
    const long long now = m_clock();
    std::map<wxString, Sender>::iterator it = m_senders.find(sender);
    if (it != m_senders.end() && now - it->second.last < kIntervalMs) {
        ++it->second.counted;
        return;
    }
    OpenInterval(now, sender);
    if (m_linesInInterval >= kMaxLinesPerInterval) {
        // Over the common limit: counted, and the sender is not remembered for it, so
        // forged sources cost no memory either.
        ++m_leftOut;
        return;
    }
    it = m_senders.find(sender);
    if (it == m_senders.end()) {
        if (m_senders.size() >= kMaxSenders)
            Forget(now);
        it = m_senders.insert(std::make_pair(sender, Sender())).first;
    }
    const unsigned long counted = it->second.counted;
    it->second.last = now;
    it->second.counted = 0;
    ++m_linesInInterval;
    if (counted == 0)
        wxLogMessage("%s", line);
    else
        wxLogMessage("%s (%lu more ignored from %s since its last line)", line, counted, sender);
}

void IgnoredLog::OpenInterval(long long now, const wxString& sender)
{
    if (m_started && now - m_intervalStart < kIntervalMs)
        return;
    m_started = true;
    m_intervalStart = now;
    m_linesInInterval = 0;
    // Senders without a line in the last interval are forgotten; their counts go out here.
    for (std::map<wxString, Sender>::iterator it = m_senders.begin(); it != m_senders.end();) {
        if (it->first != sender && now - it->second.last >= kIntervalMs) {
            m_leftOut += it->second.counted;
            it = m_senders.erase(it);
        } else {
            ++it;
        }
    }
    if (m_leftOut == 0)
        return;
    wxLogMessage("%lu more datagrams turned away without a line of their own.", m_leftOut);
    m_leftOut = 0;
    ++m_linesInInterval;
}

void IgnoredLog::Forget(long long now)
{
    // Senders whose last line is old and who have nothing counted go first; when all
    // are busy, their counts go with the next line of counts and everyone starts afresh.
    for (std::map<wxString, Sender>::iterator it = m_senders.begin(); it != m_senders.end();) {
        if (now - it->second.last >= kIntervalMs && it->second.counted == 0)
            it = m_senders.erase(it);
        else
            ++it;
    }
    if (m_senders.size() < kMaxSenders)
        return;
    for (const auto& entry : m_senders)
        m_leftOut += entry.second.counted;
    m_senders.clear();
}
