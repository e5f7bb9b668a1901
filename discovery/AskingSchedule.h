// Asks again for the devices whose uploads wait while nothing places them: a
// few seconds after they begin to wait, then at growing intervals up to about
// a minute, for as long as they wait. The asking itself (a request for the
// device's settings and a search) and the wait that places a device from its
// answers are the controller's. Main thread only.
#ifndef BRAMBLE_DISCOVERY_ASKINGSCHEDULE_H
#define BRAMBLE_DISCOVERY_ASKINGSCHEDULE_H

#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

class OneShotTimer;

class AskingSchedule
{
public:
    // The devices (MAC texts) whose uploads wait for them now.
    using Wanted = std::function<std::vector<wxString>()>;
    // Asks for those devices: false when none of them was asked (each is heard
    // already and its wait runs, say): the next look then comes as soon as the
    // first one would.
    using Ask = std::function<bool(const std::vector<wxString>& macs)>;

    // The intervals from the moment devices begin to wait; the last repeats.
    static constexpr int kIntervalsMs[] = {3000, 6000, 12000, 24000, 48000, 60000};
    static constexpr int kLongestMs = 60000;

    AskingSchedule(Wanted wanted, Ask ask);
    ~AskingSchedule();
    AskingSchedule(const AskingSchedule&) = delete;
    AskingSchedule& operator=(const AskingSchedule&) = delete;

    // Test seams: the one-shot (a wxTimer), which is to call Fire(), and the
    // longest interval (the others shrink in proportion).
    void SetOneShot(std::function<void(int delayMs)> oneShot);
    void SetLongestMs(int ms) { m_longestMs = ms; }

    // Looks for waiting devices from now on, the first time after the shortest
    // interval.
    void Start();
    void Stop();
    // The one-shot's end: the devices that wait are asked for, and the next
    // look comes after a longer interval; while none waits, after the
    // shortest.
    void Fire();
    bool IsRunning() const { return m_running; }
    // The interval before the next look.
    int NextMs() const;

private:
    Wanted m_wanted;
    Ask m_ask;
    std::unique_ptr<OneShotTimer> m_timer;
    int m_longestMs = kLongestMs;
    size_t m_step = 0;
    bool m_running = false;
};

#endif
