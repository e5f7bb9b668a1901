#include "discovery/BoundedRetry.h"

#include <wx/timer.h>

class BoundedRetry::Timer : public wxTimer
{
public:
    explicit Timer(BoundedRetry* owner) : m_owner(owner) {}
    void Notify() override { m_owner->Fire(); }

private:
    BoundedRetry* m_owner;
};

BoundedRetry::BoundedRetry(std::function<bool()> action, int maxRuns, int intervalMs)
    : m_action(std::move(action)), m_maxRuns(maxRuns), m_intervalMs(intervalMs), m_timer(new Timer(this))
{
    m_oneShot = [this](int delayMs) { m_timer->StartOnce(delayMs); };
}

BoundedRetry::~BoundedRetry()
{
    m_timer->Stop();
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
    if (m_runs >= m_maxRuns || !m_action())
    {
        Stop();
        return;
    }
    if (++m_runs < m_maxRuns)
        m_oneShot(m_intervalMs);
    else
        m_running = false;
}
