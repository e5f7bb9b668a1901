// The upload queue's task file: saves of the job list (debounced, on a thread
// of their own, tried again after a failure), the record of each transfer's
// start and of each change of one job in the file's journal, and the load of
// the saved queue on a thread of its own. The job list itself stays with the
// queue; the store reaches it through TaskStoreJobs.
//
// What a change costs the disk: a change of one job (a transfer's start, its
// end, a completion) is a line of the journal; the whole file is written only
// when the set of jobs changes (a drop, a removal), when many jobs change at
// once (an address, a login), when the journal has outgrown its share of the
// file (DorvikTaskFile::JournalOutgrewFile), and at the exit. So the bytes a
// completed upload costs do not grow with the queue. A save holds the job
// list's lock only to take what each job's entries need, a part of the jobs
// at a time; the text is put together and written with no lock held.
#ifndef BRAMBLE_UPLOAD_UPLOADTASKSTORE_H
#define BRAMBLE_UPLOAD_UPLOADTASKSTORE_H

#include "upload/DorvikTaskFile.h"
#include "upload/FTPListElement.h"

#include <wx/string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DorvikTaskFile;
class KTBSaveProblems;
class SecretStore;
struct TaskFileLoadReport;
struct TaskRecord;

// The job's task-file entries that stay while it waits, made before the job
// goes into the list, so that a save only puts texts together.
void MakeSavedForm(FTPListElement* job);
// The same for a caller that has the bytes of the full path of the job's
// file at hand (TextToFileName).
void MakeSavedForm(FTPListElement* job, const std::string& fileNameBytes);

// A waiting job (JOB_QUEUED; JOB_COMPLETED where the journal says it
// completed) for a saved record, with the record's id; its size is the
// caller's to take.
std::unique_ptr<FTPListElement> JobOfRecord(const TaskRecord& record);
// What the task file keeps of the job's progress (the other way round);
// the caller holds the job-list lock or owns the job. With JobOfRecord the
// one place where a job's progress meets the file's.
JobProgress ProgressOf(const FTPListElement& job);

// What the store asks of the job list it saves and restores.
class TaskStoreJobs
{
public:
    typedef std::vector<std::unique_ptr<FTPListElement>> Jobs;

    // Calls use with the job list (list order) under the job-list lock.
    virtual void WithJobsLocked(const std::function<void(const Jobs& jobs)>& use) = 0;
    // Calls use on each job of the list, in list order, under the job-list
    // lock; size: the list's length when the walk began. A list may take its
    // lock for a part of the jobs at a time, so that a long queue's save
    // holds no other thread back for long: a job may then change, leave or
    // join between two parts (each is saved again by the save its change
    // asks for), and no job is to be held on to from one call to the next.
    virtual void ForEachJobInParts(const std::function<void(FTPListElement& job, size_t size)>& use)
    {
        WithJobsLocked([&use](const Jobs& jobs) {
            for (const auto& job : jobs)
                use(*job, jobs.size());
        });
    }
    // Calls use with job id under the job-list lock; with null when it is
    // not in the list.
    virtual void WithJobLocked(JobId id, const std::function<void(FTPListElement* job)>& use)
    {
        WithJobsLocked([id, &use](const Jobs& jobs) {
            auto it = std::find_if(jobs.begin(), jobs.end(),
                                   [id](const std::unique_ptr<FTPListElement>& job) { return job->id == id; });
            use(it == jobs.end() ? nullptr : it->get());
        });
    }
    // The highest id given to a job so far (0: none), asked under the job-list
    // lock (within use of WithJobsLocked). Every save writes it: a restart gives none of them again.
    virtual unsigned long long LastIdGivenLocked() = 0;
    // A waiting job for a saved record, its size taken from the disk and its
    // task-file entries made; not in the list yet.
    virtual std::unique_ptr<FTPListElement> NewSavedJob(const TaskRecord& record) = 0;
    // A load begins: address changes from now on are kept for the jobs still
    // to come, and the upload worker's start waits for the load's end.
    virtual void BeginRestore() = 0;
    // The task file or its journal names the ids below first: no job is
    // given one of them from now on (a restored job keeps its own).
    virtual void GiveIdsFrom(unsigned long long first) = 0;
    // Puts restored jobs at the end of the list under one job-list lock, each
    // at its device's new address when it moved meanwhile, with new ids when
    // renumber; *batch is left empty. True when a job moved.
    virtual bool AppendRestored(Jobs* batch, bool renumber) = 0;
    // Every saved job is in the list.
    virtual void EndRestore() = 0;
    // Starts the worker held during the load when a start was asked for, or
    // when jobs were restored and no stop was asked for.
    virtual void EndDeferredStart(bool jobsRestored) = 0;

protected:
    ~TaskStoreJobs() = default;
};

class UploadTaskStore
{
public:
    struct Setup
    {
        wxString path;                             // the task file; empty: none
        std::shared_ptr<SecretStore> secrets;      // passwords of saved jobs; null keeps them in the file
        KTBSaveProblems* saveProblems = nullptr;   // told when the file cannot be written; not owned
        // Told, on the loader's thread, what a load could not take from a
        // damaged task file; it must return at once.
        std::function<void(const TaskFileLoadReport&)> damagedTaskFile;
        // Whether this copy of the program is still the only one that runs
        // (see DorvikUploadQueue::Setup::alone); null: always.
        std::function<bool()> alone;
    };

    // Starts the saver. jobs: not owned, outlives the store.
    UploadTaskStore(const Setup& setup, TaskStoreJobs* jobs);
    ~UploadTaskStore();

    // Waits for a running load, then stops the saver after a last save when
    // jobs changed since the previous one. The caller has stopped the worker.
    void Close();

    // The task file, or null; it lives as long as the store.
    DorvikTaskFile* File() const { return m_taskFile.get(); }

    // Something the task file holds changed: saved after the save delay.
    void JobsChanged();
    // Job id changed in what the task file keeps of it and has to outlast a
    // kill (a transfer ended, completed, or started over): its progress goes
    // into the journal as a line, not synced (a power cut may lose it: the
    // job's own read-back then finds what the device holds), and the file is
    // saved only once the journal has outgrown its share of it. Where no
    // line can be written, the file is saved as after JobsChanged.
    void JobChanged(JobId id);
    void SaveTasks();   // see DorvikUploadQueue
    // False when the unfinished jobs are not on disk.
    bool FlushTasks();
    // Saves the job list with batch after it: the jobs of a drop, made but
    // not in the list yet, which no other thread touches meanwhile. Once the
    // file holds them, keep() puts them into the list before any other save
    // can run, so that no save leaves them out. False (errno in *error) when
    // the file could not be written: keep() is not called, and nothing of the
    // batch is anywhere.
    bool SaveBatch(const TaskStoreJobs::Jobs& batch, const std::function<void()>& keep, int* error);

    void LoadTasks();
    // A running load ends soon (the exit): the jobs not yet restored stay in
    // the file, which no save of this run writes over from then on.
    void StopLoad();
    bool IsLoading() const;
    void WaitForLoad() const;

    // The worker records the start of a transfer of job id under name in
    // its folder on the device, then begins it. The record comes first: a
    // restart takes a file at the name for the job's own only where the job
    // may have written it. While no record can be written it holds: after
    // each failure it calls wait(retry pause), which returns true when the
    // worker is to stop (false is returned then). *held: it had to wait. A
    // record written whose sync failed lets the transfer go on (said in the
    // log, the failing disk told as a failed save): a power cut then may
    // leave what was sent at the name, kept as another file's. recorded:
    // puts the start into the job; called once the record is written, before
    // a save can take its place (see DorvikTaskFile::AppendStart). begin
    // (when given) begins the transfer: its answer is the call's.
    bool RecordStart(JobId id, unsigned long long size, long long mtime, const FileVersionDetail& detail,
                     const wxString& name, bool* held, const std::function<bool(int ms)>& wait,
                     const std::function<bool()>& begin, const std::function<void()>& recorded);

    // From this size on, a transfer's start is synced to the disk before its
    // first byte leaves; a smaller one's is only written (the trade is told
    // where RecordStart is made).
    static const unsigned long long SYNCED_START_SIZE;

    // A save was asked for and waits out the save delay (or its retry).
    bool SaveDue();

    void SetSaveDelayMs(int ms);
    void SetSaveRetryMs(int ms) { m_saveRetryMs = ms; }

private:
    void SaverLoop();
    void StartSaverLocked();   // the caller holds m_saveMutex
    // False (errno in *error) when the file was not written. With a batch:
    // see SaveBatch.
    bool SaveNow(int* error = nullptr, const TaskStoreJobs::Jobs* batch = nullptr,
                 const std::function<void()>* keep = nullptr);
    // A save's steps: what each job's entries need, taken under the job-list
    // lock a part at a time (the list's jobs, then the batch's); then, with no
    // lock held, each distinct login's password not met before goes into the
    // secret store, and the file's text is put together.
    struct Snapshot;
    void TakeSnapshot(const TaskStoreJobs::Jobs* batch, Snapshot* snapshot);
    std::string TaskText(const Snapshot& snapshot);
    // The journal line of job id's progress; "" when the file keeps nothing of it.
    std::string JobLine(JobId id);
    // toldByCaller: a window of the caller tells of it (a refused drop).
    void SaveFailed(int err, bool toldByCaller = false);
    // A transfer goes on with its start only written (a power cut may lose it).
    void StartNotDurable(JobId id, int err);
    void RestoreSavedJobs();
    // The load's steps, in order: the file's jobs (a damaged file is told
    // of); whether their saved ids still follow the list's; the jobs into the
    // list (each made with its task-file entries, so that a later save, the
    // exit's too, only puts texts together), true when one moved to a new
    // address meanwhile.
    std::vector<TaskRecord> ReadSavedJobs();
    bool NeedNewIds(const std::vector<TaskRecord>& records);
    bool HandOver(const std::vector<TaskRecord>& records, bool renumber);

    TaskStoreJobs* m_jobs;
    std::unique_ptr<DorvikTaskFile> m_taskFile;
    KTBSaveProblems* m_saveProblems;
    std::function<void(const TaskFileLoadReport&)> m_damagedTaskFile;
    std::function<bool()> m_alone;
    bool Alone();   // logs a change
    std::atomic<bool> m_otherCopy{false};

    // The load of the saved queue.
    mutable std::mutex m_loadMutex;
    mutable std::condition_variable m_loadCv;
    bool m_loading = false;   // guarded by m_loadMutex
    std::atomic<bool> m_stopLoad{false};
    std::atomic<bool> m_loadStopped{false};   // a load ended before its end: no save from then on
    std::thread m_loaderThread;

    std::mutex m_saveRunLock;   // one save at a time (the saver's, the exit's, the load's)
    std::mutex m_saveMutex;
    std::condition_variable m_saveCv;
    bool m_dirty = false;
    unsigned long long m_changes = 0;        // changes so far (guarded by m_saveMutex)
    unsigned long long m_savedChanges = 0;   // how many of them the file holds
    long long m_dirtySince = 0;
    int m_saveDelayMs = 500;
    std::atomic<int> m_saveRetryMs{5000};
    bool m_saverStop = false;
    bool m_saverStartFailed = false;
    std::thread m_saverThread;
    bool m_closed = false;

    UploadTaskStore(const UploadTaskStore&) = delete;
    UploadTaskStore& operator=(const UploadTaskStore&) = delete;
};

#endif
