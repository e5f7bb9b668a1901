// Discovery at scale: simulated devices in one namespace, a quarter of them not
// listening on their web port (half of those refuse the connection, the other half
// let it hang until the 10-second limit). Prints the time until every device is filed,
// the time until every reachability result is in, and the longest stretch the main
// thread was busy. 256 devices need two /24s: the LAN gives the program a second
// adapter and the devices' namespace sits on both segments.
// Run as root, in a build without sanitizers: bench_discovery [devices]
#include "LanFixture.h"
#include "tests/bench/BusyProbe.h"

#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "device/Adapter.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
typedef std::chrono::steady_clock Clock;

long long NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char** argv)
{
    int devices = argc > 1 ? atoi(argv[1]) : 256;
    if (geteuid() != 0)
    {
        fprintf(stderr, "bench_discovery needs root (network namespaces)\n");
        return 2;
    }
    wxInitializer wx;
    if (!wx.IsOk())
        return 2;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Warning);

    bramble::nettest::LanOptions options;
    options.secondAdapter = true;
    options.segments = "ab";
    bramble::nettest::Lan lan(options);
    if (!lan.Ok())
    {
        fprintf(stderr, "LAN: %s\n", lan.Error().c_str());
        return 1;
    }
    // Every fourth device has no web server; every other one of those lets the
    // connection attempt hang ("drop"), the rest refuse it.
    std::string profile = "{\"count\": " + std::to_string(devices) + ", \"devices\": [";
    for (int i = 0; i < devices; ++i)
    {
        const char* web = i % 4 != 3 ? "{}" : (i / 4) % 2 == 0 ? "{\"web\": \"refuse\"}" : "{\"web\": \"drop\"}";
        profile += std::string(i ? ", " : "") + web;
    }
    profile += "]}";
    char profilePath[] = "/tmp/bramble-bench-XXXXXX";
    int profileFd = ::mkstemp(profilePath);
    if (profileFd < 0 || ::write(profileFd, profile.data(), profile.size()) != (ssize_t)profile.size())
    {
        fprintf(stderr, "cannot write the device profile\n");
        return 1;
    }
    ::close(profileFd);
    int sim = lan.StartSim({"--profile", profilePath, "--status", "4", "--base-ip", "192.0.2.2",
                            "--second-base-ip", "198.51.100.2"});
    ::unlink(profilePath);
    if (sim < 0)
    {
        fprintf(stderr, "sim: %s\n", lan.Error().c_str());
        return 1;
    }
    int unreachable = 0, hanging = 0;
    {
        std::string summary = lan.SimSummary(sim);
        const std::string mark = "{\"mac\": ";
        for (size_t pos = summary.find(mark); pos != std::string::npos; pos = summary.find(mark, pos + 1))
        {
            std::string web = bramble::nettest::JsonString(summary.substr(pos, summary.find('}', pos) - pos), "web");
            unreachable += web != "listen";
            hanging += web == "drop";
        }
    }

    bramble::nettest::ProgramNamespace inside(lan);
    if (!inside.Ok())
        return 1;
    wxEventLoopBase* loopPtr = wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop();
    wxEventLoopBase& loop = *loopPtr;
    wxEventLoopActivator activate(loopPtr);

    WBKTBController controller;
    WBKTBControllerListener listener;
    controller.SetListener(&listener);
    int index = -1;
    for (size_t i = 0; i < controller.GetAdapters().size(); ++i)
    {
        wxString ip = controller.GetAdapters()[i].GetIP();
        if (ip != "0.0.0.0" && ip != "127.0.0.1")
        {
            index = (int)i;
            break;
        }
    }
    if (index < 0 || controller.SelectAdapter(index) != 0)
    {
        fprintf(stderr, "no adapter in the program namespace\n");
        return 1;
    }

    BusyProbe probe;
    probe.Start();
    auto pump = [&](int ms) {
        loop.DispatchTimeout(ms);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        wxAppConsole::GetInstance()->ProcessIdle();
    };
    for (int i = 0; i < 20; ++i)
        pump(5);

    long long start = NowMicros();
    controller.StartDiscovery();
    long long filedAt = -1, resultsAt = -1;
    while (NowMicros() - start < 30 * 1000000LL)
    {
        pump(5);
        if (filedAt < 0 && (int)controller.GetAllNAS().size() >= devices)
            filedAt = NowMicros();
        if (filedAt >= 0 && controller.GetPendingTests() == 0)
        {
            resultsAt = NowMicros();
            break;
        }
    }
    probe.Stop();

    int online = 0, stillUnreachable = 0;
    for (NASLIST::iterator it = controller.GetAllNAS().begin(); it != controller.GetAllNAS().end(); ++it)
    {
        if (it->second.GetStatus() == 1)
            ++online;
        else if (it->second.GetStatus() == 4)
            ++stillUnreachable;
    }
    printf("devices: %d (%d without web port, %d of them hanging), filed: %zu\n", devices, unreachable,
           hanging, controller.GetAllNAS().size());
    printf("all devices filed after: %s ms\n",
           filedAt < 0 ? "never" : std::to_string((filedAt - start) / 1000).c_str());
    printf("all reachability results after: %s ms (online %d, unreachable %d)\n",
           resultsAt < 0 ? "never" : std::to_string((resultsAt - start) / 1000).c_str(), online,
           stillUnreachable);
    printf("longest main-thread busy stretch: %.1f ms\n", probe.MaxMicros() / 1000.0);
    return filedAt >= 0 && resultsAt >= 0 ? 0 : 1;
}
