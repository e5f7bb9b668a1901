// Tool actions and the main thread: the longest stretch the main thread is
// busy (so the windows cannot repaint) while a tool button's action waits for
// the device, measured for
//   - a web login (tool page) against the simulated device's web server, and
//   - a Shared Folder mount of a real SMB share (smbd and gvfsd, set up as the
//     share-mount net test does),
// each run as the program runs it (the wait on a worker thread) and, for
// comparison, with the whole action on the main thread.
// Run by hand, as root, in a build without sanitizers: bench_tools [rounds]
// (--quick: one round, and the silent web port only as the program waits for
// it: on the main thread that wait can last minutes under a sanitizer).
#include "LanFixture.h"
#include "SambaShare.h"
#include "tests/bench/BusyProbe.h"
#include "tests/doubles/RecordingOpener.h"
#include "tests/support/TempFolder.h"

#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "platform/MainThread.h"
#include "platform/ShareMounter.h"
#include "web/KTBShareTools.h"
#include "web/KTBToolPages.h"
#include "web/KTBWebLogin.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace bramble::nettest;

namespace
{
typedef std::chrono::steady_clock Clock;

struct Figures
{
    std::vector<double> longestMs;   // per round
    std::vector<double> totalMs;
    int failures = 0;
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Max(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void Print(const char* what, const Figures& f)
{
    printf("%-46s longest main-thread stretch: median %7.1f ms, max %7.1f ms; whole action median %7.1f ms%s\n", what,
           Median(f.longestMs), Max(f.longestMs), Median(f.totalMs), f.failures ? " (some rounds failed)" : "");
}

// Runs the main loop until the tool action has reported its end (at most 90 s).
class Bench
{
public:
    Bench() : m_loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop()), m_active(m_loop.get())
    {
        m_probe.Start();
    }

    // start(done) begins the action; ok(result) says whether it worked.
    void Round(Figures& into, bool onWorker, KTBToolContext& ctx,
               const std::function<void(KTBToolContext&, KTBToolDone)>& start, const std::function<bool(int)>& ok)
    {
        BackgroundJob job;
        ctx.runInBackground = nullptr;
        if (onWorker)
            ctx.runInBackground = [&job](const wxString&, std::function<void(const std::atomic<bool>&)> work,
                                         std::function<void(bool)> done) { job.Start(work, done); };
        Pump(20);
        m_probe.Reset();
        int result = -99;
        const Clock::time_point begin = Clock::now();
        // The click arrives as an event, as in the program.
        PostToMainThread([&] { start(ctx, [&](int r) { result = r; }); });
        while (result == -99 && Clock::now() - begin < std::chrono::seconds(90))
            Pump(1);
        const double total = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        Pump(20);
        into.longestMs.push_back(m_probe.MaxMicros() / 1000.0);
        into.totalMs.push_back(total);
        if (!ok(result))
            into.failures++;
        ctx.runInBackground = nullptr;
    }

private:
    void Pump(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            m_loop->DispatchTimeout(1);
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        }
    }

    std::unique_ptr<wxEventLoopBase> m_loop;
    wxEventLoopActivator m_active;
    BusyProbe m_probe;
};

void SetUpContext(KTBToolContext& ctx, NAS& nas, KTBSettings& settings, Opener& opener, const char* user,
                  const char* password)
{
    ctx.selectedNAS = [&nas] { return &nas; };
    ctx.isLocalSubnet = [](const wxString& ip) { return ip.StartsWith(wxT("192.0.2.")); };
    ctx.loginPopup = [user, password](KTBLoginPrompt& p) {
        p.user = wxString::FromUTF8(user);
        p.password = wxString::FromUTF8(password);
        p.guest = false;
        return 0;
    };
    ctx.showWarning = [](const wxString& text) { fprintf(stderr, "warning: %s\n", (const char*)text.utf8_str()); };
    ctx.settings = &settings;
    ctx.opener = &opener;
}

int WebLogin(Lan& lan, Bench& bench, int rounds, bool quick)
{
    const TempFolder scratch("bench-tools");
    const std::string& home = scratch.Path();
    const std::string profile = home + "/profile.json";
    std::ofstream(profile) << "{\"devices\": [{\"ip\": \"192.0.2.10\", \"firmware\": \"LMV\", \"revision\": "
                              "\"38261\", \"web_port\": 80, \"web_gui_port\": \"80\", \"users\": [{\"name\": "
                              "\"alice\", \"password\": \"pw\", \"admin\": true, \"shares\": [\"public,rw\"]}]}, "
                              "{\"ip\": \"192.0.2.11\", \"web\": \"drop\"}]}";
    const int sim = lan.StartSim({"--profile", profile});
    if (sim < 0) {
        fprintf(stderr, "sim: %s\n", lan.Error().c_str());
        return 1;
    }
    KTBSettings settings(wxString::FromUTF8(home.c_str()));
    settings.Open();
    NAS nas;
    const unsigned char mac[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0x0a};
    nas.SetMAC(mac);
    nas.SetIP(wxT("192.0.2.10"));
    nas.SetIP2(wxT("0.0.0.0"));
    nas.SetAccessIP(wxT("192.0.2.10"));
    nas.SetURL(wxT("http://192.0.2.10"));
    nas.SetWebGUIPort(wxT("80"));
    nas.SetFirmwareVersion(wxT("LMV"));
    nas.SetRevision(wxT("38261"));
    nas.SetAdmin(1);
    RecordingOpener opener;
    KTBToolContext ctx;
    SetUpContext(ctx, nas, settings, opener, "alice", "pw");

    ProgramNamespace inside(lan);
    if (!inside.Ok())
        return 1;
    Figures worker, main;
    auto start = [](KTBToolContext& c, KTBToolDone done) { KTBOpenToolPage(c, KTB_TOOL_DROPBOX, false, done); };
    auto ok = [&](int r) { return r == KTB_PAGE_OPENED && !nas.GetAuthToken().empty(); };
    for (int i = 0; i < rounds; ++i) {
        nas.SetAuthToken(wxString());
        bench.Round(worker, true, ctx, start, ok);
        nas.SetAuthToken(wxString());
        bench.Round(main, false, ctx, start, ok);
    }
    Print("web login, exchange on a worker thread:", worker);
    Print("web login, all on the main thread:", main);

    // A device whose web port never answers: the 10-second connection limit.
    Figures silentWorker, silentMain;
    nas.SetIP(wxT("192.0.2.11"));
    nas.SetAccessIP(wxT("192.0.2.11"));
    nas.SetURL(wxT("http://192.0.2.11"));
    auto opened = [](int r) { return r == KTB_PAGE_OPENED; };
    bench.Round(silentWorker, true, ctx, start, opened);
    Print("silent web port, exchange on a worker thread:", silentWorker);
    if (!quick) {
        bench.Round(silentMain, false, ctx, start, opened);
        Print("silent web port, all on the main thread:", silentMain);
    }
    return worker.failures || main.failures || silentWorker.failures || silentMain.failures;
}

int SharedFolder(Lan& lan, Bench& bench, int rounds)
{
    const std::string unavailable = SambaShare::Unavailable();
    if (!unavailable.empty()) {
        printf("shared folder: not measured: %s\n", unavailable.c_str());
        return 0;
    }
    SambaShare smb(lan);
    if (!smb.Error().empty()) {
        fprintf(stderr, "samba: %s\n", smb.Error().c_str());
        return 1;
    }
    ProgramNamespace inside(lan);
    if (!inside.Ok())
        return 1;
    bool skip = false;
    const std::string problem = smb.StartMountService(&skip);
    if (!problem.empty()) {
        printf("shared folder: not measured: %s\n", problem.c_str());
        return skip ? 0 : 1;
    }
    ScopedEnv forGio(smb.Env());
    const std::string home = smb.Dir() + "/home";
    KTBSettings settings(wxString::FromUTF8(home.c_str()));
    settings.Open();
    NAS nas;
    const unsigned char mac[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0x14};
    nas.SetMAC(mac);
    nas.SetIP(wxString::FromUTF8(kSmbServer));
    nas.SetAccessIP(wxString::FromUTF8(kSmbServer));
    wxArrayString shares;
    shares.Add(wxT("public,rw"));
    nas.SetShareList(shares);
    RecordingOpener opener;
    GioShareMounter mounter(nullptr, KTB_SHARE_TOOL_SECONDS);
    KTBToolContext ctx;
    SetUpContext(ctx, nas, settings, opener, kSmbUser, kSmbPassword);
    ctx.mounter = &mounter;
    ctx.homeDir = wxString::FromUTF8(home.c_str());

    Figures worker, main;
    auto start = [](KTBToolContext& c, KTBToolDone done) { KTBSharedFolder(c, done); };
    auto ok = [](int r) { return r == KTB_SHARE_DONE; };
    // Each round mounts afresh: the share is unmounted and its link removed after it.
    auto unmount = [&] {
        RunCommand({"gio", "mount", "-u", std::string("smb://WORKGROUP;") + kSmbUser + "@" + kSmbServer + "/public"},
                   nullptr, 20, smb.Env());
        ::unlink((home + "/" + kSmbServer + "/public").c_str());
        ::rmdir((home + "/" + kSmbServer).c_str());
    };
    for (int i = 0; i < rounds; ++i) {
        bench.Round(worker, true, ctx, start, ok);
        unmount();
        bench.Round(main, false, ctx, start, ok);
        unmount();
    }
    Print("shared folder, mounts on a worker thread:", worker);
    Print("shared folder, all on the main thread:", main);
    return worker.failures || main.failures;
}
}   // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int rounds = quick ? 1 : argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (geteuid() != 0) {
        fprintf(stderr, "bench_tools needs root (network namespaces)\n");
        return 77;   // skipped
    }
    wxInitializer wx;
    if (!wx.IsOk())
        return 2;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Warning);

    Lan lan;
    if (!lan.Ok()) {
        fprintf(stderr, "LAN: %s\n", lan.Error().c_str());
        return 1;
    }
    Bench bench;
    printf("%d rounds each\n", rounds);
    int failed = WebLogin(lan, bench, rounds, quick);
    failed |= SharedFolder(lan, bench, rounds);
    return failed;
}
