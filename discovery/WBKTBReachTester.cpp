/*
 * Tests whether devices accept a TCP connection, many at once, and passes the outcomes to one
 * handler. Start() opens a connection or, at the limit, queues the test; the event loop reports a
 * change through Watch to OnReady(), which leaves the verdict to Complete(). A timer sweep ends
 * connections that pass their deadline. Both paths take the probe out of m_probes, then call
 * Finish(), and last StartWaiting() to fill the freed places. Outcomes already known while opening
 * go through Post().
 */
#include "discovery/WBKTBReachTester.h"

#include "platform/MonotonicClock.h"
#include "platform/TcpConnect.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/log.h>
#include <wx/sckaddr.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
const int ID_REACH_TIMER = 0x35004;

sockaddr_in ToSockAddr(const wxIPV4address& address)
{
    sockaddr_in result;
    memset(&result, 0, sizeof(result));
    // An address shorter than a sockaddr_in leaves the result all zero instead of reading past its
    // data.
    if ((size_t)address.GetAddressDataLen() >= sizeof(result))
        memcpy(&result, address.GetAddressData(), sizeof(result));
    return result;
}

// Whether a begun connection has ended, and how. A connection that completed
// counts even when the device closed or reset it right after: the port took it.
bool ConnectEnded(int fd, bool& reachable)
{
    int error = 0;
    if (PollTcpConnect(fd, 0, &error) <= 0)
        return false;
    // A refused connection, like any error not named here, counts as unreachable.
    reachable = error == 0 || error == ECONNRESET || error == EPIPE;
    return true;
}
}   // namespace

// Tells the tester that its connection's descriptor changed state; the event loop calls
// it, possibly several times for one change.
class WBKTBReachTester::Watch : public wxEventLoopSourceHandler
{
public:
    Watch(WBKTBReachTester* owner, unsigned long id) : m_owner(owner), m_id(id) {}
    void OnReadWaiting() override { m_owner->OnReady(m_id); }
    void OnWriteWaiting() override { m_owner->OnReady(m_id); }
    void OnExceptionWaiting() override { m_owner->OnReady(m_id); }

private:
    WBKTBReachTester* m_owner;
    unsigned long m_id;
};

// A limit of 0 becomes 1, because with 0 neither Start() nor StartWaiting() would ever open a
// connection.
WBKTBReachTester::WBKTBReachTester(ResultHandler onResult, size_t maxInFlight)
    : m_onResult(std::move(onResult)),
      m_maxInFlight(maxInFlight ? maxInFlight : 1),
      m_timer(this, ID_REACH_TIMER)
{
    Bind(wxEVT_TIMER, &WBKTBReachTester::OnTimer, this, ID_REACH_TIMER);
}

WBKTBReachTester::~WBKTBReachTester()
{
    m_timer.Stop();
    // Tests still open or queued end here without a result. Callbacks pending from CallAfter() go
    // with the wxEvtHandler base, so none runs on a destroyed tester.
    for (auto& entry : m_probes)
        Close(entry.second);
    m_probes.clear();
    m_queue.clear();
}

// A test whose result is only waiting in Post() is not found here, although Pending() still counts
// it.
bool WBKTBReachTester::IsRunning(const wxString& key, bool selected, unsigned generation) const
{
    auto same = [&](const WBKTBReachProbe& probe) {
        return probe.key == key && probe.selected == selected && probe.generation == generation;
    };
    for (const auto& entry : m_probes)
        if (same(entry.second.probe))
            return true;
    for (const Waiting& waiting : m_queue)
        if (same(waiting.probe))
            return true;
    return false;
}

void WBKTBReachTester::Start(const WBKTBReachProbe& probe, const wxIPV4address& remote, const wxIPV4address* local,
                             int timeoutMs)
{
    if (!local) {
        wxLogMessage("Error occurs while TestConnection() to %s: no adapter on its subnet", probe.url);
        // Posted even though the answer is known, so that Start() has returned before the handler
        // runs.
        Post(probe, false);
        return;
    }
    Waiting waiting;
    waiting.probe = probe;
    waiting.remote = ToSockAddr(remote);
    waiting.local = ToSockAddr(*local);
    waiting.timeoutMs = timeoutMs;
    if (m_probes.size() < m_maxInFlight)
        Open(waiting);
    else
        m_queue.push_back(waiting);
}

void WBKTBReachTester::DropWaitingBefore(unsigned generation)
{
    // Compares for inequality, so a waiting list test of any other generation goes. No result is
    // reported for it; connections already open are untouched.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [generation](const Waiting& waiting) {
                                     return !waiting.probe.selected && waiting.probe.generation != generation;
                                 }),
                  m_queue.end());
}

void WBKTBReachTester::Open(const Waiting& waiting)
{
    bool connected = false;
    int error = 0;
    int fd = BeginTcpConnect(waiting.remote, &waiting.local, &connected, &error);
    // The attempt can be over at once, by failure or by connecting. Neither case enters m_probes,
    // so no place is used up.
    if (fd < 0 || connected) {
        if (fd < 0)
            wxLogMessage("Error occurs while TestConnection() to %s: %s", waiting.probe.url,
                         wxString::FromUTF8(strerror(error)));
        else
            ::close(fd);
        Post(waiting.probe, connected);
        return;
    }
    // A fresh id for each connection: the system reuses descriptor numbers after close(), so a
    // late Complete() keyed by descriptor could judge a different connection.
    const unsigned long id = ++m_lastId;
    Connecting& connecting = m_probes[id];
    connecting.probe = waiting.probe;
    connecting.fd = fd;
    // The time limit starts here, not in the queue. Opened at 5000 with a limit of 3000, the
    // connection is ended by the first sweep at or after 8000.
    connecting.deadline = MonotonicMs() + waiting.timeoutMs;
    connecting.watch.reset(new Watch(this, id));
    connecting.source =
        wxEventLoopBase::AddSourceForFD(fd, connecting.watch.get(), wxEVENT_SOURCE_OUTPUT | wxEVENT_SOURCE_EXCEPTION);
    if (!connecting.source) {
        wxLogMessage("Error occurs while TestConnection() to %s: cannot watch the connection", waiting.probe.url);
        WBKTBReachProbe probe = connecting.probe;
        Close(connecting);
        m_probes.erase(id);
        Post(probe, false);
        return;
    }
    // One timer serves all connections, so a deadline is noticed up to about 100 ms late, or more
    // when the main thread is busy.
    if (!m_timer.IsRunning())
        m_timer.Start(100);
}

void WBKTBReachTester::StartWaiting()
{
    // An Open() that ends at once leaves m_probes as it was, so the loop goes straight on to the
    // next waiting test.
    while (m_probes.size() < m_maxInFlight && !m_queue.empty()) {
        // A copy, because pop_front() destroys the queue's element before Open() reads it.
        Waiting waiting = m_queue.front();
        m_queue.pop_front();
        Open(waiting);
    }
    if (m_probes.empty())
        m_timer.Stop();
}

void WBKTBReachTester::OnReady(unsigned long id)
{
    auto it = m_probes.find(id);
    if (it == m_probes.end() || !it->second.source)
        return;
    // Stop watching at once (the event loop would call again and again while the
    // descriptor stays ready) and judge the connection outside the loop's callback.
    delete it->second.source;
    // The null source also marks that Complete() is on its way, so a repeated call for the same
    // change returns above.
    it->second.source = nullptr;
    // Captures the id, not the iterator: the timer sweep may erase the entry before Complete()
    // runs, which then finds nothing and returns.
    CallAfter([this, id]() { Complete(id); });
}

void WBKTBReachTester::Complete(unsigned long id)
{
    auto it = m_probes.find(id);
    if (it == m_probes.end())
        return;
    bool reachable = false;
    if (!ConnectEnded(it->second.fd, reachable)) {
        // Woken before the connection ended: watch again.
        it->second.source = wxEventLoopBase::AddSourceForFD(it->second.fd, it->second.watch.get(),
                                                            wxEVENT_SOURCE_OUTPUT | wxEVENT_SOURCE_EXCEPTION);
        if (it->second.source)
            return;
    }
    // When watching again fails, control falls through to here with reachable still false, and the
    // test ends as failed. The probe is copied because erase() destroys the entry.
    WBKTBReachProbe probe = it->second.probe;
    Close(it->second);
    m_probes.erase(it);
    if (!reachable)
        wxLogMessage("Error occurs while TestConnection() to %s: the connection failed", probe.url);
    Finish(probe, reachable);
    StartWaiting();
}

// Has to run before an entry leaves m_probes: the entry's own destructor frees the watch, but
// neither the source nor the descriptor.
void WBKTBReachTester::Close(Connecting& connecting)
{
    // The source goes first, while its descriptor is still open and its handler still exists.
    delete connecting.source;
    connecting.source = nullptr;
    if (connecting.fd >= 0)
        ::close(connecting.fd);
    connecting.fd = -1;
}

void WBKTBReachTester::Post(const WBKTBReachProbe& probe, bool reachable)
{
    ++m_posted;
    CallAfter([this, probe, reachable]() {
        // Lowered before the handler runs, so Pending() no longer counts this test there. With a
        // single posted test it is 1 after Start() and 0 in the handler.
        --m_posted;
        Finish(probe, reachable);
    });
}

void WBKTBReachTester::Finish(const WBKTBReachProbe& probe, bool reachable)
{
    if (reachable)
        wxLogMessage("TestConnection() to %s successes!!!", probe.url);
    m_onResult(probe, reachable);
}

void WBKTBReachTester::OnTimer(wxTimerEvent&)
{
    const long long now = MonotonicMs();
    // Results are delivered after the sweep, so a handler that calls Start() does not change
    // m_probes while it is being walked.
    std::vector<WBKTBReachProbe> expired;
    for (auto it = m_probes.begin(); it != m_probes.end();) {
        if (it->second.deadline <= now) {
            wxLogMessage("TestConnection() can not connect to %s but no error occur!!!", it->second.probe.url);
            expired.push_back(it->second.probe);
            Close(it->second);
            it = m_probes.erase(it);
        } else
            ++it;
    }
    for (const WBKTBReachProbe& probe : expired)
        Finish(probe, false);
    StartWaiting();
}
