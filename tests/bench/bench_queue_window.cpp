// Upload-queue window with a large queue: 50 000 dropped files (empty
// pictures, routed into the photo share) handed to the upload engine on a
// thread of their own, as the add-file worker does, with the window shown as
// the engine's message sink. Prints, in one run:
//   - routing and job creation (until the drop's hand-over returns),
//   - the window's list filled (every row there) and scrolled to the last row,
//   - the exit's task-file save on the main thread after a change, and one
//     save on a worker thread,
//   - restoring the saved queue (the start-up's call on the main thread, the
//     load itself on the queue's thread) until the restored rows are filled,
//   - and for each stretch the longest time the main thread was busy
//     (tests/bench/BusyProbe.h). Targets: list < 1 s, busy <= 50 ms.
// The upload worker meanwhile waits on a server that accepts the connection
// but never greets, so no upload adds to the figures.
// Run by hand on a release build; starts its own Xvfb:  bench_queue_window [jobs]
#include "core/KTBSettings.h"
#include "importer/DorvikJobQueueDlg.h"
#include "platform/MainThread.h"
#include "platform/ResourcePaths.h"
#include "tests/bench/BusyProbe.h"
#include "tests/gui/VirtualDisplay.h"
#include "tests/support/TempFolder.h"
#include "ui/ShellHost.h"
#include "upload/DorvikUploadQueue.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/log.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// No device selected: the window's device parts stay as before a selection.
struct NoDeviceHost : ShellHost
{
    WBKTBController* GetController() override { return nullptr; }
    KTBSettings* GetSettings() override { return nullptr; }
    void ShowMainScreen() override {}
    bool IsMainScreenShown() override { return false; }
};

using Clock = std::chrono::steady_clock;

// Lets the probe's last call, held up by a busy main thread, report.
void LetProbeReport()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Runs fn on the main thread and waits for it.
void OnMain(const std::function<void()>& fn)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    PostToMainThread([&] {
        fn();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

// Waits (polling the main thread every 2 ms) until test() holds there.
void UntilOnMain(const std::function<bool()>& test)
{
    for (;;) {
        bool ok = false;
        OnMain([&] { ok = test(); });
        if (ok)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A listener on loopback that never accepts: connections complete in its
// backlog and wait for a greeting that never comes.
int SilentListener(int* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&addr, sizeof(addr));
    listen(fd, 16);
    socklen_t len = sizeof(addr);
    getsockname(fd, (sockaddr*)&addr, &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

struct Figures
{
    double routeMs = 0, fillMs = 0, scrollMs = 0, dropBusyMs = 0;
    double saveMainMs = 0, saveMainBusyMs = 0, saveWorkerMs = 0, saveWorkerBusyMs = 0;
    double loadMs = 0, loadDoneMs = 0, loadFillMs = 0, loadBusyMs = 0;
};

class BenchApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxImage::AddHandler(new wxPNGHandler);
        // What the queue logs goes to stderr: a log window would wait for a click.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        m_driver = std::thread([this] { Run(); });
        return true;
    }
    int OnExit() override
    {
        if (m_driver.joinable())
            m_driver.join();
        return wxApp::OnExit();
    }

    int jobs = 50000;
    std::string folder;

private:
    void Run()
    {
        Figures f;
        int port = 0;
        const int listener = SilentListener(&port);
        const wxString home = wxString(folder) + "/home";
        wxFileName::Mkdir(home, 0700, wxPATH_MKDIR_FULL);
        KTBSettings settings(home, nullptr);
        NoDeviceHost host;
        DorvikJobQueueDlg* window = nullptr;
        DorvikJobQueueDlg* restored = nullptr;
        std::unique_ptr<DorvikUploadQueue> queue, again;

        // A shown window and the engine whose messages it takes, as start-up makes them.
        auto open = [&](DorvikJobQueueDlg** w, std::unique_ptr<DorvikUploadQueue>* q) {
            OnMain([&] {
                *w = new DorvikJobQueueDlg(host, nullptr, 8961);
                (*w)->Show();
                DorvikUploadQueue::Setup setup;
                setup.settings = &settings;
                setup.sink = *w;
                setup.taskFile = home + "/DorvikTask.conf";
                q->reset(new DorvikUploadQueue(setup));
                (*w)->SetQueue(q->get());
            });
        };
        OnMain([&] {
            settings.Open();
            KTBLogin login;
            login.username = "bench";
            login.password = "bench";
            settings.SaveImporterLogin("0a:1b:2c:3d:4e:01", login, "127.0.0.1", (unsigned short)port, "photo,rw");
        });
        open(&window, &queue);
        wxArrayString files;
        for (int i = 0; i < jobs; ++i)
            files.Add(wxString::Format("%s/drop/IMG_%06d.jpg", folder, i));
        wxArrayString shares;
        shares.Add("photo,rw");

        // The drop: routing and job creation on this thread, the rows on the main
        // thread. The window has drawn itself first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        OnMain([&] { window->Update(); });
        BusyProbe probe;
        probe.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        probe.Reset();
        Clock::time_point t0 = Clock::now();
        queue->AddFiles(files, false, wxString(), shares);
        f.routeMs = Ms(t0);
        UntilOnMain([&] { return window->GetJobList()->GetItemCount() == jobs; });
        f.fillMs = Ms(t0);
        OnMain([&] {
            const Clock::time_point t = Clock::now();
            window->GetJobList()->EnsureVisible(jobs - 1);
            window->GetJobList()->Update();
            f.scrollMs = Ms(t);
        });
        LetProbeReport();
        f.dropBusyMs = probe.MaxMicros() / 1000.0;

        // Saves: the exit's on the main thread (with a change to write), then
        // one on a worker thread.
        queue->WaitForLoad();
        queue->SaveTasks();
        queue->ClearCompleted();   // removes nothing, but the file is to be written again
        probe.Reset();
        OnMain([&] {
            const Clock::time_point t = Clock::now();
            queue->FlushTasks();
            f.saveMainMs = Ms(t);
        });
        LetProbeReport();
        f.saveMainBusyMs = probe.MaxMicros() / 1000.0;
        probe.Reset();
        t0 = Clock::now();
        queue->SaveTasks();
        f.saveWorkerMs = Ms(t0);
        LetProbeReport();
        f.saveWorkerBusyMs = probe.MaxMicros() / 1000.0;

        // The next start: a new window and engine restore the saved queue.
        open(&restored, &again);
        probe.Reset();
        t0 = Clock::now();
        OnMain([&] {
            const Clock::time_point t = Clock::now();
            again->LoadTasks();
            f.loadMs = Ms(t);
        });
        again->WaitForLoad();
        f.loadDoneMs = Ms(t0);
        UntilOnMain([&] { return restored->GetJobList()->GetItemCount() == jobs; });
        f.loadFillMs = Ms(t0);
        LetProbeReport();
        f.loadBusyMs = probe.MaxMicros() / 1000.0;
        probe.Stop();

        // The waiting workers get their refusal; everything goes.
        close(listener);
        OnMain([&] {
            for (auto* q : {queue.get(), again.get()})
                q->StopFTPThread();
            window->SetQueue(nullptr);
            restored->SetQueue(nullptr);
            queue.reset();
            again.reset();
            window->Destroy();
            restored->Destroy();
            settings.Close();
        });

        std::printf("upload-queue window, %d dropped files\n", jobs);
        std::printf("  routing and job creation            %8.1f ms\n", f.routeMs);
        std::printf("  drop to list filled                 %8.1f ms\n", f.fillMs);
        std::printf("  list filled after routing           %8.1f ms   (target < 1000)\n", f.fillMs - f.routeMs);
        std::printf("  scroll to the last row              %8.1f ms\n", f.scrollMs);
        std::printf("  main thread busy at most            %8.1f ms   (target <= 50)\n", f.dropBusyMs);
        std::printf("  exit's save on the main thread      %8.1f ms   (busy %.1f ms; target < 100)\n", f.saveMainMs,
                    f.saveMainBusyMs);
        std::printf("  task-file save on a worker thread   %8.1f ms   (main thread busy %.1f ms)\n", f.saveWorkerMs,
                    f.saveWorkerBusyMs);
        std::printf("  load's call on the main thread      %8.1f ms\n", f.loadMs);
        std::printf("  load until every job is in          %8.1f ms   (target < 1000)\n", f.loadDoneMs);
        std::printf("  load to restored list filled        %8.1f ms\n", f.loadFillMs);
        std::printf("  main thread busy at most (load)     %8.1f ms   (target <= 50)\n", f.loadBusyMs);
        std::fflush(stdout);
        PostToMainThread([] { wxTheApp->ExitMainLoop(); });
    }

    std::thread m_driver;
};
}

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 50000;
    const TempFolder scratch("bench-queue");
    if (scratch.Path().empty())
        return 2;
    const std::string& folder = scratch.Path();
    ::mkdir((folder + "/drop").c_str(), 0700);
    for (int i = 0; i < jobs; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "/drop/IMG_%06d.jpg", i);
        close(open((folder + name).c_str(), O_CREAT | O_WRONLY, 0600));
    }
    std::string display;
    const pid_t xvfb = StartVirtualDisplay("1280x1024x24", &display);
    if (xvfb < 0) {
        std::fprintf(stderr, "Xvfb cannot run\n");
        return 2;
    }
    setenv("DISPLAY", display.c_str(), 1);
    const pid_t bus = RunApartFromTheDesktop();
    if (bus < 0) {
        std::fprintf(stderr, "no session bus of its own (dbus-daemon)\n");
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 2;
    }
    ResourcePaths::SetExecutableDirForTesting(BRAMBLE_BUNDLE_DIR);
    wxApp::SetInstance(new BenchApp);
    BenchApp* app = static_cast<BenchApp*>(wxApp::GetInstance());
    app->jobs = jobs;
    app->folder = folder;
    const int rc = wxEntry(argc, argv);
    for (const pid_t helper : {bus, xvfb}) {
        kill(helper, SIGTERM);
        waitpid(helper, nullptr, 0);
    }
    return rc;
}
