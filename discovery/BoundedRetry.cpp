/*
 * Counts and spaces the runs: Start and the timer's Fire both lead to Run, which alone calls the
 * action and arms the timer again.
 */
#include "discovery/BoundedRetry.h"

#include "discovery/OneShotTimer.h"

BoundedRetry::BoundedRetry(std::function<bool()> action, int maxRuns, int intervalMs)
    : m_action(std::move(action)),
      m_maxRuns(maxRuns),
      m_intervalMs(intervalMs),
      m_timer(new OneShotTimer([this]() { Fire(); }))
{
}

BoundedRetry::~BoundedRetry() = default;

void BoundedRetry::SetOneShot(OneShot oneShot)
{
    m_timer->SetStarter(std::move(oneShot));
}

void BoundedRetry::Start()
{
    m_running = true;
    m_runs = 0;
    Run();
}

void BoundedRetry::Stop()
{
    m_running = false;
    m_timer->Stop();
}

void BoundedRetry::Fire()
{
    if (m_running)
        Run();
}

void BoundedRetry::Run()
{
    if (m_runs >= m_maxRuns || !m_action()) {
        Stop();
        return;
    }
    // With m_maxRuns 3, runs 1 and 2 arm the timer; run 3 does not and clears m_running.
    if (++m_runs < m_maxRuns)
        m_timer->Start(m_intervalMs);
    else
        m_running = false;
}
