// The add-file worker with the real upload engine: batches become jobs in
// drop order with the login and share list they carry, the worker never
// starts the upload worker itself, and stopping it hands over every batch
// still waiting instead of dropping it.
#include "upload/AddFileList.h"

#include "core/KTBLog.h"
#include "tests/support/QueueJobs.h"
#include "tests/support/UploadTestSupport.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <wx/tokenzr.h>

#include <chrono>
#include <ctime>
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
    DorvikAddFileThread worker(list, queue.get(), [&] { ++done; });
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
    DorvikAddFileThread worker(list, queue.get(), [&] { ++done; });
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
