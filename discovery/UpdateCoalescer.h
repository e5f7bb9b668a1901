// Runs an update at most once per interval. The first request after a quiet spell runs
// the update at once; requests within the interval after it are folded into one run at
// the interval's end, so the last change is never lost. Main thread only.
#ifndef BRAMBLE_DISCOVERY_UPDATECOALESCER_H
#define BRAMBLE_DISCOVERY_UPDATECOALESCER_H

#include <functional>
#include <memory>

class OneShotTimer;

class UpdateCoalescer
{
public:
    // Milliseconds from any fixed point; never goes back.
    using Clock = std::function<long long()>;
    // Starts a one-shot that calls Fire() after `delayMs`.
    using OneShot = std::function<void(int delayMs)>;

    explicit UpdateCoalescer(std::function<void()> update, int intervalMs = 100);
    ~UpdateCoalescer();

    UpdateCoalescer(const UpdateCoalescer&) = delete;
    UpdateCoalescer& operator=(const UpdateCoalescer&) = delete;

    // Test seams: the clock (steady clock) and the one-shot (a wxTimer).
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetOneShot(OneShot oneShot);

    void Request();
    // The one-shot's end: runs the folded requests, if any.
    void Fire();
    // True while folded requests wait for the one-shot.
    bool IsWaiting() const { return m_waiting; }

private:
    void Run(long long now);

    std::function<void()> m_update;
    const int m_intervalMs;
    Clock m_clock;
    std::unique_ptr<OneShotTimer> m_timer;
    bool m_hasRun = false;
    bool m_waiting = false;
    long long m_lastRun = 0;
};

#endif
