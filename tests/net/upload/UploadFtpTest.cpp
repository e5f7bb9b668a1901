// The upload worker against real FTP servers on loopback: the simulated
// device's server (which also logs the commands it receives and plays faults)
// and vsftpd.
#include "upload/DorvikTaskFile.h"
#include "upload/DorvikUploadQueue.h"
#include "upload/MyFTP.h"
#include "upload/UploadTransfer.h"

#include "core/KTBSaveProblems.h"
#include "core/KTBSettings.h"
#include "platform/Utf8Text.h"
#include "tests/doubles/FakeSecretStore.h"

#include "FtpServers.h"
#include "tests/support/OwnerAccessOnly.h"
#include "tests/support/PowerCutDisk.h"
#include "tests/support/TaskFileWriter.h"
#include "tests/support/UploadTestSupport.h"
#include "tests/support/UploadQueueTestAccess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

using bramble::ftptest::ReadFile;
using bramble::ftptest::RefusingPort;
using bramble::ftptest::ServedPort;
using bramble::ftptest::SimFtpServer;
using bramble::ftptest::VsftpdServer;

namespace
{
struct WxRuntime : public ::testing::Environment
{
    void SetUp() override { m_init.reset(new wxInitializer); }
    void TearDown() override { m_init.reset(); }
    std::unique_ptr<wxInitializer> m_init;
};
const ::testing::Environment* const wxEnv = ::testing::AddGlobalTestEnvironment(new WxRuntime);

DorvikLogin Login(int port, const char* account = "admin", const char* password = "admin")
{
    DorvikLogin login;
    login.account = account;
    login.password = password;
    login.ip = "127.0.0.1";
    login.mac = "02:42:7f:00:00:01";
    login.port = port;
    return login;
}

// Faults of the simulated device's server: `faults` and, first, one that holds
// the upload of a STOR (the first after `skip` others) once `bytes` of it
// arrived: the transfer stands midway, however slowly the program runs, until
// the test lets it go on (SimFtpServer::Release) or the program leaves the
// connection.
std::string HoldAfter(size_t bytes, const std::string& faults = "[]", int skip = 0)
{
    const std::string hold = "{\"on\": [\"stor\"], \"hold_after\": " + std::to_string(bytes) +
                             ", \"skip\": " + std::to_string(skip) + ", \"count\": 1}";
    return "[" + hold + (faults == "[]" ? "]" : ", " + faults.substr(1));
}

// A queue whose device has answered alone where the tests' logins name it.
std::unique_ptr<DorvikUploadQueue> PlacedQueue(const DorvikUploadQueue::Setup& setup)
{
    std::unique_ptr<DorvikUploadQueue> queue(new DorvikUploadQueue(setup));
    queue->PlaceDevice("02:42:7f:00:00:01", "127.0.0.1", UploadDoor::By::Wait);
    return queue;
}

// A queue as the program keeps it, its jobs in the task file at task; a
// paused or removed job's restart goes on at once.
std::unique_ptr<DorvikUploadQueue> TaskFileQueue(const wxString& task)
{
    DorvikUploadQueue::Setup setup;
    setup.taskFile = task;
    setup.tags = std::make_shared<FixedTagReader>();
    std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
    queue->SetRestartPauseMs(0);
    queue->SetIdleWaitMs(50);
    return queue;
}

struct Engine
{
    Engine()
    {
        DorvikUploadQueue::Setup setup;
        setup.sink = &sink;
        setup.tags = std::make_shared<FixedTagReader>();
        // Asked before each login on a new connection, the device answers at
        // once, unless a test answers for it (ask).
        setup.askDevice = [this](const wxString& mac, const wxString& address) {
            if (ask)
                ask(mac, address);
            else
                queue->DeviceAnswered(mac, address);
        };
        queue = PlacedQueue(setup);
        queue->SetRestartPauseMs(0);
        queue->SetIdleWaitMs(50);
        queue->SetFtpTimeoutMs(10000);
    }

    JobId Add(const std::string& localPath, const std::string& destination, const DorvikLogin& login)
    {
        // Its device has answered alone where the login names it, unless the test
        // placed it already.
        if (queue->DeviceState(login.mac) == UploadDoor::State::NotPlaced)
            queue->PlaceDevice(login.mac, login.ip, UploadDoor::By::Wait);
        const size_t slash = destination.rfind('/');
        const JobId id =
            queue->AppendMiscToList(wxFileName(localPath), destination.substr(0, slash), false, wxString(), login);
        // Tests name the remote file themselves.
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
        UploadQueueTestAccess::FindJobLocked(*queue, id)->destination = destination;
        return id;
    }

    int State(JobId id)
    {
        JobInfo info;
        return queue->GetJob(id, &info) ? info.state : -1;
    }

    // Waits (bounded) until some of the job's bytes went out.
    void WaitSending(JobId id)
    {
        WaitUntil([&] {
            JobInfo info;
            return queue->GetJob(id, &info) && info.sent > 0;
        });
    }

    // True when the job waits for its device, which the door does not place
    // (it could not be reached, say).
    bool WaitsForDevice(JobId id)
    {
        JobInfo info;
        return queue->GetJob(id, &info) && (info.state == JOB_QUEUED || info.state == JOB_REQUEUED) &&
               info.door == UploadDoor::State::NotPlaced;
    }

    // True when the job waits out a pause after its device refused it.
    bool WaitsOutRefusal(JobId id)
    {
        JobInfo info;
        return queue->GetJob(id, &info) && (info.state == JOB_QUEUED || info.state == JOB_REQUEUED) &&
               info.waitCause != JOB_FAILED_OTHER;
    }

    // Waits (bounded) until no job uploads, or waits for anything but its
    // device or the pause after its refusal.
    bool WaitSettled(int seconds = 120)
    {
        return WaitUntil(
            [&] {
                for (JobId id : queue->GetJobIds()) {
                    const int s = State(id);
                    if (s == JOB_UPLOADING ||
                        ((s == JOB_QUEUED || s == JOB_REQUEUED) && !WaitsForDevice(id) && !WaitsOutRefusal(id)))
                        return false;
                }
                return true;
            },
            std::chrono::seconds(seconds));
    }

    TempFolder local;
    RecordingSink sink;
    std::unique_ptr<DorvikUploadQueue> queue;
    // Set before the worker starts: what the device does when asked before a login.
    std::function<void(const wxString& mac, const wxString& address)> ask;
};

// The test process's own mount namespace, in which mounts stay private.
bool PrivateMounts()
{
    static const bool ok =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

// A settings folder on a tmpfs of 64 KiB (in the private mount namespace),
// made read-only or full on demand.
class SmallFolder
{
public:
    explicit SmallFolder(const std::string& path) : m_path(path)
    {
        ::mkdir(path.c_str(), 0700);
        m_ok = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~SmallFolder()
    {
        if (m_ok)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Ok() const { return m_ok; }
    bool SetReadOnly(bool readOnly)
    {
        return ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                       "size=64k,mode=0700") == 0;
    }
    // Fills the folder but for `pagesLeft` pages of 4 KiB.
    bool Fill(int pagesLeft)
    {
        const std::string filler = m_path + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const std::string page(4096, 'x');
        off_t size = 0;
        ssize_t n;
        while ((n = ::write(fd, page.data(), page.size())) > 0)
            size += n;
        const bool full = n < 0 && errno == ENOSPC;
        const bool ok = full && ::ftruncate(fd, size / 4096 * 4096 - (off_t)pagesLeft * 4096) == 0;
        ::close(fd);
        return ok;
    }
    void Empty() { ::unlink((m_path + "/filler").c_str()); }

private:
    std::string m_path;
    bool m_ok = false;
};

class RecordingSaveListener : public KTBSaveProblemListener
{
public:
    void OnSaveProblem(const wxString& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.push_back(text);
    }
    std::vector<wxString> Texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<wxString> m_texts;
};

std::vector<std::string> Without(const std::vector<std::string>& cmds, std::initializer_list<const char*> skip)
{
    std::vector<std::string> out;
    for (const std::string& c : cmds) {
        bool drop = false;
        for (const char* s : skip)
            drop = drop || c.compare(0, strlen(s), s) == 0;
        if (!drop)
            out.push_back(c);
    }
    return out;
}

// Waits (bounded) until every job of the queue has completed or failed.
void WaitAllEnded(DorvikUploadQueue& queue)
{
    WaitUntil(
        [&] {
            for (JobId id : queue.GetJobIds()) {
                JobInfo info;
                if (queue.GetJob(id, &info) && info.state != JOB_COMPLETED && info.state != JOB_ERROR)
                    return false;
            }
            return true;
        },
        std::chrono::seconds(120));
}

// The end state of the one job of the task file at task, restored by a start
// of the program and run until it ended; -1 when the file held no one job.
int RestoredJobEnd(const wxString& task)
{
    std::unique_ptr<DorvikUploadQueue> queue = TaskFileQueue(task);
    queue->LoadTasks();
    queue->WaitForLoad();
    EXPECT_EQ(queue->GetJobCount(), 1u);
    WaitAllEnded(*queue);
    queue->StopFTPThread();
    JobInfo info;
    return queue->GetJobCount() == 1 && queue->GetJob(queue->GetJobIds()[0], &info) ? info.state : -1;
}

// One job sent to the simulated device's server while it plays `faults`,
// with the log captured.
struct FaultyServerJob
{
    explicit FaultyServerJob(const char* faults) : sim(faults) {}

    // A local file of `bytes` bytes queued for `destination`; the worker
    // started on it and waited for until it has settled.
    void Run(const char* name, size_t bytes, const std::string& destination)
    {
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        file = e.local.Write(name, bytes);
        id = e.Add(file, destination, Login(sim.port));
        e.queue->StartFTPThread();
        ASSERT_TRUE(e.WaitSettled());
    }
    // The job tried again, waited for until it has settled: one that waits for
    // its device goes on by itself once a wait finds the device again.
    void Resume()
    {
        if (e.WaitsForDevice(id))
            e.queue->PlaceDevice(Login(sim.port).mac, "127.0.0.1", UploadDoor::By::Wait);
        else
            e.queue->Resume({id});
        ASSERT_TRUE(e.WaitSettled());
    }
    int State() { return e.State(id); }

    SimFtpServer sim;
    LogCapture log;
    Engine e;
    std::string file;
    JobId id = 0;
};
}

// The job's row as the last message that set its status left it.
static JobListMessage RowOf(Engine& e, JobId id)
{
    JobListMessage last;
    for (const JobListMessage& m : e.sink.Messages())
        if (m.setStatus && m.id == id)
            last = m;
    return last;
}

// A login on a new connection goes out only on the device's answer to the ask
// sent once the server greeted: an answer heard before, however fresh, lets
// none go (the device may have left the address since, and another host taken
// it), and a device that does not answer is looked for. A kept connection
// asks nothing.
TEST(UploadFtp, ALoginGoesOnlyOnAnAnswerHeardAfterTheGreeting)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    e.queue->SetAskAnswerMs(1500);
    const DorvikLogin login = Login(sim.port);
    std::atomic<int> asks{0};
    std::atomic<bool> answering{false};
    e.ask = [&](const wxString& mac, const wxString& address) {
        ++asks;
        if (mac.Lower() == login.mac && address == login.ip && answering)
            e.queue->DeviceAnswered(mac, address);
    };
    // The device answered where it is placed, right before the job came.
    e.queue->PlaceDevice(login.mac, login.ip, UploadDoor::By::Wait);
    e.queue->DeviceAnswered(login.mac, login.ip);
    LogCapture log;
    const JobId first = e.Add(e.local.Write("first.bin", 5000), "public/first.bin", login);
    e.queue->StartFTPThread();
    ASSERT_TRUE(WaitUntil([&] { return e.WaitsForDevice(first); }, std::chrono::seconds(60))) << Logged(log);
    EXPECT_EQ(asks.load(), 1);
    EXPECT_EQ(Without(sim.Commands(), {"QUIT"}), std::vector<std::string>()) << "a login went out unanswered";
    EXPECT_TRUE(Logged(log).Contains("its device did not answer where it was placed")) << Logged(log);

    // Heard again, and answering: one ask for the new connection, none for the
    // next job on the connection kept.
    answering = true;
    e.queue->PlaceDevice(login.mac, login.ip, UploadDoor::By::Wait);
    const JobId second = e.Add(e.local.Write("second.bin", 7000), "public/second.bin", login);
    WaitAllEnded(*e.queue);
    EXPECT_EQ(e.State(first), JOB_COMPLETED);
    EXPECT_EQ(e.State(second), JOB_COMPLETED);
    EXPECT_EQ(asks.load(), 2);
    const std::vector<std::string> cmds = sim.Commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "USER admin"), 1);
}

// Two different files of one name dropped into a folder that does not exist
// yet: the connection made the folder, yet the second still finds the first
// there and takes a free name; the first is kept.
TEST(UploadFtp, ASecondFileOfANameIntoANewFolderFindsTheFirst)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    TempFolder other;
    const std::string first = e.local.Write("IMG_0001.JPG", 7000), second = other.Write("IMG_0001.JPG", 5000);
    const JobId j1 = e.Add(first, "photo/2026-12-15/IMG_0001.JPG", Login(sim.port));
    const JobId j2 = e.Add(second, "photo/2026-12-15/IMG_0001.JPG", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    e.queue->StopFTPThread();
    EXPECT_EQ(e.State(j1), JOB_COMPLETED);
    EXPECT_EQ(e.State(j2), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(sim.Root() + "/photo/2026-12-15/IMG_0001.JPG"), ReadFile(first));
    EXPECT_EQ(ReadFile(sim.Root() + "/photo/2026-12-15/IMG_0001 (2).JPG"), ReadFile(second));
}

// A folder the queue made itself is another writer's too: while the queue
// sends its third picture into the day folder it made, another user of the
// device puts a picture of their own there under a name the queue still has
// to send. That picture is kept; the queue's file goes to a free name.
TEST(UploadFtp, AnotherWritersFileInAFolderTheQueueMadeIsKept)
{
    SimFtpServer sim(HoldAfter(1000, "[]", 2));   // the third STOR stands midway
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    const std::string folder = sim.Root() + "/photo/2026-12-15";
    std::vector<std::string> files;
    std::vector<JobId> ids;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
        files.push_back(e.local.Write(name, 20000 + i));
        ids.push_back(e.Add(files.back(), "photo/2026-12-15/" + name, Login(sim.port)));
    }
    e.queue->StartFTPThread();
    ASSERT_TRUE(sim.WaitHeld());
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::ofstream(folder + "/IMG_0005.JPG", std::ios::binary) << "another user's picture";
    sim.Release();
    ASSERT_TRUE(e.WaitSettled());
    e.queue->StopFTPThread();
    for (JobId id : ids)
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
    EXPECT_TRUE(ReadFile(folder + "/IMG_0005.JPG") == "another user's picture")
        << "the other user's file was written over";
    EXPECT_TRUE(ReadFile(folder + "/IMG_0005 (2).JPG") == ReadFile(files[4]));
    EXPECT_EQ(RowOf(e, ids[4]).status, "Completed, as IMG_0005 (2).JPG");
    for (int i : {0, 1, 2, 3, 5})
        EXPECT_TRUE(ReadFile(folder + "/IMG_000" + std::to_string(i + 1) + ".JPG") == ReadFile(files[i])) << i;
}

TEST(UploadFtp, CommandSequenceFolderWalkAndKeptConnection)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    const std::string a = e.local.Write("t.mp3", 100000), b = e.local.Write("u.txt", 1), c = e.local.Write("v.bin", 0);
    const JobId ja = e.Add(a, "public/a/b/t.mp3", Login(sim.port));
    const JobId jb = e.Add(b, "public/a/b/u.txt", Login(sim.port));
    const JobId jc = e.Add(c, "public/c/v.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    for (JobId id : {ja, jb, jc})
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
    EXPECT_TRUE(sim.WaitForQuit());
    e.queue->StopFTPThread();

    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"USER admin", "PASS ***", "OPTS UTF8 ON", "PWD", "CWD /",
                                                        // the deepest existing folder, then the missing ones
                                                        "CWD public/a/b", "CWD public/a", "CWD public", "MKD a",
                                                        "CWD a", "MKD b", "CWD b",
                                                        // the name looked at right before its STOR, also in a
                                                        // folder made just now (another writer may use it too);
                                                        // the stored size is checked after the transfer
                                                        "TYPE I", "SIZE t.mp3", "PASV", "STOR t.mp3", "SIZE t.mp3",
                                                        // same folder, same login: the look, then the transfer
                                                        "SIZE u.txt", "PASV", "STOR u.txt", "SIZE u.txt", "CWD /",
                                                        "CWD public/c", "CWD public", "MKD c", "CWD c", "SIZE v.bin",
                                                        "PASV", "STOR v.bin", "SIZE v.bin", "QUIT"}));
    EXPECT_EQ(ReadFile(sim.Root() + "/public/a/b/t.mp3"), ReadFile(a));
    EXPECT_EQ(ReadFile(sim.Root() + "/public/a/b/u.txt"), ReadFile(b));
    EXPECT_TRUE(ReadFile(sim.Root() + "/public/c/v.bin").empty());

    // Rows: taken, then completed at 100%.
    bool completedRow = false;
    for (const JobListMessage& m : e.sink.Messages())
        if (m.id == jc && m.command == JobListMessage::UPDATE_ITEM && m.setStatus && m.status == "Completed") {
            completedRow = true;
            EXPECT_EQ(m.percentage, "100%");
        }
    EXPECT_TRUE(completedRow);
}

TEST(UploadFtp, AnotherAccountOrDeviceGetsItsOwnLogin)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    const std::string f = e.local.Write("f.txt", 10);
    e.Add(f, "public/1.txt", Login(sim.port));
    e.Add(f, "public/2.txt", Login(sim.port, "guest", "guest"));
    DorvikLogin other = Login(sim.port);
    other.ip = "127.0.0.1 ";           // not an address: fails like a refused connection
    other.mac = "02:42:7f:00:00:09";   // another device, placed there
    const JobId bad = e.Add(f, "public/3.txt", other);
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_TRUE(sim.WaitForQuit());
    e.queue->StopFTPThread();
    EXPECT_TRUE(e.WaitsForDevice(bad));   // not reached there
    const std::vector<std::string> logins =
        Without(sim.Commands(), {"PASS", "OPTS", "PWD", "CWD", "TYPE", "PASV", "STOR", "SIZE", "MKD", "NLST"});
    EXPECT_EQ(logins, (std::vector<std::string>{"USER admin", "QUIT", "USER guest", "QUIT"}));
}

// Two servers on one host, one account: the connection kept for the first is
// not the second's.
TEST(UploadFtp, AnotherPortIsAnotherServer)
{
    SimFtpServer first, second;
    ASSERT_TRUE(first.Ok()) << first.Log();
    ASSERT_TRUE(second.Ok()) << second.Log();
    Engine e;
    const std::string f = e.local.Write("f.txt", 10), g = e.local.Write("g.txt", 20);
    const JobId jf = e.Add(f, "public/f.txt", Login(first.port));
    const JobId jg = e.Add(g, "public/g.txt", Login(second.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    e.queue->StopFTPThread();
    EXPECT_EQ(e.State(jf), JOB_COMPLETED);
    EXPECT_EQ(e.State(jg), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(first.Root() + "/public/f.txt"), ReadFile(f));
    EXPECT_EQ(ReadFile(second.Root() + "/public/g.txt"), ReadFile(g));
    EXPECT_TRUE(ReadFile(first.Root() + "/public/g.txt").empty());
}

TEST(UploadFtp, InterruptedUploadResumesByteIdenticalWithRestRightBeforeStor)
{
    SimFtpServer sim("[{\"on\": [\"stor\"], \"drop_after\": 300000, \"count\": 1}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    const std::string f = e.local.Write("big.bin", 1000000);
    const JobId id = e.Add(f, "public/big.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    // The server dropped the connection midway: the job waits for its device.
    ASSERT_TRUE(e.WaitsForDevice(id));
    const size_t partial = ReadFile(sim.Root() + "/public/big.bin").size();
    ASSERT_GT(partial, 0u);
    ASSERT_LT(partial, 1000000u);

    // A wait finds the device again: the job goes on by itself.
    e.queue->PlaceDevice(Login(sim.port).mac, "127.0.0.1", UploadDoor::By::Wait);
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_EQ(e.State(id), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(sim.Root() + "/public/big.bin"), ReadFile(f));
    EXPECT_TRUE(sim.WaitForQuit());
    // Second login: size asked in binary mode, what the device holds read
    // back (whole, as it is small), then PASV, REST, STOR in a row.
    std::vector<std::string> cmds = sim.Commands();
    const auto second = std::find(cmds.begin() + 1, cmds.end(), "USER admin");
    ASSERT_NE(second, cmds.end());
    std::vector<std::string> tail(second, cmds.end());
    tail = Without(tail, {"USER", "PASS", "OPTS", "PWD", "CWD"});
    EXPECT_EQ(tail,
              (std::vector<std::string>{"TYPE I", "SIZE big.bin", "PASV", "RETR big.bin", "PASV",
                                        "REST " + std::to_string(partial), "STOR big.bin", "SIZE big.bin", "QUIT"}));
}

TEST(UploadFtp, OnlyTheJobsOwnTransferIsContinued)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    // A different, shorter file of the same name is already on the device.
    std::system(("mkdir -p '" + sim.Root() + "/public' && printf 'someone else' > '" + sim.Root() + "/public/same.txt'")
                    .c_str());
    const std::string f = e.local.Write("same.txt", 50000);
    e.Add(f, "public/same.txt", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    // It is kept; the job's file goes under a free name, whole.
    EXPECT_TRUE(ReadFile(sim.Root() + "/public/same.txt") == "someone else");
    EXPECT_EQ(ReadFile(sim.Root() + "/public/same (2).txt"), ReadFile(f));
    EXPECT_TRUE(sim.WaitForQuit());
    // The name's file looked at before the transfer, nothing continued: a
    // size other than the job's file's says it is another file, with no
    // read-back. The size is checked after the transfer.
    const std::vector<std::string> sent = Without(sim.Commands(), {"USER", "PASS", "OPTS", "PWD", "CWD"});
    EXPECT_EQ(sent, (std::vector<std::string>{"TYPE I", "SIZE same.txt", "SIZE same (2).txt", "PASV",
                                              "STOR same (2).txt", "SIZE same (2).txt", "QUIT"}));
}

// Two cameras name their pictures alike: a file of the job's name already on
// the device that the job did not write is never written over, whatever its
// bytes: another picture, an empty file, an older version of the job's file
// that the user extended since (a head of it). The job takes the first free
// name in the folder ("IMG_0001 (2).JPG", then "(3)" ...), and its row and the
// log say so. The one exception: a file the device holds whole already (a
// re-drop) is not sent again, under its own name or under a free name it took
// before. The job has not begun: only a file read back whole from its first
// byte, every byte matching, is its copy; a file edited in place, its size
// kept, is another file however few bytes differ and wherever they are
// (between the slices a begun transfer's read-back looks at).
TEST(UploadFtp, AnotherFileOfTheNameIsKeptAndTheJobTakesAFreeName)
{
    const size_t size = 300000, large = 1536 * 1024;   // a larger file is read back in slices once begun
    TempFolder pattern;
    const std::string mine = ReadFile(pattern.Write("mine", size)), mineLarge = ReadFile(pattern.Write("large", large));
    const std::string other(size, 'x'), another = "another camera's picture";
    const auto edited = [](std::string bytes, size_t at, size_t n) {
        for (size_t i = at; i < at + n; ++i)
            bytes[i] = (char)~bytes[i];
        return bytes;
    };
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> device;   // the folder's files before the run
        const char* went;                            // the name the job's file is under afterwards
        bool sent;                                   // a STOR was made
        const std::string* local = nullptr;          // the job's file: mine when not given
    } cases[] = {
        {"another file, smaller", {{"IMG_0001.JPG", another}}, "IMG_0001 (2).JPG", true},
        {"another file of the same size", {{"IMG_0001.JPG", other}}, "IMG_0001 (2).JPG", true},
        {"another file, larger", {{"IMG_0001.JPG", mine + "more"}}, "IMG_0001 (2).JPG", true},
        {"(2) taken too", {{"IMG_0001.JPG", another}, {"IMG_0001 (2).JPG", other}}, "IMG_0001 (3).JPG", true},
        {"the same file: a re-drop", {{"IMG_0001.JPG", mine}}, "IMG_0001.JPG", false},
        {"the same file under the free name it took before",
         {{"IMG_0001.JPG", another}, {"IMG_0001 (2).JPG", mine}},
         "IMG_0001 (2).JPG",
         false},
        {"an older version the user extended since",
         {{"IMG_0001.JPG", mine.substr(0, 1000)}},
         "IMG_0001 (2).JPG",
         true},
        {"an empty file", {{"IMG_0001.JPG", ""}}, "IMG_0001 (2).JPG", true},
        {"a large re-drop", {{"IMG_0001.JPG", mineLarge}}, "IMG_0001.JPG", false, &mineLarge},
        {"edited in place, 16 bytes at 300,000",
         {{"IMG_0001.JPG", edited(mineLarge, 300000, 16)}},
         "IMG_0001 (2).JPG",
         true,
         &mineLarge},
        {"edited in place, a 4 KiB page in the middle",
         {{"IMG_0001.JPG", edited(mineLarge, large / 2 + 70000, 4096)}},
         "IMG_0001 (2).JPG",
         true,
         &mineLarge},
        {"its last byte edited",
         {{"IMG_0001.JPG", edited(mineLarge, large - 1, 1)}},
         "IMG_0001 (2).JPG",
         true,
         &mineLarge},
        {"a large head, 16 bytes at 100,000 edited",
         {{"IMG_0001.JPG", edited(mineLarge.substr(0, 1 << 20), 100000, 16)}},
         "IMG_0001 (2).JPG",
         true,
         &mineLarge},
        {"a large older version the user extended since",
         {{"IMG_0001.JPG", mineLarge.substr(0, 1 << 20)}},
         "IMG_0001 (2).JPG",
         true,
         &mineLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& ours = c.local ? *c.local : mine;
        SimFtpServer sim;
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        const std::string folder = sim.Root() + "/photo/2026-12-15";
        std::filesystem::create_directories(folder);
        for (const auto& file : c.device)
            std::ofstream(folder + "/" + file.first, std::ios::binary) << file.second;
        wxLog::FlushActive();
        LogCapture log;
        Engine e;
        const std::string f = e.local.Write("IMG_0001.JPG", ours.size());
        const JobId id = e.Add(f, "photo/2026-12-15/IMG_0001.JPG", Login(sim.port));
        e.queue->StartFTPThread();
        ASSERT_TRUE(e.WaitSettled());
        e.queue->StopFTPThread();
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
        EXPECT_TRUE(ReadFile(folder + "/" + c.went) == ours) << "the job's file is not under " << c.went;
        // Every other file is as it was, and no other name was taken.
        for (const auto& file : c.device) {
            if (file.first != c.went) {
                EXPECT_TRUE(ReadFile(folder + "/" + file.first) == file.second) << file.first << " was changed";
            }
        }
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files += entry.is_regular_file();
        EXPECT_EQ(files, c.device.size() + (c.device.count(c.went) ? 0 : 1));
        const std::vector<std::string> cmds = sim.Commands();
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), std::string("STOR ") + c.went), c.sent ? 1 : 0);
        EXPECT_EQ(
            std::count_if(cmds.begin(), cmds.end(), [](const std::string& cmd) { return cmd.rfind("STOR", 0) == 0; }),
            c.sent ? 1 : 0);
        // Read back from the first byte on, in one go up to the first difference.
        EXPECT_EQ(
            std::count_if(cmds.begin(), cmds.end(), [](const std::string& cmd) { return cmd.rfind("REST", 0) == 0; }),
            0);
        // The row (and the log, where it went under a new name) names it.
        const JobListMessage row = RowOf(e, id);
        const bool renamed = std::string(c.went) != "IMG_0001.JPG";
        EXPECT_EQ(row.status, renamed ? wxString::Format("Completed, as %s", c.went) : wxString("Completed"));
        if (renamed && c.sent) {
            EXPECT_NE(Logged(log).Find(wxString::Format("this one goes there as %s", c.went)), wxNOT_FOUND)
                << Logged(log);
        }
    }
}

// Two jobs whose destination holds another file: a name is a job's own only
// once the device took a STOR of it there. A name chosen and refused (a full
// disk answers 452 to STOR) stays the chooser's, and no other job of the
// queue chooses it, whatever order they fail and resume in, across a
// restart too; a name chosen and not taken is looked at again before its
// STOR, and one another writer took meanwhile is kept: the job takes the next
// free name, numbered from the destination's own. Nothing on the device is
// replaced but a job's own file.
TEST(UploadFtp, ANameIsAJobsOwnOnlyOnceTheDeviceTookItsStor)
{
    enum Road
    {
        IN_ORDER,
        THE_OTHER_ORDER,
        AFTER_A_RESTART,
        ANOTHER_WRITER_TOOK_ITS_NAME,
    };
    const struct
    {
        const char* what;
        Road road;
        const char* wentB;
        const char* wentC;
    } cases[] = {
        {"resumed in order", IN_ORDER, "IMG_0001 (2).JPG", "IMG_0001 (3).JPG"},
        {"resumed the other way round", THE_OTHER_ORDER, "IMG_0001 (2).JPG", "IMG_0001 (3).JPG"},
        {"after a restart", AFTER_A_RESTART, "IMG_0001 (2).JPG", "IMG_0001 (3).JPG"},
        {"another writer took B's name meanwhile", ANOTHER_WRITER_TOOK_ITS_NAME, "IMG_0001 (4).JPG",
         "IMG_0001 (3).JPG"},
    };
    const std::string a = "camera A's picture", b(6000, 'b'), c(7000, 'c'), x = "another computer's picture";
    for (const auto& road : cases) {
        SCOPED_TRACE(road.what);
        SimFtpServer sim("[{\"on\": [\"stor\"], \"ftp_reply\": \"452 Insufficient storage space\", \"count\": 2}]");
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        const std::string folder = sim.Root() + "/photo/2026-12-15";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/IMG_0001.JPG", std::ios::binary) << a;
        TempFolder local;
        std::filesystem::create_directories(local.Path() + "/B");
        std::filesystem::create_directories(local.Path() + "/C");
        const std::string fileB = local.Path() + "/B/IMG_0001.JPG", fileC = local.Path() + "/C/IMG_0001.JPG";
        std::ofstream(fileB, std::ios::binary) << b;
        std::ofstream(fileC, std::ios::binary) << c;
        RecordingSink sink;
        DorvikUploadQueue::Setup setup;
        setup.taskFile = local.Path() + "/DorvikTask.conf";
        setup.tags = std::make_shared<FixedTagReader>();
        setup.sink = &sink;
        std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
        queue->SetIdleWaitMs(50);
        const JobId idB =
            queue->AppendMiscToList(wxFileName(fileB), "photo/2026-12-15", false, wxString(), Login(sim.port));
        const JobId idC =
            queue->AppendMiscToList(wxFileName(fileC), "photo/2026-12-15", false, wxString(), Login(sim.port));
        queue->StartFTPThread();
        WaitAllEnded(*queue);
        const auto stateOf = [&](JobId id) {
            JobInfo info;
            return queue->GetJob(id, &info) ? info.state : -1;
        };
        ASSERT_EQ(stateOf(idB), JOB_ERROR);
        ASSERT_EQ(stateOf(idC), JOB_ERROR);
        std::vector<JobId> ids = {idB, idC};
        switch (road.road) {
        case IN_ORDER:
            queue->Resume({idB, idC});
            break;
        case THE_OTHER_ORDER:
            queue->Resume({idC});
            WaitAllEnded(*queue);
            queue->Resume({idB});
            break;
        case AFTER_A_RESTART:
            queue->StopFTPThread();
            queue.reset();   // the exit's save
            queue = PlacedQueue(setup);
            queue->SetIdleWaitMs(50);
            queue->LoadTasks();
            queue->WaitForLoad();
            ids = queue->GetJobIds();
            ASSERT_EQ(ids.size(), 2u);
            break;
        case ANOTHER_WRITER_TOOK_ITS_NAME:
            std::ofstream(folder + "/IMG_0001 (2).JPG", std::ios::binary) << x;
            queue->Resume({idB, idC});
            break;
        }
        WaitAllEnded(*queue);
        queue->StopFTPThread();
        for (JobId id : ids)
            EXPECT_EQ(stateOf(id), JOB_COMPLETED);
        EXPECT_EQ(ReadFile(folder + "/IMG_0001.JPG"), a);
        EXPECT_TRUE(ReadFile(folder + "/" + road.wentB) == b) << "camera B's picture is not under " << road.wentB;
        EXPECT_TRUE(ReadFile(folder + "/" + road.wentC) == c) << "camera C's picture is not under " << road.wentC;
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        std::set<std::string> expected = {"IMG_0001.JPG", road.wentB, road.wentC};
        if (road.road == ANOTHER_WRITER_TOOK_ITS_NAME) {
            expected.insert("IMG_0001 (2).JPG");
            EXPECT_EQ(ReadFile(folder + "/IMG_0001 (2).JPG"), x);
        }
        EXPECT_EQ(names, expected);
        // Each row names where its file went.
        std::set<wxString> rows;
        for (JobId id : ids) {
            JobListMessage last;
            for (const JobListMessage& m : sink.Messages())
                if (m.setStatus && m.id == id)
                    last = m;
            rows.insert(last.status);
        }
        EXPECT_EQ(rows, (std::set<wxString>{wxString::Format("Completed, as %s", road.wentB),
                                            wxString::Format("Completed, as %s", road.wentC)}));
    }
}

// Two files of one drop sort to one place: loose files of one name from two
// folders, in a drop of files only or beside a folder. Each reaches the
// device: the second under a free name, as in a later drop, its row and the
// log saying which.
TEST(UploadFtp, EveryFileOfADropWithOneDestinationReachesTheDevice)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();
    LogCapture log;
    Engine e;
    e.queue->SetDateSource([] { return wxDateTime(15, wxDateTime::Dec, 2026, 12, 0, 0); });
    const std::string pictures[] = {e.local.Path() + "/cam1/IMG_0001.JPG", e.local.Path() + "/cam2/IMG_0001.JPG"};
    const std::string texts[] = {e.local.Path() + "/cam1/same.txt", e.local.Path() + "/cam2/same.txt"};
    const std::string trip = e.local.Path() + "/Trip";
    std::filesystem::create_directories(trip);
    std::ofstream(trip + "/x.txt") << "x";
    // An empty note beside a full one: the empty file on the device is
    // another file too, kept.
    const std::string bytes[] = {std::string(5000, '1'), std::string(7000, '2')};
    const std::string notes[] = {std::string(), std::string(30000, 'n')};
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directories(e.local.Path() + (i ? "/cam2" : "/cam1"));
        std::ofstream(pictures[i], std::ios::binary) << bytes[i];
        std::ofstream(texts[i], std::ios::binary) << notes[i];
    }
    wxArrayString shares;
    shares.push_back("public,rw");
    shares.push_back("photo,rw");
    const DorvikLogin login = Login(sim.port);
    ASSERT_TRUE(
        e.queue->AddBatch(wxArrayString(2, std::vector<wxString>{wxString(pictures[0]), wxString(pictures[1])}.data()),
                          false, "", shares, login));
    ASSERT_TRUE(e.queue->AddBatch(
        wxArrayString(3, std::vector<wxString>{wxString(trip), wxString(texts[0]), wxString(texts[1])}.data()), true,
        "public", shares, login));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    e.queue->StopFTPThread();
    const std::string photo = sim.Root() + "/photo/2026-12-15/", pub = sim.Root() + "/public/2026-12-15/";
    EXPECT_TRUE(ReadFile(photo + "IMG_0001.JPG") == bytes[0]);
    EXPECT_TRUE(ReadFile(photo + "IMG_0001 (2).JPG") == bytes[1]);
    EXPECT_TRUE(std::filesystem::exists(pub + "same.txt"));
    EXPECT_TRUE(ReadFile(pub + "same.txt") == notes[0]);
    EXPECT_TRUE(ReadFile(pub + "same (2).txt") == notes[1]);
    EXPECT_EQ(ReadFile(pub + "Trip/x.txt"), "x");
    std::vector<wxString> rows;
    for (JobId id : e.queue->GetJobIds()) {
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
        rows.push_back(RowOf(e, id).status);
    }
    EXPECT_EQ(rows, (std::vector<wxString>{"Completed", "Completed, as IMG_0001 (2).JPG", "Completed", "Completed",
                                           "Completed, as same (2).txt"}));
    for (const char* name : {"IMG_0001 (2).JPG", "same (2).txt"}) {
        EXPECT_NE(Logged(log).Find(wxString::Format("this one goes there as %s", name)), wxNOT_FOUND) << Logged(log);
    }
}

// The free name is kept with the job before its STOR: a transfer under it cut
// off by the program's end is continued under it after a restart, never under
// a third name, and the first file stays as it was.
TEST(UploadFtp, AFreeNameIsTheJobsOwnAcrossARestart)
{
    const size_t size = 16 << 20;   // more than this host's buffers hold: the transfer stands midway
    SimFtpServer sim(HoldAfter(size / 4));
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    const std::string folder = sim.Root() + "/photo/2026-12-15";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/IMG_0001.JPG", std::ios::binary) << "the first camera's picture";
    TempFolder local;
    const std::string f = local.Write("IMG_0001.JPG", size);
    DorvikUploadQueue::Setup setup;
    setup.taskFile = local.Path() + "/DorvikTask.conf";
    setup.tags = std::make_shared<FixedTagReader>();
    {
        std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
        queue->SetIdleWaitMs(50);
        queue->AppendMiscToList(wxFileName(f), "photo/2026-12-15", false, wxString(), Login(sim.port));
        queue->StartFTPThread();
        ASSERT_TRUE(sim.WaitHeld());
        queue->StopFTPThread();
    }   // the exit's save
    EXPECT_NE(ReadFile(setup.taskFile.ToStdString()).find("RemoteName=IMG_0001 (2).JPG"), std::string::npos)
        << ReadFile(setup.taskFile.ToStdString());

    std::unique_ptr<DorvikUploadQueue> restored = PlacedQueue(setup);
    restored->SetIdleWaitMs(50);
    restored->LoadTasks();
    restored->WaitForLoad();
    ASSERT_EQ(restored->GetJobCount(), 1u);
    WaitAllEnded(*restored);
    JobInfo info;
    ASSERT_TRUE(restored->GetJob(restored->GetJobIds()[0], &info));
    EXPECT_EQ(info.state, JOB_COMPLETED);
    restored->StopFTPThread();
    EXPECT_EQ(ReadFile(folder + "/IMG_0001.JPG"), "the first camera's picture");
    EXPECT_TRUE(ReadFile(folder + "/IMG_0001 (2).JPG") == ReadFile(f));
    EXPECT_FALSE(std::filesystem::exists(folder + "/IMG_0001 (3).JPG"));
    // Continued where it stood: REST right before the second STOR.
    const std::vector<std::string> cmds = sim.Commands();
    std::vector<std::string> stors;
    for (size_t i = 0; i < cmds.size(); ++i)
        if (cmds[i].rfind("STOR", 0) == 0)
            stors.push_back((i > 0 && cmds[i - 1].rfind("REST ", 0) == 0 ? "after REST: " : "") + cmds[i]);
    EXPECT_EQ(stors, (std::vector<std::string>{"STOR IMG_0001 (2).JPG", "after REST: STOR IMG_0001 (2).JPG"}));
}

// Names of 252 to 255 bytes of UTF-8 (Chinese, Cyrillic and emoji, whose
// characters take 3, 2 and 4 bytes; with an extension and without), each
// taken already: by another file of the same drop; by another writer's file on
// the device; by another writer's files at two such names that differ only in
// their last character, so that their numbered names, cut short, would be the
// same; by another writer's file, the job's transfer cut off by the program's
// end and restarted. The device takes no name longer than 255 bytes ("550
// File name too long."). Each file reaches the device whole under a name that
// fits, continued under its own name after the restart, and every other file
// there is kept.
TEST(UploadFtp, ANumberedNameOfALongNameFitsTheDevice)
{
    const struct Name
    {
        const char* prefix;
        const char* character;
        const char* last;   // the twin's last character of its stem
        int count;
        const char* extension;
    } names[] = {
        {"", "\xe8\xa7\x86", "\xe9\xa2\x91", 83, ".JPG"},           // 视 ... 频: 253 bytes
        {"", "\xd0\xb6", "\xd0\xb7", 125, ".JPG"},                  // ж ... з: 254 bytes
        {"", "\xf0\x9f\x93\xb7", "\xf0\x9f\x93\xb8", 62, ".JPG"},   // 📷 ... 📸: 252 bytes
        {"", "\xe8\xa7\x86", "\xe9\xa2\x91", 85, ""},               // 255 bytes
        {"", "\xd0\xb6", "\xd0\xb7", 127, ""},                      // 254 bytes
        {"abc", "\xf0\x9f\x93\xb7", "\xf0\x9f\x93\xb8", 63, ""},    // 255 bytes
    };
    enum Scene
    {
        ONE_DROP,
        ANOTHER_WRITER,
        NAMES_CUT_ALIKE,
        AFTER_A_RESTART
    };
    const char* const scenes[] = {"two files of one drop", "another writer's file at the name",
                                  "another writer's files at two names cut alike",
                                  "another writer's file at the name, restarted midway"};
    for (const Name& n : names) {
        std::string name = n.prefix, twin;
        for (int i = 0; i < n.count; ++i) {
            twin = name + n.last + n.extension;
            name += n.character;
        }
        name += n.extension;
        for (const Scene scene : {ONE_DROP, ANOTHER_WRITER, NAMES_CUT_ALIKE, AFTER_A_RESTART}) {
            SCOPED_TRACE(std::string(scenes[scene]) + ": " + name + " (" + std::to_string(name.size()) + " bytes)");
            const size_t size = scene == AFTER_A_RESTART ? 16 << 20 : 3000;   // the restarted: stands midway
            SimFtpServer sim(scene == AFTER_A_RESTART ? HoldAfter(size / 4) : "[]");
            ASSERT_TRUE(sim.Ok()) << sim.Log();
            const std::string folder = sim.Root() + "/public";
            std::filesystem::create_directories(folder);
            // What the device holds of another writer, and the files to send.
            std::map<std::string, std::string> others;
            std::vector<std::string> sent;
            TempFolder local, second;
            const auto write = [&](const TempFolder& where, const std::string& file, char fill) {
                std::ofstream(where.Path() + "/" + file, std::ios::binary) << std::string(size + sent.size(), fill);
                sent.push_back(where.Path() + "/" + file);
            };
            write(local, name, 'a');
            if (scene == ONE_DROP)
                write(second, name, 'b');
            else
                others[name] = "another writer's file";
            if (scene == NAMES_CUT_ALIKE) {
                write(local, twin, 'c');
                others[twin] = "another writer's second file";
            }
            for (const auto& other : others)
                std::ofstream(folder + "/" + other.first, std::ios::binary) << other.second;

            const wxString task = FileNameToText(local.Path() + "/DorvikTask.conf");
            std::unique_ptr<DorvikUploadQueue> queue = TaskFileQueue(task);
            for (const std::string& file : sent)
                queue->AppendMiscToList(wxFileName(FileNameToText(file)), "public", false, wxString(), Login(sim.port));
            queue->StartFTPThread();
            if (scene == AFTER_A_RESTART) {
                ASSERT_TRUE(sim.WaitHeld()) << sim.Log();
                queue->StopFTPThread();
                queue.reset();   // the exit's save
                queue = TaskFileQueue(task);
                queue->LoadTasks();
                queue->WaitForLoad();
                ASSERT_EQ(queue->GetJobCount(), 1u);
                queue->StartFTPThread();
            }
            WaitAllEnded(*queue);
            queue->StopFTPThread();
            for (JobId id : queue->GetJobIds()) {
                JobInfo info;
                ASSERT_TRUE(queue->GetJob(id, &info));
                EXPECT_EQ(info.state, JOB_COMPLETED) << id;
            }
            // Every name at most 255 bytes; each file sent there once, whole;
            // the other writer's files as they were.
            std::map<std::string, std::string> there;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::string file = entry.path().filename().string();
                EXPECT_LE(file.size(), 255u) << file;
                there[file] = ReadFile(entry.path().string());
            }
            EXPECT_EQ(there.size(), sent.size() + others.size()) << ::testing::PrintToString(sim.Commands());
            for (const auto& other : others)
                EXPECT_EQ(there[other.first], other.second) << "another writer's file was written over";
            for (const std::string& file : sent)
                EXPECT_EQ(std::count_if(there.begin(), there.end(),
                                        [&](const std::pair<const std::string, std::string>& t) {
                                            return t.second == ReadFile(file);
                                        }),
                          1)
                    << file << " is not on the device once, whole";
            if (scene == AFTER_A_RESTART) {
                // Continued where it stood (REST right before the second
                // STOR), under the one name it took.
                const std::vector<std::string> commands = sim.Commands();
                std::vector<std::string> stors;
                for (size_t i = 1; i < commands.size(); ++i)
                    if (commands[i].compare(0, 5, "STOR ") == 0)
                        stors.push_back((commands[i - 1].compare(0, 5, "REST ") == 0 ? "after REST: " : "") +
                                        commands[i]);
                ASSERT_EQ(stors.size(), 2u) << ::testing::PrintToString(commands);
                EXPECT_EQ(stors[1], "after REST: " + stors[0]);
            }
        }
    }
}

namespace
{
// What another user of the device puts at a begun upload's name while it is
// stopped (empty: nothing), and how the user saves its local file meanwhile.
struct BegunUploadCase
{
    const char* what;
    std::function<std::string()> theirs;   // made as the case runs: a row is copied often
    const char* saved;
    std::function<void(const std::string& file)> save;
};

const size_t BEGUN_SIZE = 16 << 20;   // more than this host's buffers hold: the transfer stands midway

std::vector<BegunUploadCase> BegunUploadCases(bool everyOther)
{
    const struct
    {
        const char* what;
        bool sameSize;
        std::function<std::string()> theirs;
    } others[] = {
        {"nobody else", false, [] { return std::string(); }},
        {"larger", false, [] { return std::string(BEGUN_SIZE + 10, 'L'); }},
        {"smaller", false, [] { return std::string("another user's notes"); }},
        {"the same size, other bytes", true, [] { return std::string(BEGUN_SIZE, 'S'); }},
    };
    const std::pair<const char*, std::function<void(const std::string&)>> saves[] = {
        {"the local file as it was", [](const std::string&) {}},
        {"a line added",
         [](const std::string& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "one more line\n"; }},
        {"only a new time",
         [](const std::string& f) {
             struct stat st;
             ASSERT_EQ(::stat(f.c_str(), &st), 0);
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             times[1].tv_sec += 10;
             ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
         }},
    };
    std::vector<BegunUploadCase> cases;
    for (const auto& o : others)
        for (const auto& s : saves)
            if (everyOther || (!o.sameSize && s.first != saves[0].first))
                cases.push_back({o.what, o.theirs, s.first, s.second});
    return cases;
}

// An upload cut off midway (paused, or the program ended), then c done; the
// job goes on (Resume, or a restart) and settles.
void RunBegunUploadCase(const BegunUploadCase& c, bool paused)
{
    SCOPED_TRACE(std::string(c.what) + ", " + c.saved);
    const std::string theirs = c.theirs();
    SimFtpServer sim(HoldAfter(BEGUN_SIZE / 4));
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    const std::string folder = sim.Root() + "/public";
    std::filesystem::create_directories(folder);
    TempFolder local;
    const std::string f = local.Write("notes.txt", BEGUN_SIZE);
    RecordingSink sink;
    DorvikUploadQueue::Setup setup;
    setup.taskFile = local.Path() + "/DorvikTask.conf";
    setup.tags = std::make_shared<FixedTagReader>();
    setup.sink = &sink;
    std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
    queue->SetIdleWaitMs(50);
    JobId id = queue->AppendMiscToList(wxFileName(f), "public", false, wxString(), Login(sim.port));
    queue->StartFTPThread();
    ASSERT_TRUE(sim.WaitHeld());
    JobInfo info;
    if (paused) {
        queue->Pause({id});
        ASSERT_TRUE(queue->GetJob(id, &info));
        ASSERT_EQ(info.state, JOB_PAUSED);
    } else {
        queue->StopFTPThread();
        queue.reset();   // the exit's save
    }
    ASSERT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
    if (!theirs.empty()) {
        // Put in its place as a whole: what the server may still write goes
        // to the file it had open.
        std::ofstream(folder + "/.theirs", std::ios::binary) << theirs;
        std::filesystem::rename(folder + "/.theirs", folder + "/notes.txt");
    }
    c.save(f);
    if (paused) {
        queue->Resume({id});
    } else {
        queue = PlacedQueue(setup);
        queue->SetIdleWaitMs(50);
        queue->LoadTasks();
        queue->WaitForLoad();
        ASSERT_EQ(queue->GetJobCount(), 1u);
        id = queue->GetJobIds()[0];
    }
    WaitAllEnded(*queue);
    queue->StopFTPThread();
    ASSERT_TRUE(queue->GetJob(id, &info));
    EXPECT_EQ(info.state, JOB_COMPLETED);
    JobListMessage last;
    for (const JobListMessage& m : sink.Messages())
        if (m.setStatus && m.id == id)
            last = m;
    if (theirs.empty()) {
        EXPECT_TRUE(ReadFile(folder + "/notes.txt") == ReadFile(f)) << "not the job's file, whole";
        EXPECT_FALSE(std::filesystem::exists(folder + "/notes (2).txt"));
        EXPECT_EQ(last.status, "Completed");
    } else {
        EXPECT_TRUE(ReadFile(folder + "/notes.txt") == theirs) << "the other user's file was written over";
        EXPECT_TRUE(ReadFile(folder + "/notes (2).txt") == ReadFile(f));
        EXPECT_EQ(last.status, "Completed, as notes (2).txt");
    }
}

// A row of the table below: the case, and whether the upload was paused and
// resumed (else the program ended and started again).
struct BegunUploadRow
{
    BegunUploadCase c;
    bool paused;
};

std::vector<BegunUploadRow> BegunUploadRows()
{
    std::vector<BegunUploadRow> rows;
    for (bool paused : {false, true})
        for (const BegunUploadCase& c : BegunUploadCases(!paused))
            rows.push_back({c, paused});
    return rows;
}

void PrintTo(const BegunUploadRow& row, std::ostream* out)
{
    *out << (row.paused ? "paused, " : "restarted, ") << row.c.what << ", " << row.c.saved;
}

// The row's words as a test name: "Paused_Smaller_ALineAdded".
std::string BegunUploadRowName(const ::testing::TestParamInfo<BegunUploadRow>& info)
{
    std::string name = info.param.paused ? "Paused" : "Restarted";
    for (const char* words : {info.param.c.what, info.param.c.saved}) {
        name += '_';
        bool start = true;
        for (const char* w = words; *w; ++w) {
            if (std::isalnum((unsigned char)*w)) {
                name += start ? (char)std::toupper((unsigned char)*w) : *w;
                start = false;
            } else {
                start = true;
            }
        }
    }
    return name;
}

// Each row a test of its own: a row moves 16 MiB through the simulated server
// twice, and the rows run side by side.
class BegunUpload : public ::testing::TestWithParam<BegunUploadRow>
{};
}   // namespace

// An upload cut off midway, by the program's end or paused; while it stands,
// another user of the device puts a file of their own at its name: larger,
// smaller, or of the same size with other bytes; and the user saves the local
// file again, or not (a line added, or only a new time). After the restart (or
// Resume) that file is kept, and the upload goes whole to a free name, its row
// saying which. Where nobody touched what the upload left, it goes on under
// its own name, also onto the local file saved again.
TEST_P(BegunUpload, KeepsAFileAnotherWriterPutAtItsName)
{
    RunBegunUploadCase(GetParam().c, GetParam().paused);
}

INSTANTIATE_TEST_SUITE_P(UploadFtp, BegunUpload, ::testing::ValuesIn(BegunUploadRows()), BegunUploadRowName);

// Job 1 of the task file: the local file f to "public/clip.bin" on the
// server at port, begun with f as it is now.
static TaskRecord ClipRecord(const std::string& f, int port)
{
    struct stat st;
    EXPECT_EQ(::stat(f.c_str(), &st), 0);
    TaskRecord r;
    r.id = 1;
    r.fileName = wxString::FromUTF8(f.c_str());
    r.account = "admin";
    r.password = "admin";
    r.destination = "public/clip.bin";
    r.ip = "127.0.0.1";
    r.mac = "02:42:7f:00:00:01";
    r.port = port;
    r.started = true;
    r.startedSize = (unsigned long long)st.st_size;
    r.startedTime = st.st_mtime;
    r.startedDetail = FileVersionDetail::Of(st);
    return r;
}

// A job saved as begun (its start recorded, its file unchanged) finds a file
// of its name on the device. Only where the file is still what the job wrote,
// read back over RETR and compared with the local file at the same offsets,
// is it continued (REST) or taken as complete; a file of other bytes (another
// writer's, put there while the job was stopped), a larger one, or one the
// server does not show, is kept, and the job's file goes whole under a free
// name. A job whose STOR the server did not take (refused, left unanswered,
// or the program killed while it waited for the answer) never wrote the
// name's file: it is kept; the job's file goes whole under a free name, and
// stays there.
TEST(UploadFtp, OnlyARemoteCopyOfTheJobsOwnBytesIsContinuedOrTakenAsComplete)
{
    // How the run before this one left the job.
    enum First
    {
        BEGUN,          // saved as begun
        STOR_REFUSED,   // not begun; its first STOR is refused, then it is resumed
        STOR_SILENT,    // not begun; its first STOR is not answered within the time limit
        STOR_KILLED,    // not begun; the program is killed while its first STOR waits for its answer
    };
    struct Case
    {
        const char* what;
        std::function<std::string(const std::string& local)> remote;   // the device's file before the run
        std::string faults;
        const char* sent;   // "continued", "whole" or "nothing"
        First first = BEGUN;
        size_t size = 300000;            // the local file's: read back whole up to 512 KiB, in slices beyond
        const char* went = "clip.bin";   // the name the job's file is under afterwards
    };
    std::vector<Case> cases = {
        {"its own head", [](const std::string& l) { return l.substr(0, 200000); }, "[]", "continued"},
        {"its own head, a few bytes", [](const std::string& l) { return l.substr(0, 100); }, "[]", "continued"},
        {"its own, whole", [](const std::string& l) { return l; }, "[]", "nothing"},
        {"another file, smaller", [](const std::string&) { return std::string(200000, 'x'); }, "[]", "whole"},
        {"another file's tail on its own head",
         [](const std::string& l) { return l.substr(0, 150000) + std::string(50000, 'x'); }, "[]", "whole"},
        {"another file of the same size", [](const std::string& l) { return std::string(l.size(), 'x'); }, "[]",
         "whole"},
        {"the same size, its own tail, another head",
         [](const std::string& l) { return std::string(100000, 'x') + l.substr(100000); }, "[]", "whole"},
        {"another file, larger", [](const std::string& l) { return l + "more"; }, "[]", "whole"},
        {"its own head, RETR refused", [](const std::string& l) { return l.substr(0, 200000); },
         "[{\"on\": [\"retr\"], \"ftp_reply\": \"550 Not allowed in an upload-only folder\"}]", "whole"},
        {"its own, whole, RETR refused", [](const std::string& l) { return l; },
         "[{\"on\": [\"retr\"], \"ftp_reply\": \"550 Not allowed in an upload-only folder\"}]", "whole"},
        // Read back whole (no REST needed), its own: continued, but the
        // server refuses the REST, and the STOR takes the file from byte 0.
        {"its own head, REST refused", [](const std::string& l) { return l.substr(0, 200000); },
         "[{\"on\": [\"rest\"], \"ftp_reply\": \"502 Not here\"}]", "continued"},
        // Its slices cannot be read, and it is not taken as begun there; read
        // back whole from its first byte, it is the job's file, not sent twice.
        {"its own, whole, read back in slices, REST refused", [](const std::string& l) { return l; },
         "[{\"on\": [\"rest\"], \"ftp_reply\": \"502 Not here\"}]", "nothing", BEGUN, 700000},
        {"its own, whole, read back in slices", [](const std::string& l) { return l; }, "[]", "nothing", BEGUN, 700000},
        {"its own head, read back in slices", [](const std::string& l) { return l.substr(0, 600000); }, "[]",
         "continued", BEGUN, 700000},
        {"the same size, another head, read back in slices",
         [](const std::string& l) { return std::string(100, 'x') + l.substr(100); }, "[]", "whole", BEGUN, 700000},
    };
    // An older version of the file under the name: what a read-back of a few
    // slices would take for the job's own.
    const auto edited = [](std::string bytes, size_t at, size_t n) {
        for (size_t i = at; i < at + n; ++i)
            bytes[i] = (char)~bytes[i];
        return bytes;
    };
    const struct
    {
        const char* what;
        std::function<std::string(const std::string& local)> remote;
        const char* refusal;
    } older[] = {
        {"the same size, its own first and last 64 KiB, the middle edited",
         [&](const std::string& l) { return edited(l, 150000, 100); }, "450 The file is busy"},
        {"a file that grew, the old part's header 8 bytes apart",
         [&](const std::string& l) { return edited(l.substr(0, 200000), 4, 8); }, "451 Local error in processing"},
        {"a file that grew, its first 100 bytes edited",
         [&](const std::string& l) { return edited(l.substr(0, 250000), 0, 100); }, "553 Not allowed"},
    };
    for (const auto& o : older) {
        const std::string refused =
            std::string("[{\"on\": [\"stor\"], \"ftp_reply\": \"") + o.refusal + "\", \"count\": 1}]";
        const char* silent = "[{\"on\": [\"stor\"], \"silent\": true, \"count\": 1}]";
        cases.push_back({o.what, o.remote, "[]", "whole", BEGUN});
        cases.push_back({o.what, o.remote, refused, "whole", STOR_REFUSED, 300000, "clip (2).bin"});
        cases.push_back({o.what, o.remote, silent, "whole", STOR_SILENT, 300000, "clip (2).bin"});
        cases.push_back({o.what, o.remote, silent, "whole", STOR_KILLED, 300000, "clip (2).bin"});
    }
    // What a begun job did not write, or cannot be shown to have, is kept.
    for (Case& c : cases)
        if (c.first == BEGUN && std::string(c.sent) == "whole")
            c.went = "clip (2).bin";
    for (const Case& c : cases) {
        static const char* const firsts[] = {"begun", "STOR refused", "STOR unanswered", "killed at STOR"};
        SCOPED_TRACE(std::string(c.what) + ", " + firsts[c.first]);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder local;
        const std::string f = local.Write("clip.bin", c.size);
        const std::string mine = ReadFile(f);
        ::mkdir((sim.Root() + "/public").c_str(), 0755);
        std::ofstream(sim.Root() + "/public/clip.bin", std::ios::binary) << c.remote(mine);
        TaskRecord r = ClipRecord(f, sim.port);
        if (c.first != BEGUN)
            r.started = false;
        const std::string task = local.Path() + "/DorvikTask.conf", journal = task + ".journal";
        ASSERT_TRUE(TaskFileWriter(wxString::FromUTF8(task.c_str()), nullptr).Save({r}));

        const auto makeQueue = [&] {
            DorvikUploadQueue::Setup setup;
            setup.taskFile = wxString::FromUTF8(task.c_str());
            setup.tags = std::make_shared<FixedTagReader>();
            std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
            queue->SetIdleWaitMs(50);
            queue->SetFtpTimeoutMs(c.first == STOR_SILENT ? 2000 : 10000);
            queue->LoadTasks();
            queue->WaitForLoad();
            return queue;
        };
        std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
        ASSERT_EQ(queue->GetJobCount(), 1u);
        JobInfo info;
        const auto jobIs = [&](std::function<bool(const JobInfo&)> test) {
            return queue->GetJob(queue->GetJobIds()[0], &info) && test(info);
        };
        switch (c.first) {
        case BEGUN:
            break;
        case STOR_REFUSED:
            WaitAllEnded(*queue);
            ASSERT_TRUE(jobIs([](const JobInfo& i) { return i.state == JOB_ERROR; })) << info.state;
            queue->Resume(queue->GetJobIds());
            break;
        case STOR_SILENT:
            // The device counts as not reached: the job goes on once it is found again.
            ASSERT_TRUE(WaitUntil([&] {
                return jobIs([](const JobInfo& i) {
                    return (i.state == JOB_QUEUED || i.state == JOB_REQUEUED) && i.door == UploadDoor::State::NotPlaced;
                });
            }));
            queue->PlaceDevice("02:42:7f:00:00:01", "127.0.0.1", UploadDoor::By::Wait);
            break;
        case STOR_KILLED: {
            // The files as the kernel holds them while STOR waits for its answer.
            ASSERT_TRUE(WaitUntil([&] {
                const std::vector<std::string> cmds = sim.Commands();
                return std::find(cmds.begin(), cmds.end(), std::string("STOR ") + c.went) != cmds.end();
            }));
            const std::string taskThen = ReadFile(task), journalThen = ReadFile(journal);
            const bool journalThere = ::access(journal.c_str(), F_OK) == 0;
            queue->StopFTPThread();
            queue.reset();
            std::ofstream(task, std::ios::trunc) << taskThen;
            if (journalThere)
                std::ofstream(journal, std::ios::trunc) << journalThen;
            else
                ::unlink(journal.c_str());
            queue = makeQueue();
            ASSERT_EQ(queue->GetJobCount(), 1u);
            break;
        }
        }
        WaitAllEnded(*queue);
        ASSERT_TRUE(queue->GetJob(queue->GetJobIds()[0], &info));
        EXPECT_EQ(info.state, JOB_COMPLETED);
        EXPECT_TRUE(ReadFile(sim.Root() + "/public/" + c.went) == mine) << "the device's file is not the job's";
        if (std::string(c.went) != "clip.bin") {
            EXPECT_TRUE(ReadFile(sim.Root() + "/public/clip.bin") == c.remote(mine)) << "the other file was changed";
        }
        // How the last STOR went: after REST (continued) or from byte 0.
        const std::vector<std::string> cmds = sim.Commands();
        EXPECT_EQ(
            std::count_if(cmds.begin(), cmds.end(), [](const std::string& cmd) { return cmd.rfind("STOR", 0) == 0; }),
            std::count(cmds.begin(), cmds.end(), std::string("STOR ") + c.went));
        const auto stor = std::find(cmds.rbegin(), cmds.rend(), std::string("STOR ") + c.went);
        const std::string sent = stor == cmds.rend()                                                  ? "nothing"
                                 : stor + 1 != cmds.rend() && (stor + 1)->compare(0, 5, "REST ") == 0 ? "continued"
                                                                                                      : "whole";
        EXPECT_EQ(sent, c.sent);
        queue->StopFTPThread();
    }
}

// A job begun with an earlier version of its file (200,000 bytes), on a
// server that gives no sizes: the copy at its name is read back to its end.
// The local file has grown to 300,000 bytes since. A copy that agrees with
// the new version's start but is longer than the earlier version was is not
// what the job wrote: kept, and the job goes whole to a free name; one no
// longer than that is continued.
TEST(UploadFtp, WithoutSizesACopyLongerThanTheJobWroteIsKept)
{
    const struct
    {
        size_t there;       // bytes of the new version's start at the name
        const char* went;   // where the job's file is afterwards
        const char* sent;   // how its last STOR went: "continued" or "whole"
    } cases[] = {
        {250000, "clip (2).bin", "whole"},
        {150000, "clip.bin", "continued"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.there) + " bytes there");
        SimFtpServer sim("[{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed in an upload-only folder\"}]");
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder local;
        const std::string f = local.Write("clip.bin", 200000);
        TaskRecord r = ClipRecord(f, sim.port);
        r.remoteName = "clip.bin";
        r.remoteNameTaken = true;
        const wxString task = local.Path() + "/DorvikTask.conf";
        ASSERT_TRUE(TaskFileWriter(task, nullptr).Save({r}));
        std::ofstream(f, std::ios::binary | std::ios::app) << std::string(100000, 'n');
        const std::string mine = ReadFile(f);
        const std::string theirs = mine.substr(0, c.there);
        ::mkdir((sim.Root() + "/public").c_str(), 0755);
        std::ofstream(sim.Root() + "/public/clip.bin", std::ios::binary) << theirs;

        EXPECT_EQ(RestoredJobEnd(task), JOB_COMPLETED);
        EXPECT_TRUE(ReadFile(sim.Root() + "/public/" + c.went) == mine) << "the device's file is not the job's";
        if (std::string(c.went) != "clip.bin") {
            EXPECT_TRUE(ReadFile(sim.Root() + "/public/clip.bin") == theirs) << "the other file was changed";
        }
        const std::vector<std::string> cmds = sim.Commands();
        const auto stor = std::find(cmds.rbegin(), cmds.rend(), std::string("STOR ") + c.went);
        ASSERT_NE(stor, cmds.rend()) << ::testing::PrintToString(cmds);
        const bool rest = stor + 1 != cmds.rend() && (stor + 1)->compare(0, 5, "REST ") == 0;
        EXPECT_EQ(rest ? "continued" : "whole", std::string(c.sent));
    }
}

// A transfer stopped by the exit: after a restart its row shows, from the
// first moment (its device not yet placed), the bytes the device is known to
// hold, never more than it holds; a file changed since shows none of them
// (its transfer starts over).
TEST(UploadFtp, ARestoredJobShowsFromTheStartWhatTheDeviceHolds)
{
    const size_t size = 16 << 20;   // more than this host's buffers hold: the job stands midway
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "the file changed since" : "the same file");
        SimFtpServer sim(HoldAfter(size / 2));
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder local;
        const std::string f = local.Write("film.bin", size);
        DorvikUploadQueue::Setup setup;
        setup.taskFile = local.Path() + "/DorvikTask.conf";
        setup.tags = std::make_shared<FixedTagReader>();
        unsigned long long noted = 0;   // the bytes the job noted as on the device when it stopped
        {
            std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
            queue->SetIdleWaitMs(50);
            const JobId id = queue->AppendMiscToList(wxFileName(f), "public", false, wxString(), Login(sim.port));
            queue->StartFTPThread();
            ASSERT_TRUE(sim.WaitHeld());
            // What the restored row shows: the bytes the job noted as on the
            // device (at the stop), of a start it recorded.
            ASSERT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
                const FTPListElement* job = UploadQueueTestAccess::FindJobLocked(*queue, id);
                return job && job->started && job->sent > size / 4;
            }));
            queue->StopFTPThread();
            {
                std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*queue));
                noted = UploadQueueTestAccess::FindJobLocked(*queue, id)->onDevice.GetValue();
            }
        }   // the exit's save
        // The device's host took them: the server writes them out.
        WaitUntil([&] { return ReadFile(sim.Root() + "/public/film.bin").size() >= noted; });
        const size_t held = ReadFile(sim.Root() + "/public/film.bin").size();
        ASSERT_GT(held, 0u);
        if (changed) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
        }

        RecordingSink sink;
        setup.sink = &sink;
        DorvikUploadQueue restored(setup);   // its device not placed: nothing goes
        restored.LoadTasks();
        restored.WaitForLoad();
        ASSERT_EQ(restored.GetJobCount(), 1u);
        const std::vector<JobListMessage> rows = sink.Messages();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().command, JobListMessage::ADD_ITEM);
        const int shown = std::atoi(rows.front().percentage.utf8_str());
        if (changed) {
            EXPECT_EQ(rows.front().percentage, "0%");
        } else {
            EXPECT_GT(shown, 0) << "the row shows none of what the device holds; the task file:\n"
                                << ReadFile(local.Path() + "/DorvikTask.conf");
            EXPECT_LE(shown, (int)(held * 100 / size)) << "the row shows more than the device holds";
        }
        restored.StopFTPThread();
    }
}

// A fault of the simulated device's server: its FEAT list leaves SIZE out
// (SIZE itself answers as the faults before it say).
#define NO_SIZE_IN_FEAT "{\"on\": [\"feat\"], \"without\": \"SIZE\"}"

// A server whose final reply says "complete" over a copy that is short or
// wrong: the size it then reports shows it, and the job ends in error. Tried
// again, the file is sent whole, not continued from the bad copy. A server
// that does not know SIZE is taken at its final reply.
TEST(UploadFtp, AServerThatStoredOtherThanItConfirmedEndsTheJobAsAnError)
{
    struct Case
    {
        const char* faults;
        bool dropped;   // the first attempt is dropped midway, then the job is resumed
        int state;
    } cases[] = {
        {"[]", false, JOB_COMPLETED},
        // REST claimed with 350, the rest stored from byte 0 (the RESTs of the
        // read-back before it, one for each slice but the first, go as usual).
        {"[{\"on\": [\"stor\"], \"drop_after\": 1000000, \"count\": 1}, "
         "{\"on\": [\"rest\"], \"ftp_reply\": \"350 Restarting.\", \"skip\": 7, \"count\": 1}]",
         true, JOB_ERROR},
        // "226" after 100 KB, the rest dropped.
        {"[{\"on\": [\"stor\"], \"end_early\": 100000, \"count\": 1}]", false, JOB_ERROR},
        // 1,000 bytes kept, the rest dropped, "226" at the end.
        {"[{\"on\": [\"stor\"], \"keep\": 1000, \"count\": 1}]", false, JOB_ERROR},
        // A size that is not the file's (after the transfer: the SIZE before it
        // found no file of the name).
        {"[{\"on\": [\"size\"], \"ftp_reply\": \"213 3000001\", \"skip\": 1, \"count\": 1}]", false, JOB_ERROR},
        // No SIZE on this server: its final reply is all there is.
        {"[{\"on\": [\"size\"], \"ftp_reply\": \"502 Not here\"}]", false, JOB_COMPLETED},
        {"[{\"on\": [\"size\"], \"ftp_reply\": \"500 Unknown command\"}]", false, JOB_COMPLETED},
        // SIZE refused for good (not in this folder, not in this mode) by a
        // server whose FEAT list names no SIZE.
        {"[{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed in an upload-only folder\"}, " NO_SIZE_IN_FEAT "]",
         false, JOB_COMPLETED},
        {"[{\"on\": [\"size\"], \"ftp_reply\": \"501 Not in this mode\"}, " NO_SIZE_IN_FEAT "]", false, JOB_COMPLETED},
        {"[{\"on\": [\"size\"], \"ftp_reply\": \"504 Not for this type\"}, " NO_SIZE_IN_FEAT "]", false, JOB_COMPLETED},
        // Dropped midway, then resumed: with no size to go by, the resumed
        // attempt sends the file whole and is taken at its final reply.
        {"[{\"on\": [\"stor\"], \"drop_after\": 1000000, \"count\": 1}, "
         "{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed in an upload-only folder\"}, " NO_SIZE_IN_FEAT "]",
         true, JOB_COMPLETED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        FaultyServerJob j(c.faults);
        ASSERT_NO_FATAL_FAILURE(j.Run("lie.bin", 3000000, "public/lie.bin"));
        if (c.dropped) {
            ASSERT_TRUE(j.e.WaitsForDevice(j.id));
            ASSERT_NO_FATAL_FAILURE(j.Resume());
        }
        EXPECT_EQ(j.State(), c.state);
        EXPECT_TRUE(j.e.queue->IsWorkerRunning());
        if (c.state == JOB_ERROR) {
            EXPECT_NE(Logged(j.log).Find("did not arrive whole"), wxNOT_FOUND) << Logged(j.log);
            // The fault was played once: the next attempt goes whole from byte 0.
            const size_t before = j.sim.Commands().size();
            ASSERT_NO_FATAL_FAILURE(j.Resume());
            EXPECT_EQ(j.State(), JOB_COMPLETED);
            const std::vector<std::string> all = j.sim.Commands();
            for (size_t i = before; i < all.size(); ++i)
                EXPECT_NE(all[i].compare(0, 4, "REST"), 0) << all[i];
        }
        EXPECT_TRUE(ReadFile(j.sim.Root() + "/public/lie.bin") == ReadFile(j.file)) << "the device's copy differs";
    }
}

// A job whose copy on the device is known bad starts over (the server kept
// 1,000 bytes of it and said "226"). Before it is resumed, another writer
// puts a file of its own at the name: smaller, larger, or of the copy's size
// with other bytes. That file is kept, and the job goes whole to a free
// name; where nobody touched the bad copy, the job goes over it.
TEST(UploadFtp, AJobStartedOverKeepsAnotherWritersFileAtItsName)
{
    const struct
    {
        const char* what;
        std::string theirs;   // "" for none
    } cases[] = {
        {"nobody else", ""},
        {"smaller", "another user's notes"},
        {"larger", std::string(5000, 'L')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyServerJob j("[{\"on\": [\"stor\"], \"keep\": 1000, \"count\": 1}]");
        ASSERT_NO_FATAL_FAILURE(j.Run("lie.bin", 300000, "public/lie.bin"));
        ASSERT_EQ(j.State(), JOB_ERROR);
        const std::string folder = j.sim.Root() + "/public";
        if (!c.theirs.empty()) {
            std::ofstream(folder + "/.theirs", std::ios::binary) << c.theirs;
            std::filesystem::rename(folder + "/.theirs", folder + "/lie.bin");
        }
        ASSERT_NO_FATAL_FAILURE(j.Resume());
        EXPECT_EQ(j.State(), JOB_COMPLETED);
        if (c.theirs.empty()) {
            EXPECT_TRUE(ReadFile(folder + "/lie.bin") == ReadFile(j.file)) << "not the job's file, whole";
            EXPECT_FALSE(std::filesystem::exists(folder + "/lie (2).bin"));
        } else {
            EXPECT_TRUE(ReadFile(folder + "/lie.bin") == c.theirs) << "the other writer's file was written over";
            EXPECT_TRUE(ReadFile(folder + "/lie (2).bin") == ReadFile(j.file)) << "not the job's file, whole";
        }
    }
}

// A server that refuses SIZE for good and lists no SIZE is said once, however
// many files go over it; one that refuses it for now is not taken at its word.
TEST(UploadFtp, ARefusedSizeIsSaidOncePerConnection)
{
    struct Case
    {
        const char* reply;
        int state;
        int said;   // times the log says the sizes are unknown
    } cases[] = {
        {"550 Not allowed in an upload-only folder", JOB_COMPLETED, 1},
        {"450 Busy, try later", JOB_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        SimFtpServer sim(std::string("[{\"on\": [\"size\"], \"ftp_reply\": \"") + c.reply +
                         "\"}, " NO_SIZE_IN_FEAT "]");
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        std::vector<JobId> ids;
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            ids.push_back(e.Add(e.local.Write(name, 30000), std::string("public/") + name, Login(sim.port)));
        e.queue->StartFTPThread();
        ASSERT_TRUE(e.WaitSettled());
        e.queue->StopFTPThread();
        for (JobId id : ids)
            EXPECT_EQ(e.State(id), c.state);
        const wxString text = Logged(log);
        const wxString line = wxString("gives no file sizes (") + c.reply + ")";
        int said = 0;
        for (size_t at = text.find(line); at != wxString::npos; at = text.find(line, at + 1))
            ++said;
        EXPECT_EQ(said, c.said) << text;
    }
}

namespace
{
// A fault of the server, and how the job it meets ends.
struct FaultCase
{
    const char* faults;
    int state;   // JOB_REQUEUED: it waits for its device
    bool fileWhole;
    bool resumed;   // the first attempt fails, then the job is resumed (or its device found again)
    // What the job's line in the log says after "did not complete: "
    // ("": no such line, the job completed).
    std::vector<const char*> logged;
    const char* row = nullptr;   // its row's last status; null: its state's word
    int stors = 0;               // the STORs sent, where they are counted
};

// For each case, one job sent to the simulated device's server while it
// plays the case's faults: how it ends, what the log and its row say.
void CheckFaultCases(const std::vector<FaultCase>& cases)
{
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.faults);
        FaultyServerJob j(c.faults);
        ASSERT_NO_FATAL_FAILURE(j.Run("x.bin", 200000, "public/new/x.bin"));
        if (c.resumed) {
            EXPECT_TRUE(j.e.WaitsForDevice(j.id));
            ASSERT_NO_FATAL_FAILURE(j.Resume());
        }
        EXPECT_EQ(j.State(), c.state);
        EXPECT_EQ(ReadFile(j.sim.Root() + "/public/new/x.bin") == ReadFile(j.file), c.fileWhole);
        // The worker is still there for the next job.
        EXPECT_TRUE(j.e.queue->IsWorkerRunning());
        const wxString text = Logged(j.log);
        for (const char* logged : c.logged)
            EXPECT_NE(text.Find(logged), wxNOT_FOUND) << text;
        // One line for each attempt that did not complete, naming the job.
        const wxString line = wxString::Format("Job %llu, %s, did not complete: ", j.id, j.file);
        int lines = 0;
        for (size_t at = text.find(line); at != wxString::npos; at = text.find(line, at + 1))
            ++lines;
        EXPECT_EQ(lines, (int)(c.state != JOB_COMPLETED) + (int)c.resumed) << text;
        EXPECT_EQ(text.Find("password admin"), wxNOT_FOUND) << text;
        if (c.stors > 0) {
            const std::vector<std::string> commands = j.sim.Commands();
            EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                    [](const std::string& command) { return command.compare(0, 5, "STOR ") == 0; }),
                      c.stors)
                << ::testing::PrintToString(commands);
        }
        // A refusal is no silent server: the row says "Error"; a drop, what it waits for.
        wxString status;
        for (const JobListMessage& m : j.e.sink.Messages())
            if (m.id == j.id && m.setStatus)
                status = m.status;
        EXPECT_EQ(status, c.row                     ? wxString(c.row)
                          : c.state == JOB_REQUEUED ? wxString("Looking for the device")
                                                    : UploadJobList::StatusText(c.state));
        // A job that waits for its device shows no more than the device is
        // known to hold: where its transfer began, until a read-back tells.
        if (c.state == JOB_REQUEUED) {
            wxString percentage;
            for (const JobListMessage& m : j.e.sink.Messages())
                if (m.id == j.id && m.setPercentage)
                    percentage = m.percentage;
            EXPECT_EQ(percentage, "0%") << "held: " << ReadFile(j.sim.Root() + "/public/new/x.bin").size();
        }
    }
}
}

// A refusal by the server ends the job as an error; a connection lost midway
// is no refusal: the job waits for its device, and goes on once it is found.
TEST(UploadFtp, RefusalsEndTheJobAsAnErrorAndADropWaitsForTheDevice)
{
    CheckFaultCases({
        {"[{\"on\": [\"stor\"], \"ftp_reply\": \"553 Not allowed\"}]",
         JOB_ERROR,
         false,
         false,
         {"the server refused the folder or the transfer (the server said: 553 Not allowed)"},
         "Refused: 553 Not allowed"},
        // Any 5xx reply gives the device's words, at a folder step as at a STOR.
        {"[{\"on\": [\"mkd\"], \"ftp_reply\": \"550 No\"}]",
         JOB_ERROR,
         false,
         false,
         {"the server refused the folder or the transfer (the server said: 550 No)"},
         "Refused: 550 No"},
        {"[{\"on\": [\"cwd\"], \"ftp_reply\": \"550 Permission denied.\"}]",
         JOB_ERROR,
         false,
         false,
         {"the server refused the folder or the transfer (the server said: 550 Permission denied.)"},
         "Refused: 550 Permission denied"},
        {"[{\"on\": [\"pasv\"], \"ftp_reply\": \"502 Not here\"}]",
         JOB_ERROR,
         false,
         false,
         {"The FTP server doesn't support passive mode.",
          "the server refused the folder or the transfer (the server said: 502 Not here)"},
         "Refused: 502 Not here"},
        // A server that echoes what it was sent: the password is not logged.
        {"[{\"on\": [\"pass\"], \"ftp_reply\": \"530 Wrong password admin\"}]",
         JOB_ERROR,
         false,
         false,
         {"the server refused the login (the server said: 530 Wrong password ***)"},
         "Login refused: log in again with Dorvik"},
        // Lost in the data or while the final reply is awaited: either is said.
        {"[{\"on\": [\"stor\"], \"drop_after\": 40000}]", JOB_REQUEUED, false, false, {}},
        // Every byte arrived, but the server's last word is a refusal.
        {"[{\"on\": [\"stor\"], \"final_reply\": \"451 Disk full\"}]",
         JOB_ERROR,
         true,
         false,
         {"the server did not confirm the transfer (the server said: 451 Disk full)"},
         "Refused: 451 Disk full"},
        // A refused REST: the file goes again from its first byte.
        {"[{\"on\": [\"stor\"], \"drop_after\": 40000, \"count\": 1}, {\"on\": [\"rest\"], \"ftp_reply\": \"502 No\"}]",
         JOB_COMPLETED,
         true,
         true,
         {}},
    });
}

// A server that closes the connection (421) at the size check after a whole
// STOR: the service was cut, and is waited out as a 421 at the login or a
// folder step is (AReplyThatSaysCutOrBusyIsWaitedFor), the device staying
// placed; the next try reads the copy back, finds it whole, and sends
// nothing again.
TEST(UploadFtp, AConnectionClosedAtTheSizeCheckIsReadBack)
{
    SimFtpServer sim("[{\"on\": [\"size\"], \"ftp_reply\": \"421 Timeout.\", \"skip\": 1, \"count\": 1}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(20);
    const std::string f = e.local.Write("x.bin", 200000);
    const JobId id = e.Add(f, "public/new/x.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(WaitUntil([&] {
        return e.State(id) == JOB_COMPLETED || e.State(id) == JOB_ERROR || e.WaitsForDevice(id);
    })) << Logged(log);
    e.queue->StopFTPThread();
    const wxString text = Logged(log);
    EXPECT_EQ(e.State(id), JOB_COMPLETED) << RowOf(e, id).status << "\n" << text;
    EXPECT_TRUE(ReadFile(sim.Root() + "/public/new/x.bin") == ReadFile(f)) << "the device's file is not whole";
    const std::vector<std::string> commands = sim.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR x.bin"), 1) << ::testing::PrintToString(commands);
    EXPECT_EQ(Count(text, wxString::Format("Job %llu, %s, did not complete: the connection failed or stalled (the "
                                           "server said: 421 Timeout.)",
                                           id, f)),
              1)
        << text;
    EXPECT_NE(text.Find("waits for its device: its FTP server closed the connection (the server said: 421 Timeout.)"),
              wxNOT_FOUND)
        << text;
    EXPECT_EQ(text.Find(": not placed"), wxNOT_FOUND) << text;
}

// A server that closes its service (421) at every SIZE, NLST, PASV or REST,
// for good: each try counts as a cut of the service, as a 421 at the login
// does, the device staying placed where it answers (no "not placed", no
// "placed" again at each try). After the give-up time the job stops in the
// server's words, and Resume tries again.
TEST(UploadFtp, A421ForGoodAtAnyStepEndsAfterTheGiveUpTime)
{
    const std::string busy = "\"ftp_reply\": \"421 Service closing.\"";
    const struct Case
    {
        const char* command;
        std::string faults;
        const char* destination;   // in a folder the device has: a SIZE refused there is looked up in its listing
        size_t size;
    } cases[] = {
        {"SIZE", "[{\"on\": [\"size\"], " + busy + "}]", "public/new/x.bin", 200000},
        {"NLST", "[{\"on\": [\"nlst\"], " + busy + "}]", "public/x.bin", 200000},
        {"PASV", "[{\"on\": [\"pasv\"], " + busy + "}]", "public/x.bin", 200000},
        // A begun job, its first transfer cut after 1 MB: each read-back of
        // that copy takes a REST after its first slice.
        {"REST",
         "[{\"on\": [\"stor\"], \"drop_after\": 1000000, \"drop_reply\": \"426 Connection closed; transfer "
         "aborted.\", \"count\": 1}, {\"on\": [\"rest\"], " +
             busy + "}]",
         "public/new/x.bin", 4000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        e.queue->SetRefusalPauseMs(20);   // the give-up time 1.2 s
        const std::string f = e.local.Write("x.bin", c.size);
        const DorvikLogin login = Login(sim.port);
        const JobId id = e.Add(f, c.destination, login);
        const int placed = Count(Logged(log), "Uploads to " + wxString(login.mac) + ": placed at");
        e.queue->StartFTPThread();
        ASSERT_TRUE(WaitUntil([&] { return e.State(id) == JOB_ERROR || e.WaitsForDevice(id); })) << Logged(log);
        ASSERT_EQ(e.State(id), JOB_ERROR) << RowOf(e, id).status << "\n" << Logged(log);
        ASSERT_TRUE(WaitUntil([&] { return Logged(log).Find(", failed: ") != wxNOT_FOUND; })) << Logged(log);
        const wxString text = Logged(log);
        const JobListMessage row = RowOf(e, id);
        EXPECT_EQ(row.status, "Stopped: 421 Service closing") << text;
        EXPECT_TRUE(row.red);
        EXPECT_NE(row.hint.Find("Resume"), wxNOT_FOUND) << row.hint;
        // The command refused was sent at each try.
        const std::vector<std::string> commands = sim.Commands();
        const int tries = Count(text, "waits for its device: its FTP server closed the connection (the server said: "
                                      "421 Service closing.)");
        EXPECT_GE(tries, 2) << text;
        EXPECT_GE(std::count_if(commands.begin(), commands.end(),
                                [&](const std::string& command) { return command.rfind(c.command, 0) == 0; }),
                  tries + 1)
            << ::testing::PrintToString(commands);
        EXPECT_NE(text.Find(wxString::Format("Job %llu, %s, failed: its device answers at 127.0.0.1 but", id, f)),
                  wxNOT_FOUND)
            << text;
        EXPECT_EQ(e.queue->DeviceState(login.mac), UploadDoor::State::Placed);
        EXPECT_EQ(text.Find(": not placed"), wxNOT_FOUND) << text;
        EXPECT_EQ(Count(text, "Uploads to " + wxString(login.mac) + ": placed at"), placed) << text;
        // Resume tries again, from the start of the count.
        const size_t before = commands.size();
        const wxString waited = text;
        e.queue->Resume({id});
        EXPECT_TRUE(WaitUntil([&] {
            return sim.Commands().size() > before && Count(Logged(log), ", failed: ") > Count(waited, ", failed: ");
        })) << Logged(log);
        e.queue->StopFTPThread();
        EXPECT_EQ(e.State(id), JOB_ERROR);
        EXPECT_EQ(RowOf(e, id).status, "Stopped: 421 Service closing");
    }
}

// After a cut, the next try reads back what the device holds of the job's
// file. A read-back that the device refuses for now (a 4xx reply to its PASV,
// REST or RETR) or cuts short (its data connection closed before the slice
// came, whatever the reply) says nothing about that copy: the try ends as a
// lost connection, the next one reads it back again and goes on from it. The
// file arrives whole under its own name, sent once: no copy at a free name,
// no head of it left under the user's name.
TEST(UploadFtp, ACutOrRefusedReadBackSaysNothingAboutTheCopy)
{
    // Of a copy of 1 MB or so the read-back takes slices: the first from
    // byte 0 (PASV, RETR), the others each after a REST. The first try's
    // STOR, into a folder it made, is the only transfer before.
    const std::string cut = "{\"on\": [\"stor\"], \"drop_after\": 1000000, \"drop_reply\": \"421 Connection lost.\", "
                            "\"count\": 1}";
    const struct Case
    {
        const char* what;
        std::string fault;   // of the read-back, once
    } cases[] = {
        {"426 to its RETR", "{\"on\": [\"retr\"], \"ftp_reply\": \"426 Connection closed; transfer aborted.\", "
                            "\"count\": 1}"},
        {"421 to its RETR", "{\"on\": [\"retr\"], \"ftp_reply\": \"421 Service closing.\", \"count\": 1}"},
        {"425 to its RETR", "{\"on\": [\"retr\"], \"ftp_reply\": \"425 Can't open data connection.\", \"count\": 1}"},
        {"450 to its RETR", "{\"on\": [\"retr\"], \"ftp_reply\": \"450 File busy.\", \"count\": 1}"},
        {"421 to its PASV",
         "{\"on\": [\"pasv\"], \"ftp_reply\": \"421 Too many connections.\", \"skip\": 1, \"count\": 1}"},
        {"421 to its REST", "{\"on\": [\"rest\"], \"ftp_reply\": \"421 Service closing.\", \"count\": 1}"},
        {"450 to its REST", "{\"on\": [\"rest\"], \"ftp_reply\": \"450 Try later.\", \"count\": 1}"},
        {"its data connection closed before a byte, 426", "{\"on\": [\"retr\"], \"drop_after\": 0, \"count\": 1}"},
        {"its data connection closed midway, 426", "{\"on\": [\"retr\"], \"drop_after\": 1000, \"count\": 1}"},
        {"its data connection closed midway, 226",
         "{\"on\": [\"retr\"], \"drop_after\": 1000, \"drop_reply\": \"226 Transfer complete.\", \"count\": 1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim("[" + cut + ", " + c.fault + "]");
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        e.queue->SetRefusalPauseMs(20);
        const std::string f = e.local.Write("big.bin", 4000000);
        const DorvikLogin login = Login(sim.port);
        const JobId id = e.Add(f, "public/new/big.bin", login);
        e.queue->StartFTPThread();
        // A try that lost its connection leaves the device to be found again:
        // a wait finds it where it was.
        ASSERT_TRUE(WaitUntil([&] {
            if (e.WaitsForDevice(id))
                e.queue->PlaceDevice(login.mac, "127.0.0.1", UploadDoor::By::Wait);
            return e.State(id) == JOB_COMPLETED || e.State(id) == JOB_ERROR;
        })) << Logged(log);
        e.queue->StopFTPThread();
        const wxString text = Logged(log);
        EXPECT_EQ(e.State(id), JOB_COMPLETED) << RowOf(e, id).status << "\n" << text;
        EXPECT_TRUE(ReadFile(sim.Root() + "/public/new/big.bin") == ReadFile(f)) << "the device's file is not whole";
        EXPECT_FALSE(std::filesystem::exists(sim.Root() + "/public/new/big (2).bin")) << text;
        EXPECT_EQ(text.Find("is not what it sent there"), wxNOT_FOUND) << text;
        // The try whose read-back failed ended there, and the next read it
        // back again: three tries, three STORs at most, the last going on
        // from what the device held.
        EXPECT_EQ(Count(text, wxString::Format("Job %llu, %s, did not complete: the connection failed", id, f)), 2)
            << text;
        const std::vector<std::string> commands = sim.Commands();
        std::vector<std::string> stors;
        for (size_t i = 1; i < commands.size(); ++i)
            if (commands[i].compare(0, 5, "STOR ") == 0)
                stors.push_back(commands[i - 1] + " / " + commands[i]);
        ASSERT_EQ(stors.size(), 2u) << ::testing::PrintToString(commands);
        EXPECT_EQ(stors[1].compare(0, 5, "REST "), 0) << ::testing::PrintToString(commands);
        EXPECT_NE(stors[1].rfind("REST 0 ", 0), 0u) << ::testing::PrintToString(commands);
        EXPECT_NE(stors[1].find("/ STOR big.bin"), std::string::npos) << ::testing::PrintToString(commands);
        EXPECT_GE(std::count(commands.begin(), commands.end(), "RETR big.bin"), 2);
    }
}

// A device whose disk fills while a file goes to it refuses the STOR with 452
// (at the transfer's end, or cutting its data connection midway; at once when
// it is full before), or 552: the job's row says that the device's disk is full
// and what to do, and its percentage what the device holds of the file, never
// all of it. Room made, Resume goes on from there. Any other refusal of a STOR
// gives the server's own words.
TEST(UploadFtp, AFullDiskIsNamedInTheRowWithWhatTheDeviceHolds)
{
    const char* const diskFull = "Device disk full: make room, then Resume";
    const struct Case
    {
        const char* faults;   // "count": 1 makes room before the Resume
        size_t size;
        size_t held;   // what the device holds of the file when it refused
        const char* status;
        const char* percent;
        bool roomMade;
    } cases[] = {
        // The rest of the file in this host's buffers: the final reply says why.
        {"[{\"on\": [\"stor\"], \"disk_full_after\": 250000, \"count\": 1}]", 600000, 250000, diskFull, "41%", true},
        // Far larger than the buffers: the device cuts the data connection midway.
        {"[{\"on\": [\"stor\"], \"disk_full_after\": 250000, \"count\": 1}]", 24000000, 250000, diskFull, "1%", true},
        // Full before: each STOR refused at once while no room is made.
        {"[{\"on\": [\"stor\"], \"disk_full_after\": 0}]", 600000, 0, diskFull, "0%", false},
        {"[{\"on\": [\"stor\"], \"ftp_reply\": \"552 Quota exceeded\", \"count\": 1}]", 600000, 0, diskFull, "0%",
         true},
        {"[{\"on\": [\"stor\"], \"ftp_reply\": \"550 Permission denied\", \"count\": 1}]", 600000, 0,
         "Refused: 550 Permission denied", "0%", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + ", " + std::to_string(c.size) + " bytes");
        FaultyServerJob j(c.faults);
        ASSERT_NO_FATAL_FAILURE(j.Run("full.bin", c.size, "public/full.bin"));
        ASSERT_EQ(j.State(), JOB_ERROR) << Logged(j.log);
        const std::string onDevice = j.sim.Root() + "/public/full.bin";
        EXPECT_EQ(ReadFile(onDevice), ReadFile(j.file).substr(0, c.held));
        const JobListMessage row = RowOf(j.e, j.id);
        EXPECT_EQ(row.status, c.status) << Logged(j.log);
        EXPECT_EQ(row.percentage, c.percent);
        EXPECT_TRUE(row.red);
        EXPECT_TRUE(j.e.queue->IsWorkerRunning());
        const size_t before = j.sim.Commands().size();
        ASSERT_NO_FATAL_FAILURE(j.Resume());
        if (!c.roomMade) {
            EXPECT_EQ(j.State(), JOB_ERROR);
            EXPECT_EQ(RowOf(j.e, j.id).status, c.status);
            continue;
        }
        EXPECT_EQ(j.State(), JOB_COMPLETED) << Logged(j.log);
        EXPECT_TRUE(ReadFile(onDevice) == ReadFile(j.file)) << "the device's file is not whole";
        // What the device held was gone on from, not sent again.
        const std::vector<std::string> commands = j.sim.Commands();
        const std::string rest = "REST " + std::to_string(c.held);
        EXPECT_EQ(c.held > 0, std::find(commands.begin() + (long)before, commands.end(), rest) != commands.end())
            << ::testing::PrintToString(commands);
    }
}

// A device cuts a transfer that stands past its data timeout and answers
// "421 Data connection timed out.", closing the connection too: where the
// program held its upload worker meanwhile (as while the share chooser is
// open for a folder drop), or, after such a hold, answers otherwise ("426"),
// keeping the connection; and where the device's own transfer stood, keeping
// what its data connection took, or dropping it unread though its host
// acknowledged it. After the program's hold the cut is no refusal: the job
// waits for its device as after a lost connection, and goes on once a wait
// finds the device again. A cut of the device's own is counted as a refusal:
// the job waits out a pause where the device is placed (Resume goes at once).
// Meanwhile its row shows no more than the device is known to hold (where the
// transfer began: none), and the job goes on from what the device holds, read
// back; never "Refused", one whole file.
TEST(UploadFtp, ACutAfterAHoldIsNoRefusal)
{
    const struct Case
    {
        const char* what;
        bool programHolds;
        size_t size;
        std::string faults;
    } cases[] = {
        // Far larger than the buffers: the worker is still sending when it is held.
        {"the worker held past the device's data timeout", true, 12000000, "[]"},
        {"the worker held past it, the cut answered 426", true, 12000000,
         "[{\"on\": [\"stor\"], \"timeout_reply\": \"426 Connection closed; transfer aborted.\", \"count\": 1}]"},
        {"the device's own transfer stood past it", false, 4 << 20, HoldAfter(1 << 20)},
        {"the device's own transfer stood past it, what its host took dropped", false, 4 << 20,
         "[{\"on\": [\"stor\"], \"hold_after\": 1048576, \"drop_unread\": true, \"count\": 1}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by the program: the device takes the file slowly until the
        // hold, so that the hold comes midway.
        SimFtpServer sim(c.faults, std::string(), c.programHolds ? 200000 : 0, 2);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        e.queue->SetRefusalPauseMs(600000);   // a refused job waits until Resume
        const std::string f = e.local.Write("clip.bin", c.size);
        const DorvikLogin login = Login(sim.port);
        const JobId id = e.Add(f, "public/clip.bin", login);
        e.queue->StartFTPThread();
        if (c.programHolds) {
            e.WaitSending(id);
            e.queue->PauseWorker();
            sim.Release();   // what is on its way arrives at once; then nothing comes
        }
        ASSERT_TRUE(sim.WaitDataTimeout()) << sim.Log();
        if (c.programHolds)
            e.queue->ResumeWorker();
        // The job's line says that it waits once its state, its row and its
        // device's place say so.
        const wxString waitsLine = wxString::Format("Job %llu, %s, waits for its device", id, f);
        ASSERT_TRUE(WaitUntil([&] {
            return Logged(log).Find(waitsLine) != wxNOT_FOUND || e.State(id) == JOB_ERROR ||
                   e.State(id) == JOB_COMPLETED;
        })) << Logged(log);
        ASSERT_TRUE(c.programHolds ? e.WaitsForDevice(id) : e.WaitsOutRefusal(id)) << RowOf(e, id).status << "\n"
                                                                                   << Logged(log);
        const size_t held = ReadFile(sim.Root() + "/public/clip.bin").size();
        ASSERT_GT(held, 0u);
        wxString percentage;
        for (const JobListMessage& m : e.sink.Messages())
            if (m.id == id && m.setPercentage)
                percentage = m.percentage;
        const int shown = std::atoi(percentage.utf8_str());
        EXPECT_LE(shown, (int)(held * 100 / c.size)) << "the row shows more than the device holds: " << held;
        EXPECT_EQ(shown, 0) << "the row shows more than the device is known to hold";
        const size_t before = sim.Commands().size();
        if (c.programHolds)
            e.queue->PlaceDevice(login.mac, "127.0.0.1", UploadDoor::By::Wait);   // a wait found it again
        else
            e.queue->Resume({id});
        ASSERT_TRUE(WaitUntil([&] { return e.State(id) == JOB_COMPLETED || e.State(id) == JOB_ERROR; })) << Logged(log);
        EXPECT_EQ(e.State(id), JOB_COMPLETED) << RowOf(e, id).status << "\n" << Logged(log);
        e.queue->StopFTPThread();
        EXPECT_TRUE(ReadFile(sim.Root() + "/public/clip.bin") == ReadFile(f)) << "the device's file is not whole";
        for (const JobListMessage& m : e.sink.Messages())
            EXPECT_FALSE(m.id == id && (m.state == JOB_ERROR || m.status.StartsWith("Refused"))) << m.status;
        // Gone on from what the device held, read back.
        const std::vector<std::string> commands = sim.Commands();
        const auto stor = std::find(commands.begin() + (long)before, commands.end(), "STOR clip.bin");
        ASSERT_NE(stor, commands.end()) << ::testing::PrintToString(commands);
        EXPECT_EQ((stor - 1)->compare(0, 5, "REST "), 0) << ::testing::PrintToString(commands);
        EXPECT_NE(*(stor - 1), "REST 0");
    }
}

// A link that drops now and then: the device cuts the upload after each
// megabyte with "421". Each cut is counted as a refusal, and the device
// holding more at the next try starts the count again: the job waits out the
// first pause each time, goes on from what the device holds, and arrives
// whole, never given up on.
TEST(UploadFtp, AStorCutAfterProgressStartsTheCountAgain)
{
    SimFtpServer sim("[{\"on\": [\"stor\"], \"drop_after\": 1000000, \"drop_reply\": \"421 Connection lost.\"}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(200);   // the longest pause 2.4 s, the give-up time 12 s
    const std::string f = e.local.Write("six.bin", 6000000);
    const JobId id = e.Add(f, "public/six.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(
        WaitUntil([&] { return e.State(id) == JOB_COMPLETED || e.State(id) == JOB_ERROR; }, std::chrono::seconds(120)))
        << Logged(log);
    e.queue->StopFTPThread();
    const wxString text = Logged(log);
    EXPECT_EQ(e.State(id), JOB_COMPLETED) << RowOf(e, id).status << "\n" << text;
    EXPECT_TRUE(ReadFile(sim.Root() + "/public/six.bin") == ReadFile(f)) << "the device's file is not whole";
    // Cut five times at least, each the first of a count.
    const wxString cut = "waits for its device: its FTP server cut the upload";
    EXPECT_GE(Count(text, cut), 5) << text;
    EXPECT_EQ(Count(text, cut), Count(text, "tried again in 0.2 s")) << text;
    // Each STOR after the first went on from further on.
    const std::vector<std::string> commands = sim.Commands();
    long long last = 0;
    int stors = 0;
    for (size_t i = 1; i < commands.size(); ++i)
        if (commands[i] == "STOR six.bin" && stors++ > 0) {
            ASSERT_EQ(commands[i - 1].compare(0, 5, "REST "), 0) << ::testing::PrintToString(commands);
            const long long at = std::atoll(commands[i - 1].c_str() + 5);
            EXPECT_GT(at, last) << ::testing::PrintToString(commands);
            last = at;
        }
    EXPECT_GE(stors, 6) << ::testing::PrintToString(commands);
}

// One cut of a transfer that lasted longer than the give-up time: the time
// the device took bytes is no refusal. The job goes on from what the device
// holds and arrives whole; the device's other upload waits and goes too.
TEST(UploadFtp, OneCutOfATransferLongerThanTheGiveUpTimeEndsNothing)
{
    // 9 MB at 1 MB/s, cut once at 8 MB: a try of 8 s or more.
    SimFtpServer sim("[{\"on\": [\"stor\"], \"drop_after\": 8000000, \"drop_reply\": \"421 Connection lost.\", "
                     "\"count\": 1}]",
                     std::string(), 1000000);
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(100);   // the give-up time 6 s
    // A loaded machine may keep the slowed server from reading for seconds on
    // end: a stalled transfer is the device not reached, a try that never
    // comes to the cut. Only the cut ends a try here.
    e.queue->SetFtpTimeoutMs(kWaitMs);
    const std::string big = e.local.Write("long.bin", 9000000), small = e.local.Write("next.bin", 1000);
    const JobId id = e.Add(big, "public/long.bin", Login(sim.port)),
                next = e.Add(small, "public/next.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(WaitUntil([&] { return e.State(id) == JOB_COMPLETED && e.State(next) == JOB_COMPLETED; },
                          std::chrono::seconds(180)))
        << RowOf(e, id).status << "\n"
        << Logged(log);
    e.queue->StopFTPThread();
    EXPECT_TRUE(ReadFile(sim.Root() + "/public/long.bin") == ReadFile(big)) << "the device's file is not whole";
    for (const JobListMessage& m : e.sink.Messages())
        EXPECT_FALSE(m.state == JOB_ERROR || m.status.StartsWith("Stopped")) << m.id << ": " << m.status;
    EXPECT_EQ(Logged(log).Find(", failed: "), wxNOT_FOUND) << Logged(log);
    EXPECT_NE(Logged(log).Find("waits for its device: its FTP server cut the upload"), wxNOT_FOUND) << Logged(log);
}

// A job that the device holds part of when it is taken, whose every STOR is
// then cut at once: the device holds no more of it at any try, so the cuts
// count, and the job ends after the give-up time, its row and the log saying
// what the device holds. The first try cuts it after 1 MB, so that each
// later try begins further on than the job's very first figure.
TEST(UploadFtp, CutsOfAJobTheDeviceHoldsPartOfEndItAfterTheGiveUpTime)
{
    SimFtpServer sim(
        "[{\"on\": [\"stor\"], \"drop_after\": 1000000, \"drop_reply\": \"421 Connection lost.\", "
        "\"count\": 1}, {\"on\": [\"stor\"], \"ftp_reply\": \"421 Too many connections (8) from this IP\"}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(20);   // the give-up time 1.2 s
    const std::string f = e.local.Write("part.bin", 4000000);
    const JobId id = e.Add(f, "public/part.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(
        WaitUntil([&] { return e.State(id) == JOB_ERROR || e.State(id) == JOB_COMPLETED; }, std::chrono::seconds(120)))
        << RowOf(e, id).status << "\n"
        << Logged(log);
    ASSERT_TRUE(WaitUntil([&] { return Logged(log).Find(", failed: ") != wxNOT_FOUND; })) << Logged(log);
    e.queue->StopFTPThread();
    EXPECT_EQ(e.State(id), JOB_ERROR);
    const size_t held = ReadFile(sim.Root() + "/public/part.bin").size();
    EXPECT_GE(held, 1000000u);
    const JobListMessage row = RowOf(e, id);
    EXPECT_EQ(row.status, "Stopped: 421 Too many connections (8) from this IP");
    EXPECT_EQ(row.percentage, wxString::Format("%d%%", (int)(held * 100 / 4000000))) << held;
    EXPECT_NE(row.hint.Find("Resume"), wxNOT_FOUND) << row.hint;
    // What the device held, as each try read it back: the log and the tip say so.
    EXPECT_NE(row.hint.Find(wxString::Format("When it was last read back, the device held %zu of this file's 4000000 "
                                             "bytes.",
                                             held)),
              wxNOT_FOUND)
        << row.hint;
    const wxString text = Logged(log);
    EXPECT_NE(text.Find(wxString::Format("failed: its device answers at 127.0.0.1 but cut its uploads")), wxNOT_FOUND)
        << text;
    EXPECT_NE(text.Find(wxString::Format("(it held %zu of the job's 4000000 bytes when last read back)", held)),
              wxNOT_FOUND)
        << text;
    // Each try after the first went on from what the device held.
    int rests = 0;
    for (const std::string& command : sim.Commands())
        rests += command == "REST " + std::to_string(held);
    EXPECT_GE(rests, 2) << ::testing::PrintToString(sim.Commands());
}

// A cut of a transfer whose data connection took bytes ends nothing: the
// count of refusals starts again at the cut, whatever came before it. Here a
// busy spell (421 greetings) and then a greeting so slow that the try before
// the transfer alone outlasts the give-up time: counted on, the cut would end
// every upload of the device. The job goes on from what the device holds;
// the device's other upload goes too.
TEST(UploadFtp, BusyGreetingsThenOneCutAfterProgressEndNothing)
{
    SimFtpServer sim(
        "[{\"on\": [\"greeting\"], \"ftp_reply\": \"421 Too many connections (8) from this IP\", "
        "\"count\": 3}, {\"on\": [\"greeting\"], \"delay\": 1.5, \"count\": 1}, {\"on\": [\"stor\"], "
        "\"drop_after\": 1000000, \"drop_reply\": \"426 Connection closed; transfer aborted.\", \"count\": 1}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(20);   // the give-up time 1.2 s
    const std::string big = e.local.Write("big.bin", 4000000), small = e.local.Write("next.bin", 1000);
    const JobId id = e.Add(big, "public/big.bin", Login(sim.port)),
                next = e.Add(small, "public/next.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(WaitUntil([&] {
        for (JobId job : {id, next})
            if (e.State(job) != JOB_COMPLETED && e.State(job) != JOB_ERROR)
                return false;
        return true;
    })) << Logged(log);
    e.queue->StopFTPThread();
    const wxString text = Logged(log);
    EXPECT_EQ(e.State(id), JOB_COMPLETED) << RowOf(e, id).status << "\n" << text;
    EXPECT_EQ(e.State(next), JOB_COMPLETED) << RowOf(e, next).status << "\n" << text;
    EXPECT_TRUE(ReadFile(sim.Root() + "/public/big.bin") == ReadFile(big)) << "the device's file is not whole";
    EXPECT_EQ(text.Find(", failed: "), wxNOT_FOUND) << text;
    for (const JobListMessage& m : e.sink.Messages())
        EXPECT_FALSE(m.state == JOB_ERROR || m.status.StartsWith("Stopped")) << m.id << ": " << m.status;
    // The busy spell was waited out, and the cut began a count of its own:
    // the first pause again.
    EXPECT_EQ(Count(text, wxString::Format("Job %llu, %s, waits for its device: its FTP server closed the connection",
                                           id, big)),
              3)
        << text;
    const wxString cut = wxString::Format("Job %llu, %s, waits for its device: its FTP server cut the upload", id, big);
    ASSERT_NE(text.Find(cut), wxNOT_FOUND) << text;
    EXPECT_NE(text.Mid(text.Find(cut)).BeforeFirst('\n').Find("tried again in 0.02 s"), wxNOT_FOUND) << text;
    // Gone on from what the device held.
    const std::vector<std::string> commands = sim.Commands();
    const auto stor = std::find(commands.rbegin(), commands.rend(), "STOR big.bin");
    ASSERT_NE(stor, commands.rend());
    EXPECT_EQ((stor + 1)->compare(0, 5, "REST "), 0) << ::testing::PrintToString(commands);
}

// A 421 before the STOR counts the whole try, from its beginning: here each
// greeting comes after a second and each folder step is answered 421. The
// give-up time (1.2 s) is reached at the third try at the latest; counted
// only from the login on (where the try began), the tries would go on for
// nine.
TEST(UploadFtp, ASlowGreetingThenA421BeforeTheStorCountsTheWholeTry)
{
    SimFtpServer sim("[{\"on\": [\"greeting\"], \"delay\": 1}, {\"on\": [\"cwd\"], \"ftp_reply\": \"421 Too many "
                     "connections.\"}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(20);   // the give-up time 1.2 s
    const std::string f = e.local.Write("x.bin", 1000);
    const JobId id = e.Add(f, "public/x.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(WaitUntil([&] { return e.State(id) == JOB_ERROR || e.State(id) == JOB_COMPLETED; })) << Logged(log);
    ASSERT_TRUE(WaitUntil([&] { return Logged(log).Find(", failed: ") != wxNOT_FOUND; })) << Logged(log);
    e.queue->StopFTPThread();
    const wxString text = Logged(log);
    EXPECT_EQ(RowOf(e, id).status, "Stopped: 421 Too many connections") << text;
    const std::vector<std::string> commands = sim.Commands();
    const long tries = std::count(commands.begin(), commands.end(), "USER admin");
    EXPECT_GE(tries, 2) << text;
    EXPECT_LE(tries, 3) << text;
    // Nothing of it was sent: the device holds none of it.
    const wxString failed = wxString::Format("Job %llu, %s, failed: its device answers at 127.0.0.1 but refused it %ld "
                                             "times in a row, for ",
                                             id, f, tries);
    ASSERT_NE(text.Find(failed), wxNOT_FOUND) << text;
    EXPECT_TRUE(text.Mid(text.Find(failed))
                    .BeforeFirst('\n')
                    .Contains(" s (it holds 0 of the job's 1000 bytes): its FTP server closed the connection (the "
                              "server said: 421 Too "
                              "many connections.)"))
        << text;
}

// A begun transfer cut once after progress, then a server at its connection
// limit until the give-up time: the log and the tip say that what the device
// holds of the file was not read back since, never a figure that only says
// where a try began; what went before the cut is no refusal, the cut and the
// busy greetings are.
TEST(UploadFtp, AJobGivenUpOnAfterACutSaysItsCopyWasNotReadBack)
{
    SimFtpServer sim("[{\"on\": [\"stor\"], \"drop_after\": 1000000, \"drop_reply\": \"426 Connection closed; "
                     "transfer aborted.\", \"count\": 1}, {\"on\": [\"greeting\"], \"ftp_reply\": \"421 Too many "
                     "connections (8) from this IP\", \"skip\": 1}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(20);   // the give-up time 1.2 s
    const std::string f = e.local.Write("big.bin", 4000000);
    const JobId id = e.Add(f, "public/big.bin", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(WaitUntil([&] { return e.State(id) == JOB_ERROR || e.State(id) == JOB_COMPLETED; })) << Logged(log);
    ASSERT_TRUE(WaitUntil([&] { return Logged(log).Find(", failed: ") != wxNOT_FOUND; })) << Logged(log);
    e.queue->StopFTPThread();
    const wxString text = Logged(log);
    const JobListMessage row = RowOf(e, id);
    EXPECT_EQ(row.status, "Stopped: 421 Too many connections (8) from this IP") << text;
    EXPECT_EQ(row.percentage, "0%");
    EXPECT_NE(row.hint.Find("What the device holds of this file was not read back since its last transfer."),
              wxNOT_FOUND)
        << row.hint;
    EXPECT_NE(row.hint.Find("Resume"), wxNOT_FOUND) << row.hint;
    EXPECT_EQ(row.hint.Find("no more"), wxNOT_FOUND) << row.hint;
    EXPECT_NE(text.Find(wxString::Format("Job %llu, %s, failed: its device answers at 127.0.0.1 but refused or cut "
                                         "its uploads ",
                                         id, f)),
              wxNOT_FOUND)
        << text;
    EXPECT_NE(text.Find("(what it holds of the job's 4000000 bytes was not read back since its last transfer): its "
                        "FTP server closed the connection (the server said: 421 Too many connections (8) from this "
                        "IP)"),
              wxNOT_FOUND)
        << text;
    EXPECT_EQ(text.Find("it holds 0 of"), wxNOT_FOUND) << text;
}

// A reply that says the transfer or the service was cut, or that the server
// is busy, is waited for as a cut STOR is: a 426 to a STOR (its data
// connection lost), a 421 to the greeting, the login or a folder step (a
// server at its connection limit, or still counting a session a dropped link
// left behind). The job waits out the pauses, its row giving the server's
// words, never "Refused", and arrives whole; what the device held is gone on
// from.
TEST(UploadFtp, AReplyThatSaysCutOrBusyIsWaitedFor)
{
    const std::string busy = "421 Too many connections (8) from this IP";
    const struct Case
    {
        const char* what;
        std::string faults;
        const char* logged;   // the job's line while it waits
        bool goesOn;          // what the device held was gone on from
        const char* ended;    // what its line says of each try that ended so
    } cases[] = {
        {"426 to a STOR after 2 MB",
         "[{\"on\": [\"stor\"], \"drop_after\": 2000000, \"drop_reply\": \"426 Connection closed; transfer "
         "aborted.\", \"count\": 1}]",
         "its FTP server cut the upload (the server said: 426 Connection closed; transfer aborted.)", true,
         "did not complete: the connection failed or stalled (the server said: 426 Connection closed; transfer "
         "aborted.)"},
        // No login was sent.
        {"421 to the first three greetings",
         "[{\"on\": [\"greeting\"], \"ftp_reply\": \"" + busy + "\", \"count\": 3}]",
         "its FTP server closed the connection (the server said: 421 Too many connections (8) from this IP)", false,
         "did not complete: the server closed the connection at its greeting (the server said: 421 Too many "
         "connections (8) from this IP)"},
        {"421 to the first three logins", "[{\"on\": [\"user\"], \"ftp_reply\": \"" + busy + "\", \"count\": 3}]",
         "its FTP server closed the connection (the server said: 421 Too many connections (8) from this IP)", false,
         "did not complete: the server refused the login (the server said: 421 Too many connections (8) from this "
         "IP)"},
        {"421 to a password", "[{\"on\": [\"pass\"], \"ftp_reply\": \"421 Login timeout.\", \"count\": 1}]",
         "its FTP server closed the connection (the server said: 421 Login timeout.)", false,
         "did not complete: the server refused the login (the server said: 421 Login timeout.)"},
        {"421 to a folder step", "[{\"on\": [\"cwd\"], \"ftp_reply\": \"421 Too many connections.\", \"count\": 1}]",
         "its FTP server closed the connection (the server said: 421 Too many connections.)", false,
         "did not complete: the server refused the folder or the transfer (the server said: 421 Too many "
         "connections.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        e.queue->SetRefusalPauseMs(20);
        const std::string f = e.local.Write("cut.bin", 4000000), other = e.local.Write("other.bin", 1000);
        const JobId id = e.Add(f, "public/cut.bin", Login(sim.port)),
                    next = e.Add(other, "public/other.bin", Login(sim.port));
        e.queue->StartFTPThread();
        ASSERT_TRUE(WaitUntil([&] {
            for (JobId job : {id, next})
                if (e.State(job) != JOB_COMPLETED && e.State(job) != JOB_ERROR)
                    return false;
            return true;
        })) << Logged(log);
        e.queue->StopFTPThread();
        const wxString text = Logged(log);
        EXPECT_EQ(e.State(id), JOB_COMPLETED) << RowOf(e, id).status << "\n" << text;
        EXPECT_EQ(e.State(next), JOB_COMPLETED) << RowOf(e, next).status << "\n" << text;
        EXPECT_TRUE(ReadFile(sim.Root() + "/public/cut.bin") == ReadFile(f)) << "the device's file is not whole";
        EXPECT_NE(text.Find(c.logged), wxNOT_FOUND) << text;
        const int ended = std::string(c.what).find("three") != std::string::npos ? 3 : 1;
        EXPECT_EQ(Count(text, wxString::Format("Job %llu, %s, ", id, f) + c.ended), ended) << text;
        bool named = false;
        for (const JobListMessage& m : e.sink.Messages()) {
            EXPECT_FALSE(m.state == JOB_ERROR || m.status.StartsWith("Refused")) << m.status;
            named = named || (m.setStatus && m.status.Contains(", retry at "));
        }
        EXPECT_TRUE(named) << "no row said that it is tried again";
        const std::vector<std::string> commands = sim.Commands();
        const bool rest = std::find_if(commands.begin(), commands.end(), [](const std::string& command) {
                              return command.compare(0, 5, "REST ") == 0 && command != "REST 0";
                          }) != commands.end();
        EXPECT_EQ(rest, c.goesOn) << ::testing::PrintToString(commands);
    }
}

static bool RemoveFolder(const std::string& folder);

// The destination folder removed on the device while a file goes into it: the
// server confirms the transfer, then knows no size for the file. A server that
// gave sizes in that folder before cannot be taken at its final reply: the
// file is not there, and the job ends in error saying so, never "Completed".
// Resumed, it goes again whole into a folder made anew. A server that never
// gives sizes is still taken at its final reply
// (AServerThatStoredOtherThanItConfirmedEndsTheJobAsAnError).
TEST(UploadFtp, AFileGoneFromTheDeviceAfterItsTransferIsNotCompleted)
{
    SimFtpServer sim(HoldAfter(200000, "[]", 1));   // second.bin's
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    LogCapture log;
    Engine e;
    const std::string first = e.local.Write("first.bin", 1000), second = e.local.Write("second.bin", 600000);
    const JobId given = e.Add(first, "public/day/first.bin", Login(sim.port));
    const JobId gone = e.Add(second, "public/day/second.bin", Login(sim.port));
    e.queue->StartFTPThread();
    const std::string folder = sim.Root() + "/public/day";
    ASSERT_TRUE(sim.WaitHeld());
    ASSERT_TRUE(RemoveFolder(folder));
    sim.Release();
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_EQ(e.State(given), JOB_COMPLETED);
    EXPECT_EQ(e.State(gone), JOB_ERROR) << Logged(log);
    JobListMessage row;
    for (const JobListMessage& m : e.sink.Messages())
        if (m.setStatus && m.id == gone)
            row = m;
    EXPECT_EQ(row.status, _("Missing on the device"));
    EXPECT_TRUE(row.red);
    EXPECT_NE(Logged(log).Find("second.bin is not on the device after its transfer"), wxNOT_FOUND) << Logged(log);

    e.queue->Resume({gone});
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_EQ(e.State(gone), JOB_COMPLETED);
    EXPECT_TRUE(ReadFile(folder + "/second.bin") == ReadFile(second)) << "the device's copy differs";
    e.queue->StopFTPThread();
}

// A device that answers but will not take files: its FTP port refuses the
// connection or drops it (while the device answers all along), its FTP server
// takes the connection and closes it or never greets on it, its PASV names
// a port where nothing listens, or its FTP server takes the login and cuts
// each STOR ("421 Too many connections ...", the cut's row giving those words
// and its tool tip the step to take). The device stays placed where it answers, and
// its jobs are tried there again and again after growing pauses, their rows
// naming the cause, until the refusals have gone on for the give-up time: then
// its waiting jobs end in error naming the cause, their rows saying that they
// stopped, each said in the log. Resume tries again, from the start of the
// count. A refused PASV ends the job at once and is said as the refusal it is.
// A file the server took (226) where it will not tell its size is looked at
// again before it is called missing: a folder that may be written and not
// read (SIZE refused there, though the server gives sizes elsewhere), with
// its listing shown or refused too, and a server that stopped giving sizes
// (SIZE given once, then answered 502, FEAT without it). Each file is taken
// at the listing, or where that is refused too at the server's final reply
// (said in the log); none stays in the queue to be sent again at the next
// start.
TEST(UploadFtp, AFileTheServerTookIsNotCalledMissingWhereItWillNotTellItsSize)
{
    struct Case
    {
        const char* what;
        std::string faults;
        bool firstOnDevice;   // a.bin is on the device whole already: SIZE gives its size once
        bool unchecked;       // the log says the size could not be checked
    } cases[] = {
        {"an upload-only folder, listed", "[{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed here\"}]", false,
         false},
        {"an upload-only folder, not listed either",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed here\"}, "
         "{\"on\": [\"nlst\"], \"ftp_reply\": \"550 Not allowed here\"}]",
         false, true},
        {"a server that stopped giving sizes",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"502 Not here\", \"skip\": 1}, " NO_SIZE_IN_FEAT "]", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder local;
        const std::string a = local.Write("a.bin", 200000), b = local.Write("b.bin", 300000);
        const std::string folder = sim.Root() + "/public/drop";
        std::filesystem::create_directories(folder);
        if (c.firstOnDevice)
            std::ofstream(folder + "/a.bin", std::ios::binary) << ReadFile(a);
        DorvikUploadQueue::Setup setup;
        setup.taskFile = local.Path() + "/DorvikTask.conf";
        setup.tags = std::make_shared<FixedTagReader>();
        wxLog::FlushActive();
        LogCapture log;
        {
            std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
            queue->SetIdleWaitMs(50);
            std::vector<JobId> ids;
            for (const std::string& f : {a, b})
                ids.push_back(
                    queue->AppendMiscToList(wxFileName(f), "public/drop", false, wxString(), Login(sim.port)));
            queue->StartFTPThread();
            WaitAllEnded(*queue);
            queue->StopFTPThread();
            for (JobId id : ids) {
                JobInfo info;
                ASSERT_TRUE(queue->GetJob(id, &info));
                EXPECT_EQ(info.state, JOB_COMPLETED) << Logged(log);
            }
        }   // the exit's save
        EXPECT_TRUE(ReadFile(folder + "/a.bin") == ReadFile(a));
        EXPECT_TRUE(ReadFile(folder + "/b.bin") == ReadFile(b));
        EXPECT_EQ(Logged(log).Find("could not be checked") != wxNOT_FOUND, c.unchecked) << Logged(log);
        // The next start has nothing to send again.
        DorvikUploadQueue restored(setup);
        restored.LoadTasks();
        restored.WaitForLoad();
        EXPECT_EQ(restored.GetJobCount(), 0u);
        const std::vector<std::string> cmds = sim.Commands();
        EXPECT_EQ(
            std::count_if(cmds.begin(), cmds.end(), [](const std::string& cmd) { return cmd.rfind("STOR", 0) == 0; }),
            c.firstOnDevice ? 1 : 2);
    }
}

TEST(UploadFtp, ADeviceThatAnswersButWillNotTakeFilesEndsItsJobsAfterTheGiveUpTime)
{
    const RefusingPort closed;
    ASSERT_NE(closed.port, 0);
    const bramble::ftptest::DroppingPort dropping;
    ASSERT_NE(dropping.port, 0);
    ServedPort closing, silent;
    ASSERT_TRUE(closing.Listen([](int, const std::atomic<bool>&) {}));
    ASSERT_TRUE(silent.Listen(nullptr));
    const std::string deadPasv = "227 Entering Passive Mode (127,0,0,1," + std::to_string(closed.port >> 8) + "," +
                                 std::to_string(closed.port & 0xff) + ")";
    const int pauseMs = 20;   // the longest pause 240 ms, the give-up time 1.2 s
    struct Case
    {
        const char* name;
        std::string faults;   // of the device's FTP server
        int port;             // the login goes to this port instead (0: the server's)
        const char* status;   // the row while it waits, then when it failed
        // At most this many attempts before the jobs fail (2 at least, where
        // more than 1): the time of the tries counts toward the give-up time
        // beside the pauses, and one that waits out its time-out counts much.
        int tries;
        const char* logged;
    } cases[] = {
        {"FTP port closed", "[]", closed.port, "FTP connection refused", 9,
         "the device refused the connection to its FTP server"},
        {"accepts and closes", "[]", closing.port, "FTP connection closed", 9,
         "its FTP server closed the connection before its greeting"},
        {"never greets", "[]", silent.port, "FTP server not answering", 5, "its FTP server sent no greeting"},
        {"drops connections", "[]", dropping.port, "FTP server not answering", 5,
         "its FTP port took no connection within the time limit"},
        {"PASV names a dead port", "[{\"on\": [\"pasv\"], \"ftp_reply\": \"" + deadPasv + "\"}]", 0,
         "Data connection failed", 9, "no data connection could be made at the port that the device's PASV named"},
        {"PASV refused", "[{\"on\": [\"pasv\"], \"ftp_reply\": \"500 OOPS: vsf_sysutil_bind\"}]", 0,
         "Refused: 500 OOPS: vsf_sysutil_bind", 1, "The FTP server refused passive mode (500 OOPS: vsf_sysutil_bind)."},
        // Its login taken, each STOR cut at once, the device holding nothing more.
        {"cuts every STOR", "[{\"on\": [\"stor\"], \"ftp_reply\": \"421 Too many connections (8) from this IP\"}]", 0,
         "421 Too many connections (8) from this IP", 9,
         "its FTP server cut the upload (the server said: 421 Too many "
         "connections (8) from this IP)"},
        // A server at its connection limit: every login answered 421.
        {"421 to every login", "[{\"on\": [\"user\"], \"ftp_reply\": \"421 Too many connections (8) from this IP\"}]",
         0, "421 Too many connections (8) from this IP", 9,
         "its FTP server closed the connection (the server said: 421 Too many connections (8) from this IP)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        e.queue->SetRefusalPauseMs(pauseMs);
        if (c.port == silent.port || c.port == dropping.port)
            e.queue->SetFtpTimeoutMs(300);   // the greeting, or the connection, never comes
        const DorvikLogin login = Login(c.port ? c.port : sim.port);
        const std::string x = e.local.Write("x.bin", 1000), y = e.local.Write("y.bin", 1000);
        const JobId id = e.Add(x, "public/x.bin", login), other = e.Add(y, "public/y.bin", login);
        // The device answers where it is placed all along: a search during
        // each try hears it, and the wait its answer began places it there
        // again.
        struct Answers
        {
            std::atomic<bool> on{true};
            std::thread thread;
            ~Answers()
            {
                on = false;
                if (thread.joinable())
                    thread.join();
            }
        } answers;
        // It answers again and again, not once per try: a thread that looked
        // for each try could miss one that followed the last within a pause.
        if (c.port == dropping.port)
            answers.thread = std::thread([&] {
                while (answers.on) {
                    e.queue->PlaceDevice(login.mac, login.ip, UploadDoor::By::Wait);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        const auto started = std::chrono::steady_clock::now();
        e.queue->StartFTPThread();
        ASSERT_TRUE(WaitUntil([&] { return e.State(id) == JOB_ERROR && e.State(other) == JOB_ERROR; })) << Logged(log);
        const auto took = std::chrono::steady_clock::now() - started;
        // The worker says so right after.
        ASSERT_TRUE(WaitUntil([&] { return c.tries == 1 || Count(Logged(log), "failed: its device answers") == 2; }))
            << Logged(log);
        const wxString text = Logged(log);
        const int tries = Count(text, wxString::Format("Job %llu, %s, did not complete", id, x));
        EXPECT_GE(tries, std::min(2, c.tries)) << text;
        EXPECT_LE(tries, c.tries) << text;
        for (JobId job : {id, other}) {
            EXPECT_EQ(RowOf(e, job).status, tries > 1 ? "Stopped: " + wxString(c.status) : wxString(c.status)) << job;
            EXPECT_TRUE(RowOf(e, job).red) << job;
            // A cut upload's row says what to do.
            EXPECT_EQ(RowOf(e, job).hint.Find("Resume") != wxNOT_FOUND,
                      std::string(c.status).compare(0, 4, "421 ") == 0);
        }
        EXPECT_NE(text.Find(c.logged), wxNOT_FOUND) << text;
        EXPECT_EQ(text.Find("doesn't support passive mode"), wxNOT_FOUND) << text;
        // Tried where it answers, never taken as not reached.
        EXPECT_EQ(e.queue->DeviceState(login.mac), UploadDoor::State::Placed);
        EXPECT_EQ(text.Find("not reached"), wxNOT_FOUND) << text;
        if (tries > 1) {
            // While it waited its row named the cause; the pauses grew up to
            // their longest, and the refusals went on for the give-up time.
            bool named = false;
            for (const JobListMessage& m : e.sink.Messages())
                named = named || (m.id == other && m.setStatus && SaysRetry(m.status, c.status) && !m.red);
            EXPECT_TRUE(named);
            const char* const pauses[] = {"tried again in 0.02 s", "tried again in 0.04 s", "tried again in 0.08 s",
                                          "tried again in 0.16 s", "tried again in 0.24 s"};
            for (int i = 0; i < 5 && i < tries - 1; ++i)
                EXPECT_NE(text.Find(pauses[i]), wxNOT_FOUND) << pauses[i] << "\n" << text;
            EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 60 * pauseMs);
            // Each job that failed is said.
            // A cut STOR is said as a cut, with what the device holds.
            const wxString did = std::string(c.name) == "cuts every STOR" ? "cut its uploads" : "refused it";
            for (JobId job : {id, other})
                EXPECT_EQ(Count(text, wxString::Format("Job %llu, %s, failed: its device answers at 127.0.0.1 but "
                                                       "%s %d times in a row",
                                                       job, job == id ? x : y, did, tries)),
                          1)
                    << text;
            // The device holds none of either: the job never tried holds
            // nothing there, the other as often as it was read back (where
            // its start was recorded before a STOR).
            const wxString never = wxString::Format("%s, failed: its device answers", y);
            EXPECT_TRUE(
                text.Mid(text.Find(never)).BeforeFirst('\n').Contains(" (it holds 0 of the job's 1000 bytes): "))
                << text;
            EXPECT_EQ(Count(text, " (it holds 0 of the job's 1000 bytes): ") +
                          Count(text, " (it held 0 of the job's 1000 bytes when last read back): "),
                      2)
                << text;
        }
        // Resume tries again, from the start of the count. The job's state and
        // row are read from what was told since: by the time this looks, its
        // next try may be under way.
        const size_t before = sim.Commands().size();
        const size_t told = e.sink.Messages().size();
        const wxString waited = Logged(log);
        e.queue->Resume({id});
        if (tries > 1) {
            const wxString waits = wxString::Format("Job %llu, %s, waits for its device", id, x);
            ASSERT_TRUE(WaitUntil([&] { return Count(Logged(log), waits) > Count(waited, waits); })) << Logged(log);
            const wxString since = Logged(log).Mid(waited.length());
            const wxString first = since.Mid(since.Find(waits)).BeforeFirst('\n');
            EXPECT_NE(first.Find("tried again in 0.02 s"), wxNOT_FOUND) << first;
            EXPECT_TRUE(WaitUntil([&] {
                const std::vector<JobListMessage> messages = e.sink.Messages();
                for (size_t i = told; i < messages.size(); ++i)
                    if (messages[i].id == id && messages[i].setStatus && NamesRefusal(messages[i].status, c.status) &&
                        !messages[i].red)
                        return true;
                return false;
            }));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return e.State(id) == JOB_ERROR && sim.Commands().size() > before; }));
        }
        e.queue->StopFTPThread();
    }
}

// A device switched on with the computer answers before its FTP server is
// up: its FTP port refuses the connection for a while, then opens. The device
// stays placed, its jobs are tried again after growing pauses, their rows
// naming the cause, and they go by themselves once the server is up: no
// click, no error.
TEST(UploadFtp, ADeviceWhoseFtpServerComesUpLateGetsItsFilesWithNoClick)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    ServedPort late;   // refuses until it listens
    ASSERT_NE(late.port, 0);
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    Engine e;
    e.queue->SetRefusalPauseMs(100);   // the longest pause 1.2 s, the give-up time 6 s
    const DorvikLogin login = Login(late.port);
    std::vector<std::pair<JobId, std::string>> jobs;
    for (const char* name : {"a.bin", "b.bin"}) {
        const std::string f = e.local.Write(name, 20000);
        jobs.emplace_back(e.Add(f, std::string("public/late/") + name, login), f);
    }
    e.queue->StartFTPThread();
    const wxString refused = "waits for its device: the device refused the connection to its FTP server";
    ASSERT_TRUE(WaitUntil([&] { return Count(Logged(log), refused) >= 3; })) << Logged(log);
    for (const auto& job : jobs) {
        EXPECT_TRUE(NamesRefusal(RowOf(e, job.first).status, "FTP connection refused")) << RowOf(e, job.first).status;
        EXPECT_FALSE(RowOf(e, job.first).red);
    }
    EXPECT_EQ(e.queue->DeviceState(login.mac), UploadDoor::State::Placed);
    ASSERT_TRUE(late.Listen(ServedPort::RelayTo(sim.port)));
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& job : jobs)
            if (e.State(job.first) != JOB_COMPLETED)
                return false;
        return true;
    })) << Logged(log);
    for (const auto& job : jobs) {
        EXPECT_EQ(RowOf(e, job.first).status, "Completed");
        EXPECT_EQ(ReadFile(sim.Root() + "/public/late/" + wxFileName(job.second).GetFullName().ToStdString()),
                  ReadFile(job.second));
    }
    const wxString text = Logged(log);
    EXPECT_EQ(text.Find("failed:"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("tried again in 0.1 s"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("tried again in 0.2 s"), wxNOT_FOUND) << text;
    e.queue->StopFTPThread();
}

// The first file into a folder, gone from the device during its transfer:
// the file removed, or its folder removed (and made again, or not). The server
// confirms the transfer, then refuses SIZE for good. The folder's listing
// (or, where it cannot be listed, the folder entered once more) shows the file
// is not on the device, and the job ends in error saying so, never
// "Completed"; resumed, it goes again whole. Where the file is listed, or
// nothing can tell, the final reply stands
// (AFileTheServerTookIsNotCalledMissingWhereItWillNotTellItsSize).
TEST(UploadFtp, TheFirstFileIntoAFolderRemovedDuringItsTransferIsNotCompleted)
{
    const std::string listed = "the server has no size for it, and its folder's listing does not show it";
    const std::string gone = "the server has no size for it, and its folder is no longer there";
    const struct
    {
        const char* what;
        const char* faults;
        std::function<bool(const std::string& folder)> remove;
        std::string why;     // what the log says after "not on the device after its transfer: "
        const char* asked;   // the command sent right after the SIZE, when it matters
    } cases[] = {
        {"the file removed", "[]",
         [](const std::string& folder) { return ::unlink((folder + "/first.bin").c_str()) == 0; }, listed, nullptr},
        {"the folder removed and made again", "[]",
         [](const std::string& folder) { return RemoveFolder(folder) && ::mkdir(folder.c_str(), 0755) == 0; }, listed,
         nullptr},
        {"the folder removed", "[]", [](const std::string& folder) { return RemoveFolder(folder); }, gone, nullptr},
        // The listing asked first, then the folder.
        {"the folder removed, on a server without SIZE", "[{\"on\": [\"size\"], \"ftp_reply\": \"502 Not here\"}]",
         [](const std::string& folder) { return RemoveFolder(folder); }, gone, "PASV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim(HoldAfter(200000, c.faults));
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        const std::string f = e.local.Write("first.bin", 600000);
        const JobId id = e.Add(f, "public/gone/first.bin", Login(sim.port));
        e.queue->StartFTPThread();
        const std::string folder = sim.Root() + "/public/gone";
        ASSERT_TRUE(sim.WaitHeld());
        ASSERT_TRUE(c.remove(folder));
        sim.Release();
        ASSERT_TRUE(e.WaitSettled());
        EXPECT_EQ(e.State(id), JOB_ERROR) << Logged(log);
        EXPECT_EQ(RowOf(e, id).status, _("Missing on the device"));
        EXPECT_TRUE(RowOf(e, id).red);
        EXPECT_NE(Logged(log).Find("first.bin is not on the device after its transfer: " + c.why), wxNOT_FOUND)
            << Logged(log);
        // A server is said to give no sizes only when it gives none.
        EXPECT_EQ(Logged(log).Find("gives no file sizes") != wxNOT_FOUND, std::string(c.faults) != "[]") << Logged(log);
        if (c.asked) {
            const std::vector<std::string> commands = sim.Commands();
            const auto size = std::find(commands.begin(), commands.end(), "SIZE first.bin");
            ASSERT_NE(size, commands.end()) << ::testing::PrintToString(commands);
            ASSERT_NE(size + 1, commands.end());
            EXPECT_EQ(size[1], c.asked);
        }

        e.queue->Resume({id});
        ASSERT_TRUE(e.WaitSettled());
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
        EXPECT_TRUE(ReadFile(folder + "/first.bin") == ReadFile(f)) << "the device's copy differs";
        e.queue->StopFTPThread();
    }
}

// Whether a server gives sizes is learnt once for the server, over all its
// folders and connections: a size given anywhere, or SIZE in its FEAT list,
// says it has SIZE; 500 or 502 to SIZE, a FEAT list without SIZE, or no FEAT
// say it has none, said once (and said again when a server that gave sizes
// stops). A refusal of SIZE for good after a transfer is looked at again in
// the folder's listing, whatever the server can do: never a file missing from
// a 550 alone. FEAT is asked only where the replies to SIZE left it open, and
// once for the server.
TEST(UploadFtp, WhetherAServerGivesSizesIsLearntOnceForTheServer)
{
    struct Job
    {
        const char* account;   // its password is the same word
        const char* destination;
    };
    const Job one{"admin", "public/a/one.bin"}, two{"admin", "public/a/two.bin"}, three{"admin", "public/a/three.bin"},
        elsewhere{"guest", "public/b/two.bin"};   // another folder, over another login
    const struct
    {
        const char* what;
        const char* faults;
        std::vector<Job> jobs;   // queued in turn: all but the last complete
        int last;                // the last one's state
        int feats;               // FEAT commands the server received
        int said;                // times the log says the server gives no sizes
    } cases[] = {
        // (The first SIZE is the look at the name before the transfer, into a
        // folder that the connection made: the second is the check after it.)
        {"SIZE refused for good after the transfer, SIZE in the FEAT list",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed\", \"skip\": 1, \"count\": 1}]",
         {one},
         JOB_COMPLETED,
         1,
         0},
        {"SIZE refused for good, no SIZE in the FEAT list",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed\"}, " NO_SIZE_IN_FEAT "]",
         {one, two, elsewhere},
         JOB_COMPLETED,
         1,
         1},
        {"SIZE refused for good, no FEAT",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed\"}, "
         "{\"on\": [\"feat\"], \"ftp_reply\": \"502 Not here\"}]",
         {one, elsewhere},
         JOB_COMPLETED,
         1,
         1},
        {"SIZE unknown to the server",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"500 Unknown command\"}]",
         {one, two, elsewhere},
         JOB_COMPLETED,
         0,
         1},
        {"a size given in another folder, over another login, then SIZE unknown",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"502 Not here\", \"skip\": 1}, " NO_SIZE_IN_FEAT "]",
         {one, elsewhere},
         JOB_COMPLETED,
         0,
         1},
        // Each SIZE is the check after a transfer: unknown, a size, unknown.
        {"SIZE unknown, then a size given, then SIZE unknown again",
         "[{\"on\": [\"size\"], \"ftp_reply\": \"502 Not here\", \"count\": 1}, "
         "{\"on\": [\"size\"], \"ftp_reply\": \"502 Not here\", \"skip\": 1}]",
         {one, two, three},
         JOB_COMPLETED,
         0,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        Engine e;
        std::vector<JobId> ids;
        for (const Job& job : c.jobs) {
            const std::string name = std::string(job.destination).substr(std::string(job.destination).rfind('/') + 1);
            ids.push_back(
                e.Add(e.local.Write(name, 30000), job.destination, Login(sim.port, job.account, job.account)));
        }
        e.queue->StartFTPThread();
        ASSERT_TRUE(e.WaitSettled());
        e.queue->StopFTPThread();
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(e.State(ids[i]), i + 1 < ids.size() ? JOB_COMPLETED : c.last) << c.jobs[i].destination << "\n"
                                                                                    << Logged(log);
        if (c.last == JOB_ERROR) {
            EXPECT_EQ(RowOf(e, ids.back()).status, _("Missing on the device"));
        }
        const std::vector<std::string> commands = sim.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "FEAT"), c.feats) << ::testing::PrintToString(commands);
        const wxString text = Logged(log);
        int said = 0;
        for (size_t at = text.find("gives no file sizes"); at != wxString::npos;
             at = text.find("gives no file sizes", at + 1))
            ++said;
        EXPECT_EQ(said, c.said) << text;
    }
}

// A source file truncated, grown or rewritten while it is uploaded: the copy
// on the device matches no version of it, so the job ends in error, never
// "Completed". Tried again, it is sent whole from its first byte.
TEST(UploadFtp, AFileChangedDuringItsUploadEndsInError)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"truncated", [](const std::string& f) { ASSERT_EQ(::truncate(f.c_str(), 3000000), 0); }},
        {"grown", [](const std::string& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "more"; }},
        {"rewritten in place",
         [](const std::string& f) {
             std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(7000000);
             out << "a change that keeps the size";
         }},
        {"rewritten in place, its time set back",
         [](const std::string& f) {
             struct stat old;
             ASSERT_EQ(::stat(f.c_str(), &old), 0);
             {
                 std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
                 out.seekp(7000000);
                 out << "a change that keeps the size";
             }
             const struct timespec times[2] = {old.st_atim, old.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFtpServer sim(HoldAfter(2000000));
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        Engine e;
        const std::string f = e.local.Write("doc.bin", 8000000);
        const JobId id = e.Add(f, "public/doc.bin", Login(sim.port));
        e.queue->StartFTPThread();
        ASSERT_TRUE(sim.WaitHeld());
        e.queue->PauseWorker();   // held after its current block
        ASSERT_EQ(e.State(id), JOB_UPLOADING);
        c.change(f);
        e.queue->ResumeWorker();
        sim.Release();
        ASSERT_TRUE(e.WaitSettled());
        EXPECT_EQ(e.State(id), JOB_ERROR);

        e.queue->Resume({id});
        ASSERT_TRUE(e.WaitSettled());
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
        EXPECT_EQ(ReadFile(sim.Root() + "/public/doc.bin"), ReadFile(f));
    }
}

// A partial copy is continued only onto the very version of the file whose
// transfer it is: a source rewritten at the same size within the same second,
// or with its modification time set back, in place or saved anew, is sent
// again whole, in the same run and after a restart from the task file. Its
// first bytes rewritten, the partial copy is no start of it: kept, as
// anything at the name that cannot be shown to be what the job wrote.
TEST(UploadFtp, AResumeContinuesOnlyTheSameVersionOfTheFile)
{
    auto setBack = [](const std::string& f, const struct stat& old, long nsAdded) {
        struct timespec times[2] = {old.st_atim, old.st_mtim};
        times[1].tv_nsec = (old.st_mtim.tv_nsec + nsAdded) % 1000000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    };
    auto rewrite = [](const std::string& f) {
        std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
        out << "a new version, at the same size";
    };
    struct Case
    {
        const char* name;
        std::function<void(const std::string&, const struct stat&)> change;
    } cases[] = {
        {"rewritten within the same second",
         [&](const std::string& f, const struct stat& old) {
             rewrite(f);
             setBack(f, old, 1);
         }},
        {"rewritten, its time set back",
         [&](const std::string& f, const struct stat& old) {
             rewrite(f);
             setBack(f, old, 0);
         }},
        {"saved anew, its time set back",
         [&](const std::string& f, const struct stat& old) {
             std::system(("cp '" + f + "' '" + f + ".new'").c_str());
             rewrite(f + ".new");
             ASSERT_EQ(::rename((f + ".new").c_str(), f.c_str()), 0);
             setBack(f, old, 0);
         }},
    };
    for (const bool restarted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (restarted ? ", after a restart" : ", in the same run"));
            SimFtpServer sim("[{\"on\": [\"stor\"], \"drop_after\": 300000, \"count\": 1}]");
            ASSERT_TRUE(sim.Ok()) << sim.Log();
            TempFolder local;
            const std::string f = local.Write("doc.bin", 1000000);
            DorvikUploadQueue::Setup setup;
            setup.taskFile = local.Path() + "/DorvikTask.conf";
            setup.tags = std::make_shared<FixedTagReader>();
            std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
            queue->SetRestartPauseMs(0);
            queue->SetIdleWaitMs(50);
            auto settled = [&queue]() {
                return WaitUntil(
                    [&queue] {
                        for (JobId id : queue->GetJobIds()) {
                            JobInfo info;
                            if (!queue->GetJob(id, &info))
                                continue;
                            const bool waitsForDevice = (info.state == JOB_QUEUED || info.state == JOB_REQUEUED) &&
                                                        info.door != UploadDoor::State::Placed;
                            if (info.state != JOB_COMPLETED && info.state != JOB_ERROR && info.state != JOB_PAUSED &&
                                !waitsForDevice)
                                return false;
                        }
                        return true;
                    },
                    std::chrono::seconds(120));
            };
            JobId id = queue->AppendMiscToList(wxFileName(f), "public", false, wxString(), Login(sim.port));
            queue->StartFTPThread();
            ASSERT_TRUE(settled());
            JobInfo info;
            ASSERT_TRUE(queue->GetJob(id, &info));
            // Dropped midway: it waits for its device.
            ASSERT_EQ(info.state, JOB_REQUEUED);
            ASSERT_EQ(info.door, UploadDoor::State::NotPlaced);
            const std::string left = ReadFile(sim.Root() + "/public/doc.bin");
            const size_t partial = left.size();
            ASSERT_GT(partial, 0u);
            ASSERT_LT(partial, 1000000u);

            struct stat old;
            ASSERT_EQ(::stat(f.c_str(), &old), 0);
            c.change(f, old);
            struct stat now;
            ASSERT_EQ(::stat(f.c_str(), &now), 0);
            ASSERT_EQ(now.st_size, old.st_size);
            ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);

            if (restarted) {
                queue.reset();
                queue = PlacedQueue(setup);
                queue->SetRestartPauseMs(0);
                queue->SetIdleWaitMs(50);
                queue->LoadTasks();
                queue->WaitForLoad();
                ASSERT_EQ(queue->GetJobIds().size(), 1u);
                id = queue->GetJobIds()[0];
                queue->StartFTPThread();
            } else {
                // A wait finds the device again.
                queue->PlaceDevice(Login(sim.port).mac, "127.0.0.1", UploadDoor::By::Wait);
            }
            ASSERT_TRUE(settled());
            ASSERT_TRUE(queue->GetJob(id, &info));
            EXPECT_EQ(info.state, JOB_COMPLETED);
            // What the dropped transfer left is no start of the new version,
            // and nothing shows it is still what the job wrote: kept, the new
            // version whole under a free name.
            EXPECT_TRUE(ReadFile(sim.Root() + "/public/doc.bin") == left) << "the copy at the name was changed";
            EXPECT_TRUE(ReadFile(sim.Root() + "/public/doc (2).bin") == ReadFile(f)) << "a mix of both versions";
            queue->StopFTPThread();
        }
    }
}

// The drop's job reads its password from the secret store when it is taken:
// while the store does not answer the job fails; resumed once the store
// answers again, it logs in with the right password.
TEST(UploadFtp, APasswordFromTheStoreIsReadWhenTheJobIsTaken)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    TempFolder home;
    auto store = std::make_shared<FakeSecretStore>();
    KTBSettings settings(wxString::FromUTF8(home.Path().c_str()), store);
    settings.Open();
    settings.SaveImporterLogin("02:42:7f:00:00:01", {wxString("admin"), wxString("admin"), true}, "127.0.0.1",
                               (unsigned short)sim.port, "");
    DorvikUploadQueue::Setup setup;
    setup.settings = &settings;
    setup.tags = std::make_shared<FixedTagReader>();
    DorvikUploadQueue queue(setup);
    queue.PlaceDevice("02:42:7f:00:00:01", "127.0.0.1", UploadDoor::By::Wait);
    queue.SetIdleWaitMs(50);
    queue.SetFtpTimeoutMs(10000);

    store->reachable = false;
    const std::string f = home.Write("song.txt", 5000);
    const DorvikLogin login = queue.ReadLogin();
    const JobId id = queue.AppendMiscToList(wxFileName(f), "public", false, wxString(), login);
    queue.StartFTPThread();
    auto settled = [&] {
        JobInfo info;
        return WaitUntil(
                   [&] { return queue.GetJob(id, &info) && (info.state == JOB_ERROR || info.state == JOB_COMPLETED); })
                   ? info.state
                   : -1;
    };
    EXPECT_EQ(settled(), JOB_ERROR);
    for (const std::string& c : sim.Commands())
        EXPECT_NE(c.compare(0, 4, "USER"), 0) << "no login without the password";

    store->reachable = true;
    queue.Resume({id});
    EXPECT_EQ(settled(), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(sim.Root() + "/public/song.txt"), ReadFile(f));
}

// A login the device refuses (the password changed on the device) is not
// sent again for every job: the device's other waiting jobs of that account
// end with the first, while jobs of another account or device go on. Resume
// of them all makes one login; a new login in the login box one more, with
// which they go.
TEST(UploadFtp, ARefusedLoginEndsTheDevicesWaitingJobsWithOneLogin)
{
    SimFtpServer device, other;
    ASSERT_TRUE(device.Ok()) << device.Log();
    ASSERT_TRUE(other.Ok()) << other.Log();
    TempFolder home;
    KTBSettings settings(wxString::FromUTF8(home.Path().c_str()), std::make_shared<FakeSecretStore>());
    settings.Open();
    const wxString mac = "02:42:7f:00:00:01";
    settings.SaveImporterLogin(mac, {wxString("admin"), wxString("old"), true}, "127.0.0.1",
                               (unsigned short)device.port, "");
    DorvikUploadQueue::Setup setup;
    setup.settings = &settings;
    setup.tags = std::make_shared<FixedTagReader>();
    DorvikUploadQueue queue(setup);
    queue.SetIdleWaitMs(50);
    queue.SetFtpTimeoutMs(10000);
    DorvikLogin otherDevice = Login(other.port);
    otherDevice.mac = "02:42:7f:00:00:02";
    queue.PlaceDevice(mac, "127.0.0.1", UploadDoor::By::Wait);
    queue.PlaceDevice(otherDevice.mac, "127.0.0.1", UploadDoor::By::Wait);
    const auto add = [&](const char* name, const DorvikLogin& login) {
        return queue.AppendMiscToList(wxFileName(home.Write(name, 100)), "public", false, wxString(), login);
    };
    const DorvikLogin refused = queue.ReadLogin();
    const JobId a1 = add("a1", refused), a2 = add("a2", refused), b = add("b", otherDevice),
                guest = add("g", Login(device.port, "guest", "guest")), a3 = add("a3", refused);
    const std::vector<JobId> refusedJobs = {a1, a2, a3};
    const auto logins = [&] {
        int n = 0;
        for (const std::string& c : device.Commands())
            n += c == "USER admin";
        return n;
    };
    const auto state = [&](JobId id) {
        JobInfo info;
        return queue.GetJob(id, &info) ? info.state : -1;
    };
    const auto row = [&](JobId id) {
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(queue));
        return UploadJobList::RowStatusText(*UploadQueueTestAccess::FindJobLocked(queue, id));
    };

    queue.StartFTPThread();
    WaitAllEnded(queue);
    EXPECT_EQ(logins(), 1) << "a refused login was sent again";
    for (JobId id : refusedJobs) {
        EXPECT_EQ(state(id), JOB_ERROR) << id;
        EXPECT_EQ(row(id), "Login refused: log in again with Dorvik") << id;
    }
    EXPECT_EQ(state(b), JOB_COMPLETED) << "another device's job goes on";
    EXPECT_EQ(state(guest), JOB_COMPLETED) << "another account's job goes on";

    // Resume of all three: one login.
    queue.Resume(refusedJobs);
    WaitAllEnded(queue);
    EXPECT_EQ(logins(), 2);
    for (JobId id : refusedJobs)
        EXPECT_EQ(state(id), JOB_ERROR) << id;

    // The right password in the login box: one login, and they go.
    settings.SaveImporterLogin(mac, {wxString("admin"), wxString("admin"), true}, "127.0.0.1",
                               (unsigned short)device.port, "");
    queue.NewLogin();
    WaitAllEnded(queue);
    EXPECT_EQ(logins(), 3);
    for (JobId id : refusedJobs)
        EXPECT_EQ(state(id), JOB_COMPLETED) << id;
    queue.StopFTPThread();
}

// A refusal ends only the jobs that hold the refused login: the device's
// jobs of that account with another password (the new one, entered since)
// go on, whichever is tried first. Two jobs of each login; the refused one
// is sent once.
TEST(UploadFtp, ARefusedLoginEndsOnlyTheJobsThatHoldIt)
{
    for (const bool oldFirst : {true, false}) {
        SCOPED_TRACE(oldFirst ? "a job of the old password first" : "a job of the new password first");
        SimFtpServer device;
        ASSERT_TRUE(device.Ok()) << device.Log();
        Engine e;
        const DorvikLogin oldLogin = Login(device.port, "admin", "old"), newLogin = Login(device.port);
        std::vector<JobId> old, renewed;
        for (int n = 0; n < 2; ++n)
            for (const bool isOld : {oldFirst, !oldFirst}) {
                const std::string name = (isOld ? "old" : "new") + std::to_string(n);
                (isOld ? old : renewed)
                    .push_back(e.Add(e.local.Write(name, 100), "public/" + name, isOld ? oldLogin : newLogin));
            }
        e.queue->StartFTPThread();
        WaitAllEnded(*e.queue);
        for (JobId id : renewed)
            EXPECT_EQ(e.State(id), JOB_COMPLETED) << "job " << id << " of the new password ended with the old one";
        if (oldFirst) {
            for (JobId id : old)
                EXPECT_EQ(e.State(id), JOB_ERROR) << id;
            int logins = 0;
            for (const std::string& c : device.Commands())
                logins += c == "USER admin";
            EXPECT_EQ(logins, 2) << "the refused login was sent again";
        }
    }
}

// A new login entered for the device goes to its waiting jobs of that
// account too, also to those restored after a restart: a job queued with the
// old password goes with the new one, and the device refuses no login (tried
// with the old one first, it would end the jobs queued since).
TEST(UploadFtp, ANewLoginGoesToTheDevicesWaitingJobs)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "a restart between" : "one run");
        SimFtpServer device;
        ASSERT_TRUE(device.Ok()) << device.Log();
        TempFolder home;
        // Without a secret store the password is read with the login, as the
        // jobs keep it.
        KTBSettings settings(wxString::FromUTF8(home.Path().c_str()));
        settings.Open();
        const wxString mac = "02:42:7f:00:00:01";
        const auto saveLogin = [&](const char* password) {
            settings.SaveImporterLogin(mac, {wxString("admin"), wxString(password), true}, "127.0.0.1",
                                       (unsigned short)device.port, "");
        };
        saveLogin("old");
        DorvikUploadQueue::Setup setup;
        setup.settings = &settings;
        setup.taskFile = wxString::FromUTF8((home.Path() + "/DorvikTask.conf").c_str());
        setup.tags = std::make_shared<FixedTagReader>();
        const auto add = [&](DorvikUploadQueue& queue, const char* name) {
            return queue.AppendMiscToList(wxFileName(home.Write(name, 100)), "public", false, wxString(),
                                          queue.ReadLogin());
        };
        // The waits are set before the worker can start: a restored queue
        // starts it as its jobs are loaded.
        const auto make = [&] {
            std::unique_ptr<DorvikUploadQueue> made(new DorvikUploadQueue(setup));
            made->SetIdleWaitMs(50);
            made->SetFtpTimeoutMs(10000);
            return made;
        };
        std::unique_ptr<DorvikUploadQueue> queue = make();
        JobId queued = add(*queue, "queued");
        if (restart) {
            queue = make();
            queue->LoadTasks();
            queue->WaitForLoad();
            ASSERT_EQ(queue->GetJobCount(), 1u);
            queued = queue->GetJobIds()[0];
        }
        saveLogin("admin");
        queue->NewLogin();
        const JobId since = add(*queue, "since");
        // The device answers only now: nothing was tried before.
        queue->PlaceDevice(mac, "127.0.0.1", UploadDoor::By::Wait);
        queue->StartFTPThread();
        WaitAllEnded(*queue);
        for (JobId id : {queued, since}) {
            JobInfo info;
            ASSERT_TRUE(queue->GetJob(id, &info));
            EXPECT_EQ(info.state, JOB_COMPLETED) << info.fileName;
        }
        int logins = 0;
        for (const std::string& c : device.Commands())
            logins += c == "USER admin";
        EXPECT_EQ(logins, 1) << "a login was refused";
        queue->StopFTPThread();
    }
}

TEST(UploadFtp, ReadErrorEndsTheJobAsAnErrorAndTheNextOneGoes)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    // A regular file whose first read fails (EIO): the process's memory at address 0.
    const JobId bad = e.Add("/proc/self/mem", "public/mem", Login(sim.port));
    const std::string f = e.local.Write("after.txt", 5000);
    const JobId next = e.Add(f, "public/after.txt", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled(30));
    EXPECT_EQ(e.State(bad), JOB_ERROR);
    EXPECT_EQ(e.State(next), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(sim.Root() + "/public/after.txt"), ReadFile(f));
}

// A queued file replaced by a FIFO after the drop (nobody writes to it): its
// job fails at once as not a regular file, the next job goes, and the worker
// stops at once. Should the open wait, the test writes nothing to the FIFO and
// closes it, so that the wait ends.
TEST(UploadFtp, AFifoInTheQueueFailsAtOnceAndTheNextOneGoes)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    wxLog::FlushActive();
    LogCapture log;
    Engine e;
    const std::string fifo = e.local.Write("pipe.bin", 100);
    const JobId bad = e.Add(fifo, "public/pipe.bin", Login(sim.port));
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string f = e.local.Write("after.txt", 5000);
    const JobId next = e.Add(f, "public/after.txt", Login(sim.port));
    e.queue->StartFTPThread();
    const bool settled = e.WaitSettled(10);
    if (!settled) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(settled) << "the FIFO holds the queue";
    ASSERT_TRUE(e.WaitSettled());
    e.queue->StopFTPThread();
    EXPECT_EQ(e.State(bad), JOB_ERROR);
    EXPECT_EQ(e.State(next), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(sim.Root() + "/public/after.txt"), ReadFile(f));
    EXPECT_NE(Logged(log).find("not a regular file"), wxString::npos) << Logged(log);
}

// The race of Pause and Remove: the selected job's row said "uploading", but
// when the worker is stopped it has another job in hand. That job goes back
// in line and finishes; it is never left paused.
TEST(UploadFtp, PauseAndRemoveLeaveNoUntargetedJobPaused)
{
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "Remove" : "Pause");
        SimFtpServer sim(HoldAfter(8000000));
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        Engine e;
        const size_t size = 24000000;
        const std::string f = e.local.Write("long.bin", size);
        const JobId target = e.Add(e.local.Write("t.txt", 10), "public/t.txt", Login(sim.port));
        const JobId taken = e.Add(f, "public/long.bin", Login(sim.port));
        {
            std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*e.queue));
            // The worker passes it by.
            UploadQueueTestAccess::SetStateLocked(*e.queue, target, JOB_PAUSED);
        }
        e.queue->StartFTPThread();
        ASSERT_TRUE(sim.WaitHeld());
        ASSERT_EQ(e.State(taken), JOB_UPLOADING);
        {
            std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*e.queue));
            // What the command finds.
            UploadQueueTestAccess::SetStateLocked(*e.queue, target, JOB_UPLOADING);
        }
        if (remove)
            e.queue->Remove({target});
        else
            e.queue->Pause({target});
        EXPECT_NE(e.State(taken), JOB_PAUSED);
        EXPECT_EQ(e.State(target), remove ? -1 : JOB_PAUSED);
        ASSERT_TRUE(e.WaitSettled());
        EXPECT_EQ(e.State(taken), JOB_COMPLETED);
        EXPECT_EQ(ReadFile(sim.Root() + "/public/long.bin"), ReadFile(f));
        // The stop caught the transfer midway: it went on where it stopped.
        const std::vector<std::string> commands = sim.Commands();
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.compare(0, 5, "REST ") == 0; }));
    }
}

// Pause and Resume of the row that uploads, one job after the other, each
// Pause meeting its job's completion: the server holds each transfer before
// its last reply, so that Pause finds the row uploading, and lets it go on
// while Pause has not stopped the worker yet. A completed job stays completed
// (it is sent once), and the count of the jobs the queue keeps stays true:
// once the queue has drained, a drop finds room in it.
TEST(UploadFtp, PausesThatMeetCompletionsTurnNoneBack)
{
    SimFtpServer sim("[{\"on\": [\"stor\"], \"hold_after\": 0}]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    UploadQueueTestAccess::SetPauseFoundUploading(*e.queue, [&](JobId id) {
        sim.Release();
        EXPECT_TRUE(WaitUntil([&] { return e.State(id) == JOB_COMPLETED; })) << "job " << id;
    });
    e.queue->StartFTPThread();
    std::vector<JobId> ids;
    for (size_t i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        ids.push_back(e.Add(e.local.Write(name, 10 + i), "public/" + name, Login(sim.port)));
        ASSERT_TRUE(sim.WaitHeld(i + 1)) << name;
        ASSERT_EQ(e.State(ids.back()), JOB_UPLOADING) << name;
        e.queue->Pause({ids.back()});
        ASSERT_EQ(e.State(ids.back()), JOB_COMPLETED) << name << " turned back";
        e.queue->Resume({ids.back()});
    }
    // Each job's row turned Completed once, and stayed so.
    std::map<JobId, int> last, completions;
    for (const JobListMessage& m : e.sink.Messages())
        if (m.command == JobListMessage::UPDATE_ITEM) {
            completions[m.id] += m.state == JOB_COMPLETED && last[m.id] != JOB_COMPLETED;
            last[m.id] = m.state;
        }
    for (JobId id : ids)
        EXPECT_EQ(completions[id], 1) << "job " << id;
    {
        UploadJobList& list = UploadQueueTestAccess::JobList(*e.queue);
        std::lock_guard<std::mutex> lock(list.Lock());
        EXPECT_EQ(list.KeptCountLocked(), 0u);
    }
    EXPECT_NE(e.queue->AppendMiscToList(wxFileName(e.local.Write("after.txt", 10)), "public", false, wxString(),
                                        Login(sim.port)),
              0u)
        << "the drop after the queue drained was refused";
}

TEST(UploadFtp, DataGoesToTheControlPeerWhateverPasvNames)
{
    // The reply names 127.0.0.2, where nothing listens on that port.
    SimFtpServer sim("[]", "127.0.0.2");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    const std::string f = e.local.Write("p.txt", 1234);
    const JobId id = e.Add(f, "public/p.txt", Login(sim.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_EQ(e.State(id), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(sim.Root() + "/public/p.txt"), ReadFile(f));
}

TEST(UploadFtp, LineEndsAndNulNeverReachTheServer)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    MyFTP ftp;
    ASSERT_TRUE(ftp.Connect("127.0.0.1", (unsigned short)sim.port, "admin", "admin"));
    const wxString bad[] = {"MKD x\r\nDELE y", "MKD x\nDELE y", wxString("MKD x") + wxUniChar(0) + "DELE y"};
    for (const wxString& command : bad)
        EXPECT_EQ(ftp.SendCommand(command), -1);
    EXPECT_EQ(ftp.SendCommand("NOOP"), 200);   // the connection is still fine
    ftp.Close();
    for (const std::string& c : sim.Commands()) {
        EXPECT_EQ(c.find("DELE"), std::string::npos);
        EXPECT_NE(c, "MKD x");
    }
}

TEST(UploadFtp, AFailedCallSaysWhatFailed)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    MyFTP ftp;
    // The server's word: its reply, without the password that was sent.
    FtpResult r = ftp.Connect("127.0.0.1", (unsigned short)sim.port, "admin", "not-the-pw");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.code, 530);
    EXPECT_TRUE(r.text.StartsWith("530")) << r.text;
    EXPECT_EQ(r.text.Find("not-the-pw"), wxNOT_FOUND);
    EXPECT_FALSE(ftp.IsConnected());
    // No reply at all: what failed here.
    const RefusingPort refusing;
    r = ftp.Connect("127.0.0.1", (unsigned short)refusing.port, "admin", "admin");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(r.text.Find("cannot connect"), wxNOT_FOUND) << r.text;
    r = ftp.GoToFolder("public");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, "not connected");
    r = ftp.Connect("127.0.0.1", (unsigned short)sim.port, "admin", "admin");
    EXPECT_TRUE(r) << r.text;
    ftp.Close();
}

TEST(UploadFtp, SizeIsTakenAgainWhenTheJobStarts)
{
    VsftpdServer ftpd;
    ASSERT_TRUE(ftpd.Ok()) << ftpd.Log();
    Engine e;
    const std::string f = e.local.Write("grow.bin", 10);
    const JobId id = e.Add(f, "public/grow.bin", Login(ftpd.port, "anonymous", ""));
    e.local.Write("grow.bin", 300000);
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    JobInfo info;
    ASSERT_TRUE(e.queue->GetJob(id, &info));
    EXPECT_EQ(info.state, JOB_COMPLETED);
    EXPECT_EQ(info.size, 300000u);
    EXPECT_EQ(info.sent, 300000u);
    EXPECT_EQ(ReadFile(ftpd.Root() + "/public/grow.bin"), ReadFile(f));
}

TEST(UploadFtp, PausedUploadResumesOnVsftpdAndAChangedFileStartsOver)
{
    VsftpdServer ftpd(8000000);   // slow enough to pause midway
    ASSERT_TRUE(ftpd.Ok()) << ftpd.Log();
    Engine e;
    const size_t size = 24000000;
    const std::string f = e.local.Write("movie.bin", size);
    const std::string other = e.local.Write("other.bin", 1000);
    const JobId id = e.Add(f, "public/films/movie.bin", Login(ftpd.port, "anonymous", ""));
    const JobId next = e.Add(other, "public/films/other.bin", Login(ftpd.port, "anonymous", ""));
    e.queue->StartFTPThread();
    e.WaitSending(id);
    e.queue->PauseWorker();   // held after its current block: the pause finds the transfer midway
    ASSERT_EQ(e.State(id), JOB_UPLOADING);
    e.queue->Pause({id});
    e.queue->ResumeWorker();
    // Pausing one job leaves the other going.
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_EQ(e.State(id), JOB_PAUSED);
    EXPECT_EQ(e.State(next), JOB_COMPLETED);
    EXPECT_LT(ReadFile(ftpd.Root() + "/public/films/movie.bin").size(), size);

    e.queue->Resume({id});
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_EQ(e.State(id), JOB_COMPLETED);
    EXPECT_EQ(ReadFile(ftpd.Root() + "/public/films/movie.bin"), ReadFile(f));

    // Dropped again unchanged: the device holds it, nothing is sent.
    e.queue->PauseWorker();
    const JobId again = e.Add(f, "public/films/movie.bin", Login(ftpd.port, "anonymous", ""));
    e.queue->ResumeWorker();
    ASSERT_TRUE(e.WaitSettled());
    ASSERT_EQ(e.State(again), JOB_COMPLETED);

    // The local file changed since the job's transfer began: what the job
    // wrote is its own to go over, with no splice: sent whole.
    std::system(("truncate -s 1000 '" + ftpd.Root() + "/public/films/movie.bin'").c_str());
    e.local.Write("movie.bin", 2000000);   // another size: another file
    {
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*e.queue));
        UploadQueueTestAccess::SetStateLocked(*e.queue, id, JOB_PAUSED);
    }
    e.queue->Resume({id});
    ASSERT_TRUE(e.WaitSettled());
    EXPECT_EQ(e.State(id), JOB_COMPLETED);
    EXPECT_TRUE(ReadFile(ftpd.Root() + "/public/films/movie.bin") == ReadFile(f)) << "not the changed file, whole";
}

TEST(UploadFtp, KilledMidQueueNothingLostNothingSentTwice)
{
    // The server's rate limit counts per upload and lets the first two limits'
    // worth of bytes through before it holds an upload back, for about two
    // seconds: files of a little over twice the limit take that long each, so
    // the kill comes well inside the queue.
    SimFtpServer sim("[]", "", 50000);
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    TempFolder local;
    const int count = 9;
    const size_t size = 120000;
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i)
        files.push_back(local.Write("f" + std::to_string(i) + ".bin", size + i));
    const wxString task = local.Path() + "/DorvikTask.conf";
    auto makeQueue = [&task] {
        DorvikUploadQueue::Setup setup;
        setup.taskFile = task;
        setup.tags = std::make_shared<FixedTagReader>();
        return PlacedQueue(setup);
    };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
        for (const std::string& f : files)
            queue->AppendMiscToList(wxFileName(f), "public/crash", false, wxString(), Login(sim.port));
        queue->SaveTasks();
        queue->StartFTPThread();
        std::this_thread::sleep_for(std::chrono::seconds(120));
        ::_exit(0);
    }
    // Kill it once a third of the files are there.
    auto complete = [&]() {
        std::set<std::string> names;
        for (int i = 0; i < count; ++i) {
            struct stat st;
            const std::string name = "f" + std::to_string(i) + ".bin";
            if (::stat((sim.Root() + "/public/crash/" + name).c_str(), &st) == 0 && (size_t)st.st_size == size + i)
                names.insert(name);
        }
        return names;
    };
    WaitUntil([&] { return complete().size() >= (size_t)count / 3; });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::set<std::string> before = complete();
    ASSERT_GE(before.size(), (size_t)count / 3);
    ASSERT_LT(before.size(), (size_t)count);
    const size_t commandsBefore = sim.Commands().size();

    std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
    queue->LoadTasks();
    queue->WaitForLoad();
    EXPECT_GE(queue->GetJobCount(), count - before.size());
    WaitAllEnded(*queue);
    for (JobId id : queue->GetJobIds()) {
        JobInfo info;
        ASSERT_TRUE(queue->GetJob(id, &info));
        EXPECT_EQ(info.state, JOB_COMPLETED) << info.fileName;
    }
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(ReadFile(sim.Root() + "/public/crash/f" + std::to_string(i) + ".bin"), ReadFile(files[i])) << i;
    const std::vector<std::string> commands = sim.Commands();
    for (size_t i = commandsBefore; i < commands.size(); ++i) {
        const bool stored = commands[i].compare(0, 5, "STOR ") == 0;
        EXPECT_FALSE(stored && before.count(commands[i].substr(5)) > 0)
            << "sent again over a good copy: " << commands[i];
    }
}

// A completed upload costs the task file a line of its journal, no save: a
// kill right after the completions leaves them there, and the restart shows
// those jobs Completed at once, with no read-back and no STOR of them (a job
// dropped after the restart goes on as usual).
TEST(UploadFtp, AKillAfterCompletionsKeepsThemCompletedWithoutARead)
{
    SimFtpServer sim("[]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    TempFolder local;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(local.Write("f" + std::to_string(i) + ".bin", 200000 + i));
    const wxString task = local.Path() + "/DorvikTask.conf";
    const std::string done = local.Path() + "/completed";
    auto makeQueue = [&task] { return TaskFileQueue(task); };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
        // No save after the drop's: what the completions leave is the journal's.
        queue->SetSaveDelayMs(24 * 3600 * 1000);
        for (int i = 0; i < 3; ++i)
            queue->AppendMiscToList(wxFileName(files[i]), "public/kept", false, wxString(), Login(sim.port));
        queue->SaveTasks();
        queue->StartFTPThread();
        WaitAllEnded(*queue);
        std::ofstream(done) << "done";
        std::this_thread::sleep_for(std::chrono::seconds(120));
        ::_exit(0);
    }
    EXPECT_TRUE(WaitUntil([&] { return ::access(done.c_str(), F_OK) == 0; }, std::chrono::seconds(120)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ReadFile(sim.Root() + "/public/kept/f" + std::to_string(i) + ".bin"), ReadFile(files[i])) << i;
    const size_t commandsBefore = sim.Commands().size();

    std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
    queue->LoadTasks();
    queue->WaitForLoad();
    ASSERT_EQ(queue->GetJobCount(), 3u);
    for (JobId id : queue->GetJobIds()) {
        JobInfo info;
        ASSERT_TRUE(queue->GetJob(id, &info));
        EXPECT_EQ(info.state, JOB_COMPLETED) << info.fileName;
    }
    // The worker passes them by on its way to a job dropped now.
    queue->AppendMiscToList(wxFileName(files[3]), "public/kept", false, wxString(), Login(sim.port));
    queue->StartFTPThread();
    WaitAllEnded(*queue);
    const std::vector<std::string> commands = sim.Commands();
    for (size_t i = commandsBefore; i < commands.size(); ++i)
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(commands[i].find("f" + std::to_string(n) + ".bin"), std::string::npos)
                << "after the restart: " << commands[i];
    EXPECT_EQ(ReadFile(sim.Root() + "/public/kept/f3.bin"), ReadFile(files[3]));
}

// A big file with a long name (75 Chinese characters, 229 bytes in UTF-8),
// killed midway through its transfer: its start stands only in the journal.
// The restart reads it, and the job continues its own partial copy under its
// own name (REST, then STOR); the device holds one file, the job's, whole.
TEST(UploadFtp, AKilledTransferOfALongNameContinuesItsOwnCopy)
{
    std::string name;
    for (int n = 0; n < 75; ++n)
        name += "\xe8\xa7\x86";   // 视
    name += ".mp4";
    const size_t size = 16 << 20;   // synced at its start; more than this host's buffers hold
    SimFtpServer sim(HoldAfter(size / 4));
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    TempFolder local;
    const std::string f = local.Write(name, size);
    const wxString task = local.Path() + "/DorvikTask.conf";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<DorvikUploadQueue> queue = TaskFileQueue(task);
        // No save after the drop's: the start is the journal's alone.
        queue->SetSaveDelayMs(24 * 3600 * 1000);
        queue->AppendMiscToList(wxFileName(wxString::FromUTF8(f.c_str())), "public", false, wxString(),
                                Login(sim.port));
        queue->SaveTasks();
        queue->StartFTPThread();
        std::this_thread::sleep_for(std::chrono::seconds(120));
        ::_exit(0);
    }
    const bool held = sim.WaitHeld();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(held) << sim.Log();
    const std::string folder = sim.Root() + "/public";
    ASSERT_TRUE(WaitUntil([&] {
        struct stat st;
        return ::stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size > 0;
    })) << "no partial copy on the device";
    sim.Release();
    const size_t commandsBefore = sim.Commands().size();

    std::unique_ptr<DorvikUploadQueue> queue = TaskFileQueue(task);
    queue->LoadTasks();
    queue->WaitForLoad();
    ASSERT_EQ(queue->GetJobCount(), 1u);
    queue->StartFTPThread();
    WaitAllEnded(*queue);
    queue->StopFTPThread();
    JobInfo info;
    ASSERT_TRUE(queue->GetJob(queue->GetJobIds()[0], &info));
    EXPECT_EQ(info.state, JOB_COMPLETED);
    std::vector<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        there.push_back(entry.path().filename().string());
    EXPECT_EQ(there, std::vector<std::string>{name});
    EXPECT_TRUE(ReadFile(folder + "/" + name) == ReadFile(f)) << "not the job's file, whole";
    // One STOR after the restart (the log shows the name's letters escaped),
    // right after a REST into the copy.
    const std::vector<std::string> commands = sim.Commands();
    const std::vector<std::string> after(commands.begin() + (long)commandsBefore, commands.end());
    const auto isStor = [](const std::string& cmd) { return cmd.compare(0, 5, "STOR ") == 0; };
    ASSERT_EQ(std::count_if(after.begin(), after.end(), isStor), 1) << ::testing::PrintToString(after);
    const auto stor = std::find_if(after.begin(), after.end(), isStor);
    ASSERT_NE(stor, after.begin());
    EXPECT_EQ((stor - 1)->compare(0, 5, "REST "), 0) << "sent again from its first byte: " << *(stor - 1);
    EXPECT_NE(*(stor - 1), "REST 0");
}

// A save of the task file may come at any moment of a transfer, also right
// after its start went into the journal (which a save empties). Ended after
// the server's final reply, before the job is known complete (by a stop and
// the exit's save, or killed), the job started again from the task file finds
// its whole copy on the server instead of sending it again.
TEST(UploadFtp, ATransferEndedAfterItsFinalReplyIsNotSentAgain)
{
    const struct
    {
        const char* end;
        bool killed;   // the task file and journal as they were at the final reply
    } cases[] = {
        {"stopped, then saved at the exit", false},
        {"killed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // The size asked after the final reply gets no answer (the one
        // before the transfer, the look at its name, is answered): the end
        // comes then.
        SimFtpServer sim("[{\"on\": [\"size\"], \"silent\": true, \"skip\": 1, \"count\": 1}]");
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder local;
        const std::string f = local.Write("whole.bin", 300000);
        const std::string remote = sim.Root() + "/public/again/whole.bin";
        const wxString task = local.Path() + "/DorvikTask.conf";
        const std::string taskPath(task.fn_str()), journalPath = taskPath + ".journal";
        auto makeQueue = [&task] { return TaskFileQueue(task); };
        auto sizeAsked = [&sim] {
            const std::vector<std::string> cmds = sim.Commands();
            const auto stor = std::find(cmds.begin(), cmds.end(), "STOR whole.bin");
            return std::find(stor, cmds.end(), "SIZE whole.bin") != cmds.end();
        };

        std::string savedTask, savedJournal;
        bool journalThere = false;
        {
            std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
            DorvikUploadQueue* q = queue.get();
            UploadQueueTestAccess::SetAfterStartRecorded(*queue, [q](JobId) { q->SaveTasks(); });
            const JobId id = queue->AppendMiscToList(wxFileName(f), "public/again", false, wxString(), Login(sim.port));
            queue->SaveTasks();
            queue->StartFTPThread();
            ASSERT_TRUE(WaitUntil(sizeAsked)) << sim.Log();
            if (c.killed) {
                savedTask = ReadFile(taskPath);
                journalThere = ::access(journalPath.c_str(), F_OK) == 0;
                savedJournal = ReadFile(journalPath);
            }
            // The exit's way: the worker first, then what changed.
            queue->StopFTPThread();
            ASSERT_TRUE(queue->FlushTasks());
            JobInfo info;
            ASSERT_TRUE(queue->GetJob(id, &info));
            EXPECT_EQ(info.state, JOB_PAUSED);
        }
        ASSERT_EQ(ReadFile(remote), ReadFile(f));
        if (c.killed) {
            std::ofstream(taskPath, std::ios::trunc) << savedTask;
            if (journalThere)
                std::ofstream(journalPath, std::ios::trunc) << savedJournal;
            else
                ::unlink(journalPath.c_str());
        }
        const size_t commandsBefore = sim.Commands().size();

        std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
        queue->LoadTasks();
        queue->WaitForLoad();
        ASSERT_EQ(queue->GetJobCount(), 1u);
        WaitAllEnded(*queue);
        JobInfo info;
        ASSERT_TRUE(queue->GetJob(queue->GetJobIds().front(), &info));
        EXPECT_EQ(info.state, JOB_COMPLETED);
        const std::vector<std::string> commands = sim.Commands();
        for (size_t i = commandsBefore; i < commands.size(); ++i)
            EXPECT_NE(commands[i], "STOR whole.bin") << "sent again over its whole copy";
        EXPECT_EQ(ReadFile(remote), ReadFile(f));
    }
}

// Takes a folder away at once (the program may write into a new one by then).
static bool RemoveFolder(const std::string& folder)
{
    const std::string gone = folder + ".gone";
    return ::rename(folder.c_str(), gone.c_str()) == 0 && std::filesystem::remove_all(gone) > 0;
}

// The journal, or the whole settings folder, removed while the queue runs
// (and the folder made again empty by somebody, or not): the engine killed
// (SIGKILL) 100 ms after a transfer that began afterwards has ended. The
// restart sends no complete file again, and every file arrives once.
TEST(UploadFtp, ASettingsFolderRemovedDuringARunSendsNothingTwice)
{
    enum Fault
    {
        JOURNAL_REMOVED,
        FOLDER_REMOVED_AND_MADE_AGAIN,
        FOLDER_REMOVED
    };
    const struct
    {
        const char* name;
        Fault fault;
    } cases[] = {
        {"journal removed", JOURNAL_REMOVED},
        {"folder removed and made again empty", FOLDER_REMOVED_AND_MADE_AGAIN},
        {"folder removed", FOLDER_REMOVED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimFtpServer sim;
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder local;
        const std::string folder = local.Path() + "/.KTB";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const int count = 300;
        const size_t size = 20000;
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i)
            files.push_back(local.Write("f" + std::to_string(i) + ".bin", size + i));
        const wxString task = folder + "/DorvikTask.conf";
        auto makeQueue = [&task] {
            DorvikUploadQueue::Setup setup;
            setup.taskFile = task;
            setup.tags = std::make_shared<FixedTagReader>();
            return PlacedQueue(setup);
        };
        auto complete = [&]() {
            std::set<std::string> names;
            for (int i = 0; i < count; ++i) {
                struct stat st;
                const std::string name = "f" + std::to_string(i) + ".bin";
                if (::stat((sim.Root() + "/public/gone/" + name).c_str(), &st) == 0 && (size_t)st.st_size == size + i)
                    names.insert(name);
            }
            return names;
        };
        auto waitComplete = [&](size_t atLeast) { WaitUntil([&] { return complete().size() >= atLeast; }); };

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
            for (const std::string& f : files)
                queue->AppendMiscToList(wxFileName(f), "public/gone", false, wxString(), Login(sim.port));
            queue->SaveTasks();
            queue->StartFTPThread();
            std::this_thread::sleep_for(std::chrono::seconds(120));
            ::_exit(0);
        }
        waitComplete(10);
        if (c.fault == JOURNAL_REMOVED) {
            ::unlink((folder + "/DorvikTask.conf.journal").c_str());
        } else {
            ASSERT_TRUE(RemoveFolder(folder));
            // Made again empty, unless the program was first.
            if (c.fault == FOLDER_REMOVED_AND_MADE_AGAIN) {
                ASSERT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) << strerror(errno);
            }
        }
        // Transfers that began after it have ended.
        waitComplete(complete().size() + 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::set<std::string> before = complete();
        ASSERT_LT(before.size(), (size_t)count) << "the queue ended before the kill";
        const size_t commandsBefore = sim.Commands().size();
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        std::unique_ptr<DorvikUploadQueue> queue = makeQueue();
        queue->SetIdleWaitMs(50);
        queue->LoadTasks();
        queue->WaitForLoad();
        EXPECT_GE(queue->GetJobCount(), count - before.size());
        WaitAllEnded(*queue);
        queue.reset();
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(ReadFile(sim.Root() + "/public/gone/f" + std::to_string(i) + ".bin"), ReadFile(files[i])) << i;
        const std::vector<std::string> commands = sim.Commands();
        size_t again = 0;
        for (size_t i = commandsBefore; i < commands.size(); ++i)
            if (commands[i].compare(0, 5, "STOR ") == 0 && before.count(commands[i].substr(5)) > 0) {
                ++again;
                ADD_FAILURE() << "sent again over a good copy: " << commands[i];
            }
        EXPECT_EQ(again, 0u);
    }
}

// The settings folder removed and something else put in its place: nothing
// can be recorded, so uploads hold; the exit's save says it failed, and the
// user is told.
TEST(UploadFtp, ASettingsFolderThatCannotBeMadeAgainHoldsUploads)
{
    // The fourth upload stands midway until the folder is gone: a transfer
    // whose start was recorded is under way then, however slowly either side
    // runs.
    SimFtpServer sim(HoldAfter(1000, "[]", 3));
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    TempFolder local;
    const std::string folder = local.Path() + "/.KTB";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    RecordingSaveListener told;
    KTBSaveProblems problems;
    problems.SetListener(&told);
    DorvikUploadQueue::Setup setup;
    setup.taskFile = folder + "/DorvikTask.conf";
    setup.tags = std::make_shared<FixedTagReader>();
    setup.saveProblems = &problems;
    wxLog::FlushActive();   // what earlier workers logged goes where it went
    LogCapture log;
    DorvikUploadQueue queue(setup);
    queue.PlaceDevice("02:42:7f:00:00:01", "127.0.0.1", UploadDoor::By::Wait);
    queue.SetIdleWaitMs(50);
    queue.SetSaveRetryMs(100);
    const int count = 40;
    for (int i = 0; i < count; ++i)
        queue.AppendMiscToList(wxFileName(local.Write("f" + std::to_string(i) + ".bin", 20000)), "public/held", false,
                               wxString(), Login(sim.port));
    queue.SaveTasks();
    auto stored = [&sim] {
        const std::vector<std::string> commands = sim.Commands();
        return (size_t)std::count_if(commands.begin(), commands.end(),
                                     [](const std::string& c) { return c.compare(0, 5, "STOR ") == 0; });
    };
    queue.StartFTPThread();
    ASSERT_TRUE(sim.WaitHeld()) << Logged(log);
    // Swapped in one step: the program would make a folder there again at once.
    const std::string file = folder + ".file";
    std::ofstream(file) << "not a folder\n";
    ASSERT_EQ(::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0) << strerror(errno);
    std::filesystem::remove_all(file);
    const size_t atRemoval = stored();
    ASSERT_EQ(atRemoval, 4u);
    sim.Release();
    // The next transfer holds before it begins, as its start cannot be recorded.
    EXPECT_TRUE(WaitUntil([&] { return Logged(log).Find("Uploads wait:") != wxNOT_FOUND; })) << Logged(log);
    // The transfer under way may end; no other one begins.
    EXPECT_LE(stored(), atRemoval + 1);
    EXPECT_LT(stored(), (size_t)count);
    queue.StopFTPThread();
    EXPECT_FALSE(queue.FlushTasks());
    ASSERT_EQ(told.Texts().size(), 1u);
    EXPECT_NE(told.Texts()[0].Find(wxString::FromUTF8(folder)), wxNOT_FOUND) << told.Texts()[0];
}

// Something that is not a regular file in the journal's place, or a journal
// the program may write but not read, made before the start: it is set aside
// (a folder or such a file is kept under another name, and said once; a
// link's target stays as it was), a journal of the program's own takes its
// place, and the whole queue goes on. Run as a user is: root's overrides of
// file modes are off.
TEST(UploadFtp, AJournalThatIsNoFileIsSetAsideAndTheQueueGoesOn)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    struct Case
    {
        const char* what;
        std::function<void(const std::string& journal, const std::string& elsewhere)> make;
        const char* keptAs;   // what stays beside the new journal; "" for nothing
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& j, const std::string&) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); }, ""},
        {"a folder",
         [](const std::string& j, const std::string&) {
             ASSERT_EQ(::mkdir(j.c_str(), 0700), 0);
             std::ofstream(j + "/inside") << "kept\n";
         },
         ".folder/inside"},
        {"a dangling link",
         [](const std::string& j, const std::string& e) { ASSERT_EQ(::symlink((e + "/none").c_str(), j.c_str()), 0); },
         ""},
        {"a link to a FIFO",
         [](const std::string& j, const std::string& e) {
             ASSERT_EQ(::mkfifo((e + "/fifo").c_str(), 0600), 0);
             ASSERT_EQ(::symlink((e + "/fifo").c_str(), j.c_str()), 0);
         },
         ""},
        {"a socket",
         [](const std::string& j, const std::string&) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un addr = {};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", j.c_str());
             ASSERT_EQ(::bind(fd, (struct sockaddr*)&addr, sizeof addr), 0) << strerror(errno);
             ::close(fd);
         },
         ""},
        {"a file that may be written but not read",
         [](const std::string& j, const std::string&) {
             std::ofstream(j) << "kept\n";
             ASSERT_EQ(::chmod(j.c_str(), 0200), 0);
         },
         ".denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder local;
        LogCapture log;
        OwnerAccessOnly asUser;
        ASSERT_TRUE(asUser.Ok());
        const std::string folder = local.Path() + "/.KTB";
        const std::string elsewhere = local.Path() + "/elsewhere";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        const std::string task = folder + "/DorvikTask.conf";
        const std::string journal = task + ".journal";
        const int count = 8;
        // A folder of each case's own: the files of an earlier case, the
        // same files, would not be sent again.
        const std::string where = "public/strange" + std::to_string(&c - cases) + "/";
        std::vector<TaskRecord> saved;
        for (int i = 0; i < count; ++i) {
            TaskRecord r;
            r.id = i + 1;
            r.fileName = wxString::FromUTF8(local.Write("f" + std::to_string(i) + ".bin", 5000 + i).c_str());
            r.account = "admin";
            r.password = "admin";
            r.destination = where + "f" + std::to_string(i) + ".bin";
            r.ip = "127.0.0.1";
            r.mac = "02:42:7f:00:00:01";
            r.port = sim.port;
            saved.push_back(r);
        }
        ASSERT_TRUE(TaskFileWriter(wxString::FromUTF8(task.c_str()), nullptr).Save(saved));
        ::unlink(journal.c_str());
        c.make(journal, elsewhere);

        DorvikUploadQueue::Setup setup;
        setup.taskFile = wxString::FromUTF8(task.c_str());
        setup.tags = std::make_shared<FixedTagReader>();
        DorvikUploadQueue queue(setup);
        queue.PlaceDevice("02:42:7f:00:00:01", "127.0.0.1", UploadDoor::By::Wait);
        queue.SetIdleWaitMs(50);
        queue.SetSaveRetryMs(100);
        queue.LoadTasks();
        queue.WaitForLoad();
        ASSERT_EQ(queue.GetJobCount(), (size_t)count);
        WaitAllEnded(queue);
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            EXPECT_EQ(ReadFile(sim.Root() + "/" + where + name), ReadFile(local.Path() + "/" + name)) << name;
        }
        struct stat st;
        ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        if (*c.keptAs) {
            ::chmod((journal + c.keptAs).c_str(), 0600);
            EXPECT_EQ(ReadFile(journal + c.keptAs), "kept\n");
            const std::string aside = journal + std::string(c.keptAs).substr(0, std::string(c.keptAs).find('/'));
            EXPECT_EQ(Count(Logged(log), wxString::FromUTF8(("it is kept as " + aside).c_str())), 1) << Logged(log);
        }
        EXPECT_EQ(Logged(log).Find("Uploads wait:"), wxNOT_FOUND) << Logged(log);
        if (std::string(c.keptAs) == ".denied") {
            EXPECT_EQ(Logged(log).Find("Can't read"), wxNOT_FOUND) << Logged(log);   // the load says nothing more
        }
        if (std::string(c.what) == "a link to a FIFO") {
            ASSERT_EQ(::lstat((elsewhere + "/fifo").c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
}

// The settings folder read-only, full, or with room for the journal but not
// for a second copy of an older task file (one without ids). Two runs with
// the folder so, then it is mended during the second. The user is told once
// per run; nothing complete is sent again, whatever could not be saved; the
// last good task file stays until a save works; the worker goes on by itself.
TEST(UploadFtp, ASettingsFolderThatCannotBeWrittenSendsNothingTwice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (a tmpfs in a mount namespace of its own)";
    ASSERT_TRUE(PrivateMounts()) << strerror(errno);
    enum Fault
    {
        READ_ONLY,
        FULL,
        ROOM_FOR_THE_JOURNAL
    };
    struct Case
    {
        const char* name;
        Fault fault;
        int error;
        bool sendsMeanwhile;   // the start of a transfer can still be recorded
    };
    const Case cases[] = {
        {"read-only", READ_ONLY, EROFS, false},
        {"full", FULL, ENOSPC, false},
        {"room for the journal only", ROOM_FOR_THE_JOURNAL, ENOSPC, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFtpServer sim;
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder local;
        const std::string folder = local.Path() + "/.KTB";
        SmallFolder small(folder);
        ASSERT_TRUE(small.Ok()) << strerror(errno);
        // More than one page of jobs: a second copy does not fit where the journal's line does.
        const int count = 30;
        std::vector<std::string> files;
        std::string text;
        for (int i = 0; i < count; ++i) {
            files.push_back(local.Write("f" + std::to_string(i) + ".bin", 20000 + i));
            text += "[Task-" + std::to_string(i) + "]\nFileName=" + files.back() +
                    "\nAccount=admin\nPassword=" + std::string(KTBSettings::EncodePassword("admin").utf8_str()) +
                    "\nDestination=public/f" + std::to_string(i) +
                    ".bin\nIP=127.0.0.1\nMAC=02:42:7f:00:00:01\nPort=" + std::to_string(sim.port) + "\n";
        }
        const std::string task = folder + "/DorvikTask.conf";
        std::ofstream(task) << text << "[Info]\nTask_Num=" << count << "\n";
        const std::string before = ReadFile(task);
        ASSERT_GT(before.size(), 4096u);
        ASSERT_TRUE(c.fault == READ_ONLY ? small.SetReadOnly(true) : small.Fill(c.fault == FULL ? 0 : 1));

        auto stored = [&sim](const std::string& name) {
            const std::vector<std::string> commands = sim.Commands();
            return std::count(commands.begin(), commands.end(), "STOR " + name);
        };
        auto allStates = [](DorvikUploadQueue& queue, int state) {
            for (JobId id : queue.GetJobIds()) {
                JobInfo info;
                if (!queue.GetJob(id, &info) || info.state != state)
                    return false;
            }
            return queue.GetJobCount() > 0;
        };
        const wxString why = wxSysErrorMsgStr(c.error);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "second run");
            RecordingSaveListener told;
            KTBSaveProblems problems;
            problems.SetListener(&told);
            // Settings and uploads tell the user once between them (the
            // journal's one page is not taken by the settings here).
            std::unique_ptr<KTBSettings> settings;
            if (c.fault != ROOM_FOR_THE_JOURNAL) {
                settings.reset(new KTBSettings(local.Path()));
                settings->SetSaveProblems(&problems);
                settings->Open();
                settings->SetSelected("02:42:7f:00:00:01", "M1");
                EXPECT_FALSE(settings->Flush());
            }
            DorvikUploadQueue::Setup setup;
            setup.taskFile = task;
            setup.tags = std::make_shared<FixedTagReader>();
            setup.saveProblems = &problems;
            wxLog::FlushActive();   // what earlier workers logged goes where it went
            LogCapture log;
            DorvikUploadQueue queue(setup);
            queue.PlaceDevice("02:42:7f:00:00:01", "127.0.0.1", UploadDoor::By::Wait);
            queue.SetSaveDelayMs(10);
            queue.SetSaveRetryMs(100);
            queue.SetIdleWaitMs(50);
            queue.SetFtpTimeoutMs(10000);
            queue.LoadTasks();
            if (c.sendsMeanwhile && run == 0) {
                EXPECT_TRUE(WaitUntil([&] { return allStates(queue, JOB_COMPLETED); }));
            }
            // Where the journal takes every change of a job, no save is asked
            // for until one is needed (a drop, the exit): the one below.
            if (!c.sendsMeanwhile) {
                EXPECT_TRUE(WaitUntil([&] { return !told.Texts().empty(); }));
            }
            // The worker has come to a stop: held before a transfer it cannot
            // record, or through every job.
            EXPECT_TRUE(WaitUntil([&] {
                return Logged(log).Find("Uploads wait:") != wxNOT_FOUND || allStates(queue, JOB_COMPLETED);
            })) << Logged(log);
            queue.SaveTasks();   // one more save that fails, told of before it returns
            ASSERT_EQ(told.Texts().size(), 1u);
            EXPECT_NE(told.Texts()[0].Find(why), wxNOT_FOUND) << told.Texts()[0];
            EXPECT_NE(told.Texts()[0].Find(wxString::FromUTF8(folder)), wxNOT_FOUND);
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(stored("f" + std::to_string(i) + ".bin"), c.sendsMeanwhile ? 1 : 0) << i;
            EXPECT_EQ(ReadFile(task), before);   // the last good file
            if (run == 1) {
                // Mended: the worker goes on, the queue is saved, nothing more is said.
                ASSERT_TRUE(c.fault == READ_ONLY ? small.SetReadOnly(false) : (small.Empty(), true));
                EXPECT_TRUE(WaitUntil([&] { return allStates(queue, JOB_COMPLETED); }));
                // The file, with its journal, gives back no upload to send.
                EXPECT_TRUE(WaitUntil([&] {
                    const std::vector<TaskRecord> saved = DorvikTaskFile(wxString::FromUTF8(task), nullptr).Load();
                    return ReadFile(task) != before &&
                           std::all_of(saved.begin(), saved.end(), [](const TaskRecord& r) { return r.completed; });
                })) << ReadFile(task);
                EXPECT_EQ(told.Texts().size(), 1u);
            }
        }
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(stored("f" + std::to_string(i) + ".bin"), 1) << "sent other than once: f" << i;
            EXPECT_EQ(ReadFile(sim.Root() + "/public/f" + std::to_string(i) + ".bin"), ReadFile(files[i])) << i;
        }
    }
}

TEST(UploadFtp, ResumedJobsGoBeforeWaitingOnes)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    std::vector<JobId> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(
            e.Add(e.local.Write("o" + std::to_string(i), 10), "public/o" + std::to_string(i), Login(sim.port)));
    {
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(*e.queue));
        UploadQueueTestAccess::SetStateLocked(*e.queue, ids[3], JOB_PAUSED);
    }
    e.queue->Resume({ids[3]});
    e.queue->StartFTPThread();
    ASSERT_TRUE(e.WaitSettled());
    std::vector<std::string> stored;
    for (const std::string& c : sim.Commands())
        if (c.compare(0, 4, "STOR") == 0)
            stored.push_back(c);
    EXPECT_EQ(stored, (std::vector<std::string>{"STOR o3", "STOR o0", "STOR o1", "STOR o2"}));
}

// A stop (the program's exit, Pause, Remove) does not wait out a server that
// has gone quiet: neither one that took the connection and never greets, nor
// one that took every byte and then leaves its final reply or the size check
// unanswered. The job in hand is left paused, and the resumed job finds the
// whole file and sends nothing again.
namespace
{
// A server on loopback that accepts and then trickles its greeting, one byte
// at a time, never finishing it: every single wait is short, the reply never
// comes whole.
class TricklingServer
{
public:
    TricklingServer() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, (sockaddr*)&a, sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, (sockaddr*)&a, &len) != 0)
            return;
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TricklingServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    unsigned short port = 0;
    std::atomic<int> accepted{0};

private:
    void Serve()
    {
        std::vector<int> peers;
        const std::string start = "220-";
        for (int tick = 0; tick < 2400 && !m_stop; ++tick) {   // a minute at most
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 25) == 1) {
                const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) {
                    peers.push_back(peer);
                    ++accepted;
                }
            }
            for (int peer : peers) {
                const char c = tick < (int)start.size() ? start[tick] : 'x';
                (void)::send(peer, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        for (int peer : peers)
            ::close(peer);
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
}   // namespace

// A server that trickles a reply holds no queue: the reply has a limit as a
// whole, the job waits for its device with the reason logged, and the next
// job, for another device, goes on.
TEST(UploadFtp, ATricklingServerEndsItsJobAndTheQueueGoesOn)
{
    SimFtpServer healthy;   // first: its port is found among its own sockets
    ASSERT_TRUE(healthy.Ok()) << healthy.Log();
    TricklingServer slow;
    ASSERT_NE(slow.port, 0);
    LogCapture log;
    Engine e;
    e.queue->SetFtpTimeoutMs(3000);   // each byte comes well within it
    const std::string f = e.local.Write("f.txt", 10);
    const JobId stuck = e.Add(f, "public/slow.txt", Login(slow.port));
    DorvikLogin other = Login(healthy.port);   // another device
    other.mac = "02:42:7f:00:00:02";
    const JobId next = e.Add(f, "public/next.txt", other);
    // A device that takes no connection is not reached either.
    const RefusingPort closed;
    ASSERT_NE(closed.port, 0);
    DorvikLogin absent = Login(closed.port, "guest");   // not the kept connection's login
    absent.mac = "02:42:7f:00:00:03";
    const JobId refused = e.Add(f, "public/absent.txt", absent);
    e.queue->StartFTPThread();
    EXPECT_TRUE(e.WaitSettled(30));
    EXPECT_TRUE(e.WaitsForDevice(stuck));
    EXPECT_EQ(e.State(next), JOB_COMPLETED) << Logged(log);
    // The one whose device refused the connection: the device answered, and
    // stays placed; the job is tried again there after a pause.
    EXPECT_TRUE(e.WaitsOutRefusal(refused));
    // The devices to look for: that of the job that could not reach its own,
    // and the one that refused, so that it answers before the next try.
    EXPECT_EQ(e.queue->DevicesWaitedFor(), (std::vector<wxString>{"02:42:7f:00:00:01", "02:42:7f:00:00:03"}));
    EXPECT_GE(slow.accepted.load(), 1);
    EXPECT_EQ(ReadFile(healthy.Root() + "/public/next.txt"), ReadFile(f));
    const wxString text = Logged(log);
    EXPECT_NE(text.Find(wxString::Format("Job %llu, %s, did not complete: the connection failed or stalled "
                                         "(no whole reply within 3 s",
                                         stuck, f)),
              wxNOT_FOUND)
        << text;
    // The queue window's rows, as the last message of each left them: the
    // jobs that did not reach their devices say what they wait for.
    std::map<JobId, JobListMessage> row;
    for (const JobListMessage& m : e.sink.Messages())
        if (m.setStatus)
            row[m.id] = m;
    EXPECT_EQ(row[stuck].command, JobListMessage::UPDATE_ITEM);
    EXPECT_EQ(row[stuck].state, JOB_REQUEUED);
    EXPECT_FALSE(row[stuck].red);
    EXPECT_EQ(row[stuck].status, _("Looking for the device"));
    EXPECT_EQ(row[next].status, _("Completed"));
    // The one whose device refused the connection names that.
    EXPECT_TRUE(NamesRefusal(row[refused].status, _("FTP connection refused"))) << row[refused].status;
    EXPECT_FALSE(row[refused].red);
    e.queue->StopFTPThread();
}

// The bytes counted for the speed shown are those that left for the device,
// as they leave: while a slow device takes them at its pace, the count follows
// what it holds, never the far larger share that this host's buffers took at
// once, nor only whole blocks of the file.
TEST(UploadFtp, TheSpeedCountsWhatLeftForTheDevice)
{
    SimFtpServer sim("[]", std::string(), 32768);
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    Engine e;
    const std::string f = e.local.Write("steady.bin", 3000000);
    e.Add(f, "public/steady.bin", Login(sim.port));
    e.queue->StartFTPThread();
    const std::string remote = sim.Root() + "/public/steady.bin";
    const auto held = [&remote] {
        struct stat st;
        return ::stat(remote.c_str(), &st) == 0 ? (unsigned long long)st.st_size : 0ULL;
    };
    // Beyond what the device's file holds: what its socket and its server's
    // read hold. Behind it: one read of its server (up to 64 KiB at a time)
    // and what arrives in a tenth of a second, the count's longest wait.
    const unsigned long long ahead = 256 * 1024, behind = 96 * 1024;
    unsigned long long counted = 0;
    for (unsigned long long step : {20000ULL, 60000ULL, 100000ULL, 140000ULL}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(WaitUntil([&] { return held() >= step; }));
        const unsigned long long before = held();
        counted += e.queue->TakeUploadedBytes();
        const unsigned long long after = held();
        EXPECT_LE(counted, after + ahead);
        EXPECT_GE(counted + behind, before);
    }
    e.queue->StopFTPThread();
}

// A copy on the device read back to be compared with the local file takes as
// long as its upload would: a re-drop of a large file, read back whole, or a
// begun transfer resumed, read back in slices. Held part-way by the server,
// the read-back shows: the job's row says that the copy on the device is
// compared, with the share of it compared so far, and the speed shown counts
// the bytes read back. Once the comparison ended, the row says what it said
// before, then how the job went on.
TEST(UploadFtp, AReadBackShowsTheShareComparedAndCountsItsBytes)
{
    const size_t size = 4 << 20, slice = 64 * 1024;
    struct Case
    {
        const char* what;
        std::string faults;
        bool begun;                    // a transfer of the job began, and the server dropped it
        unsigned long long readBack;   // what the server sends back before it holds
        const char* share;             // the row's percentage then
        const char* next;              // the row's status after the comparison's end
        size_t stors;                  // STORs of the whole run
    } cases[] = {
        {"a re-drop, read back whole", "[{\"on\": [\"retr\"], \"hold_after\": 1048576, \"count\": 1}]", false, 1 << 20,
         "25%", "Completed", 0},
        {"a begun transfer resumed, read back in slices",
         "[{\"on\": [\"stor\"], \"drop_after\": 1500000, \"count\": 1}, {\"on\": [\"retr\"], \"hold_after\": 32768, "
         "\"skip\": 2, \"count\": 1}]",
         true, 2 * slice + 32768, "31%", "Uploading", 2},
    };
    const wxString comparing = _("Comparing with the copy on the device");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        Engine e;
        // However long the test looks: the read-back waits where the server holds it.
        e.queue->SetFtpTimeoutMs(kWaitMs * 2);
        const std::string f = e.local.Write("big.bin", size);
        const std::string remote = sim.Root() + "/public/big.bin";
        if (!c.begun)
            std::filesystem::copy_file(f, remote);
        const JobId id = e.Add(f, "public/big.bin", Login(sim.port));
        e.queue->StartFTPThread();
        if (c.begun) {
            ASSERT_TRUE(e.WaitSettled());
            ASSERT_TRUE(e.WaitsForDevice(id));
            ASSERT_GT(ReadFile(remote).size(), 8 * slice);   // read back in slices
            (void)e.queue->TakeUploadedBytes();              // the transfer's
            e.queue->PlaceDevice(Login(sim.port).mac, "127.0.0.1", UploadDoor::By::Wait);
        }
        ASSERT_TRUE(sim.WaitHeld());
        unsigned long long counted = 0;
        EXPECT_TRUE(WaitUntil([&] { return (counted += e.queue->TakeUploadedBytes()) >= c.readBack; }));
        EXPECT_EQ(counted, c.readBack);
        // The row's latest status and percentage.
        const auto shown = [&] {
            std::pair<wxString, wxString> row;
            for (const JobListMessage& m : e.sink.Messages()) {
                if (m.id != id)
                    continue;
                if (m.setStatus)
                    row.first = m.status;
                if (m.setPercentage)
                    row.second = m.percentage;
            }
            return row;
        };
        EXPECT_TRUE(WaitUntil([&] { return shown() == std::make_pair(comparing, wxString(c.share)); }))
            << shown().first << " " << shown().second;
        EXPECT_FALSE(e.queue->IsIdle());   // the drop window shows the work
        sim.Release();
        ASSERT_TRUE(e.WaitSettled());
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
        EXPECT_TRUE(ReadFile(remote) == ReadFile(f)) << "the device's copy differs";
        // After the comparison, the row's text of a job being connected to
        // its device again, then its end or its transfer.
        std::vector<wxString> after;
        for (const JobListMessage& m : e.sink.Messages())
            if (m.id == id && m.setStatus) {
                if (m.status == comparing)
                    after.clear();
                else
                    after.push_back(m.status);
            }
        ASSERT_GE(after.size(), 2u);
        EXPECT_EQ(after[0], _("Queued"));
        EXPECT_EQ(after[1], c.next);
        const std::vector<std::string> commands = sim.Commands();
        EXPECT_EQ((size_t)std::count_if(commands.begin(), commands.end(),
                                        [](const std::string& cmd) { return cmd.compare(0, 5, "STOR ") == 0; }),
                  c.stors);
        e.queue->StopFTPThread();
    }
}

// A device that takes each upload's bytes slowly (slow disks, weak Wi-Fi):
// long after the last write its bytes still drain from the buffers, and the
// final reply is waited for while they do. Only a wait of the limit's length
// with nothing moving ends the attempt: the device was not reached, and the job
// waits for it to be found again.
TEST(UploadFtp, ADeviceThatReadsSlowlyGetsItsFilesWhole)
{
    // The time-out, small so that the slow reads pass it; longer than the
    // pauses of the device's reads (it reads a second's worth at a time).
    const int limitMs = 3000;
    struct Case
    {
        long rate;            // bytes per second the device reads of each upload; 0: no limit
        size_t size;          // of the file
        const char* faults;   // the device's
        int state;
    } cases[] = {
        {256 * 1024, 1 << 20, "[]", JOB_COMPLETED},
        {128 * 1024, 1 << 20, "[]", JOB_COMPLETED},
        // Every byte taken, no final reply: a stall.
        {0, 1 << 20, "[{\"on\": [\"stor\"], \"final_reply\": \"\", \"count\": 1}]", JOB_REQUEUED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " bytes/s, " + c.faults);
        SimFtpServer sim(c.faults, std::string(), c.rate);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        LogCapture log;
        Engine e;
        e.queue->SetFtpTimeoutMs(limitMs);
        const std::string f = e.local.Write("slow.bin", c.size);
        const JobId id = e.Add(f, "public/slow.bin", Login(sim.port));
        e.queue->StartFTPThread();
        ASSERT_TRUE(e.WaitSettled());
        EXPECT_EQ(e.State(id), c.state) << Logged(log);
        if (c.state == JOB_COMPLETED) {
            EXPECT_TRUE(ReadFile(sim.Root() + "/public/slow.bin") == ReadFile(f)) << "the device's file is not whole";
            continue;
        }
        EXPECT_NE(Logged(log).Find("did not complete: the server did not confirm the transfer (no whole reply within"),
                  wxNOT_FOUND)
            << Logged(log);
        JobListMessage row;
        for (const JobListMessage& m : e.sink.Messages())
            if (m.setStatus && m.id == id)
                row = m;
        EXPECT_EQ(row.status, _("Looking for the device"));
        // No reply tells what the device took: the row shows what it is known to hold.
        EXPECT_EQ(row.percentage, "0%");
        e.queue->StopFTPThread();
    }
}

TEST(UploadFtp, StopDoesNotWaitOutASilentServer)
{
    const auto timedStop = [](Engine& e) {
        const auto t0 = std::chrono::steady_clock::now();
        e.queue->StopFTPThread();
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
    };
    {
        SCOPED_TRACE("no greeting");
        // Listens, never accepts: the kernel completes the connection, nobody talks.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(listener, (sockaddr*)&a, sizeof a), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ASSERT_EQ(::getsockname(listener, (sockaddr*)&a, &len), 0);
        Engine e;
        e.queue->SetFtpTimeoutMs(120000);
        const JobId id = e.Add(e.local.Write("q.txt", 100), "public/q.txt", Login(ntohs(a.sin_port)));
        e.queue->StartFTPThread();
        // The connection made (waiting in the listener's queue): the worker waits for the greeting.
        ASSERT_TRUE(WaitUntil([&] {
            pollfd p{listener, POLLIN, 0};
            return ::poll(&p, 1, 0) == 1;
        }));
        EXPECT_LT(timedStop(e), 20);
        EXPECT_EQ(e.State(id), JOB_PAUSED);
        ::close(listener);
    }
    // The server takes every byte, then leaves a command unanswered.
    const struct
    {
        const char* name;
        const char* faults;
        const char* unanswered;
    } quiet[] = {
        {"no final reply", "[{\"on\": [\"stor\"], \"final_reply\": \"\", \"count\": 1}]", "STOR whole.bin"},
        {"no answer to the size check", "[{\"on\": [\"size\"], \"silent\": true, \"skip\": 1, \"count\": 1}]",
         "SIZE whole.bin"},
    };
    for (const auto& c : quiet) {
        SCOPED_TRACE(c.name);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        Engine e;
        e.queue->SetFtpTimeoutMs(120000);
        const std::string f = e.local.Write("whole.bin", 300000);
        const JobId id = e.Add(f, "public/whole.bin", Login(sim.port));
        e.queue->StartFTPThread();
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> commands = sim.Commands();
            return ReadFile(sim.Root() + "/public/whole.bin").size() >= 300000 && !commands.empty() &&
                   commands.back() == c.unanswered;
        })) << ::testing::PrintToString(sim.Commands());
        ASSERT_EQ(ReadFile(sim.Root() + "/public/whole.bin"), ReadFile(f));
        EXPECT_EQ(e.State(id), JOB_UPLOADING);   // the answer is still awaited
        EXPECT_LT(timedStop(e), 20);
        EXPECT_EQ(e.State(id), JOB_PAUSED);
        e.queue->Resume({id});
        e.queue->StartFTPThread();
        ASSERT_TRUE(e.WaitSettled(60));
        EXPECT_EQ(e.State(id), JOB_COMPLETED);
        int stors = 0;
        for (const std::string& command : sim.Commands())
            stors += command.compare(0, 4, "STOR") == 0;
        EXPECT_EQ(stors, 1);
        EXPECT_EQ(ReadFile(sim.Root() + "/public/whole.bin"), ReadFile(f));
    }
}

// A device that hosts disagree about is disputed: its job under way ends
// paused (never as an error) and its row says why, none of its jobs logs in
// until the user places it, and jobs of other devices go on meanwhile. Placed,
// its jobs go on by themselves; the paused one continues where it stopped.
TEST(UploadFtp, ADisputedDeviceGetsNoUploadUntilPlaced)
{
    SimFtpServer disputed(HoldAfter(8000000));
    SimFtpServer other;
    ASSERT_TRUE(disputed.Ok()) << disputed.Log();
    ASSERT_TRUE(other.Ok()) << other.Log();
    Engine e;
    const size_t size = 24000000;
    const std::string big = e.local.Write("long.bin", size), small = e.local.Write("s.txt", 10);
    DorvikLogin elsewhere = Login(other.port);
    elsewhere.mac = "02:42:7f:00:00:02";
    const JobId underWay = e.Add(big, "public/long.bin", Login(disputed.port));
    const JobId otherDevice = e.Add(small, "public/s.txt", elsewhere);
    const JobId waiting = e.Add(small, "public/w.txt", Login(disputed.port));
    e.queue->StartFTPThread();
    ASSERT_TRUE(disputed.WaitHeld());
    ASSERT_EQ(e.State(underWay), JOB_UPLOADING);

    // The claim names the device in another case than the jobs keep it.
    e.queue->DisputeDevice("02:42:7F:00:00:01");
    EXPECT_EQ(e.queue->DeviceState("02:42:7f:00:00:01"), UploadDoor::State::Disputed);
    ASSERT_TRUE(WaitUntil([&] { return e.State(underWay) == JOB_PAUSED; }));
    ASSERT_TRUE(WaitUntil([&] { return e.State(otherDevice) == JOB_COMPLETED; }));
    // The worker has looked for a job again after the other device's and found none.
    ASSERT_TRUE(WaitUntil([&] { return e.queue->IsIdle(); }));
    EXPECT_EQ(e.State(waiting), JOB_QUEUED);
    const auto logins = [](const SimFtpServer& server) {
        int n = 0;
        for (const std::string& command : server.Commands())
            n += command.compare(0, 5, "USER ") == 0;
        return n;
    };
    EXPECT_EQ(logins(disputed), 1);   // the one before the claim
    EXPECT_LT(ReadFile(disputed.Root() + "/public/long.bin").size(), size);
    JobInfo info;
    ASSERT_TRUE(e.queue->GetJob(waiting, &info));
    EXPECT_EQ(info.door, UploadDoor::State::Disputed);
    // Rows: both jobs of the device say why they wait; no job of it failed.
    std::map<JobId, wxString> status;
    for (const JobListMessage& m : e.sink.Messages()) {
        if (m.id == underWay || m.id == waiting) {
            EXPECT_NE(m.state, JOB_ERROR) << m.status;
        }
        if (m.setStatus)
            status[m.id] = m.status;
    }
    EXPECT_EQ(status[underWay], "Disputed: choose its address");
    EXPECT_EQ(status[waiting], "Disputed: choose its address");
    EXPECT_EQ(status[otherDevice], "Completed");
    // A drop for the device meanwhile waits as well.
    const JobId dropped = e.Add(small, "public/d.txt", Login(disputed.port));
    ASSERT_TRUE(e.queue->GetJob(dropped, &info));
    EXPECT_EQ(info.door, UploadDoor::State::Disputed);

    e.queue->PlaceDevice("02:42:7f:00:00:01", "127.0.0.1", UploadDoor::By::Choice);
    ASSERT_TRUE(e.WaitSettled());
    for (JobId id : {underWay, waiting, dropped})
        EXPECT_EQ(e.State(id), JOB_COMPLETED) << id;
    EXPECT_EQ(ReadFile(disputed.Root() + "/public/long.bin"), ReadFile(big));
    EXPECT_EQ(ReadFile(disputed.Root() + "/public/w.txt"), ReadFile(small));
    const std::vector<std::string> commands = disputed.Commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
        return c.compare(0, 5, "REST ") == 0;
    })) << ::testing::PrintToString(commands);
    EXPECT_EQ(logins(other), 1);
}

namespace
{
// Fails every sync of the data of a file whose name ends in `suffix` (a
// failing disk under it); counts them.
class SyncFails : public SyncWatcher
{
public:
    explicit SyncFails(const std::string& suffix) : m_suffix(suffix) { SetSyncWatcher(this); }
    ~SyncFails() { SetSyncWatcher(nullptr); }
    void DataSynced(int) override {}
    void FolderSynced(const std::string&) override {}
    int DataSyncError(int fd) override
    {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        const std::string name(target, n > 0 ? (size_t)n : 0);
        if (name.size() < m_suffix.size() ||
            name.compare(name.size() - m_suffix.size(), m_suffix.size(), m_suffix) != 0)
            return 0;
        ++failed;
        return EIO;
    }
    std::atomic<int> failed{0};

private:
    const std::string m_suffix;
};
}

// A journal whose syncs fail (a failing disk) while the device holds other
// files of the jobs' names (kept: the jobs take free names): once the server
// took a STOR, a start that cannot be made durable does not hold the job (each
// try would send the STOR again, emptying the device's file, and send
// nothing): each file is sent once and whole, the log says what a power cut
// would cost, and the failing disk is told once.
TEST(PowerCut, AStartThatCannotBeSyncedLetsItsTransferGoOn)
{
    SimFtpServer sim;
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    const TempFolder scratch("journalsync");
    const std::string home = scratch.Path() + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((home + "/.KTB").c_str(), 0700), 0);
    const size_t big = UploadTaskStore::SYNCED_START_SIZE;
    const std::string names[] = {"first.bin", "second.bin"};
    for (const std::string& name : names) {
        scratch.Write(name, big);
        std::filesystem::create_directories(sim.Root() + "/public");
        std::ofstream(sim.Root() + "/public/" + name, std::ios::binary) << std::string(big / 2, 'o');
    }

    KTBSaveProblems problems;
    RecordingSaveListener listener;
    problems.SetListener(&listener);
    LogCapture log;
    SyncFails disk(".journal");   // outlives the queue
    std::vector<JobId> ids;
    {
        DorvikUploadQueue::Setup setup;
        setup.taskFile = wxString::FromUTF8((home + "/.KTB/DorvikTask.conf").c_str());
        setup.tags = std::make_shared<FixedTagReader>();
        setup.saveProblems = &problems;
        std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
        queue->SetIdleWaitMs(50);
        queue->SetSaveRetryMs(100);
        for (const std::string& name : names)
            ids.push_back(queue->AppendMiscToList(wxFileName(scratch.Path() + "/" + name), "public", false, wxString(),
                                                  Login(sim.port)));
        queue->StartFTPThread();
        const auto ended = [&] {
            for (JobId id : ids) {
                JobInfo info;
                if (!queue->GetJob(id, &info) || (info.state != JOB_COMPLETED && info.state != JOB_ERROR))
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(WaitUntil(ended, std::chrono::seconds(60))) << "the jobs hold: " << Logged(log);
        for (JobId id : ids) {
            JobInfo info;
            ASSERT_TRUE(queue->GetJob(id, &info));
            EXPECT_EQ(info.state, JOB_COMPLETED) << id;
        }
        queue->StopFTPThread();
    }
    EXPECT_GE(disk.failed.load(), 2);
    const std::vector<std::string> commands = sim.Commands();
    for (const std::string& name : names) {
        const std::string went = NumberedName(name, 2).ToStdString();
        const std::string remote = ReadFile(sim.Root() + "/public/" + went);
        EXPECT_TRUE(remote == ReadFile(scratch.Path() + "/" + name))
            << went << ": the device holds " << remote.size() << " bytes, not the local file";
        EXPECT_TRUE(ReadFile(sim.Root() + "/public/" + name) == std::string(big / 2, 'o')) << name << " was changed";
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR " + went), 1) << went;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR " + name), 0) << name;
    }
    const wxString logged = Logged(log);
    EXPECT_EQ(Count(logged, "after a power cut before its end, what it sent stays on the device and it goes to a "
                            "free name"),
              2)
        << logged;
    EXPECT_EQ(listener.Texts().size(), 1u);
}

// What a power cut leaves of the task file (as tests/unit/upload's PowerCut
// test rebuilds it at every sync) while the worker sends two big files to the
// device, which refuses the first one's STOR and holds the second one's
// transfer midway: in no state after a STOR went to a name is its job's start
// under that name missing (a restart would take what it wrote there for
// another's), and a recorded start stays. A completed job is begun for good.
TEST(PowerCut, NoStorGoesToANameBeforeADurableStartNamesIt)
{
    SimFtpServer sim(
        HoldAfter(64 * 1024, "[{\"on\": [\"stor\"], \"ftp_reply\": \"451 The file is busy\", \"count\": 1}]", 1));
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    const TempFolder scratch("powercut");
    const std::string home = scratch.Path() + "/home", states = scratch.Path() + "/states";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(states.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((home + "/.KTB").c_str(), 0700), 0);
    const size_t big = UploadTaskStore::SYNCED_START_SIZE;
    const std::string refusedFile = scratch.Write("refused.bin", big), takenFile = scratch.Write("taken.bin", big);

    // The test's own check, while the transfer is held, and the program's
    // syncs on its threads come one at a time.
    struct : powercut::DiskModel
    {
        using DiskModel::DiskModel;
        void DataSynced(int fd) override
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            DiskModel::DataSynced(fd);
        }
        void FolderSynced(const std::string& folder) override
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            DiskModel::FolderSynced(folder);
        }
        std::recursive_mutex mutex;
    } disk{home};
    std::atomic<JobId> refused{0}, taken{0};
    std::atomic<bool> takenRecorded{false};
    std::atomic<size_t> checked{0};
    const auto check = [&](const char* when) {
        std::lock_guard<std::recursive_mutex> lock(disk.mutex);
        disk.SetQuiet(true);
        for (const bool names : {false, true}) {
            SCOPED_TRACE(std::string(when) + (names ? ", names as they stand" : ", only what was synced"));
            const std::string out = states + "/" + std::to_string(++checked);
            ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
            disk.Build(names, out);
            const std::vector<std::string> commands = sim.Commands();
            for (const TaskRecord& r :
                 DorvikTaskFile(wxString::FromUTF8((out + "/.KTB/DorvikTask.conf").c_str()), nullptr).Load()) {
                const std::string name = r.destination.AfterLast('/').ToStdString();
                // A completion line keeps the name and leaves the start out.
                const bool begun = r.started || r.completed;
                if (std::count(commands.begin(), commands.end(), "STOR " + name)) {
                    EXPECT_TRUE(begun && r.remoteNameTaken && r.remoteName == name)
                        << "a STOR went to " << name << " before a start naming it was on the disk";
                }
                EXPECT_FALSE(r.id == taken && takenRecorded && !begun) << "a recorded start is lost";
            }
            std::filesystem::remove_all(out);
        }
        disk.SetQuiet(false);
    };
    disk.AtSync([&] { check("at a sync"); });
    SetSyncWatcher(&disk);
    {
        DorvikUploadQueue::Setup setup;
        setup.taskFile = wxString::FromUTF8((home + "/.KTB/DorvikTask.conf").c_str());
        setup.tags = std::make_shared<FixedTagReader>();
        std::unique_ptr<DorvikUploadQueue> queue = PlacedQueue(setup);
        queue->SetIdleWaitMs(50);
        UploadQueueTestAccess::SetAfterStartRecorded(*queue, [&](JobId id) {
            if (id == taken)
                takenRecorded = true;
        });
        refused = queue->AppendMiscToList(wxFileName(refusedFile), "public", false, wxString(), Login(sim.port));
        taken = queue->AppendMiscToList(wxFileName(takenFile), "public", false, wxString(), Login(sim.port));
        queue->SaveTasks();   // the jobs on the disk before the first STOR
        queue->StartFTPThread();
        // The STOR went: a power cut right now, and in a save made now.
        ASSERT_TRUE(sim.WaitHeld());
        check("while its transfer stands");
        queue->SaveTasks();
        sim.Release();
        WaitAllEnded(*queue);
        JobInfo info;
        ASSERT_TRUE(queue->GetJob(refused, &info));
        EXPECT_EQ(info.state, JOB_ERROR);
        ASSERT_TRUE(queue->GetJob(taken, &info));
        EXPECT_EQ(info.state, JOB_COMPLETED);
        EXPECT_TRUE(takenRecorded);
        EXPECT_NE(refused.load(), 0u);
        queue->StopFTPThread();
        EXPECT_TRUE(queue->FlushTasks());
    }
    SetSyncWatcher(nullptr);
    check("after the exit");
    EXPECT_GT(checked.load(), 4u);
}

// ---- The free name's save, and the listing where SIZE is refused ------------

namespace
{
// A device folder holding one file of another's, and a job of the queue for a
// file of the same name there.
struct FreeNameScene
{
    // settings: the folder of the task file; empty: a scratch folder.
    explicit FreeNameScene(const SimFtpServer& sim, const char* there = "IMG_0001.JPG",
                           const std::string& settings = std::string())
        : folder(sim.Root() + "/photo/day"),
          theirs(folder + "/" + there)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(theirs, std::ios::binary) << "the first camera's picture";
        file = local.Write("IMG_0001.JPG", 5000);
        setup.taskFile = (settings.empty() ? local.Path() : settings) + "/DorvikTask.conf";
        setup.tags = std::make_shared<FixedTagReader>();
        queue = PlacedQueue(setup);
        queue->SetIdleWaitMs(50);
        queue->SetFtpTimeoutMs(10000);
        id = queue->AppendMiscToList(wxFileName(file), "photo/day", false, wxString(), Login(sim.port));
    }
    std::string TaskFile() const { return ReadFile(setup.taskFile.ToStdString()); }
    int State() const
    {
        JobInfo info;
        return queue->GetJob(id, &info) ? info.state : -1;
    }

    const std::string folder, theirs;
    TempFolder local;
    std::string file;
    DorvikUploadQueue::Setup setup;
    std::unique_ptr<DorvikUploadQueue> queue;
    JobId id = 0;
};

bool Received(const SimFtpServer& sim, const std::string& command)
{
    const std::vector<std::string> commands = sim.Commands();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}
}   // namespace

// The free name a job takes is on disk before its STOR goes, in the record
// of its start: a kill at any moment after it finds the job begun under
// that name. No save of the whole queue is made for it.
TEST(UploadFtp, AFreeNameIsRecordedBeforeItsStor)
{
    SimFtpServer sim("[{\"on\": [\"stor\"], \"silent\": true}]");   // the STOR unanswered: the moment stands
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    FreeNameScene scene(sim);
    ASSERT_TRUE(scene.queue->FlushTasks());
    scene.queue->SetSaveDelayMs(3600 * 1000);   // no save but those the worker asks for
    const std::string before = scene.TaskFile();
    ASSERT_NE(before.find("Task_Num=1"), std::string::npos) << before;
    scene.queue->StartFTPThread();
    ASSERT_TRUE(WaitUntil([&] { return Received(sim, "STOR IMG_0001 (2).JPG"); }))
        << ::testing::PrintToString(sim.Commands());
    EXPECT_EQ(scene.TaskFile(), before);
    const std::vector<TaskRecord> loaded = DorvikTaskFile(scene.setup.taskFile, nullptr).Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].started);
    EXPECT_TRUE(loaded[0].remoteNameTaken);
    EXPECT_EQ(loaded[0].remoteName, "IMG_0001 (2).JPG");
    scene.queue->StopFTPThread();
}

// With the settings folder full, a job that takes a free name cannot record
// its start there: it waits, as the window that tells of the full folder
// says, sending nothing and ending in no error, and goes once there is room.
// The name is looked at again after the wait: a file another writer put there
// meanwhile is kept, and the job takes the next free name.
TEST(UploadFtp, AFreeNameWhoseStartCannotBeRecordedWaitsForRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (a tmpfs in a mount namespace of its own)";
    ASSERT_TRUE(PrivateMounts()) << strerror(errno);
    const struct
    {
        const char* what;
        bool putMeanwhile;    // another writer puts a file at the chosen name during the wait
        const char* sentAs;   // where the job's file goes
    } cases[] = {
        {"nothing put there meanwhile", false, "IMG_0001 (2).JPG"},
        {"another file put at the chosen name meanwhile", true, "IMG_0001 (3).JPG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim;
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        TempFolder home;
        SmallFolder small(home.Path() + "/.KTB");
        ASSERT_TRUE(small.Ok()) << strerror(errno);
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        FreeNameScene scene(sim, "IMG_0001.JPG", home.Path() + "/.KTB");   // its drop saved
        scene.queue->SetSaveRetryMs(100);
        ASSERT_TRUE(small.Fill(0));
        scene.queue->StartFTPThread();
        ASSERT_TRUE(WaitUntil([&] { return Logged(log).Find("Uploads wait:") != wxNOT_FOUND; })) << Logged(log);
        EXPECT_NE(scene.State(), JOB_ERROR) << Logged(log);
        const auto stors = [&] {
            const std::vector<std::string> commands = sim.Commands();
            return std::count_if(commands.begin(), commands.end(),
                                 [](const std::string& c) { return c.compare(0, 5, "STOR ") == 0; });
        };
        EXPECT_EQ(stors(), 0) << ::testing::PrintToString(sim.Commands());
        const std::string chosen = scene.folder + "/IMG_0001 (2).JPG";
        if (c.putMeanwhile)
            std::ofstream(chosen, std::ios::binary) << "the second camera's picture";
        small.Empty();
        WaitAllEnded(*scene.queue);
        scene.queue->StopFTPThread();
        EXPECT_EQ(scene.State(), JOB_COMPLETED) << Logged(log);
        EXPECT_EQ(ReadFile(scene.theirs), "the first camera's picture");
        if (c.putMeanwhile) {
            EXPECT_EQ(ReadFile(chosen), "the second camera's picture");
        }
        EXPECT_TRUE(ReadFile(scene.folder + "/" + c.sentAs) == ReadFile(scene.file));
        EXPECT_EQ(stors(), 1) << ::testing::PrintToString(sim.Commands());
    }
}

// In a folder that refuses SIZE for every file (an upload-only folder; the
// server lists SIZE among its features), a refusal says nothing of a name: the
// folder's listing tells whether it is taken, also where each name is listed
// with its folder in front, or after its file's details in the long form of
// "ls -l" or of MS-DOS. A file the listing shows is kept, the job going to a
// free name; a name it does not show is the job's own. A head of the job's
// file there is another file too, not the job's file whole. After the
// transfer the listing shows the file arrived.
TEST(UploadFtp, WhereSizeIsRefusedTheListingTellsWhatIsTaken)
{
#define SIZE_REFUSED "{\"on\": [\"size\"], \"ftp_reply\": \"550 Not allowed in an upload-only folder\"}"
    const struct
    {
        const char* what;
        const char* faults;
        const char* there;    // the other's file in the folder
        const char* sentAs;   // where the job's file goes
        bool head = false;    // the other's file holds the job's file's first bytes
    } cases[] = {
        {"its name listed", "[" SIZE_REFUSED "]", "IMG_0001.JPG", "IMG_0001 (2).JPG"},
        {"its name listed with the folder in front", "[" SIZE_REFUSED ", {\"on\": [\"nlst\"], \"with_folder\": true}]",
         "IMG_0001.JPG", "IMG_0001 (2).JPG"},
        {"another name listed", "[" SIZE_REFUSED "]", "IMG_0002.JPG", "IMG_0001.JPG"},
        {"its name listed in the long form of ls", "[" SIZE_REFUSED ", {\"on\": [\"nlst\"], \"long_form\": true}]",
         "IMG_0001.JPG", "IMG_0001 (2).JPG"},
        {"another name, listed in the long form of ls", "[" SIZE_REFUSED ", {\"on\": [\"nlst\"], \"long_form\": true}]",
         "IMG_0002.JPG", "IMG_0001.JPG"},
        {"its name listed in the MS-DOS form", "[" SIZE_REFUSED ", {\"on\": [\"nlst\"], \"dos_form\": true}]",
         "IMG_0001.JPG", "IMG_0001 (2).JPG"},
        {"another name, listed in the MS-DOS form", "[" SIZE_REFUSED ", {\"on\": [\"nlst\"], \"dos_form\": true}]",
         "IMG_0002.JPG", "IMG_0001.JPG"},
        {"a head of its file under its name, listed", "[" SIZE_REFUSED "]", "IMG_0001.JPG", "IMG_0001 (2).JPG", true},
    };
#undef SIZE_REFUSED
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimFtpServer sim(c.faults);
        ASSERT_TRUE(sim.Ok()) << sim.Log();
        wxLog::FlushActive();   // what earlier workers logged goes where it went
        LogCapture log;
        FreeNameScene scene(sim, c.there);
        const std::string theirs = c.head ? ReadFile(scene.file).substr(0, 3000) : "the first camera's picture";
        std::ofstream(scene.theirs, std::ios::binary | std::ios::trunc) << theirs;
        scene.queue->StartFTPThread();
        WaitAllEnded(*scene.queue);
        scene.queue->StopFTPThread();
        EXPECT_EQ(scene.State(), JOB_COMPLETED) << Logged(log);
        EXPECT_TRUE(ReadFile(scene.theirs) == theirs) << "the other file was changed";
        EXPECT_TRUE(ReadFile(scene.folder + "/" + c.sentAs) == ReadFile(scene.file)) << "the job's file is not there";
        EXPECT_TRUE(Received(sim, std::string("STOR ") + c.sentAs)) << ::testing::PrintToString(sim.Commands());
    }
}

// A task file of an earlier version holds a job begun under a numbered name
// longer than the 255 bytes a device takes, which the device refused ("550
// File name too long."): nothing of the job can be there. The job goes whole
// to a free name that fits, as a new job does; another writer's file at its
// own name is kept, and no command names the name that is too long.
TEST(UploadFtp, AJobBegunUnderANameTooLongForTheDeviceTakesOneThatFits)
{
    std::string stem;
    for (int n = 0; n < 83; ++n)
        stem += "\xe8\xa7\x86";   // 视: 249 bytes
    const std::string own = stem + ".JPG", tooLong = stem + " (2).JPG";
    ASSERT_EQ(tooLong.size(), 257u);
    SimFtpServer sim("[]");
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    const std::string folder = sim.Root() + "/public";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + own, std::ios::binary) << "another writer's picture";
    TempFolder local;
    const std::string f = local.Write(own, 3000);
    TaskRecord r = ClipRecord(f, sim.port);
    r.destination = wxString::FromUTF8(("public/" + own).c_str());
    r.remoteName = wxString::FromUTF8(tooLong.c_str());
    r.remoteNameTaken = true;
    const wxString task = wxString::FromUTF8((local.Path() + "/DorvikTask.conf").c_str());
    ASSERT_TRUE(TaskFileWriter(task, nullptr).Save({r}));

    EXPECT_EQ(RestoredJobEnd(task), JOB_COMPLETED) << ::testing::PrintToString(sim.Commands());
    const std::string fits = TextToFileName(NumberedName(wxString::FromUTF8(own.c_str()), 2));
    EXPECT_EQ(fits, stem.substr(0, stem.size() - 3) + " (2).JPG");
    EXPECT_EQ(ReadFile(folder + "/" + fits), ReadFile(f));
    EXPECT_EQ(ReadFile(folder + "/" + own), "another writer's picture");
    for (const std::string& command : sim.Commands())
        EXPECT_EQ(command.find(tooLong), std::string::npos) << command;
}

// A transfer begun before the program was killed goes on at the next start
// from what the device holds: the log says so, naming the job and the byte it
// goes on from (the REST sent right before its STOR).
TEST(UploadFtp, ATransferThatGoesOnAfterARestartIsLogged)
{
    const size_t size = 16 << 20;   // more than this host's buffers hold: the transfer stands midway
    SimFtpServer sim(HoldAfter(size / 4));
    ASSERT_TRUE(sim.Ok()) << sim.Log();
    TempFolder local;
    const std::string f = local.Write("clip.bin", size);
    const wxString task = wxString::FromUTF8((local.Path() + "/DorvikTask.conf").c_str());
    JobId id = 0;
    {
        std::unique_ptr<DorvikUploadQueue> queue = TaskFileQueue(task);
        id = queue->AppendMiscToList(wxFileName(f), "public", false, wxString(), Login(sim.port));
        queue->StartFTPThread();
        ASSERT_TRUE(sim.WaitHeld()) << sim.Log();
        queue->StopFTPThread();
    }   // the exit's save
    LogCapture log;
    std::unique_ptr<DorvikUploadQueue> restored = TaskFileQueue(task);
    restored->LoadTasks();
    restored->WaitForLoad();
    ASSERT_EQ(restored->GetJobIds(), std::vector<JobId>{id});
    WaitAllEnded(*restored);
    restored->StopFTPThread();
    JobInfo info;
    ASSERT_TRUE(restored->GetJob(id, &info));
    EXPECT_EQ(info.state, JOB_COMPLETED);
    EXPECT_EQ(ReadFile(sim.Root() + "/public/clip.bin"), ReadFile(f));
    std::string offset;
    const std::vector<std::string> commands = sim.Commands();
    for (size_t i = 1; i < commands.size(); ++i)
        if (commands[i].compare(0, 5, "STOR ") == 0 && commands[i - 1].compare(0, 5, "REST ") == 0)
            offset = commands[i - 1].substr(5);
    ASSERT_FALSE(offset.empty()) << ::testing::PrintToString(sim.Commands());
    EXPECT_NE(Logged(log).Find(wxString::Format("Job %llu, %s: its transfer goes on from byte %s of %zu", id,
                                                wxString::FromUTF8(f.c_str()), offset, size)),
              wxNOT_FOUND)
        << Logged(log);
}
