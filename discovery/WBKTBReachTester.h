// The reachability tester: one non-blocking TCP connection per device to its web port,
// watched by the event loop and bounded by a sweep timer. Nothing here waits on the
// main thread. At most a fixed number of connections are open at once; further tests
// wait in line and start as earlier ones end. Main thread only.
#ifndef BRAMBLE_DISCOVERY_WBKTBREACHTESTER_H
#define BRAMBLE_DISCOVERY_WBKTBREACHTESTER_H

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <netinet/in.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class wxEventLoopSource;
class wxIPV4address;

// One test: which device it is for and where it goes.
struct WBKTBReachProbe
{
    wxString key;   // map key of the device, empty for the selected record only
    bool wired = true;
    bool selected = false;   // the remembered device's selected record
    wxString selectedMAC;
    unsigned generation = 0;
    wxString url;   // for the log
};

class WBKTBReachTester : public wxEvtHandler
{
public:
    // Called on the main thread with each probe's result, never from inside Start().
    using ResultHandler = std::function<void(const WBKTBReachProbe& probe, bool reachable)>;

    // Connections open at once unless the constructor is told otherwise.
    static const size_t kMaxInFlight = 128;

    explicit WBKTBReachTester(ResultHandler onResult, size_t maxInFlight = kMaxInFlight);
    ~WBKTBReachTester() override;

    WBKTBReachTester(const WBKTBReachTester&) = delete;
    WBKTBReachTester& operator=(const WBKTBReachTester&) = delete;

    // Tests still to report: connecting, waiting in line, or with a result on its way.
    size_t Pending() const { return m_probes.size() + m_queue.size() + m_posted; }
    // Connections open now.
    size_t InFlight() const { return m_probes.size(); }
    // True while a probe with these fields is connecting or waiting in line.
    bool IsRunning(const wxString& key, bool selected, unsigned generation) const;
    // Tests the connection from `local` to `remote` within `timeoutMs` (counted from when
    // the connection is opened); without `local` (no adapter shares the device's subnet)
    // the device is reported unreachable.
    void Start(const WBKTBReachProbe& probe, const wxIPV4address& remote, const wxIPV4address* local, int timeoutMs);
    // Forgets the list devices' tests still waiting in line from searches before
    // `generation` (their results would no longer count); the selected record's stay.
    void DropWaitingBefore(unsigned generation);

private:
    class Watch;
    struct Waiting
    {
        WBKTBReachProbe probe;
        sockaddr_in remote;
        sockaddr_in local;
        int timeoutMs;
    };
    struct Connecting
    {
        WBKTBReachProbe probe;
        int fd = -1;
        long long deadline = 0;   // MonotonicMs()
        std::unique_ptr<Watch> watch;
        wxEventLoopSource* source = nullptr;
    };

    void Open(const Waiting& waiting);
    void StartWaiting();
    void OnReady(unsigned long id);
    void Complete(unsigned long id);
    void Close(Connecting& connecting);
    void Post(const WBKTBReachProbe& probe, bool reachable);
    void Finish(const WBKTBReachProbe& probe, bool reachable);
    void OnTimer(wxTimerEvent& event);

    ResultHandler m_onResult;
    const size_t m_maxInFlight;
    wxTimer m_timer;
    std::map<unsigned long, Connecting> m_probes;   // by id, never by descriptor
    std::deque<Waiting> m_queue;
    unsigned long m_lastId = 0;
    size_t m_posted = 0;
};

#endif
