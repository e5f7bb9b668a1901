// The add-file worker with the real upload engine: batches become jobs in
// drop order with the login and share list they carry, the worker never
// starts the upload worker itself, and stopping it hands over every batch
// still waiting instead of dropping it. A batch is handed over, and its rows
// shown, only once the task file holds it; a batch that cannot be saved is
// refused whole.
#include "upload/AddFileList.h"
#include "platform/PrivateFile.h"
#include "upload/DorvikTaskFile.h"

#include "core/KTBLog.h"
#include "tests/support/QueueJobs.h"
#include "tests/support/UploadTestSupport.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <wx/tokenzr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace
{
struct AddFileWorker : ::testing::Test
{
    AddFileWorker()
    {
        tags = std::make_shared<FixedTagReader>();
        DorvikUploadQueue::Setup setup;   // no settings: the login comes with the batch
        setup.tags = tags;
        queue.reset(new DorvikUploadQueue(setup));
        queue->SetDateSource([] { return wxDateTime(31, wxDateTime::Aug, 2015, 12, 0, 0); });
    }

    std::unique_ptr<AddFileElement> Batch(std::initializer_list<std::string> paths, bool hasDirectory,
                                          const char* share, const char* account)
    {
        std::unique_ptr<AddFileElement> batch(new AddFileElement);
        for (const std::string& p : paths)
            batch->files.push_back(wxString::FromUTF8(p.c_str()));
        batch->hasDirectory = hasDirectory;
        batch->share = share;
        batch->shareList.push_back("photo,r");
        batch->login.account = account;
        batch->login.password = "pw";
        batch->login.ip = "192.0.2.20";
        batch->login.mac = "0a:1b:2c:3d:4e:01";
        batch->login.port = 2121;
        return batch;
    }

    std::vector<JobInfo> Jobs() { return QueueJobs(*queue); }

    // The engine again, with a task file at path and rows going to sink; the
    // saver waits longer than any test, so only a drop's own save writes.
    void WithTaskFile(const std::string& path, JobListSink* sink)
    {
        queue.reset();
        DorvikUploadQueue::Setup setup;
        setup.tags = tags;
        setup.taskFile = wxString::FromUTF8(path.c_str());
        setup.sink = sink;
        queue.reset(new DorvikUploadQueue(setup));
        queue->SetDateSource([] { return wxDateTime(31, wxDateTime::Aug, 2015, 12, 0, 0); });
        queue->SetSaveDelayMs(24 * 3600 * 1000);
    }

    TempFolder folder;
    std::shared_ptr<FixedTagReader> tags;
    std::unique_ptr<DorvikUploadQueue> queue;
    AddFileList list;
};
}

TEST_F(AddFileWorker, BatchesBecomeJobsInDropOrderWithTheirOwnLogin)
{
    const std::string a = folder.Write("a.jpg", 10);
    folder.Write("Trip/b.txt", 10);
    const std::string c = folder.Write("c.doc", 10);
    std::atomic<int> done{0};
    DorvikAddFileThread worker(list, queue.get(), [&](const BatchOutcome&) { ++done; });
    ASSERT_TRUE(worker.Run());
    EXPECT_FALSE(worker.Run()) << "one worker at a time";
    list.Append(Batch({a}, false, "ignored", "first"));
    list.Append(Batch({folder.Path() + "/Trip", c}, true, "public", "second"));
    WaitUntil([&] { return done >= 2; });
    ASSERT_EQ(done, 2);
    EXPECT_EQ(list.Size(), 0u);

    const std::vector<JobInfo> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].destination, "photo/2015-08-31/a.jpg") << "routed by the batch's share list";
    EXPECT_EQ(jobs[0].account, "first");
    EXPECT_EQ(jobs[1].destination, "public/2015-08-31/Trip/b.txt");
    EXPECT_EQ(jobs[2].destination, "public/2015-08-31/c.doc");
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(jobs[i].account, "second");
        EXPECT_EQ(jobs[i].ip, "192.0.2.20");
        EXPECT_EQ(jobs[i].mac, "0a:1b:2c:3d:4e:01");
        EXPECT_EQ(jobs[i].port, 2121);
        EXPECT_EQ(jobs[i].state, JOB_QUEUED);
    }
    EXPECT_FALSE(queue->IsWorkerRunning()) << "the upload worker is left to the main thread";
}

// Stopping the worker (the program's exit) hands over the batch in hand and
// every batch still waiting.
TEST_F(AddFileWorker, StopHandsOverEveryWaitingBatch)
{
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i)
        files.push_back(folder.Write("f" + std::to_string(i) + ".bin", 1));
    for (const std::string& f : files)
        list.Append(Batch({f}, false, "", "u"));
    DorvikAddFileThread worker(list, queue.get(), nullptr);
    ASSERT_TRUE(worker.Run());
    worker.Stop();
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(list.Size(), 0u);
    const std::vector<JobInfo> jobs = Jobs();
    ASSERT_EQ(jobs.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(jobs[i].fullPath, wxString::FromUTF8(files[i].c_str())) << "drop order";
}

// The program's log of a drop, as a user reads it: every line begins with the
// time it was logged, and lines follow in the order they were logged, also
// where the add-file worker logs the jobs and the main thread logs meanwhile.
TEST_F(AddFileWorker, EveryLogLineCarriesItsTimeInOrder)
{
    std::ostringstream out;
    wxLog::FlushActive();   // what earlier tests' threads logged goes to their log
    wxLog* old = wxLog::SetActiveTarget(KTBNewLogTarget(&out));
    const time_t before = std::time(nullptr);
    std::atomic<int> done{0};
    DorvikAddFileThread worker(list, queue.get(), [&](const BatchOutcome&) { ++done; });
    ASSERT_TRUE(worker.Run());
    list.Append(Batch({folder.Write("a.txt", 1), folder.Write("b.txt", 2), folder.Write("c.txt", 3)}, false, "", "u"));
    WaitUntil([&] { return done >= 1; });
    wxLogMessage("After the drop.");
    wxLog::FlushActive();
    const time_t after = std::time(nullptr);
    worker.Stop();
    delete wxLog::SetActiveTarget(old);

    // The stamps of the seconds the test took, in order.
    std::vector<wxString> stamps;
    for (time_t t = before; t <= after; ++t)
        stamps.push_back(wxDateTime(t).Format(wxLog::GetTimestamp()) + ": ");
    const wxString text = wxString::FromUTF8(out.str().c_str());
    const wxArrayString lines = wxStringTokenize(text, "\n");
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_TRUE(lines.back().EndsWith("After the drop.")) << text;
    size_t last = 0;
    for (const wxString& line : lines) {
        size_t at = 0;
        while (at < stamps.size() && !line.StartsWith(stamps[at]))
            ++at;
        ASSERT_LT(at, stamps.size()) << "a line without the time it was logged: " << line;
        EXPECT_GE(at, last) << "a line out of time order: " << line;
        last = at;
    }
}

namespace
{
// The local files the task file at path holds.
std::set<wxString> SavedFiles(const std::string& path)
{
    std::set<wxString> files;
    for (const TaskRecord& r : DorvikTaskFile(wxString::FromUTF8(path.c_str()), nullptr).Load())
        files.insert(r.fileName);
    return files;
}

// Notes, for each new row, the jobs the task file held when the row came:
// a row shown as queued names a job that a restart gives back.
class RowsAgainstTheFile : public JobListSink
{
public:
    explicit RowsAgainstTheFile(const std::string& path) : m_path(path) {}
    void PostJobListMessage(const JobListMessage& m) override
    {
        if (m.command != JobListMessage::ADD_ITEM)
            return;
        std::set<wxString> names;
        for (const wxString& f : SavedFiles(m_path))
            names.insert(f.AfterLast('/'));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back({m.fileName, names.count(m.fileName) != 0});
    }
    // (file name, whether the file held its job when its row came)
    std::vector<std::pair<wxString, bool>> Rows()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }

private:
    std::string m_path;
    std::mutex m_mutex;
    std::vector<std::pair<wxString, bool>> m_rows;
};
}

// A drop is answered (its batch handed over) and its rows shown only once
// the task file holds its jobs: from then on a kill loses none of them.
TEST_F(AddFileWorker, ABatchIsHandedOverAndShownOnlyOnceTheTaskFileHoldsIt)
{
    const std::string task = folder.Path() + "/DorvikTask.conf";
    RowsAgainstTheFile rows(task);
    WithTaskFile(task, &rows);
    const std::string a = folder.Write("a.txt", 10), b = folder.Write("b.JPG", 10), c = folder.Write("c.mp4", 10);
    const std::set<wxString> dropped = {wxString::FromUTF8(a.c_str()), wxString::FromUTF8(b.c_str()),
                                        wxString::FromUTF8(c.c_str())};
    std::set<wxString> savedAtHandOver;
    BatchOutcome told;
    DorvikAddFileThread worker(list, queue.get(), [&](const BatchOutcome& outcome) {
        savedAtHandOver = SavedFiles(task);
        told = outcome;
    });
    ASSERT_TRUE(worker.Run());
    const unsigned long long number = list.Append(Batch({a, b, c}, false, "", "u"));
    BatchOutcome outcome;
    outcome.kept = false;
    ASSERT_TRUE(list.WaitHandedOver(number, 10000, &outcome));
    EXPECT_TRUE(outcome.kept);
    EXPECT_EQ(SavedFiles(task), dropped) << "handed over before the task file held the batch";
    worker.Stop();
    EXPECT_EQ(savedAtHandOver, dropped);
    EXPECT_TRUE(told.kept);
    const std::vector<std::pair<wxString, bool>> shown = rows.Rows();
    ASSERT_EQ(shown.size(), dropped.size());
    for (const auto& row : shown)
        EXPECT_TRUE(row.second) << row.first << " shown queued before the task file held it";
}

namespace
{
// Fails every sync of a folder with EIO while `failing` is set.
class FolderSyncFault : public SyncWatcher
{
public:
    FolderSyncFault() { SetSyncWatcher(this); }
    ~FolderSyncFault() { SetSyncWatcher(nullptr); }
    void DataSynced(int) override {}
    void FolderSynced(const std::string&) override {}
    int FolderSyncError(const std::string&) override { return failing ? EIO : 0; }
    std::atomic<bool> failing{false};
};
}

// The task file cannot be written (its folder's place holds a file), or its
// folder's sync fails (a power cut could bring back the file before it): the
// batch is refused whole, none of its jobs is queued or shown, and the next
// start would give back nothing of it. Once the fault is mended, a drop is
// kept again, and it alone.
TEST_F(AddFileWorker, ABatchThatCannotBeSavedIsRefusedWhole)
{
    for (bool blockedFolder : {true, false}) {
        SCOPED_TRACE(blockedFolder ? "a file in the folder's place" : "the folder's sync fails");
        const TempFolder scratch("refused");
        const std::string dir = scratch.Path() + "/KTB";
        const std::string task = dir + "/DorvikTask.conf";
        FolderSyncFault syncs;
        if (blockedFolder) {
            std::ofstream(dir) << "not a folder";
        } else {
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
            syncs.failing = true;
        }
        const int error = blockedFolder ? ENOTDIR : EIO;
        RecordingSink rows;
        WithTaskFile(task, &rows);
        std::mutex toldLock;
        std::vector<BatchOutcome> told;
        DorvikAddFileThread worker(list, queue.get(), [&](const BatchOutcome& outcome) {
            std::lock_guard<std::mutex> lock(toldLock);
            told.push_back(outcome);
        });
        ASSERT_TRUE(worker.Run());
        const std::string lost = scratch.Write("lost.txt", 10);
        const unsigned long long first = list.Append(Batch({lost, scratch.Write("lost.jpg", 10)}, false, "", "u"));
        BatchOutcome outcome;
        ASSERT_TRUE(list.WaitHandedOver(first, 10000, &outcome));
        EXPECT_FALSE(outcome.kept) << "a batch that was not saved is taken";
        EXPECT_EQ(outcome.error, error);
        EXPECT_EQ(queue->GetJobCount(), 0u) << "jobs of a batch that was not saved are queued";
        EXPECT_TRUE(rows.Messages().empty()) << "rows of a batch that was not saved are shown";

        if (blockedFolder) {
            ASSERT_EQ(::unlink(dir.c_str()), 0);
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        }
        syncs.failing = false;
        const std::string kept = scratch.Write("kept.txt", 10);
        const unsigned long long second = list.Append(Batch({kept}, false, "", "u"));
        ASSERT_TRUE(list.WaitHandedOver(second, 10000, &outcome));
        EXPECT_TRUE(outcome.kept);
        worker.Stop();
        EXPECT_EQ(told.size(), 2u);
        if (told.size() == 2) {
            EXPECT_FALSE(told[0].kept);
            EXPECT_EQ(told[0].error, error);
            EXPECT_TRUE(told[1].kept);
        }
        const std::vector<JobInfo> jobs = Jobs();
        EXPECT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs.back().fullPath, wxString::FromUTF8(kept.c_str()));
        EXPECT_EQ(SavedFiles(task), std::set<wxString>{wxString::FromUTF8(kept.c_str())});
        EXPECT_EQ(rows.Messages().size(), 1u);
        queue.reset();   // its last save comes before the folder goes
    }
}

// The log of a drop names a job only once it is queued: a drop refused for
// want of a place to save it says so, and no "Job <id>: ... to ..." line
// before that says otherwise; the next drop that is kept logs its jobs.
TEST_F(AddFileWorker, ARefusedDropLogsNoJob)
{
    const TempFolder scratch("refused-log");
    const std::string dir = scratch.Path() + "/KTB";
    std::ofstream(dir) << "not a folder";
    WithTaskFile(dir + "/DorvikTask.conf", nullptr);
    std::ostringstream out;
    wxLog::FlushActive();   // what earlier tests' threads logged goes to their log
    wxLog* old = wxLog::SetActiveTarget(KTBNewLogTarget(&out));
    DorvikAddFileThread worker(list, queue.get(), nullptr);
    ASSERT_TRUE(worker.Run());
    BatchOutcome outcome;
    const unsigned long long refused = list.Append(Batch({scratch.Write("lost.txt", 10)}, false, "", "u"));
    ASSERT_TRUE(list.WaitHandedOver(refused, 10000, &outcome));
    EXPECT_FALSE(outcome.kept);
    ASSERT_EQ(::unlink(dir.c_str()), 0);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const unsigned long long kept = list.Append(Batch({scratch.Write("kept.txt", 10)}, false, "", "u"));
    ASSERT_TRUE(list.WaitHandedOver(kept, 10000, &outcome));
    EXPECT_TRUE(outcome.kept);
    worker.Stop();
    wxLog::FlushActive();
    delete wxLog::SetActiveTarget(old);
    queue.reset();   // its last save comes before the folder goes

    const wxString text = wxString::FromUTF8(out.str().c_str());
    EXPECT_TRUE(text.Contains("The drop is refused")) << text;
    EXPECT_FALSE(text.Contains("lost.txt (10 bytes) to ")) << "a job of the refused drop logged:\n" << text;
    EXPECT_TRUE(text.Contains("kept.txt (10 bytes) to public/2015-08-31/kept.txt as u to the device 0a:1b:2c:3d:4e:01 "
                              "once it is placed (port 2121)"))
        << text;
}
