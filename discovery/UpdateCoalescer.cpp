#include "discovery/UpdateCoalescer.h"

#include "platform/MonotonicClock.h"

#include <wx/timer.h>

class UpdateCoalescer::Timer : public wxTimer
{
public:
    explicit Timer(UpdateCoalescer* owner) : m_owner(owner) {}
    void Notify() override { m_owner->Fire(); }

private:
    UpdateCoalescer* m_owner;
};

UpdateCoalescer::UpdateCoalescer(std::function<void()> update, int intervalMs)
    : m_update(std::move(update)), m_intervalMs(intervalMs), m_timer(new Timer(this))
{
    m_clock = MonotonicMs;
    m_oneShot = [this](int delayMs) { m_timer->StartOnce(delayMs); };
}

UpdateCoalescer::~UpdateCoalescer()
{
    m_timer->Stop();
}

void UpdateCoalescer::Request()
{
    if (m_waiting)
        return;
    const long long now = m_clock();
    const long long since = now - m_lastRun;
    if (!m_hasRun || since >= m_intervalMs)
    {
        Run(now);
        return;
    }
    m_waiting = true;
    m_oneShot((int)(m_intervalMs - since));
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
    m_update();
}
