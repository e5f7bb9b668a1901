// Measures the main thread's longest busy stretch: a helper thread posts a call
// to the main thread about every millisecond (one at a time) and keeps the
// longest time one of them waited before the main thread ran it.
#ifndef BRAMBLE_TESTS_BENCH_BUSYPROBE_H
#define BRAMBLE_TESTS_BENCH_BUSYPROBE_H

#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <thread>

class BusyProbe : public wxEvtHandler
{
public:
    ~BusyProbe() override { Stop(); }
    void Start()
    {
        m_stop = false;
        m_thread = std::thread([this]() {
            while (!m_stop) {
                if (!m_inFlight.exchange(true)) {
                    long long posted = NowMicros();
                    CallAfter([this, posted]() {
                        long long waited = NowMicros() - posted;
                        if (waited > m_max)
                            m_max = waited;
                        m_inFlight = false;
                    });
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void Reset() { m_max = 0; }
    long long MaxMicros() const { return m_max; }

private:
    static long long NowMicros()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_inFlight{false};
    std::atomic<long long> m_max{0};
};

#endif
