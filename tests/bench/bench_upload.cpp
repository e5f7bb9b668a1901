// The upload engine against vsftpd on loopback, each figure beside its anchor
// in the same run:
//   - one 1 GiB file: the worker's throughput / `curl -T` to the same server;
//   - 10 000 files of 4 KiB: the worker's files per second / curl uploading the
//     same files over one kept connection;
//   - 50 000 dropped files (pictures, videos, documents, torrents; no audio, whose
//     tags cost a MediaInfo read each): routing and job creation (target at
//     most 800 ms, with the processor time it took), one task-file save, and a
//     load of that file.
// Run by hand, as root (vsftpd), in a release build:
//   bash scripts/build.sh build-rel && build-rel/tests/bench/bench_upload
// The tests run it once with --quick (a few files, its figures not judged):
// it ends with 1 when an upload fails, 77 (skipped) without root.
#include "FtpServers.h"

#include "upload/DorvikUploadQueue.h"

#include <wx/init.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace bramble::ftptest;

namespace
{
typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

DorvikLogin Anonymous(int port)
{
    DorvikLogin login;
    login.account = "anonymous";
    login.ip = "127.0.0.1";
    login.mac = "02:42:7f:00:00:01";
    login.port = port;
    return login;
}

bool AllDone(DorvikUploadQueue& queue, int* errors)
{
    *errors = 0;
    for (JobId id : queue.GetJobIds()) {
        JobInfo info;
        if (!queue.GetJob(id, &info))
            continue;
        if (info.state == JOB_ERROR)
            ++*errors;
        else if (info.state != JOB_COMPLETED)
            return false;
    }
    return true;
}

// Uploads the files with the worker into folder; seconds from start to the last completion.
// taskFile: the queue's task file (each transfer's start recorded in its
// journal, as in the program); empty: none.
double WorkerUpload(int port, const std::vector<std::string>& files, const std::string& folder, int* errors,
                    const std::string& taskFile = std::string())
{
    DorvikUploadQueue::Setup setup;
    setup.taskFile = wxString::FromUTF8(taskFile.c_str());
    DorvikUploadQueue queue(setup);
    // As the program does once the device answered alone where the jobs' login names it.
    queue.PlaceDevice(Anonymous(port).mac, Anonymous(port).ip, UploadDoor::By::Wait);
    queue.PauseWorker();
    for (const std::string& f : files) {
        const JobId id = queue.AppendMiscToList(wxFileName(f), folder, false, wxString(), Anonymous(port));
        (void)id;
    }
    queue.StartFTPThread();
    const Clock::time_point start = Clock::now();
    queue.ResumeWorker();
    while (!AllDone(queue, errors))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double s = Seconds(start);
    queue.StopFTPThread();
    return s;
}

double CurlUpload(int port, const std::vector<std::string>& files, const std::string& folder)
{
    std::vector<std::string> argv = {"curl", "-s", "--ftp-create-dirs"};
    const std::string url = "ftp://anonymous:@127.0.0.1:" + std::to_string(port) + "/" + folder + "/";
    for (const std::string& f : files) {
        argv.push_back("-T");
        argv.push_back(f);
        argv.push_back(url);
    }
    const Clock::time_point start = Clock::now();
    const int rc = bramble::nettest::RunCommand(argv, nullptr, 3600);
    const double s = Seconds(start);
    if (rc != 0)
        std::printf("  curl failed (%d)\n", rc);
    return s;
}

// The processor time of this process so far, in seconds: on a busy machine
// it shows what a step cost beside how long it took.
struct CpuTime
{
    double user = 0;
    double system = 0;
    CpuTime operator-(const CpuTime& o) const
    {
        CpuTime d;
        d.user = user - o.user;
        d.system = system - o.system;
        return d;
    }
};

CpuTime TakeCpuTime()
{
    struct rusage ru;
    ::getrusage(RUSAGE_SELF, &ru);
    CpuTime t;
    t.user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
    t.system = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    return t;
}

void WriteFile(const std::string& path, size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (char)(i * 131 + i / 4099);
    while (bytes > 0) {
        const size_t n = std::min(bytes, block.size());
        out.write(block.data(), (std::streamsize)n);
        bytes -= n;
    }
}
}

int main(int argc, char** argv)
{
    wxInitializer init;
    // bench_upload [--quick] [big] [small] [drop]: the parts named, all by default.
    bool quick = false;
    std::set<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick")
            quick = true;
        else
            parts.insert(argv[i]);
    }
    auto wanted = [&parts](const char* part) { return parts.empty() || parts.count(part) > 0; };
    if (geteuid() != 0) {
        std::printf("bench_upload needs root (vsftpd)\n");
        return 77;
    }
    VsftpdServer ftpd;
    if (!ftpd.Ok()) {
        std::printf("vsftpd did not start:\n%s\n", ftpd.Log().c_str());
        return 1;
    }
    const TempFolder scratch("bench-upload");
    const std::string& work = scratch.Path();
    std::printf("bench_upload: vsftpd on 127.0.0.1:%d%s\n", ftpd.port, quick ? " (quick)" : "");
    bool failed = false;

    // One big file.
    if (wanted("big")) {
        const size_t size = quick ? (16u << 20) : (1u << 30);
        const std::string big = work + "/big.bin";
        WriteFile(big, size);
        int errors = 0;
        // Alternate the two, twice, and keep each one's best.
        double worker = 1e9, curl = 1e9;
        for (int round = 0; round < 2; ++round) {
            // A folder each round: a file the device holds whole already is not sent again.
            const std::string n = std::to_string(round);
            curl = std::min(curl, CurlUpload(ftpd.port, {big}, "public/curl-big-" + n));
            worker = std::min(worker, WorkerUpload(ftpd.port, {big}, "public/worker-big-" + n, &errors));
        }
        const double mb = size / 1048576.0;
        std::printf("%zu MiB file: worker %.0f MiB/s, curl -T %.0f MiB/s, ratio %.3f (target >= 0.95)%s\n", size >> 20,
                    mb / worker, mb / curl, curl / worker, errors ? "  ERRORS" : "");
        failed = failed || errors > 0;
        ::unlink(big.c_str());
    }

    // Many small files over one connection.
    if (wanted("small")) {
        const int count = quick ? 200 : 10000;
        std::vector<std::string> files;
        ::mkdir((work + "/small").c_str(), 0755);
        for (int i = 0; i < count; ++i) {
            files.push_back(work + "/small/f" + std::to_string(i) + ".dat");
            WriteFile(files.back(), 4096);
        }
        int errors = 0;
        const double curl = CurlUpload(ftpd.port, files, "public/curl-small");
        // The queue keeps its task file on the same disk, as the program does in the home folder.
        const double worker = WorkerUpload(ftpd.port, files, "public/worker-small", &errors, work + "/DorvikTask.conf");
        std::printf("%d files of 4 KiB: worker %.0f files/s, curl (one connection) %.0f files/s, ratio %.2f "
                    "(target >= 1.0)%s\n",
                    count, count / worker, count / curl, curl / worker, errors ? "  ERRORS" : "");
        failed = failed || errors > 0;
    }

    // A big drop: routing, job creation, task file.
    if (wanted("drop")) {
        const int count = quick ? 2000 : 50000;
        const char* kinds[] = {".jpg", ".mp4", ".txt", ".pdf", ".png", ".torrent", ".mkv", ".doc"};
        ::mkdir((work + "/drop").c_str(), 0755);
        wxArrayString files;
        for (int i = 0; i < count; ++i) {
            const std::string f = work + "/drop/file" + std::to_string(i) + kinds[i % 8];
            std::ofstream(f) << i;
            files.push_back(f);
        }
        wxArrayString shares;
        shares.push_back("photo,rw");
        shares.push_back("video,rw");
        const std::string task = work + "/DorvikTask.conf";
        DorvikUploadQueue::Setup setup;
        setup.taskFile = task;
        double route = 0, first = 0, save = 1e9;
        CpuTime routeCpu;
        {
            DorvikUploadQueue queue(setup);
            queue.SetSaveDelayMs(3600000);   // only the saves asked for here
            queue.PauseWorker();             // no uploads: only what a drop costs
            const Clock::time_point start = Clock::now();
            const CpuTime cpuStart = TakeCpuTime();
            queue.AddFiles(files, false, wxString(), shares);
            route = Seconds(start);
            routeCpu = TakeCpuTime() - cpuStart;
            Clock::time_point s = Clock::now();
            queue.SaveTasks();   // the first save also puts each job into the file's form
            first = Seconds(s);
            for (int i = 0; i < 3; ++i) {
                s = Clock::now();
                queue.SaveTasks();
                save = std::min(save, Seconds(s));
            }
            queue.StopFTPThread();
        }
        struct stat st;
        ::stat(task.c_str(), &st);
        DorvikUploadQueue restored(setup);
        restored.PauseWorker();
        const Clock::time_point start = Clock::now();
        restored.LoadTasks();
        restored.WaitForLoad();
        const double load = Seconds(start);
        std::printf("%d dropped files: routing and job creation %.0f ms (target <= 800; processor time %.0f ms "
                    "user, %.0f ms system), task-file save %.0f ms (first one %.0f ms; target < 100; %.1f MB), "
                    "load %.0f ms (target < 1000; %zu jobs)\n",
                    count, route * 1000, routeCpu.user * 1000, routeCpu.system * 1000, save * 1000, first * 1000,
                    st.st_size / 1e6, load * 1000, restored.GetJobCount());
        failed = failed || restored.GetJobCount() != (size_t)count;
        restored.StopFTPThread();
    }
    return failed ? 1 : 0;
}
