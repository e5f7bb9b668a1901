// Discovery at scale: simulated devices in one namespace, a quarter of them not
// listening on their web port (half of those refuse the connection, the other half
// let it hang until the 10-second limit). Prints the time until every device is filed,
// the time until every reachability result is in, how often the device list was
// rebuilt and the longest stretch the main thread was busy. 256 devices need two
// /24s: the LAN gives the program a second adapter and the devices' namespace sits on
// both segments.
// Then a flood: 100 000 discovery answers with distinct device ids from one host in
// about three seconds, each naming a device whose web port hangs. Prints the most
// open descriptors, the most resident memory and the longest main-thread stretch
// during it, and what the controller kept.
// Last, the end of the waits that place 1 088 made-up devices heard in one search,
// each alone at an address of its own and answering again as its wait ends, more than the upload queue's door keeps,
// with a few jobs queued and then with 100 000 more queued for a device that is
// not there: each placement is told to the upload queue (its door, and the jobs
// of the device placed), and the controller asks whether the device is the
// user's, as in the program. Jobs name some of the made-up devices, and the
// settings one (the remembered device), each among the first to answer: the
// door forgets the devices nothing names to keep those. Prints the longest
// main-thread stretch of each, how many made-up devices were placed at the end
// and how many the door forgot; fails when it forgot one that a job or the
// settings name.
// The listener rebuilds the device list's rows (BuildSeekerRows, in a build with the
// windows) on every request, as the device list does minus the drawing.
// Times are figures only: on a loaded machine everything takes longer, and
// answers may come late or be lost.
// Run as root, in a build without sanitizers: bench_discovery [devices [queued jobs]]
#include "LanFixture.h"
#include "tests/bench/BusyProbe.h"

#include "ControllerTestSupport.h"

#include "core/KTBSettings.h"
#include "discovery/WBKTBController.h"
#include "discovery/WBKTBControllerListener.h"
#include "discovery/WBKTBControllerQueries.h"
#include "device/Adapter.h"
#include "tests/support/TempFolder.h"
#include "upload/DorvikUploadQueue.h"
#if BRAMBLE_BENCH_ROWS
#include "ui/SeekerLogic.h"
#endif

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/time.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace
{
typedef std::chrono::steady_clock Clock;

long long NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The device list's rebuild without the drawing.
class RowsListener : public WBKTBControllerListener
{
public:
    explicit RowsListener(WBKTBController& controller) : m_controller(controller) {}
    void OnDeviceListChanged() override
    {
        ++rebuilds;
#if BRAMBLE_BENCH_ROWS
        rows += BuildSeekerRows(m_controller).size();
#else
        rows += m_controller.GetAllNAS().size();
#endif
    }
    long rebuilds = 0;
    size_t rows = 0;

private:
    WBKTBController& m_controller;
};

// The upload queue wired to the controller as the program wires it: where a device
// is goes to the queue's door (and the jobs follow it), and the controller asks
// which devices the uploads wait for.
class QueueListener : public RowsListener, public WBKTBControllerQueries
{
public:
    using RowsListener::RowsListener;
    DorvikUploadQueue* queue = nullptr;   // null: no queue

    PlacementWaits::Outcome OnDevicePlaced(const wxString& mac, const wxString& address, bool chosen) override
    {
        if (!queue)
            return PlacementWaits::Outcome::Placed;
        wxString before;
        queue->DeviceState(mac, &before);
        queue->PlaceDevice(mac, address, chosen ? UploadDoor::By::Choice : UploadDoor::By::Wait);
        return queue->PlacedAs(mac, address, before);
    }
    void OnDeviceHeard(const wxString& mac) override
    {
        if (queue)
            queue->DeviceHeard(mac);
    }
    void OnDeviceDisputed(const wxString& mac) override
    {
        if (queue)
            queue->DisputeDevice(mac);
    }
    void OnDeviceAway(const wxString& mac, const wxString& host) override
    {
        if (queue)
            queue->DeviceAway(mac, host);
    }
    void OnDisputeKept(const KTBDispute& dispute) override
    {
        if (queue)
            queue->KeepDevice(dispute.mac, dispute.home, dispute.hosts);
    }
    bool IsUsersDevice(const wxString& mac) override { return queue && queue->IsUsersDevice(mac); }
    wxString DeviceHome(const wxString& mac, std::vector<wxString>* hosts) override
    {
        if (queue)
            return queue->DeviceHome(mac, hosts);
        if (hosts)
            hosts->clear();
        return wxString();
    }
    std::vector<KTBDispute> OpenDisputes() override
    {
        return queue ? queue->DeviceDisputes() : std::vector<KTBDispute>();
    }
    std::vector<wxString> DevicesUploadsWaitFor() override
    {
        return queue ? queue->DevicesWaitedFor() : std::vector<wxString>();
    }
};

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count - 3;   // ".", ".." and the directory's own descriptor
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return atol(line.c_str() + 6);
    return 0;
}

// Samples open descriptors and resident memory every 10 ms; keeps the highest.
class ResourceSampler
{
public:
    void Start()
    {
        m_thread = std::thread([this]() {
            while (!m_stop) {
                int fds = OpenDescriptors();
                long rss = ResidentKiB();
                if (fds > m_fds)
                    m_fds = fds;
                if (rss > m_rss)
                    m_rss = rss;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int MaxDescriptors() const { return m_fds; }
    long MaxResidentKiB() const { return m_rss; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_fds{0};
    std::atomic<long> m_rss{0};
};

// Moves the calling thread into the named network namespace; false, said on
// stderr for `who`, when it cannot.
bool EnterNamespace(const std::string& name, const char* who)
{
    const std::string path = "/run/netns/" + name;
    int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (!entered)
        fprintf(stderr, "%s: cannot enter %s\n", who, path.c_str());
    if (ns >= 0)
        ::close(ns);
    return entered;
}

// Sends `count` discovery answers with distinct device ids from `sourceIP` in the
// device namespace to the program's adapter, in bursts spread over `spreadMs`. Every
// answer says "Unreachable" and names `sourceIP`, so each new id asks for a test.
void Flood(const std::string& deviceNamespace, const std::string& sourceIP, const std::string& programIP,
           const unsigned char* programMAC, int count, int spreadMs, std::atomic<int>* sent)
{
    if (!EnterNamespace(deviceNamespace, "flood"))
        return;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(sourceIP.c_str());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(50127);
    to.sin_addr.s_addr = inet_addr(programIP.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
        fprintf(stderr, "flood: cannot bind %s\n", sourceIP.c_str());
        return;
    }
    const int bursts = 100;
    const auto start = Clock::now();
    for (int burst = 0; burst < bursts; ++burst) {
        for (int i = burst * count / bursts; i < (burst + 1) * count / bursts; ++i) {
            const unsigned char mac[6] = {
                0x02, 0xf1, 0x00, (unsigned char)(i >> 16), (unsigned char)(i >> 8), (unsigned char)i};
            const std::string text = "NAS_ID:" + ctrltest::SplitMAC(mac);
            ctrltest::Bytes datagram = ctrltest::Datagram(
                0x02, 2, programMAC, ctrltest::DiscoverBody(mac, 4, sourceIP.c_str(), "255.255.255.0", text));
            if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) > 0)
                ++*sent;
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(spreadMs * (burst + 1) / bursts));
    }
    ::close(fd);
}

// The MAC of made-up device i of round `round`.
void MadeUpMAC(int round, int i, unsigned char* mac)
{
    const unsigned char bytes[6] = {0x02, 0xf2, (unsigned char)round, 0x00, (unsigned char)(i >> 8), (unsigned char)i};
    memcpy(mac, bytes, 6);
}

// Its text, as the door keeps it (lower case).
wxString MadeUpMACText(int round, int i)
{
    unsigned char mac[6];
    MadeUpMAC(round, i, mac);
    return wxString::Format("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// The made-up devices that jobs name: a few among the first to answer (the
// settings name device 0).
bool NamedByAJob(int i)
{
    return i > 0 && i < 64 && i % 8 == 0;
}

// The devices the door forgot, read from its log; warnings and errors go on to
// stderr, other messages nowhere.
class ForgottenLog : public wxLog
{
public:
    std::set<wxString> Forgotten()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_forgotten;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        static const wxString lead = "Uploads to ", mark = ": forgotten;";
        const int at = msg.Find(mark);
        if (msg.StartsWith(lead) && at != wxNOT_FOUND) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_forgotten.insert(msg.Mid(lead.length(), at - lead.length()));
        } else if (level <= wxLOG_Warning) {
            fprintf(stderr, "%s\n", (const char*)msg.utf8_str());
        }
    }

private:
    std::mutex m_lock;
    std::set<wxString> m_forgotten;
};

// Sends one discovery answer for each of `count` made-up devices, each from an
// address of its own (10.<66 + round>.x.y, sent from the device namespace as a
// foreign source address), each naming that address.
void MadeUpDevices(const std::string& deviceNamespace, int round, const unsigned char* programMAC, int count,
                   std::atomic<int>* sent)
{
    if (!EnterNamespace(deviceNamespace, "made-up devices"))
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(50127);
    to.sin_addr.s_addr = inet_addr("192.0.2.1");
    for (int i = 0; i < count; ++i) {
        const std::string ip =
            "10." + std::to_string(66 + round) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr(ip.c_str());
        if (fd < 0 || ::setsockopt(fd, SOL_IP, IP_TRANSPARENT, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
            fprintf(stderr, "made-up devices: cannot send from %s\n", ip.c_str());
            if (fd >= 0)
                ::close(fd);
            return;
        }
        unsigned char mac[6];
        MadeUpMAC(round, i, mac);
        const std::string text = "NAS_ID:" + ctrltest::SplitMAC(mac);
        ctrltest::Bytes datagram =
            ctrltest::Datagram(0x02, 2, programMAC, ctrltest::DiscoverBody(mac, 1, ip.c_str(), "255.255.0.0", text));
        if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) > 0)
            ++*sent;
        ::close(fd);
    }
}

// A task file of `jobs` waiting uploads for one device that never answers, and
// one for each made-up device of the round that a job names.
void WriteTaskFile(const std::string& path, int round, int madeUp, int jobs)
{
    std::ofstream out(path);
    int n = 0;
    auto job = [&](const wxString& mac, const std::string& ip) {
        out << "[Task-" << n << "]\nFileName=/nowhere/IMG_" << n << ".jpg\nAccount=admin\nDestination=public/IMG_" << n
            << ".jpg\nIP=" << ip << "\nMAC=" << mac.utf8_str() << "\nPort=21\nId=" << n + 1 << "\n";
        ++n;
    };
    for (int i = 0; i < madeUp; ++i)
        if (NamedByAJob(i))
            job(MadeUpMACText(round, i), "192.0.2.251");
    for (int j = 0; j < jobs; ++j)
        job("02:b1:00:00:00:01", "192.0.2.250");
    out << "[Info]\nTask_Num=" << n << "\n";
}
}   // namespace

int main(int argc, char** argv)
{
    int devices = argc > 1 ? atoi(argv[1]) : 256;
    const int queued = argc > 2 ? atoi(argv[2]) : 100000;
    if (geteuid() != 0) {
        fprintf(stderr, "bench_discovery needs root (network namespaces)\n");
        return 77;   // skipped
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
    if (!lan.Ok()) {
        fprintf(stderr, "LAN: %s\n", lan.Error().c_str());
        return 1;
    }
    // Every fourth device has no web server; every other one of those lets the
    // connection attempt hang ("drop"), the rest refuse it.
    std::string profile = "{\"count\": " + std::to_string(devices) + ", \"devices\": [";
    for (int i = 0; i < devices; ++i) {
        const char* web = i % 4 != 3 ? "{}" : (i / 4) % 2 == 0 ? "{\"web\": \"refuse\"}" : "{\"web\": \"drop\"}";
        profile += std::string(i ? ", " : "") + web;
    }
    profile += "]}";
    char profilePath[] = "/tmp/bramble-bench-XXXXXX";
    int profileFd = ::mkstemp(profilePath);
    if (profileFd < 0 || ::write(profileFd, profile.data(), profile.size()) != (ssize_t)profile.size()) {
        fprintf(stderr, "cannot write the device profile\n");
        return 1;
    }
    ::close(profileFd);
    int sim = lan.StartSim(
        {"--profile", profilePath, "--status", "4", "--base-ip", "192.0.2.2", "--second-base-ip", "198.51.100.2"});
    ::unlink(profilePath);
    if (sim < 0) {
        fprintf(stderr, "sim: %s\n", lan.Error().c_str());
        return 1;
    }
    int unreachable = 0, hanging = 0;
    {
        std::string summary = lan.SimSummary(sim);
        const std::string mark = "{\"mac\": ";
        for (size_t pos = summary.find(mark); pos != std::string::npos; pos = summary.find(mark, pos + 1)) {
            std::string web = bramble::nettest::JsonString(summary.substr(pos, summary.find('}', pos) - pos), "web");
            unreachable += web != "listen";
            hanging += web == "drop";
        }
    }

    bramble::nettest::ProgramNamespace inside(lan);
    if (!inside.Ok())
        return 1;
    const std::unique_ptr<wxEventLoopBase> loopPtr(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopBase& loop = *loopPtr;
    wxEventLoopActivator activate(loopPtr.get());

    WBKTBController controller;
    QueueListener listener(controller);
    controller.SetListener(&listener);
    int index = -1;
    for (size_t i = 0; i < controller.GetAdapters().size(); ++i) {
        wxString ip = controller.GetAdapters()[i].GetIP();
        if (ip != "0.0.0.0" && ip != "127.0.0.1") {
            index = (int)i;
            break;
        }
    }
    if (index < 0 || controller.SelectAdapter(index) != 0) {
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
    // Bounded only against a hang: a loaded machine takes its time.
    while (NowMicros() - start < 600 * 1000000LL) {
        pump(5);
        if (filedAt < 0 && (int)controller.GetAllNAS().size() >= devices)
            filedAt = NowMicros();
        if (filedAt >= 0 && controller.GetPendingTests() == 0) {
            resultsAt = NowMicros();
            break;
        }
    }
    probe.Stop();

    int online = 0, stillUnreachable = 0;
    for (NASLIST::iterator it = controller.GetAllNAS().begin(); it != controller.GetAllNAS().end(); ++it) {
        if (it->second.GetStatus() == 1)
            ++online;
        else if (it->second.GetStatus() == 4)
            ++stillUnreachable;
    }
    printf("devices: %d (%d without web port, %d of them hanging), filed: %zu\n", devices, unreachable, hanging,
           controller.GetAllNAS().size());
    printf("all devices filed after: %s ms\n",
           filedAt < 0 ? "never" : std::to_string((filedAt - start) / 1000).c_str());
    printf("all reachability results after: %s ms (online %d, unreachable %d)\n",
           resultsAt < 0 ? "never" : std::to_string((resultsAt - start) / 1000).c_str(), online, stillUnreachable);
    printf("device list rebuilds: %ld\n", listener.rebuilds);
    printf("longest main-thread busy stretch: %.1f ms\n", probe.MaxMicros() / 1000.0);
    fflush(stdout);

    // The flood, from the address of a device whose web port hangs.
    std::string floodIP;
    {
        std::string summary = lan.SimSummary(sim);
        const std::string mark = "{\"mac\": ";
        for (size_t pos = summary.find(mark); pos != std::string::npos && floodIP.empty();
             pos = summary.find(mark, pos + 1)) {
            std::string entry = summary.substr(pos, summary.find('}', pos) - pos);
            if (bramble::nettest::JsonString(entry, "web") == "drop")
                floodIP = bramble::nettest::JsonString(entry, "ip");
        }
    }
    if (floodIP.empty()) {
        fprintf(stderr, "no hanging device to flood from\n");
        return 1;
    }
    unsigned char programMAC[6] = {0x02, 0xb0, 0x00, 0x00, 0x00, 0x01};
    const int floodCount = 100000, floodSpreadMs = 3000;
    controller.StartDiscovery();
    const long rebuildsBefore = listener.rebuilds;
    const int fdsBefore = OpenDescriptors();
    const long rssBefore = ResidentKiB();
    BusyProbe floodProbe;
    ResourceSampler sampler;
    floodProbe.Start();
    sampler.Start();
    std::atomic<int> sent{0};
    std::thread sender(Flood, lan.DeviceNamespace(0), floodIP, std::string("192.0.2.1"), programMAC, floodCount,
                       floodSpreadMs, &sent);
    long long floodStart = NowMicros();
    // The flood, then as long again for what it left behind.
    while (NowMicros() - floodStart < 2LL * floodSpreadMs * 1000)
        pump(5);
    sender.join();
    const size_t pendingAfter = controller.GetPendingTests();
    floodProbe.Stop();
    sampler.Stop();
    printf("flood: %d answers sent from %s in %d ms\n", sent.load(), floodIP.c_str(), floodSpreadMs);
    printf("flood: records %zu, reachability tests pending %zu, list rebuilds %ld\n", controller.GetAllNAS().size(),
           pendingAfter, listener.rebuilds - rebuildsBefore);
    printf("flood: open descriptors %d before, at most %d during\n", fdsBefore, sampler.MaxDescriptors());
    printf("flood: resident memory %ld KiB before, at most %ld KiB during\n", rssBefore, sampler.MaxResidentKiB());
    printf("flood: longest main-thread busy stretch: %.1f ms\n", floodProbe.MaxMicros() / 1000.0);
    fflush(stdout);

    // The waits for more made-up devices than the door keeps end, with a few
    // jobs queued, then with a long queue.
    const TempFolder scratch("bench-discovery");
    const int madeUp = (int)UploadDoor::kMaxDevices + 64;
    ForgottenLog* forgottenLog = new ForgottenLog;
    delete wxLog::SetActiveTarget(forgottenLog);
    wxLog::SetLogLevel(wxLOG_Message);
    bool namedKept = true;
    for (int round = 0; round < 2; ++round) {
        const int jobs = round ? queued : 0;
        const std::string task = scratch.Path() + "/DorvikTask" + std::to_string(round) + ".conf";
        WriteTaskFile(task, round, madeUp, jobs);
        const std::string home = scratch.Path() + "/home" + std::to_string(round);
        ::mkdir(home.c_str(), 0700);
        KTBSettings settings(wxString::FromUTF8(home.c_str()));
        settings.Open();
        settings.SetSelected(MadeUpMACText(round, 0), "M1");
        DorvikUploadQueue::Setup setup;
        setup.taskFile = task;
        setup.settings = &settings;
        DorvikUploadQueue queue(setup);
        // The worker runs, as in the program: nothing places the jobs' device.
        queue.LoadTasks();
        queue.WaitForLoad();
        listener.queue = &queue;
        controller.SetQueries(&listener);
        controller.StartDiscovery();
        BusyProbe placeProbe;
        placeProbe.Start();
        std::atomic<int> answered{0}, answeredAgain{0};
        std::atomic<bool> answersSent{false}, everyWaitAsks{false};
        const long long placeStart = NowMicros();
        std::thread answers([&] {
            MadeUpDevices(lan.DeviceNamespace(0), round, programMAC, madeUp, &answered);
            answersSent = true;
            // A wait places its device only on an answer to the request sent as
            // it ends: the made-up devices answer it, as a device does, once
            // every wait asks.
            while (!everyWaitAsks && NowMicros() - placeStart < 600 * 1000000LL)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            MadeUpDevices(lan.DeviceNamespace(0), round, programMAC, madeUp, &answeredAgain);
        });
        // Each wait runs 10 s from its device's answer, then asks it once more.
        // The answers usually go out in well under 5 s, but on a busy machine they
        // may begin later: the waits are over only once every answer was sent and
        // none is open.
        PlacementWaits& waits = controller.GetPlacementWaits();
        while ((NowMicros() - placeStart < 5 * 1000000LL || !answersSent || waits.Count() > 0) &&
               NowMicros() - placeStart < 600 * 1000000LL) {
            pump(5);
            if (answersSent && !everyWaitAsks && waits.Count() > 0) {
                size_t asking = 0;
                for (int i = 0; i < madeUp; ++i)
                    asking += waits.IsAsking(MadeUpMACText(round, i).Lower());
                everyWaitAsks = asking == waits.Count();
            }
        }
        const long long endedAt = NowMicros();
        everyWaitAsks = true;
        answers.join();
        placeProbe.Stop();
        wxLog::FlushActive();
        const std::set<wxString> forgotten = forgottenLog->Forgotten();
        int placed = 0, named = 0, madeUpForgotten = 0;
        std::vector<wxString> namedForgotten;
        for (int i = 0; i < madeUp; ++i) {
            const wxString text = MadeUpMACText(round, i);
            placed += queue.DeviceState(text) == UploadDoor::State::Placed;
            madeUpForgotten += forgotten.count(text) != 0;
            if (i == 0 || NamedByAJob(i)) {
                ++named;
                if (forgotten.count(text))
                    namedForgotten.push_back(text);
            }
        }
        // The door keeps 1 024 devices: the first placed that nothing names make
        // room for the last.
        printf("placements, %zu jobs queued: %d answers sent, %d to the waits' last request, %d made-up devices "
               "placed at the end, %d forgotten, waits over after %lld ms%s\n",
               queue.GetJobCount(), answered.load(), answeredAgain.load(), placed, madeUpForgotten,
               (endedAt - placeStart) / 1000,
               endedAt - placeStart >= 600 * 1000000LL ? " (not all within 10 minutes)" : "");
        printf("placements, %zu jobs queued: longest main-thread busy stretch: %.1f ms\n", queue.GetJobCount(),
               placeProbe.MaxMicros() / 1000.0);
        printf("placements, %zu jobs queued: %d made-up devices that jobs or the settings name, %zu of them "
               "forgotten\n",
               queue.GetJobCount(), named, namedForgotten.size());
        for (const wxString& mac : namedForgotten)
            printf("placements: FORGOTTEN though named: %s\n", (const char*)mac.utf8_str());
        namedKept = namedKept && namedForgotten.empty();
        fflush(stdout);
        controller.SetQueries(nullptr);
        listener.queue = nullptr;
    }
    return filedAt >= 0 && resultsAt >= 0 && namedKept ? 0 : 1;
}
