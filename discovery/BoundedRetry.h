// Runs an action now and then again at a fixed interval, at most a given number of
// times in all, until it is stopped: a request that may be lost is asked again, never
// forever. Main thread only.
#ifndef BRAMBLE_DISCOVERY_BOUNDEDRETRY_H
#define BRAMBLE_DISCOVERY_BOUNDEDRETRY_H

#include <functional>
#include <memory>

class OneShotTimer;

class BoundedRetry
{
public:
    // Starts a one-shot that calls Fire() after `delayMs`.
    using OneShot = std::function<void(int delayMs)>;

    // `action` returns false when it is no longer wanted: that run does not count, and
    // the retry ends.
    BoundedRetry(std::function<bool()> action, int maxRuns, int intervalMs);
    ~BoundedRetry();

    BoundedRetry(const BoundedRetry&) = delete;
    BoundedRetry& operator=(const BoundedRetry&) = delete;

    // Test seam: the one-shot (a wxTimer).
    void SetOneShot(OneShot oneShot);

    // Runs the action at once and arms the next run; a run already under way starts
    // over with a full count.
    void Start();
    // No further run.
    void Stop();
    // The one-shot's end: the next run, if still wanted.
    void Fire();
    bool IsRunning() const { return m_running; }
    // Runs of the action since the last Start(), the declined one apart.
    int Runs() const { return m_runs; }

private:
    void Run();

    std::function<bool()> m_action;
    const int m_maxRuns;
    const int m_intervalMs;
    std::unique_ptr<OneShotTimer> m_timer;
    bool m_running = false;
    int m_runs = 0;
};

#endif
