// A one-shot timer of the main thread that calls back when it ends, with a seam
// for tests: they replace what starts it and call the owner's handler themselves.
// The timer behind BoundedRetry and UpdateCoalescer.
#ifndef BRAMBLE_DISCOVERY_ONESHOTTIMER_H
#define BRAMBLE_DISCOVERY_ONESHOTTIMER_H

#include <wx/timer.h>

#include <functional>
#include <utility>

class OneShotTimer : private wxTimer
{
public:
    // Starts the one-shot, which is to call back after `delayMs`.
    using Starter = std::function<void(int delayMs)>;

    explicit OneShotTimer(std::function<void()> onEnd) : m_onEnd(std::move(onEnd)) {}
    ~OneShotTimer() override { wxTimer::Stop(); }

    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Test seam: the starter in place of the timer.
    void SetStarter(Starter starter) { m_starter = std::move(starter); }

    void Start(int delayMs)
    {
        if (m_starter)
            m_starter(delayMs);
        else
            wxTimer::StartOnce(delayMs);
    }
    void Stop() { wxTimer::Stop(); }
    bool IsRunning() const { return wxTimer::IsRunning(); }

private:
    void Notify() override { m_onEnd(); }

    std::function<void()> m_onEnd;
    Starter m_starter;
};

#endif
