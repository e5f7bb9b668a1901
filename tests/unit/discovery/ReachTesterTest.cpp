// The reachability tester over loopback: results by what the port does, and the cap on
// connections open at once (the rest wait in line and are all tested).
#include "discovery/WBKTBReachTester.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/sckaddr.h>
#include <wx/time.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// A TCP port on 127.0.0.1: listening (connections complete in the backlog) or closed.
class LoopbackPort
{
public:
    explicit LoopbackPort(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        if (listening)
            ::listen(m_fd, 64);
        else
            Close();   // the port stays free for a while: a connection is refused
    }
    ~LoopbackPort() { Close(); }
    unsigned short Port() const { return m_port; }

private:
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
    unsigned short m_port = 0;
};

class ReachTesterTest : public ::testing::Test
{
protected:
    ReachTesterTest() : m_loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop()), m_active(m_loop.get()) {}

    // Runs the event loop until `done` holds or `limitMs` passes; returns done().
    bool Pump(const std::function<bool()>& done, int limitMs = kWaitMs)
    {
        return WaitUntil(done, std::chrono::milliseconds(limitMs), [this] {
            m_loop->DispatchTimeout(10);
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        });
    }

    static wxIPV4address Loopback(unsigned short port)
    {
        wxIPV4address address;
        address.Hostname("127.0.0.1");
        address.Service(port);
        return address;
    }

private:
    std::unique_ptr<wxEventLoopBase> m_loop;
    wxEventLoopActivator m_active;
};
}   // namespace

TEST_F(ReachTesterTest, ConnectionsBeyondTheCapWaitInLineAndEveryDeviceIsTested)
{
    LoopbackPort listening(true);
    LoopbackPort closed(false);
    ASSERT_NE(0, listening.Port());
    ASSERT_NE(0, closed.Port());
    const size_t cap = 3;
    const int probes = 10;
    std::vector<std::pair<wxString, bool>> results;
    size_t mostInFlight = 0;
    WBKTBReachTester* tester = nullptr;
    WBKTBReachTester owned(
        [&](const WBKTBReachProbe& probe, bool reachable) {
            results.emplace_back(probe.key, reachable);
            mostInFlight = std::max(mostInFlight, tester->InFlight());
        },
        cap);
    tester = &owned;
    const wxIPV4address local = Loopback(0);
    for (int i = 0; i < probes; ++i) {
        WBKTBReachProbe probe;
        probe.key = wxString::Format("%d", i);
        // Every third device refuses the connection.
        tester->Start(probe, Loopback(i % 3 == 2 ? closed.Port() : listening.Port()), &local, 5000);
        mostInFlight = std::max(mostInFlight, tester->InFlight());
    }
    EXPECT_EQ((size_t)probes, tester->Pending());
    EXPECT_TRUE(tester->IsRunning("9", false, 0));   // waiting in line counts as running

    ASSERT_TRUE(Pump([&]() { return tester->Pending() == 0; }));
    EXPECT_LE(mostInFlight, cap);
    ASSERT_EQ((size_t)probes, results.size());
    for (const auto& result : results) {
        long i = -1;
        result.first.ToLong(&i);
        EXPECT_EQ(i % 3 != 2, result.second) << "device " << i;
    }
}

// A new search forgets the list devices' tests still waiting from earlier searches, so
// a flood of answers cannot hold up the devices that answer the next one.
TEST_F(ReachTesterTest, NewSearchDropsOnlyOlderListTestsStillWaiting)
{
    LoopbackPort listening(true);
    ASSERT_NE(0, listening.Port());
    std::vector<wxString> reported;
    WBKTBReachTester tester([&](const WBKTBReachProbe& probe, bool) { reported.push_back(probe.key); }, 1);
    const wxIPV4address local = Loopback(0);
    const struct
    {
        const char* key;
        bool selected;
        unsigned generation;
    } probes[] = {{"first", false, 1}, {"old", false, 1}, {"selected", true, 1}, {"new", false, 2}};
    for (const auto& p : probes) {
        WBKTBReachProbe probe;
        probe.key = p.key;
        probe.selected = p.selected;
        probe.generation = p.generation;
        tester.Start(probe, Loopback(listening.Port()), &local, 5000);
    }
    tester.DropWaitingBefore(2);
    EXPECT_FALSE(tester.IsRunning("old", false, 1));
    ASSERT_TRUE(Pump([&]() { return tester.Pending() == 0; }));
    // The one already connecting finishes; of those waiting, the stale list test goes.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ((std::vector<wxString>{"first", "new", "selected"}), reported);
}
