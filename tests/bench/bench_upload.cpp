// The upload engine against vsftpd on loopback, each figure beside its anchor
// in the same run:
//   - one 1 GiB file: the worker's throughput / `curl -T` to the same server;
//   - 10 000 files of 4 KiB: the worker's files per second / curl uploading the
//     same files over one kept connection;
//   - 50 000 dropped files (pictures, videos, documents, torrents; no audio, whose
//     tags cost a MediaInfo read each): routing and job creation (target at
//     most 800 ms, with the processor time it took), one task-file save, and a
//     load of that file;
//   - uploads in a long queue: the first 200 of queues of 200, 20 000 and
//     100 000 small files to one folder, in ms per upload after the first
//     (which makes the connection and logs in), each queue's best of three
//     rounds that take the queues in turn, beside the queue of 200's (target:
//     within 1.5 times), with the folder empty and with every
//     name taken there (each upload goes to "name (2)"); the longest another
//     thread waited for the job list meanwhile, and while a save of the whole
//     queue ran (target: at most 1 ms at 100 000 jobs); the longest choice of
//     the next job to upload once a Resume may have put jobs back in line
//     (target: at most 1 ms at 100 000 jobs); the bytes written to
//     the task file and its journal per completed upload (target: the long
//     queues' within 2 times the queue of 200's); how long queuing the files
//     took, one drop of one file each; and the memory a queued job takes.
// Run by hand, as root (vsftpd), in a release build:
//   bash scripts/build.sh build-rel && build-rel/tests/bench/bench_upload
// The tests run it once with --quick (a few files, its figures not judged):
// it ends with 1 when an upload fails, 77 (skipped) without root.
#include "FtpServers.h"

#include "tests/support/UploadQueueTestAccess.h"
#include "upload/DorvikUploadQueue.h"

#include <wx/init.h>
#include <wx/log.h>

#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

// Names "f0.dat", "f1.dat" ... in folder, each a hard link to a copy of the
// file model (a new copy every 50 000 links: ext4 takes at most 65 000 to one
// file), so that 100 000 files cost a few files' disk space. Their paths, in
// order; empty when a link could not be made.
std::vector<std::string> LinkedFiles(const std::string& model, const std::string& folder, int count)
{
    const int kLinksPerFile = 50000;
    std::vector<std::string> paths;
    std::string source;
    for (int i = 0; i < count; ++i) {
        if (i % kLinksPerFile == 0) {
            source = model + "." + std::to_string(i / kLinksPerFile);
            std::error_code error;
            std::filesystem::copy_file(model, source, std::filesystem::copy_options::overwrite_existing, error);
        }
        paths.push_back(folder + "/f" + std::to_string(i) + ".dat");
        if (::link(source.c_str(), paths.back().c_str()) != 0) {
            std::printf("  could not link %s: %s\n", paths.back().c_str(), std::strerror(errno));
            return std::vector<std::string>();
        }
    }
    return paths;
}

// Another thread's wait for the job list: a cheap query of the queue taken
// under the list's lock, asked every 100 us, each call timed.
class LockProbe
{
public:
    explicit LockProbe(const DorvikUploadQueue& queue) : m_queue(queue), m_thread([this] { Run(); }) {}
    ~LockProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    void Reset() { m_longest = 0; }
    // The longest call since the start or the last Reset, in ms.
    double LongestMs() const { return m_longest / 1e6; }

private:
    void Run()
    {
        while (!m_stop) {
            const Clock::time_point start = Clock::now();
            (void)m_queue.GetJobCount();
            const long long took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            if (took > m_longest)
                m_longest = took;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    const DorvikUploadQueue& m_queue;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_longest{0};
    std::thread m_thread;
};

struct QueueFigures
{
    double msPerUpload = 0;      // the uploads after the first, which makes the connection and logs in
    double firstMs = 0;          // from the worker's start to the first upload's end
    double lockMs = 0;           // the probe's longest wait while the timed uploads ran
    double idleLockMs = 0;       // the same before the worker started: what the machine's load alone adds
    double saveLockMs = 0;       // the same while a save of the whole queue ran
    double saveMs = 0;           // how long that save took
    double nextMs = 0;           // the longest choice of the next job, each after a Resume
    double bytesPerUpload = 0;   // written to the task file and its journal per completed upload
    double queuedSeconds = 0;    // queuing the files, one drop of one file each
    double bytesPerJob = 0;      // the heap a queued job takes
    int errors = 0;
};

// The heap in use, in bytes.
size_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Queues a job for each of the files into folder, then times the worker's
// first `timed` uploads of them and stops it. The task file is kept as the
// program keeps it.
QueueFigures TimeUploadsInQueue(int port, const std::vector<std::string>& files, int timed, const std::string& folder,
                                const std::string& taskFile)
{
    QueueFigures figures;
    DorvikUploadQueue::Setup setup;
    setup.taskFile = wxString::FromUTF8(taskFile.c_str());
    DorvikUploadQueue queue(setup);
    const DorvikLogin login = Anonymous(port);
    queue.PlaceDevice(login.mac, login.ip, UploadDoor::By::Wait);
    std::vector<JobId> first;
    first.reserve(timed);
    {
        // A log line per job queued would only flood the output; the uploads log as in the program.
        const wxLogLevel level = wxLog::GetLogLevel();
        wxLog::SetLogLevel(wxLOG_Warning);
        ::malloc_trim(0);
        const size_t heap = HeapInUse();
        const Clock::time_point queuing = Clock::now();
        for (const std::string& f : files) {
            const JobId id = queue.AppendMiscToList(wxFileName(f), folder, false, wxString(), login);
            if (!id)
                ++figures.errors;
            else if ((int)first.size() < timed)
                first.push_back(id);
        }
        figures.queuedSeconds = Seconds(queuing);
        // The saves the drops asked for hold texts of the whole queue while they run.
        queue.SaveTasks();
        ::malloc_trim(0);
        figures.bytesPerJob = ((double)HeapInUse() - (double)heap) / (double)files.size();
        wxLog::SetLogLevel(level);
    }
    if (figures.errors)
        std::printf("  %d of %zu files not queued\n", figures.errors, files.size());
    queue.SaveTasks();   // the queue on disk, as after a drop
    LockProbe probe(queue);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    figures.idleLockMs = probe.LongestMs();
    probe.Reset();
    const unsigned long long bytesBefore = queue.TaskStoreBytesWritten();
    const Clock::time_point start = Clock::now();
    queue.StartFTPThread();
    // The worker takes the jobs in list order: each timed one in turn, until
    // it has ended. The first one's end starts the clock: its time is mostly
    // the FTP server's (a new session, the login), once per queue.
    size_t ended = 0;
    Clock::time_point lastEnd = start;
    Clock::time_point firstEnd = start;
    while (ended < first.size()) {
        JobInfo info;
        const bool there = queue.GetJob(first[ended], &info);
        if (!there || info.state == JOB_COMPLETED || info.state == JOB_ERROR) {
            if (!there || info.state == JOB_ERROR)
                ++figures.errors;
            lastEnd = Clock::now();
            if (ended++ == 0)
                firstEnd = lastEnd;
            continue;
        }
        if (Clock::now() - lastEnd > std::chrono::minutes(2)) {
            std::printf("  job %llu has not ended after 2 minutes\n", (unsigned long long)first[ended]);
            figures.errors += (int)(first.size() - ended);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    figures.firstMs = std::chrono::duration<double>(firstEnd - start).count() * 1000;
    figures.msPerUpload = std::chrono::duration<double>(lastEnd - firstEnd).count() * 1000 / (timed - 1);
    figures.lockMs = probe.LongestMs();
    queue.StopFTPThread();   // the jobs beyond the timed ones stay queued
    // The worker's choice of its next job, each after a Resume (of no row: the
    // command's own work is not timed), which may have put jobs back in line
    // anywhere: the completed jobs first in the list, the others queued.
    UploadJobList& list = UploadQueueTestAccess::JobList(queue);
    for (int i = 0; i < 200; ++i) {
        queue.Resume({});
        const Clock::time_point choice = Clock::now();
        (void)list.NextWaiting();
        figures.nextMs = std::max(figures.nextMs, Seconds(choice) * 1000);
    }
    // A save the uploads asked for (debounced) is counted with them.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    figures.bytesPerUpload = (double)(queue.TaskStoreBytesWritten() - bytesBefore) / timed;
    probe.Reset();
    const Clock::time_point save = Clock::now();
    queue.SaveTasks();
    figures.saveMs = Seconds(save) * 1000;
    figures.saveLockMs = probe.LongestMs();
    return figures;
}

// The queue part: queues of each size, the folder on the device empty or
// holding a different file under each job's name. Each queue's time per
// upload is its best of a few rounds, each of which takes every queue in
// turn: how long an upload waits on the machine (how soon the FTP server's
// process runs after the worker's request, and the worker after its reply:
// less when both share a processor) changes from one queue to the next by
// more than a long queue's own cost, and so may a whole stretch of the machine.
// False when an upload failed.
bool UploadsInQueues(const VsftpdServer& ftpd, const std::string& work, bool quick)
{
    const int timed = quick ? 20 : 200;
    const int rounds = quick ? 1 : 3;
    const std::vector<int> sizes = quick ? std::vector<int>{20, 200, 2000} : std::vector<int>{200, 20000, 100000};
    const std::string model = work + "/queue-model.dat";
    WriteFile(model, 4096);
    const std::string local = work + "/queue";
    ::mkdir(local.c_str(), 0755);
    const std::vector<std::string> files = LinkedFiles(model, local, sizes.back());
    if (files.empty())
        return false;
    // Bigger than the job's file: no read-back tells that it is another one.
    const std::string other = work + "/queue-other.dat";
    std::ofstream(other) << std::string(8192, 'x');
    const struct passwd* ftpUser = ::getpwnam("ftp");
    bool failed = false;
    std::map<std::pair<int, bool>, std::vector<double>> msPerUpload;   // each round's, by size and `taken`
    std::map<bool, double> shortestBytes;                              // the shortest queue's bytes written per upload
    for (int round = 1; round <= rounds; ++round) {
        for (int size : sizes) {
            for (bool taken : {false, true}) {
                const std::string folder = "public/queue-" + std::to_string(size) + (taken ? "-taken" : "-plain");
                // The folder is there already, as a user's folder is, and the server's user writes in it.
                const std::string remote = ftpd.Root() + "/" + folder;
                ::mkdir(remote.c_str(), 0755);
                if (ftpUser && ::chown(remote.c_str(), ftpUser->pw_uid, ftpUser->pw_gid) != 0)
                    std::printf("  could not give %s to the ftp user\n", remote.c_str());
                if (taken && LinkedFiles(other, remote, size).empty())
                    return false;
                const std::string task = work + "/queue-task";
                ::mkdir(task.c_str(), 0700);
                const std::vector<std::string> queued(files.begin(), files.begin() + size);
                const QueueFigures f = TimeUploadsInQueue(ftpd.port, queued, timed, folder, task + "/DorvikTask.conf");
                msPerUpload[{size, taken}].push_back(f.msPerUpload);
                if (size == sizes.front())
                    shortestBytes[taken] = f.bytesPerUpload;
                std::printf("round %d, queue of %d jobs, %s: %.2f ms per upload for the %d after the first (which "
                            "took %.0f ms with the connection and login); another thread waited for the job list "
                            "at most %.2f ms (%.2f ms before the uploads, %.2f ms while a save of %.0f ms ran); the "
                            "next job chosen in at most %.3f ms; %.0f bytes written to the task file per upload "
                            "(%.2f x the queue of %d's); queued one file a drop in %.2f s; %.0f bytes of memory per "
                            "queued job%s\n",
                            round, size, taken ? "every name taken" : "names free", f.msPerUpload, timed - 1, f.firstMs,
                            f.lockMs, f.idleLockMs, f.saveLockMs, f.saveMs, f.nextMs, f.bytesPerUpload,
                            f.bytesPerUpload / std::max(1.0, shortestBytes[taken]), sizes.front(), f.queuedSeconds,
                            f.bytesPerJob, f.errors ? "  ERRORS" : "");
                std::fflush(stdout);
                failed = failed || f.errors > 0;
                std::error_code ignored;
                std::filesystem::remove_all(task, ignored);
                std::filesystem::remove_all(remote, ignored);
            }
        }
    }
    for (bool taken : {false, true}) {
        const std::vector<double>& anchor = msPerUpload[{sizes.front(), taken}];
        const double shortest = *std::min_element(anchor.begin(), anchor.end());
        for (int size : sizes) {
            const std::vector<double>& each = msPerUpload[{size, taken}];
            const double best = *std::min_element(each.begin(), each.end());
            std::string all;
            for (double ms : each) {
                char text[32];
                std::snprintf(text, sizeof text, "%s%.2f", all.empty() ? "" : ", ", ms);
                all += text;
            }
            std::printf("queue of %d jobs, %s: %.2f ms per upload, the best of %d round(s) (%s): %.2f x the "
                        "queue of %d's\n",
                        size, taken ? "every name taken" : "names free", best, rounds, all.c_str(), best / shortest,
                        sizes.front());
        }
    }
    std::printf("(targets: a long queue's ms per upload within 1.5 x the queue of %d's, its bytes per upload within "
                "2 x; the wait for the job list and the choice of the next job at most 1 ms with %d jobs)\n",
                sizes.front(), sizes.back());
    return !failed;
}
}

int main(int argc, char** argv)
{
    wxInitializer init;
    // bench_upload [--quick] [big] [small] [drop] [queue]: the parts named, all by default.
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

    // Uploads in a long queue.
    if (wanted("queue"))
        failed = !UploadsInQueues(ftpd, work, quick) || failed;
    return failed ? 1 : 0;
}
