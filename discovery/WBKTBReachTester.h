// The reachability tester: one non-blocking TCP connection per device to its web port,
// reported by socket events and bounded by a sweep timer. Nothing here waits on the
// main thread. Main thread only.
#ifndef BRAMBLE_DISCOVERY_WBKTBREACHTESTER_H
#define BRAMBLE_DISCOVERY_WBKTBREACHTESTER_H

#include <wx/event.h>
#include <wx/longlong.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <map>

class wxIPV4address;
class wxSocketBase;
class wxSocketClient;
class wxSocketEvent;

// One test: which device it is for and where it goes.
struct WBKTBReachProbe
{
    wxString key;            // map key of the device, empty for the selected record only
    bool wired = true;
    bool selected = false;   // the remembered device's selected record
    wxString selectedMAC;
    unsigned generation = 0;
    wxString url;            // for the log

    // Set by the tester.
    wxSocketClient* socket = nullptr;
    wxLongLong deadline;
};

class WBKTBReachTester : public wxEvtHandler
{
public:
    // Called on the main thread with each probe's result.
    using ResultHandler = std::function<void(const WBKTBReachProbe& probe, bool reachable)>;

    explicit WBKTBReachTester(ResultHandler onResult);
    ~WBKTBReachTester() override;

    WBKTBReachTester(const WBKTBReachTester&) = delete;
    WBKTBReachTester& operator=(const WBKTBReachTester&) = delete;

    // Tests still to report.
    size_t Pending() const { return m_probes.size() + m_posted; }
    // True while a probe with these fields has a connection open.
    bool IsRunning(const wxString& key, bool selected, unsigned generation) const;
    // Starts a connection from `local` to `remote`; without `local` (no adapter shares
    // the device's subnet) the device is reported unreachable.
    void Start(WBKTBReachProbe probe, const wxIPV4address& remote, const wxIPV4address* local,
               int timeoutMs);

private:
    void Post(const WBKTBReachProbe& probe, bool reachable);
    void Finish(const WBKTBReachProbe& probe, bool reachable);
    void Discard(wxSocketBase* socket);
    void OnSocket(wxSocketEvent& event);
    void OnTimer(wxTimerEvent& event);

    ResultHandler m_onResult;
    wxTimer m_timer;
    std::map<unsigned long, WBKTBReachProbe> m_probes; // by the id in the socket's client data
    unsigned long m_lastId = 0;
    size_t m_posted = 0;
};

#endif
