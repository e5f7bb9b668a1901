#include "discovery/WBKTBReachTester.h"

#include <wx/log.h>
#include <wx/socket.h>
#include <wx/time.h>

#include <vector>

namespace
{
const int ID_REACH_SOCKET = 0x35003;
const int ID_REACH_TIMER = 0x35004;
} // namespace

WBKTBReachTester::WBKTBReachTester(ResultHandler onResult)
    : m_onResult(std::move(onResult)), m_timer(this, ID_REACH_TIMER)
{
    Bind(wxEVT_SOCKET, &WBKTBReachTester::OnSocket, this, ID_REACH_SOCKET);
    Bind(wxEVT_TIMER, &WBKTBReachTester::OnTimer, this, ID_REACH_TIMER);
}

WBKTBReachTester::~WBKTBReachTester()
{
    m_timer.Stop();
    for (auto& entry : m_probes)
        Discard(entry.second.socket);
    m_probes.clear();
}

bool WBKTBReachTester::IsRunning(const wxString& key, bool selected, unsigned generation) const
{
    for (const auto& entry : m_probes)
        if (entry.second.key == key && entry.second.selected == selected &&
            entry.second.generation == generation)
            return true;
    return false;
}

void WBKTBReachTester::Start(WBKTBReachProbe probe, const wxIPV4address& remote,
                             const wxIPV4address* local, int timeoutMs)
{
    if (!local)
    {
        wxLogMessage("Error occurs while TestConnection() to %s: %d", probe.url, (int)wxSOCKET_INVADDR);
        Post(probe, false);
        return;
    }
    wxSocketClient* socket = new wxSocketClient(wxSOCKET_NOWAIT);
    // Events name their probe by this id, never by the socket's address, which a
    // later socket may reuse once this one is gone.
    const unsigned long id = ++m_lastId;
    socket->SetClientData(reinterpret_cast<void*>(id));
    socket->SetEventHandler(*this, ID_REACH_SOCKET);
    socket->SetNotify(wxSOCKET_CONNECTION_FLAG | wxSOCKET_LOST_FLAG);
    socket->Notify(true);
    probe.socket = socket;
    probe.deadline = wxGetLocalTimeMillis() + timeoutMs;
    if (socket->Connect(remote, *local, false))
    {
        Finish(probe, true);
        socket->Destroy();
        return;
    }
    if (socket->LastError() != wxSOCKET_WOULDBLOCK)
    {
        wxLogMessage("Error occurs while TestConnection() to %s: %d", probe.url, (int)socket->LastError());
        Post(probe, false);
        socket->Destroy();
        return;
    }
    m_probes[id] = probe;
    if (!m_timer.IsRunning())
        m_timer.Start(100);
}

void WBKTBReachTester::Post(const WBKTBReachProbe& probe, bool reachable)
{
    ++m_posted;
    WBKTBReachProbe copy = probe;
    copy.socket = nullptr;
    CallAfter([this, copy, reachable]() {
        --m_posted;
        Finish(copy, reachable);
    });
}

void WBKTBReachTester::Finish(const WBKTBReachProbe& probe, bool reachable)
{
    if (reachable)
        wxLogMessage("TestConnection() to %s successes!!!", probe.url);
    m_onResult(probe, reachable);
}

void WBKTBReachTester::Discard(wxSocketBase* socket)
{
    socket->Notify(false);
    socket->SetClientData(nullptr);
    socket->Destroy();
}

void WBKTBReachTester::OnSocket(wxSocketEvent& event)
{
    // The event carries the client data the socket had when it was raised; the
    // socket itself may already be gone when nothing matches.
    auto it = m_probes.find(reinterpret_cast<unsigned long>(event.GetClientData()));
    if (it == m_probes.end())
        return;
    WBKTBReachProbe probe = it->second;
    wxSocketBase* socket = probe.socket;
    m_probes.erase(it);
    // Only a completed connection counts; a lost (refused, reset) attempt does not.
    bool reachable = event.GetSocketEvent() == wxSOCKET_CONNECTION && socket->IsConnected();
    if (!reachable)
        wxLogMessage("Error occurs while TestConnection() to %s: %d", probe.url, (int)wxSOCKET_IOERR);
    Discard(socket);
    Finish(probe, reachable);
    if (m_probes.empty())
        m_timer.Stop();
}

void WBKTBReachTester::OnTimer(wxTimerEvent&)
{
    wxLongLong now = wxGetLocalTimeMillis();
    std::vector<WBKTBReachProbe> expired;
    for (auto it = m_probes.begin(); it != m_probes.end();)
    {
        if (it->second.deadline <= now)
        {
            wxLogMessage("TestConnection() can not connect to %s but no error occur!!!", it->second.url);
            expired.push_back(it->second);
            Discard(it->second.socket);
            it = m_probes.erase(it);
        }
        else
            ++it;
    }
    if (m_probes.empty())
        m_timer.Stop();
    for (const WBKTBReachProbe& probe : expired)
        Finish(probe, false);
}
