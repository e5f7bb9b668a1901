// What a power cut leaves of the settings folder. A kill keeps what the
// program wrote (the kernel still has it); a power cut keeps only what was
// synced: a file's bytes once the file was synced, a name made, renamed or
// removed in a folder once that folder was synced. The test watches every
// sync the program makes while it writes the settings and the task file for
// real, and after each sync and after each call that returned rebuilds the two
// disks a power cut can leave at that moment:
//   - "synced": only what was synced, names and bytes;
//   - "names": every name (and a file cut short, its size) as it stands, but
//     bytes only as far as they were synced (a file system that commits
//     renames before the data, as XFS or ext4 without auto_da_alloc do).
// On each it starts the readers the program starts with and checks that they
// find no damage, that nothing a call promised by returning is missing, that
// a big file's transfer recorded as begun stays recorded, so that a restart
// never sends it again from its first byte, and that no job is taken as begun
// whose start was never being recorded. A start is recorded before the STOR
// that may write to its name: when the server is asked to take the
// transfer, its start is on the disk already, synced for a big file, written
// for a small one (a kill keeps it), so that a restart never takes what the
// transfer wrote for another's file.
#include "core/KTBSettings.h"
#include "platform/PrivateFile.h"
#include "upload/DorvikTaskFile.h"
#include "upload/DorvikUploadQueue.h"

#include "tests/support/PowerCutDisk.h"
#include "tests/support/UploadTestSupport.h"
#include "tests/support/TaskFileWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

using powercut::DiskModel;

namespace
{
// A job of a file in folder, which the test makes.
TaskRecord Job(const std::string& folder, unsigned long long id, bool started = false)
{
    TaskRecord r;
    r.id = id;
    r.fileName = wxString::FromUTF8(folder.c_str()) + wxString::Format("/photo%llu.jpg", id);
    r.account = "admin";
    r.destination = wxString::Format("photo/2026-12-14/photo%llu.jpg", id);
    r.ip = "192.0.2.10";
    r.mac = "00:11:22:33:44:55";
    r.port = 21;
    r.started = started;
    r.startedSize = started ? 4096 : 0;
    r.startedTime = started ? 1765700000 : 0;
    return r;
}

std::set<unsigned long long> Ids(const std::vector<TaskRecord>& records)
{
    std::set<unsigned long long> ids;
    for (const TaskRecord& r : records)
        ids.insert(r.id);
    return ids;
}

const char* const MAC1 = "0a:1b:2c:3d:4e:01";
const char* const MAC2 = "0a:1b:2c:3d:4e:02";
const char* const MAC3 = "0a:1b:2c:3d:4e:03";
}

TEST(PowerCut, EveryStateAPowerCutLeavesReadsWholeAndKeepsWhatWasPromised)
{
    const TempFolder scratch("powercut");
    const std::string home = scratch.Path() + "/home";
    const std::string states = scratch.Path() + "/states";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(states.c_str(), 0700), 0);
    const std::string folder = home + "/.KTB";
    const wxString task = wxString::FromUTF8((folder + "/DorvikTask.conf").c_str());

    DiskModel disk(home);
    // What each state may hold: the settings' remembered device and the
    // task file's jobs, as the last call that returned left them or as the
    // call under way makes them.
    std::vector<std::string> macs = {""};
    std::vector<std::set<unsigned long long>> queues = {{}};
    std::set<unsigned long long> recordedStarts;   // synced: they stay
    std::set<unsigned long long> recording;        // every job whose start was, or is being, recorded
    std::string step;
    size_t checked = 0;

    auto check = [&] {
        disk.SetQuiet(true);
        for (bool names : {false, true}) {
            SCOPED_TRACE(step + (names ? ", names as they stand" : ", only what was synced"));
            const std::string out = states + "/" + std::to_string(++checked);
            ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
            disk.Build(names, out);
            {
                LogCapture log;
                KTBSettings settings(wxString::FromUTF8(out.c_str()));
                settings.Open();
                EXPECT_FALSE(settings.SettingsLost()) << Logged(log);
                EXPECT_TRUE(settings.DamagedCopy().empty()) << Logged(log);
                const std::string mac(settings.GetSelectedMAC().utf8_str());
                EXPECT_NE(std::find(macs.begin(), macs.end(), mac), macs.end()) << "settings hold " << mac;
                TaskFileLoadReport report;
                const std::vector<TaskRecord> jobs =
                    DorvikTaskFile(wxString::FromUTF8((out + "/.KTB/DorvikTask.conf").c_str()), nullptr).Load(&report);
                EXPECT_FALSE(report.damaged) << Logged(log);
                EXPECT_NE(std::find(queues.begin(), queues.end(), Ids(jobs)), queues.end())
                    << jobs.size() << " jobs, not a queue that was saved";
                for (const TaskRecord& r : jobs) {
                    EXPECT_TRUE(!recordedStarts.count(r.id) || r.started)
                        << "job " << r.id << ": its transfer's start is lost; a restart sends it again from byte 0";
                    EXPECT_TRUE(!r.started || recording.count(r.id))
                        << "job " << r.id << " is taken as begun, but no start of it was recorded";
                }
            }
            std::filesystem::remove_all(out);
        }
        disk.SetQuiet(false);
    };
    disk.AtSync(check);
    SetSyncWatcher(&disk);

    // One call of the program: the states in its middle may hold what was or
    // what comes; once it returned, only what comes.
    auto call = [&](const std::string& what, const std::string* mac, const std::set<unsigned long long>* queue,
                    const std::function<void()>& run) {
        step = what;
        if (mac)
            macs.push_back(*mac);
        if (queue)
            queues.push_back(*queue);
        run();
        if (mac)
            macs = {*mac};
        if (queue)
            queues = {*queue};
        step = what + ", returned";
        check();
    };

    KTBSettings settings(wxString::FromUTF8(home.c_str()));
    TaskFileWriter writer(task, nullptr);
    const std::string mac1 = MAC1, mac2 = MAC2, mac3 = MAC3;
    const std::set<unsigned long long> four = {1, 2, 3, 4}, three = {2, 3, 4}, two = {3, 4};
    FileVersionDetail job4;
    job4.known = true;
    job4.inode = 4;

    call("first start: the folder is made", nullptr, nullptr, [&] { EXPECT_TRUE(settings.Open()); });
    call("a device is remembered", &mac1, nullptr, [&] { settings.SetSelected(MAC1, "KRL900"); });
    // The jobs' files, as the worker finds them when a transfer begins.
    const std::string files = scratch.Path() + "/files";
    ASSERT_EQ(::mkdir(files.c_str(), 0700), 0);
    for (int id = 1; id <= 4; ++id)
        std::ofstream(files + "/photo" + std::to_string(id) + ".jpg") << std::string(4096, 'p');
    auto job = [&files](unsigned long long id, bool started = false) { return Job(files, id, started); };
    // A big file's start is synced before its first byte leaves; a small
    // one's only written (a power cut may send it again whole).
    const unsigned long long big = UploadTaskStore::SYNCED_START_SIZE, small = 4096;
    // The worker asks the server to take job id's STOR: by then its start,
    // and the name it goes to, are on the disk as a restart would find them
    // after a power cut (a big file's) or a kill (a small one's).
    auto stor = [&](unsigned long long id, bool durable) {
        return [&, id, durable] {
            disk.SetQuiet(true);
            std::string from = home;
            if (durable) {
                from = states + "/" + std::to_string(++checked);
                EXPECT_EQ(::mkdir(from.c_str(), 0700), 0);
                disk.Build(false, from);
            }
            bool found = false;
            for (const TaskRecord& r :
                 DorvikTaskFile(wxString::FromUTF8((from + "/.KTB/DorvikTask.conf").c_str()), nullptr).Load())
                found = found || (r.id == id && r.started && r.remoteNameTaken &&
                                  r.remoteName == wxString::Format("photo%llu.jpg", id));
            EXPECT_TRUE(found) << "job " << id << "'s STOR goes before its start is on the disk";
            if (durable)
                std::filesystem::remove_all(from);
            disk.SetQuiet(false);
            return true;
        };
    };
    // Job id's start is recorded, as the worker records it, and its STOR asked for.
    auto start = [&](unsigned long long id, unsigned long long size, long long mtime, const FileVersionDetail& detail,
                     const std::function<bool()>& begin) {
        recording.insert(id);
        return writer.RecordStart(id, size, mtime, detail, begin, wxString::Format("photo%llu.jpg", id));
    };

    call("four jobs saved", nullptr, &four, [&] { EXPECT_TRUE(writer.Save({job(1), job(2), job(3), job(4)})); });
    call("job 3 begins: its small start makes the journal", nullptr, nullptr,
         [&] { EXPECT_TRUE(start(3, small, 1765700000, {}, stor(3, false))); });
    // The disk does not sync a big start: it goes on, only written, as a
    // small one's (a power cut may leave what it sends kept as another's).
    disk.FailNextDataSync(EIO);
    call("job 1's start is not synced", nullptr, nullptr,
         [&] { EXPECT_TRUE(start(1, big, 1765700000, {}, stor(1, false))); });
    call("job 2 begins", nullptr, nullptr, [&] { EXPECT_TRUE(start(2, big, 1765700000, {}, stor(2, true))); });
    recordedStarts.insert(2);
    check();
    call("another device", &mac2, nullptr, [&] { settings.SetSelected(MAC2, "KRL900"); });
    call("job 1 leaves the queue", nullptr, &three, [&] {
        EXPECT_TRUE(writer.Save({job(2, true), job(3, true), job(4)}));
    });
    call("job 4 begins", nullptr, nullptr, [&] { EXPECT_TRUE(start(4, small, 1765700000, job4, stor(4, false))); });
    check();

    // The folder removed while the program runs: made again by the next save.
    // Job 4 is saved as not begun (its file changed since: its start was
    // cleared), so that only the journal can keep its next start.
    step = "the folder removed";
    std::filesystem::remove_all(folder);
    macs.push_back("");
    queues.push_back({});
    call("job 2 completed, the folder made again", nullptr, &two, [&] {
        EXPECT_TRUE(writer.Save({job(3, true), job(4)}));
    });
    call("a third device", &mac3, nullptr, [&] { settings.SetSelected(MAC3, "KRL900"); });
    // The save took the journal away: a small start makes it again, a big one
    // follows, which syncs the journal's name too.
    call("job 3 begins again", nullptr, nullptr, [&] { EXPECT_TRUE(start(3, small, 1765700001, {}, stor(3, false))); });
    call("job 4 begins again", nullptr, nullptr, [&] { EXPECT_TRUE(start(4, big, 1765700001, {}, stor(4, true))); });
    recordedStarts.insert(4);
    check();

    // A save whose folder the disk does not sync has failed: the file it
    // renamed may give way to the old one, so the journal keeps its lines,
    // and the next start saves again first.
    disk.FailNextFolderSync(EIO);
    call("job 4's start saved, the folder's sync fails", nullptr, nullptr, [&] {
        EXPECT_FALSE(writer.Save({job(3, true), job(4, true)}));
    });
    struct stat saved
    {};
    ASSERT_EQ(::stat(task.fn_str(), &saved), 0);
    call("job 3 begins big", nullptr, nullptr, [&] { EXPECT_TRUE(start(3, big, 1765700002, {}, stor(3, true))); });
    recordedStarts.insert(3);
    check();
    // That start saved the file again before it took the record: the file
    // replaced, and the journal, emptied by that save, holds job 3's start alone.
    struct stat again
    {};
    ASSERT_EQ(::stat(task.fn_str(), &again), 0);
    EXPECT_NE(again.st_ino, saved.st_ino) << "the start did not save the task file again";
    std::vector<std::string> starts;
    std::ifstream journal(std::string(task.fn_str()) + ".journal");
    for (std::string line; std::getline(journal, line);)
        if (line.rfind("S ", 0) == 0)
            starts.push_back(line.substr(0, line.find(' ', 2)));
    EXPECT_EQ(starts, std::vector<std::string>{"S 3"});

    // Job 4's start's sync fails: the transfer goes on once, its start only
    // written, as a small one's.
    disk.FailNextDataSync(EIO);
    int begins = 0;
    call("job 4 begins a third time, its start not synced", nullptr, nullptr,
         [&] { EXPECT_TRUE(start(4, big, 1765700003, job4, [&] { return ++begins > 0 && stor(4, false)(); })); });
    EXPECT_EQ(begins, 1);

    SetSyncWatcher(nullptr);
    EXPECT_GT(checked, 40u);
    // What a kill leaves: job 4's last start, as written.
    const std::vector<TaskRecord> now = DorvikTaskFile(task, nullptr).Load();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_TRUE(now[1].started);
    EXPECT_EQ(now[1].startedSize, big);
    EXPECT_EQ(now[1].startedTime, 1765700003);
}

namespace
{
// Two runs of the program on one settings folder: the first has jobs 1 to 4
// (photo<n>.jpg), of which it begins some; the second drops late1.jpg and
// late2.jpg. Every state a cut or a kill leaves of the folder is loaded as
// the next start loads it, and no job there may be taken as begun whose
// start was never recorded.
struct TwoRuns
{
    TwoRuns()
    {
        for (const std::string& folder : {home, home + "/.KTB", states, files})
            EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        for (const char* name : {"photo1.jpg", "photo2.jpg", "photo3.jpg", "photo4.jpg", "late1.jpg", "late2.jpg"})
            std::ofstream(files + "/" + name) << std::string(4096, 'p');
    }

    TaskRecord Job(unsigned long long id) const { return ::Job(files, id); }
    static wxString TaskFile(const std::string& folder)
    {
        return wxString::FromUTF8((folder + "/.KTB/DorvikTask.conf").c_str());
    }

    // Job id of the first run begins: the journal takes its start, then the
    // server its STOR.
    void Begin(TaskFileWriter& writer, unsigned long long id)
    {
        const wxString name = wxString::Format("photo%llu.jpg", id);
        begun.insert(name);
        EXPECT_TRUE(writer.RecordStart(
            id, UploadTaskStore::SYNCED_START_SIZE, 1765700000, {}, [] { return true; }, name));
    }

    // Every state disk leaves now.
    void Check(DiskModel& disk)
    {
        disk.SetQuiet(true);
        for (bool names : {false, true}) {
            SCOPED_TRACE(names ? "names as they stand" : "only what was synced");
            const std::string out = states + "/" + std::to_string(++checked);
            ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
            disk.Build(names, out);
            for (const TaskRecord& r : DorvikTaskFile(TaskFile(out), nullptr).Load())
                EXPECT_TRUE(!r.started || begun.count(r.fileName.AfterLast('/')))
                    << r.fileName << " (job " << r.id << ") is taken as begun, but no start of it was recorded";
            std::filesystem::remove_all(out);
        }
        disk.SetQuiet(false);
    }

    // The second run on folder, watched by disk: it loads the queue and drops
    // two files; the result of their save, when the folder's sync fails or
    // not. The states are checked then; the exit's save is not watched.
    bool SecondRun(const std::string& folder, DiskModel& disk, bool folderSyncFails)
    {
        DorvikLogin login;
        login.account = "admin";
        login.password = "pw";
        login.ip = "192.0.2.10";
        login.mac = MAC1;
        disk.AtSync([this, &disk] { Check(disk); });
        SetSyncWatcher(&disk);
        DorvikUploadQueue::Setup setup;
        setup.taskFile = TaskFile(folder);
        setup.tags = std::make_shared<FixedTagReader>();
        DorvikUploadQueue queue(setup);
        queue.PauseWorker();
        queue.SetSaveDelayMs(24 * 3600 * 1000);
        queue.SetSaveRetryMs(24 * 3600 * 1000);
        queue.LoadTasks();
        queue.WaitForLoad();
        for (const char* name : {"late1.jpg", "late2.jpg"})
            EXPECT_NE(queue.AppendMiscToList(wxFileName(wxString::FromUTF8((files + "/" + name).c_str())), "photo",
                                             false, wxString(), login),
                      0u);
        if (folderSyncFails)
            disk.FailNextFolderSync(EIO);
        const bool saved = queue.FlushTasks();
        Check(disk);
        SetSyncWatcher(nullptr);
        return saved;
    }

    const TempFolder scratch{"powercut"};
    const std::string home = scratch.Path() + "/home", states = scratch.Path() + "/states",
                      files = scratch.Path() + "/files";
    std::set<wxString> begun;   // the files whose starts were (or are being) recorded
    size_t checked = 0;
};
}   // namespace

// A start line of the journal is read only for the job it was written for.
// Ids are given anew at each start of the program, and a save whose folder
// the disk did not sync has failed and leaves the journal as it was: its
// lines may stay through a cut or a kill after jobs of theirs completed and
// left the file. Jobs of the next run must never be taken for them: such a
// job would own a name on the device that another file holds, and be sent
// over it. Two jobs begin (the second first) and complete; the save without
// them fails so. Each disk a cut leaves then starts a second run whose drop
// of two files meets the same failing disk; in no state that run leaves is a
// job taken as begun whose start was never recorded.
TEST(PowerCut, AStartLineIsReadOnlyForTheJobItWasWrittenFor)
{
    TwoRuns runs;
    // The first run.
    std::vector<std::string> cut;   // the disks it leaves
    {
        DiskModel disk(runs.home);
        SetSyncWatcher(&disk);
        TaskFileWriter writer(TwoRuns::TaskFile(runs.home), nullptr);
        ASSERT_TRUE(writer.Save({runs.Job(1), runs.Job(2), runs.Job(3), runs.Job(4)}));
        for (unsigned long long id : {4, 3})
            runs.Begin(writer, id);
        disk.FailNextFolderSync(EIO);
        EXPECT_FALSE(writer.Save({runs.Job(1), runs.Job(2)})) << "jobs 3 and 4 completed";
        for (bool names : {false, true}) {
            cut.push_back(runs.states + (names ? "/first-run-names" : "/first-run-synced"));
            ASSERT_EQ(::mkdir(cut.back().c_str(), 0700), 0);
            disk.Build(names, cut.back());
        }
        SetSyncWatcher(nullptr);
    }

    // The second run, on each of them.
    for (const std::string& start : cut) {
        SCOPED_TRACE("after the first run: " + start);
        DiskModel disk(start);
        EXPECT_FALSE(runs.SecondRun(start, disk, true));
    }
    EXPECT_GE(runs.checked, 8u);
}

// A save replaces the task file and syncs it, but empties the journal without
// a sync: a disk may keep the file's save and lose the emptying (the truncate
// of a journal open since the transfers began, or the removal of one a run
// only read). After a kill or an exit the next run sees the journal empty,
// and its drop takes new ids; a cut then brings the journal's old lines back
// beside the file that holds the new jobs. Those lines must not name them:
// a job taken for one would own a name on the device that another file
// holds, and be sent over it. Two jobs begin and complete; the save without
// them holds. The next run, on the disk as it stands, drops two files; in no
// state a cut leaves, then or at any sync before, is a job taken as begun
// whose start was never recorded.
TEST(PowerCut, AnIdIsNeverGivenTwiceWhateverOfTheJournalsEmptyingReachedTheDisk)
{
    for (const bool journalRemoved : {false, true}) {
        SCOPED_TRACE(journalRemoved ? "the journal removed by a save of a run that only read it"
                                    : "the journal emptied by the save of the run that wrote it");
        TwoRuns runs;
        const wxString task = TwoRuns::TaskFile(runs.home);
        DiskModel disk(runs.home);
        disk.LoseRemovals(true);
        disk.AtSync([&] { runs.Check(disk); });
        SetSyncWatcher(&disk);
        // The run whose jobs 3 and 4 begin and complete.
        {
            TaskFileWriter writer(task, nullptr);
            ASSERT_TRUE(writer.Save({runs.Job(1), runs.Job(2), runs.Job(3), runs.Job(4)}));
            for (unsigned long long id : {4, 3})
                runs.Begin(writer, id);
            if (!journalRemoved) {
                ASSERT_TRUE(writer.Save({runs.Job(1), runs.Job(2)})) << "jobs 3 and 4 completed";
            }
        }
        if (journalRemoved) {
            // A run that read the journal, its jobs completed in it.
            TaskFileWriter writer(task, nullptr);
            ASSERT_EQ(writer.Load().size(), 4u);
            ASSERT_TRUE(writer.Save({runs.Job(1), runs.Job(2)})) << "jobs 3 and 4 completed";
        }
        struct stat st;
        EXPECT_TRUE(::stat((std::string(task.fn_str()) + ".journal").c_str(), &st) != 0 || st.st_size == 0)
            << "the save did not empty the journal";

        // The next run, after a kill or an exit: the disk as it stands.
        EXPECT_TRUE(runs.SecondRun(runs.home, disk, false));
        EXPECT_GE(runs.checked, 16u);
    }
}

// The journal's job lines and the saves that take them in (its checkpoints).
// A transfer's end is a line, only written: a kill keeps it, a power cut may
// lose it (a completed job then comes back begun, and its read-back finds its
// copy whole: it is not sent again). A save writes the file while the worker
// goes on: a start recorded meanwhile stays in the journal it leaves behind.
// At every sync, every state a power cut leaves is read as a restart reads
// it, and counted: no job lost or given twice, no begun big transfer (whose
// start was synced) sent again from its first byte.
TEST(PowerCut, TheJournalsJobLinesAndItsCheckpointsLoseNoJob)
{
    const TempFolder scratch("powercut");
    const std::string home = scratch.Path() + "/home", states = scratch.Path() + "/states",
                      files = scratch.Path() + "/files";
    for (const std::string& folder : {home, home + "/.KTB", states, files})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const wxString task = wxString::FromUTF8((home + "/.KTB/DorvikTask.conf").c_str());
    const unsigned long long big = UploadTaskStore::SYNCED_START_SIZE, small = 4096;
    const std::vector<unsigned long long> all = {1, 2, 3, 4, 5, 6};

    // Not saved yet, or given to a save that keeps them no more.
    std::set<unsigned long long> mayBeGone(all.begin(), all.end());
    std::set<unsigned long long> completed;        // their completion was (or is being) written
    std::set<unsigned long long> recordedStarts;   // synced: they stay while the job is unfinished
    std::set<unsigned long long> recording;        // every job whose start was, or is being, recorded
    struct
    {
        size_t states = 0, lost = 0, duplicated = 0, sentTwice = 0, completionsLost = 0, smallStartsLost = 0;
    } count;
    std::string step;
    DiskModel disk(home);
    auto check = [&] {
        disk.SetQuiet(true);
        for (bool names : {false, true}) {
            SCOPED_TRACE(step + (names ? ", names as they stand" : ", only what was synced"));
            const std::string out = states + "/" + std::to_string(++count.states);
            ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
            disk.Build(names, out);
            TaskFileLoadReport report;
            const std::vector<TaskRecord> jobs =
                DorvikTaskFile(wxString::FromUTF8((out + "/.KTB/DorvikTask.conf").c_str()), nullptr).Load(&report);
            EXPECT_FALSE(report.damaged);
            std::map<unsigned long long, const TaskRecord*> byId;
            for (const TaskRecord& r : jobs)
                if (!byId.emplace(r.id, &r).second)
                    ++count.duplicated;
            for (unsigned long long id : all) {
                const auto it = byId.find(id);
                if (it == byId.end()) {
                    count.lost += !mayBeGone.count(id);
                    continue;
                }
                const TaskRecord& r = *it->second;
                EXPECT_TRUE(!r.completed || completed.count(id)) << "job " << id << " completed before it did";
                EXPECT_TRUE(!r.started || recording.count(id)) << "job " << id << " begun, but no start recorded";
                if (r.completed)
                    continue;
                count.completionsLost += completed.count(id);
                // Its own transfer's start lost: what it sent is kept as
                // another file's, and it is sent again.
                if (!r.started && recording.count(id) && !completed.count(id)) {
                    count.sentTwice += recordedStarts.count(id);
                    count.smallStartsLost += !recordedStarts.count(id);
                }
            }
            std::filesystem::remove_all(out);
        }
        disk.SetQuiet(false);
    };
    disk.AtSync(check);
    SetSyncWatcher(&disk);

    for (unsigned long long id : all)
        std::ofstream(files + "/photo" + std::to_string(id) + ".jpg") << std::string(4096, 'p');
    TaskFileWriter writer(task, nullptr);
    auto start = [&](unsigned long long id, unsigned long long size) {
        recording.insert(id);
        EXPECT_TRUE(writer.RecordStart(id, size, 1765700000, {}, nullptr, wxString::Format("photo%llu.jpg", id)));
        if (size >= big)
            recordedStarts.insert(id);
    };
    auto complete = [&](unsigned long long id) {
        completed.insert(id);
        writer.EndTransfer(id, true);
    };
    auto call = [&](const std::string& what, const std::function<void()>& run) {
        step = what;
        run();
        step = what + ", returned";
        check();
    };

    std::vector<TaskRecord> queue;
    for (unsigned long long id : all)
        queue.push_back(Job(files, id));
    call("six jobs saved", [&] { ASSERT_TRUE(writer.Save(queue)); });
    mayBeGone.clear();
    call("job 1 begins big and completes", [&] {
        start(1, big);
        complete(1);
    });
    call("job 2 begins small and pauses", [&] {
        start(2, small);
        writer.EndTransfer(2, false, 2048);
    });
    call("job 2 goes on and completes", [&] { complete(2); });
    // The exit's save (or one the journal's size asks for): job 3 begins
    // while it writes the file, its start synced into the journal the save
    // leaves behind.
    bool begunDuringSave = false;
    disk.AtSync([&] {
        check();
        if (!begunDuringSave && step == "a save; job 3 begins meanwhile") {
            begunDuringSave = true;
            start(3, big);
        }
    });
    call("a save; job 3 begins meanwhile", [&] {
        mayBeGone.insert({1, 2});
        EXPECT_TRUE(writer.Flush());
    });
    disk.AtSync(check);
    EXPECT_TRUE(begunDuringSave);
    call("job 3 completes, job 4 begins small", [&] {
        complete(3);
        start(4, small);
    });
    call("job 4 completes", [&] { complete(4); });
    call("the exit's save", [&] {
        mayBeGone.insert({3, 4});
        EXPECT_TRUE(writer.Flush());
    });
    call("job 5 begins big", [&] { start(5, big); });
    SetSyncWatcher(nullptr);

    // What a kill leaves: job 5 begun, job 6 waiting, the others gone.
    const std::vector<TaskRecord> now = writer.Load();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_TRUE(now[0].started);
    EXPECT_FALSE(now[1].started);
    EXPECT_EQ(count.lost, 0u);
    EXPECT_EQ(count.duplicated, 0u);
    EXPECT_EQ(count.sentTwice, 0u);
    EXPECT_GT(count.states, 20u);
    std::printf("power cut: %zu states read; %zu jobs lost, %zu given twice, %zu begun big transfers sent again; "
                "%zu completions lost (read back, not sent), %zu small starts lost (sent again, the trade)\n",
                count.states, count.lost, count.duplicated, count.sentTwice, count.completionsLost,
                count.smallStartsLost);
}
