/*
 * Request runs the update directly or arms the one-shot, whose Fire makes the postponed run; both
 * go through Run, which starts a new interval.
 */
#include "discovery/UpdateCoalescer.h"

#include "discovery/OneShotTimer.h"
#include "platform/MonotonicClock.h"

UpdateCoalescer::UpdateCoalescer(std::function<void()> update, int intervalMs)
    : m_update(std::move(update)),
      m_intervalMs(intervalMs),
      m_timer(new OneShotTimer([this]() { Fire(); }))
{
    m_clock = MonotonicMs;
}

UpdateCoalescer::~UpdateCoalescer() = default;

void UpdateCoalescer::SetOneShot(OneShot oneShot)
{
    m_timer->SetStarter(std::move(oneShot));
}

void UpdateCoalescer::Request()
{
    if (m_waiting)
        return;
    const long long now = m_clock();
    const long long since = now - m_lastRun;
    if (!m_hasRun || since >= m_intervalMs) {
        Run(now);
        return;
    }
    m_waiting = true;
    // With a 100 ms interval and the last run 30 ms ago, 70 ms remain.
    m_timer->Start((int)(m_intervalMs - since));
}

void UpdateCoalescer::Fire()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    Run(m_clock());
}

void UpdateCoalescer::Run(long long now)
{
    m_hasRun = true;
    m_lastRun = now;
    // Called last, so a Request from inside the update is measured against this run.
    m_update();
}
