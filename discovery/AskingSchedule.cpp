/*
 * Asks again and again for the devices still waited for, with pauses taken from a table of
 * intervals. Start arms a one-shot timer, and each firing collects the names, hands them to the
 * ask callback and arms the next shot, until Stop clears the running flag.
 */
#include "discovery/AskingSchedule.h"

#include "discovery/OneShotTimer.h"

#include <wx/log.h>

#include <algorithm>
#include <iterator>

constexpr int AskingSchedule::kIntervalsMs[];

AskingSchedule::AskingSchedule(Wanted wanted, Ask ask)
    : m_wanted(std::move(wanted)),
      m_ask(std::move(ask)),
      m_timer(new OneShotTimer([this]() { Fire(); }))
{
}

AskingSchedule::~AskingSchedule() = default;

void AskingSchedule::SetOneShot(std::function<void(int delayMs)> oneShot)
{
    m_timer->SetStarter(std::move(oneShot));
}

int AskingSchedule::NextMs() const
{
    // Steps past the table's end keep its last interval. Scaling follows m_longestMs: at a tenth
    // of kLongestMs, 2000 ms becomes 200 ms, and never less than 1.
    const size_t last = std::size(kIntervalsMs) - 1;
    const long long usual = kIntervalsMs[std::min(m_step, last)];
    return (int)std::max(1LL, usual * m_longestMs / kLongestMs);
}

void AskingSchedule::Start()
{
    m_running = true;
    m_step = 0;
    m_timer->Start(NextMs());
}

void AskingSchedule::Stop()
{
    m_running = false;
    m_timer->Stop();
}

void AskingSchedule::Fire()
{
    if (!m_running)
        return;
    const std::vector<wxString> wanted = m_wanted();
    if (wanted.empty() || !m_ask(wanted)) {
        // Nothing asked: devices that begin to wait later are asked for soon.
        m_step = 0;
    } else {
        // Advanced before the log line, so the pause it names is the one the timer gets.
        ++m_step;
        wxString names = wanted.front();
        if (wanted.size() > 1)
            names += wxString::Format(" and %zu more", wanted.size() - 1);
        wxLogMessage("Uploads wait for %s: asked for it; again in %.1f s if it is not placed by then.", names,
                     NextMs() / 1000.0);
    }
    m_timer->Start(NextMs());
}
