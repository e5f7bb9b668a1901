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
    if (it == m_senders.end()) {
        if (m_senders.size() >= kMaxSenders)
            Forget(now);
        it = m_senders.insert(std::make_pair(sender, Sender())).first;
    }
    const unsigned long counted = it->second.counted;
    it->second.last = now;
    it->second.counted = 0;
    if (counted == 0)
        wxLogMessage("%s", line);
    else
        wxLogMessage("%s (%lu more ignored from %s since its last line)", line, counted, sender);
}

void IgnoredLog::Forget(long long now)
{
    // Senders whose last line is old and who have nothing counted go first; when all
    // are busy, their counts go out in one line and everyone starts afresh.
    for (std::map<wxString, Sender>::iterator it = m_senders.begin(); it != m_senders.end();) {
        if (now - it->second.last >= kIntervalMs && it->second.counted == 0)
            it = m_senders.erase(it);
        else
            ++it;
    }
    if (m_senders.size() < kMaxSenders)
        return;
    unsigned long counted = 0;
    for (const auto& entry : m_senders)
        counted += entry.second.counted;
    wxLogMessage("%lu more datagrams ignored from %zu senders.", counted, m_senders.size());
    m_senders.clear();
}
