// The engine's threads: a thread the system refuses is logged and its work
// waits; saves from the exit and from the saver meet safely; each new job is
// written to the log.
#include "upload/DorvikUploadQueue.h"

#include "ThreadStartFailure.h"
#include "tests/support/UploadTestSupport.h"
#include "tests/doubles/FakeSecretStore.h"
#include "tests/support/ThreadWait.h"
#include "tests/support/UploadQueueTestAccess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace
{
DorvikLogin Unreachable(const wxString& account = "admin")
{
    DorvikLogin login;
    login.account = account;
    login.password = "pw-" + account;
    login.ip = "127.0.0.1";
    login.mac = "00:11:22:33:44:55";
    login.port = 1;
    return login;
}

int StateOf(DorvikUploadQueue& queue, JobId id)
{
    JobInfo info;
    return queue.GetJob(id, &info) ? info.state : -1;
}

// An engine with one job whose destination refuses every connection.
struct OneUnreachableJob
{
    static DorvikUploadQueue::Setup TagsOnly()
    {
        DorvikUploadQueue::Setup setup;
        setup.tags = std::make_shared<FixedTagReader>();
        return setup;
    }
    OneUnreachableJob() : queue(TagsOnly())
    {
        queue.SetIdleWaitMs(20);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        id = queue.AppendMiscToList(wxFileName(folder.Write("a.txt", 3)), "public", false, wxString(), Unreachable());
    }

    TempFolder folder;
    DorvikUploadQueue queue;
    JobId id = 0;
};

// A scratch folder and an engine's set-up whose task file lies in it.
struct WithTaskFile
{
    WithTaskFile()
    {
        setup.taskFile = path;
        setup.tags = std::make_shared<FixedTagReader>();
    }
    // What the task file holds now.
    std::string Text() const
    {
        std::ifstream in(std::string(path.utf8_str()));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TempFolder folder;
    const wxString path = wxString::FromUTF8(folder.Path().c_str()) + "/DorvikTask.conf";
    DorvikUploadQueue::Setup setup;
};
}

TEST(EngineThreads, AWorkerTheSystemRefusesIsLoggedAndItsJobsWait)
{
    OneUnreachableJob engine;
    DorvikUploadQueue& queue = engine.queue;
    const JobId id = engine.id;
    LogCapture log;
    RefuseNewThreads(true);
    queue.StartFTPThread();
    RefuseNewThreads(false);
    EXPECT_NE(Logged(log).Find("Can't create/run DorvikFTPThread!"), wxNOT_FOUND);
    EXPECT_FALSE(queue.IsWorkerRunning());
    EXPECT_EQ(StateOf(queue, id), JOB_QUEUED);

    // A later start gets its thread.
    queue.StartFTPThread();
    EXPECT_TRUE(queue.IsWorkerRunning());
    WaitUntil([&] { return StateOf(queue, id) != JOB_QUEUED; });
    EXPECT_NE(StateOf(queue, id), JOB_QUEUED);
}

TEST(EngineThreads, WithoutThreadsTheTaskFileIsStillLoadedAndSaved)
{
    WithTaskFile t;
    {
        DorvikUploadQueue queue(t.setup);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.AppendMiscToList(wxFileName(t.folder.Write("a.txt", 3)), "public", false, wxString(), Unreachable());
    }
    LogCapture log;
    RefuseNewThreads(true);
    {
        DorvikUploadQueue queue(t.setup);                                            // no saver
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.LoadTasks();                                                           // no loader: loaded here
        EXPECT_EQ(queue.GetJobCount(), 1u);
        queue.AppendMiscToList(wxFileName(t.folder.Write("b.txt", 3)), "public", false, wxString(), Unreachable());
    }
    RefuseNewThreads(false);
    EXPECT_NE(Logged(log).Find("Can't create/run"), wxNOT_FOUND);
    const std::string text = t.Text();
    EXPECT_NE(text.find("Task_Num=2"), std::string::npos) << text;
}

// The exit's save (main thread) and the saver's may run at once; both note
// which passwords went into the secret store.
TEST(EngineThreads, SavesFromTwoThreadsAtOnce)
{
    WithTaskFile t;
    t.setup.secrets = std::make_shared<FakeSecretStore>();
    DorvikUploadQueue queue(t.setup);
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.SetSaveDelayMs(0);
    const std::string file = t.folder.Write("a.txt", 3);
    for (int i = 0; i < 300; ++i) {
        queue.AppendMiscToList(wxFileName(file), "public", false, wxString(), Unreachable(wxString::Format("u%d", i)));
        queue.FlushTasks();
    }
    queue.SaveTasks();
    const std::string text = t.Text();
    EXPECT_NE(text.find("Task_Num=300"), std::string::npos);
    EXPECT_EQ(text.find("Password="), std::string::npos);
}

// Each job's line names where it goes: the address where the door placed its
// device (not the one the login kept), or, while it is placed nowhere, the device.
TEST(EngineThreads, EachNewJobIsLogged)
{
    const struct
    {
        const char* placedAt;   // null: the device is disputed
        const char* where;
    } cases[] = {
        {"127.0.0.1", "at 127.0.0.1:2121"},
        {"127.0.0.2", "at 127.0.0.2:2121"},
        {nullptr, "to the device 00:11:22:33:44:55 once it is placed (port 2121)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TempFolder folder;
        DorvikUploadQueue::Setup setup;
        setup.tags = std::make_shared<FixedTagReader>();
        DorvikUploadQueue queue(setup);
        if (c.placedAt)   // the device answered alone
            queue.PlaceDevice("00:11:22:33:44:55", c.placedAt, UploadDoor::By::Wait);
        else
            queue.DisputeDevice("00:11:22:33:44:55");
        const std::string file = folder.Write("a.txt", 3);
        DorvikLogin login = Unreachable();   // kept at 127.0.0.1
        login.port = 2121;
        LogCapture log;
        queue.AppendMiscToList(wxFileName(file), "public", false, wxString(), login);
        EXPECT_EQ(Logged(log), "Job 1: " + wxString::FromUTF8(file.c_str()) + " (3 bytes) to public/a.txt as admin " +
                                   c.where + "\n");
    }
}

TEST(EngineThreads, AWorkerHeldTwiceGoesOnOnlyWhenBothHoldsEnd)
{
    // The start-up wait for the remembered device and the share chooser of a dropped
    // folder hold the worker each for themselves, and may overlap.
    OneUnreachableJob engine;
    DorvikUploadQueue& queue = engine.queue;
    const JobId id = engine.id;
    queue.PauseWorker();
    queue.PauseWorker();
    queue.StartFTPThread();
    queue.ResumeWorker();
    EXPECT_TRUE(queue.IsWorkerHeld());
    EXPECT_EQ(StateOf(queue, id), JOB_QUEUED);

    queue.ResumeWorker();
    EXPECT_FALSE(queue.IsWorkerHeld());
    WaitUntil([&] { return StateOf(queue, id) != JOB_QUEUED; });
    EXPECT_NE(StateOf(queue, id), JOB_QUEUED);
    // A let-go with no hold left counts for nothing.
    queue.ResumeWorker();
    queue.PauseWorker();
    EXPECT_TRUE(queue.IsWorkerHeld());
}

namespace
{
// A secret store whose Store waits until the test lets it go on.
class HeldSecretStore : public FakeSecretStore
{
public:
    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        entered = true;
        release.wait();
        passed = true;
        return FakeSecretStore::Store(group, device, secret);
    }
    std::shared_future<void> release;
    std::atomic<bool> entered{false};
    std::atomic<bool> passed{false};
};
}

// The exit's flush asks whether the task file is still on disk, which waits
// while a save writes the file; meanwhile the store's change count stays free,
// so a job change (here: the save pause) is not held up behind the save.
TEST(EngineThreads, TheExitsFlushHoldsNoLockWhileItWaitsForASave)
{
    WithTaskFile t;
    {
        DorvikUploadQueue queue(t.setup);
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.AppendMiscToList(wxFileName(t.folder.Write("a.txt", 3)), "public", false, wxString(), Unreachable());
    }
    // Restored with its password in the file: every change is on disk, and
    // the next save puts the password into the store.
    auto store = std::make_shared<HeldSecretStore>();
    std::promise<void> letStoreGo;
    store->release = letStoreGo.get_future().share();
    t.setup.secrets = store;
    DorvikUploadQueue queue(t.setup);
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.PauseWorker();
    queue.LoadTasks();
    queue.WaitForLoad();
    ASSERT_EQ(queue.GetJobCount(), 1u);
    ASSERT_FALSE(store->entered);

    // A save that holds the file while it waits for the job list (to take
    // what the jobs' entries need); the password goes to the store after it.
    letStoreGo.set_value();
    std::promise<void> listHeld, letListGo;
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(queue));
        listHeld.set_value();
        letListGo.get_future().wait();
    });
    listHeld.get_future().wait();
    std::atomic<pid_t> saver{0};
    std::thread save([&] {
        saver = ThisThreadId();
        queue.SaveTasks();
    });
    ASSERT_TRUE(WaitUntil([&] { return saver != 0 && ThreadWaitsOnLock(saver); }));
    EXPECT_FALSE(store->entered);

    // The exit's flush meets it and waits.
    std::atomic<pid_t> flusher{0};
    std::atomic<bool> flushed{false};
    std::thread flush([&] {
        flusher = ThisThreadId();
        EXPECT_TRUE(queue.FlushTasks());
        flushed = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return flusher != 0 && ThreadWaitsOnLock(flusher); }));

    std::atomic<bool> changed{false};
    std::thread change([&] {
        queue.SetSaveDelayMs(400);
        changed = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return changed.load(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(flushed);
    letListGo.set_value();
    holder.join();
    save.join();
    flush.join();
    change.join();
    EXPECT_TRUE(flushed);
    EXPECT_EQ(t.Text().find("Password="), std::string::npos);
}
