// The upload engine as its callers see it: the queue commands, drop-batch
// routing and job creation, the task file and the device address updates, in
// front of the job list (upload/UploadJobList.h), the upload worker
// (upload/UploadWorker.h) and the task-file store (upload/UploadTaskStore.h).
// No window code: a view learns about jobs through a
// JobListSink (upload/JobListMessage.h) and acts on them through the commands
// below, always naming jobs by id.
//
// Threads:
// - the main thread: the drop's login (ReadLogin), starting the worker, the
//   load and its stop, the exit's flush, holding the worker while the share
//   chooser is open, placing and disputing a device, "Open Destination
//   Folder";
// - the add-file worker: drop batches (AddBatch, AppendMiscToList); a
//   batch's jobs join the list inside the save that writes them (under
//   UploadTaskStore::m_saveRunLock, UploadTaskStore::SaveBatch);
// - the queue window's command job, one command at a time: Pause, Resume,
//   Remove, ClearCompleted (they may stop and join the upload worker, and
//   sleep the restart pause);
// - the upload worker (DorvikFTPThread): one job after the other, each an
//   UploadTransfer; it records the start of a transfer in the task file's
//   journal and tells the store when jobs changed;
// - the task-file store's saver (debounced saves) and loader (the restore).
//
// Locks, always taken in this order, none held across network input/output:
//   UploadTaskStore::m_saveRunLock (one save at a time)
//   -> DorvikTaskFile::m_journalLock (the file and its journal)
//   -> the job-list lock (UploadJobList::Lock(); plain: never taken twice)
//   -> DorvikTaskFile::m_passwordLock, and the queue window's inbox (the sink),
//      and the log (wxLog's own lock, where lines of threads but the main one
//      wait): a job paused because its device's place is no longer known is
//      logged under the job-list lock (UploadTransfer::EndWithheld), so that
//      its line comes in the order of the state changes; nothing of the
//      engine is taken under the log's lock.
// The upload door's lock (UploadDoor, where each device's uploads may go) is
// innermost, nothing taken under it. It is taken alone by the worker right
// before a login and when it could not reach a device (DeviceUnreached), and
// where the door's word is read (FollowDoor, DeviceState); under the job-list lock when a job is
// taken, added or loaded (its row notes the door's word), when the jobs follow
// a change of the door (DoorChangedLocked), when the devices waited for are
// listed (DevicesWaitedFor), and when a full door decides which device to
// forget. Placing, disputing or hearing a device (PlaceDevice,
// DisputeDevice, DeviceHeard) is called with no lock held: the door takes its
// lock alone, and when it is full it asks WithNamedDevices, which reads the
// settings (their m_mutex, no lock of the engine held), then takes the job-list
// lock and lets the door decide under it. Whether a device is the user's
// (IsUsersDevice) is asked the same way, holding no lock: the settings, then
// the job list under its lock; the door's lock is not held meanwhile.
// m_ftpThreadLock comes before them all: it is held while the worker is
// stopped and joined, so the worker never takes it, and it is never taken
// with another lock held. The single-instance check's SingleInstance::m_mutex
// (Setup::alone, asked before each save and each start record) is taken
// holding no lock of the engine, and none is taken under it. The settings:
// KTBSettings::m_loginMutex -> m_mutex -> m_saverMutex (the hand-over to the
// settings' saver thread, which writes the file holding none of them); the
// upload worker takes them (to read the importer login's password) holding no
// other lock; the secret store is asked under m_loginMutex alone. KTBSaveProblems'
// lock (told how a save went) is taken under m_saveRunLock, under the
// settings' m_mutex or under no lock. Innermost, nothing else taken while one
// is held: the store's m_saveMutex and m_loadMutex (DorvikTaskFile::StillOnDisk
// is asked outside them), the worker thread's own mutex, the kept
// connection's flag lock (taken under the job-list lock) and the add-file
// list's lock (AddFileList::m_lock). The secret store is never asked under the
// job-list lock or the password lock.
#ifndef BRAMBLE_UPLOAD_DORVIKUPLOADQUEUE_H
#define BRAMBLE_UPLOAD_DORVIKUPLOADQUEUE_H

#include "upload/FTPListElement.h"
#include "upload/JobListMessage.h"
#include "upload/UploadJobList.h"
#include "upload/UploadTaskStore.h"
#include "upload/UploadWorker.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class KTBSaveProblems;
class KTBSettings;
class MediaTagReader;
class SecretStore;
class DorvikFTPThread;
class DorvikTaskFile;
struct TaskFileLoadReport;

// The importer login a new job takes (read once per dropped batch).
struct DorvikLogin
{
    wxString account;
    wxString password;
    // The password is kept in the secret store and not read yet (the drop
    // never asks the store): the upload worker reads it when it takes the job.
    bool passwordUnread = false;
    wxString ip;
    wxString mac;
    int port = 21;
};

class DorvikUploadQueue : private TaskStoreJobs
{
public:
    struct Setup
    {
        KTBSettings* settings = nullptr;           // the importer login; not owned, outlives the queue
        JobListSink* sink = nullptr;               // not owned; null sends messages nowhere
        wxString taskFile;                         // ".../.KTB/DorvikTask.conf"; empty: no task file
        std::shared_ptr<SecretStore> secrets;      // passwords of saved jobs; null keeps them in the file
        std::shared_ptr<MediaTagReader> tags;      // null: MediaTagReader::CreateSystem()
        KTBSaveProblems* saveProblems = nullptr;   // told when the task file cannot be written; not owned
        // Told, on the loader's thread, what a load could not take from a
        // damaged task file; it must return at once.
        std::function<void(const TaskFileLoadReport&)> damagedTaskFile;
        // Told, on the thread of the drop, how many files of a drop were not
        // queued because the queue holds as many uploads as the task file
        // gives back (DorvikTaskFile::MAX_JOBS); it must return at once.
        std::function<void(size_t notQueued)> queueFull;
        // Whether this copy of the program is still the only one that runs
        // (its single-instance locks held): asked before each save of the
        // task file and before each transfer's start, on the saver's and the
        // worker's threads. While false nothing is saved and the worker holds
        // before it sends; both go on once it is true again. Null: always.
        std::function<bool()> alone;
        // Asks device mac to answer, right before a login on a new connection
        // to address (UploadWorker::Hooks::ask), on the worker's thread; it must
        // return at once, and the answer is told through DeviceAnswered. Null:
        // nobody is asked, and the door's word alone lets a login go.
        std::function<void(const wxString& mac, const wxString& address)> askDevice;
        // Told, on the worker's thread, that the worker changed the door's word
        // on device mac (it could not reach it, or it did not answer before a
        // login): the windows that show the device follow. It must return at once.
        std::function<void(const wxString& mac)> doorChanged;
    };

    explicit DorvikUploadQueue(const Setup& setup);
    // Stops the upload worker and the task-file saver (after a last save when
    // jobs changed since the previous one), closes a kept connection.
    ~DorvikUploadQueue();

    // ---- Jobs (any thread) -------------------------------------------------

    size_t GetJobCount() const;
    // True when a job is uploading or waits to go on by itself.
    bool HasJobsThatGoOn() const;
    std::vector<JobId> GetJobIds() const;             // list order
    bool GetJob(JobId id, JobInfo* info) const;       // false when the job is gone
    std::vector<JobListMessage> GetAllRows() const;   // one ADD_ITEM per job, list order

    // ---- Drop batches (the add-file worker) ----------------------------------

    // Turns one dropped batch into jobs, then starts the upload worker unless
    // one runs. The queue keeps no more uploads than the task file gives back
    // at the next start (DorvikTaskFile::MAX_JOBS): the files beyond are not
    // queued, each named in the log, and Setup::queueFull is told. Local names are kept (see RemoteName); a job whose remote path
    // holds a line end, or that another job of the batch targets already, is
    // made refused (JOB_ERROR, its row says why), never renamed. A dropped
    // folder, or a link to one, is walked with its links followed; a link back
    // into a folder being walked is logged and not walked again.
    // shareList: a copy of the selected device's share list ("name,rw"
    // entries) taken on the main thread at the drop; empty when none is
    // selected. The batch's jobs join the queue (and show) only once the task
    // file holds them, so that a drop is answered only once a kill can no
    // longer lose it; when the file cannot be written, none of them joins.
    void AddFiles(const wxArrayString& files, bool hasDirectory, const wxString& share, const wxArrayString& shareList);
    // The same with the importer login taken beforehand (on the main thread,
    // at the drop), and without starting the upload worker: the caller starts
    // it on the main thread. Reads neither the settings nor any device record.
    // False (errno in *error) when the task file could not be written: the
    // batch is not kept, none of its jobs is queued, and the drop is to be
    // refused (the folder: TaskFolder).
    bool AddBatch(const wxArrayString& files, bool hasDirectory, const wxString& share, const wxArrayString& shareList,
                  const DorvikLogin& login, int* error = nullptr);

    // One job: file to base[/date]/subPath + name, with the given login. The
    // file's path is a text of FileNameToText (platform/Utf8Text.h).
    // Returns its id (0: not queued, the queue being full). While the saved queue is being restored this waits for
    // the end of that, so the new job comes after the restored ones.
    JobId AppendMiscToList(wxFileName file, const wxString& base, bool dated, const wxString& subPath,
                           const DorvikLogin& login);

    // The importer login of the settings file, as new jobs take it. Never asks
    // the secret store (it is read on the main thread, at the drop): a
    // password kept there is left unread.
    DorvikLogin ReadLogin() const;
    // The importer login was saved anew (the user logged in to the device's
    // uploads): the jobs of its device that ended because the device refused
    // their login take it, and go back in line; the device's other unfinished
    // jobs of its account take it too (waiting, paused, failed, or the one
    // under way: refused the login it began with, that one goes again with
    // this one). Main thread.
    void NewLogin();

    // ---- Queue commands (the queue window's command job) ----------------------

    // selected: the selected jobs in the order they were selected.
    // Pause: each selected uploading job is stopped after its current block and
    // paused; the worker is started again and the thread sleeps the restart
    // pause (2 s) once per paused job. A job the worker took meanwhile that was
    // not selected goes back in line.
    void Pause(const std::vector<JobId>& selected);
    // Failed and paused jobs among the selected go back in line (before queued
    // ones), and those that wait out a pause after their device refused them
    // go at once.
    void Resume(const std::vector<JobId>& selected);
    // Removes the selected jobs; stops the worker first when one of them is
    // uploading, and then starts it again and sleeps the restart pause.
    void Remove(const std::vector<JobId>& selected);
    // Removes every job in JOB_NONE or JOB_COMPLETED.
    void ClearCompleted();
    // Account and remote folder (destination without its file name; its first
    // element is the share) of a job, for "Open Destination Folder" (main
    // thread). The password is deliberately not offered.
    bool GetDestinationFolder(JobId id, wxString* account, wxString* folder) const;

    // ---- Upload worker -------------------------------------------------------

    void StartFTPThread();   // any thread; does nothing while a worker exists
    void StopFTPThread();    // returns when the worker has ended; its job is left JOB_PAUSED
    bool IsWorkerRunning() const;
    // Holds the worker at its next stop test, also one started meanwhile / ends
    // one hold (the share chooser). Holds are counted: the worker goes on when
    // the last one ends. While held, the rows of the jobs it would send say
    // why (UploadJobList::PostHold).
    void PauseWorker();
    void ResumeWorker();
    bool IsWorkerHeld() const;

    // Bytes written to data connections since the last call; atomic exchange.
    unsigned long long TakeUploadedBytes() { return m_worker->TakeUploadedBytes(); }
    // True when the worker's latest search found no job.
    bool IsIdle() const { return m_worker->IsIdle(); }

    // ---- Task file and addresses (main thread) -------------------------------

    // Restores the saved jobs as JOB_QUEUED on a thread of the queue and
    // returns at once. The jobs come in the file's order, their rows in
    // batches as they arrive. Until the load has ended the upload worker does
    // not start (it starts then when the file named a job or a start was asked
    // for meanwhile), new jobs wait (AppendMiscToList), and saves wait, so that
    // no save writes part of the queue.
    void LoadTasks();
    // A running load ends soon (the exit); the task file keeps the jobs it
    // holds, and no save of this run writes over it from then on.
    void StopLoad();
    // True from LoadTasks until the restored jobs are all in the list.
    bool IsLoading() const;
    // Returns when no load runs.
    void WaitForLoad() const;
    // Writes every unfinished job now (temporary file, renamed; mode 0600).
    // Changes are also saved on their own, debounced, on a thread of the queue;
    // a save that failed is tried again after the retry pause. While not even
    // the start of a transfer can be recorded, the worker holds before it
    // sends, and tries the record again after each retry pause: a restart
    // would not know the transfer as the job's own and send it again from its
    // first byte.
    void SaveTasks();
    // Writes the task file unless it holds every change already (the exit).
    // False when the unfinished jobs could not be written.
    bool FlushTasks();
    // The folder of the task file; empty without one.
    wxString TaskFolder() const;

    // ---- Where each device's uploads go (see upload/UploadDoor.h) -------------

    // Tells the door that the device with this MAC text (any case) is at
    // address (how: see UploadDoor::Place), or that a second host answers as
    // it. When its word changes, the device's jobs take it: placed, they go to
    // that address (kept as theirs in the task file: where the next run first
    // looks for the device) and the ones its change paused go on by
    // themselves; not placed or disputed, none of them starts, the one under
    // way ends at once as JOB_PAUSED, and their rows say why. Jobs of other
    // devices go on. The state the device is in now.
    UploadDoor::State PlaceDevice(const wxString& mac, const wxString& address, UploadDoor::By by);
    UploadDoor::State DisputeDevice(const wxString& mac);
    // The user took the device's new key (UploadDoor::Rekeyed).
    UploadDoor::State RekeyDevice(const wxString& mac) { return FollowDoor(mac, m_door.Rekeyed(mac)); }
    // Calls `decide` with the devices (MAC text, lower case) that a job in the
    // list, the importer login or the remembered device names, holding the
    // job-list lock: no job naming another device comes until it returns. The
    // door's bound (UploadDoor::Named) never forgets them. Reads the settings
    // first, holding no lock of the engine.
    void WithNamedDevices(const UploadDoor::Decide& decide) const;
    // The devices (MAC texts, lower case) the settings name: the importer
    // login's and the remembered one. Reads the settings only.
    std::set<wxString> SettingsNamedDevices() const;
    // The device answered, and the wait that may place it runs (UploadDoor::Heard).
    UploadDoor::State DeviceHeard(const wxString& mac);
    // Asked as that wait ended, the device did not answer (UploadDoor::Unheard).
    UploadDoor::State DeviceUnheard(const wxString& mac);
    // The device answered from address, with its key (UploadDoor::Answered): a
    // login waiting for that answer goes out.
    void DeviceAnswered(const wxString& mac, const wxString& address) { m_door.Answered(mac, address); }
    // The device was placed at address in an earlier run, whose dispute on it by
    // hosts is still open (UploadDoor::Keep): its jobs take the door's word.
    UploadDoor::State KeepDevice(const wxString& mac, const wxString& address, const std::vector<wxString>& hosts)
    {
        return FollowDoor(mac, m_door.Keep(mac, address, hosts));
    }
    // The device is the user's no more: an open dispute on it is dropped
    // (UploadDoor::DropDispute).
    UploadDoor::State DropDispute(const wxString& mac) { return FollowDoor(mac, m_door.DropDispute(mac)); }
    UploadDoor::State DeviceState(const wxString& mac, wxString* address = nullptr) const
    {
        return m_door.StateOf(mac, address);
    }
    // What PlaceDevice(mac, address, ...) came to (UploadDoor::PlacedAs).
    UploadDoor::Placement PlacedAs(const wxString& mac, const wxString& address, const wxString& before) const
    {
        return m_door.PlacedAs(mac, address, before);
    }
    // Host answers for the device away from where it was placed (UploadDoor::Away).
    bool DeviceAway(const wxString& mac, const wxString& host) { return m_door.Away(mac, host); }
    // Where the device was placed, and the hosts that dispute it (UploadDoor::HomeOf).
    wxString DeviceHome(const wxString& mac, std::vector<wxString>* hosts) const { return m_door.HomeOf(mac, hosts); }
    std::vector<KTBDispute> DeviceDisputes() const { return m_door.Disputes(); }
    // Whether the device is the user's (UploadDoor::IsUsers): the importer
    // login's, the remembered one, or one that a job in the list names.
    bool IsUsersDevice(const wxString& mac) const { return m_door.IsUsers(mac); }
    // The devices (MAC texts, lower case) that waiting jobs name and the door
    // does not place (nor dispute), and those placed whose jobs wait out a
    // pause after a refusal: those the program is to look for.
    std::vector<wxString> DevicesWaitedFor() const { return m_list.UnplacedWaitedFor(); }
    // True when a job in the list, in any state, names the device (MAC text, any case).
    bool NamesDevice(const wxString& mac) const { return m_list.NamesDevice(mac); }

    // ---- Seams for tests and benchmarks --------------------------------------

    void SetRestartPauseMs(int ms) { m_restartPauseMs = ms; }         // default 2000
    void SetIdleWaitMs(int ms) { m_worker->SetIdleWaitMs(ms); }       // worker's wait when no job, default 1000
    void SetSaveDelayMs(int ms);                                      // debounce of the task file, default 500
    void SetSaveRetryMs(int ms);                                      // after a failed save or record, default 5000
    void SetFtpTimeoutMs(int ms) { m_worker->SetFtpTimeoutMs(ms); }   // each reply or stalled write, default 30 s
    // How long a login waits for the device's answer (UploadWorker::kAskAnswerMs).
    void SetAskAnswerMs(int ms) { m_worker->SetAskAnswerMs(ms); }
    // The pause after a device's first refusal, default 5000; the longest pause and the give-up time keep their
    // proportions to it (UploadJobList.h states the rule). Before the worker starts.
    void SetRefusalPauseMs(int ms) { m_list.SetRefusalPauseMs(ms); }
    void SetDateSource(std::function<wxDateTime()> now) { m_now = std::move(now); }   // local date of new jobs
    // Bytes written to the task file and its journal so far (0 without one).
    unsigned long long TaskStoreBytesWritten() const { return m_taskFile ? m_taskFile->BytesWritten() : 0; }

private:
    // Tests reach a job's record through this accessor alone
    // (tests/support/UploadQueueTestAccess.h).
    friend class UploadQueueTestAccess;

    // Guards the job list and every field of every job. Held only for short
    // steps, never across network or file input and output.
    std::mutex& JobListLock() const { return m_list.Lock(); }

    // The record of a job, or null. The caller holds JobListLock() for as long
    // as it uses the pointer, and changes no job the worker has in hand; its
    // state only through the job list (UploadJobList::SetStateLocked).
    FTPListElement* FindJobLocked(JobId id) { return m_list.FindLocked(id); }

    // What the jobs of one dropped batch share (DorvikUploadQueue.cpp).
    struct Batch;
    // How many more uploads the task file can keep.
    size_t RoomInQueue();
    // Tells of the files of a batch that were not queued.
    void TellNotQueued(Batch* batch);
    // Takes room in the queue for the file at path, or notes it as not queued
    // (false) when the task file could not give it back.
    bool TakeRoom(const wxString& path, Batch* batch);
    // Where a job's file goes: below base, in today's date folder when dated,
    // then below subPath (empty, or ending in "/"). Texts the caller keeps.
    struct JobPlace
    {
        const wxString& base;
        bool dated;
        const wxString& subPath;
    };
    // AppendMiscToList for a job whose file is set already, of the given
    // size (null: taken from the disk here): made with its id, and kept in
    // the batch until KeepBatch. A job whose remote path another job of the
    // batch has is refused. Its log line may wait for the next lines of the
    // batch (Batch::FlushLog).
    // Where the jobs of `login` go, as a job's log line names it: the address
    // where the door placed their device, else the device.
    wxString JobsGoTo(const DorvikLogin& login) const;
    JobId AppendJob(std::unique_ptr<FTPListElement> job, const unsigned long long* size, const JobPlace& place,
                    const DorvikLogin& login, Batch* batch);
    // The batch's jobs join the list, and their rows show.
    void KeepBatch(Batch* batch);
    // The job's remote path (its destination) at place.
    void MakeDestination(FTPListElement* job, const JobPlace& place, Batch* batch);
    // Something the task file holds changed: saved after the save delay.
    void JobsChanged();

    // The door changed its word on mac (changed: whether it did): the jobs
    // follow it. The state of mac now.
    UploadDoor::State FollowDoor(const wxString& mac, bool changed);
    // The worker could not reach device mac at address (UploadDoor::Unreached):
    // its jobs wait for it. The worker's thread, its job ended already.
    void DeviceUnreached(const wxString& mac, const wxString& address);
    // Every job of the device with this MAC text (any case) takes ip as its
    // device's address; the caller holds the job-list lock. True when a job moved.
    bool MoveJobsLocked(const wxString& mac, const wxString& ip);

    // Stops the worker; the job it had in hand, if a stop ended one.
    JobId StopWorkerAndTakeStopped(bool* hadWorker = nullptr);

    // The job list as the task-file store sees it.
    void WithJobsLocked(const std::function<void(const Jobs& jobs)>& use) override;
    void WithJobLocked(JobId id, const std::function<void(FTPListElement* job)>& use) override;
    void ForEachJobInParts(const std::function<void(FTPListElement& job, size_t size)>& use) override;
    unsigned long long LastIdGivenLocked() override;
    std::unique_ptr<FTPListElement> NewSavedJob(const TaskRecord& record) override;
    void BeginRestore() override;
    void GiveIdsFrom(unsigned long long first) override;
    bool AppendRestored(Jobs* batch, bool renumber) override;
    void EndRestore() override;
    void EndDeferredStart(bool jobsRestored) override;

    // Task file.
    // The worker records the start of a transfer of job id under name, then
    // begins it, holding while it cannot record; false when the worker is
    // stopped meanwhile or the transfer did not begin (see
    // UploadTaskStore::RecordStart). *held: it had to wait.
    bool RecordStart(DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                     const FileVersionDetail& detail, const wxString& name, bool* held,
                     const std::function<bool()>& begin, const std::function<void()>& recorded);
    // Called on the worker's thread once a transfer's start is recorded (set
    // before the worker starts): lets a test put a save of the task file there.
    std::function<void(JobId)> m_afterStartRecorded;
    // Called by Pause once it found the job uploading, before it stops the
    // worker: lets a test have the job complete there.
    std::function<void(JobId)> m_pauseFoundUploading;
    void StartWorkerLocked();   // the caller holds m_ftpThreadLock

    // The door is made before the job list, which reads it.
    UploadDoor m_door;
    UploadJobList m_list;
    KTBSettings* m_settings;
    std::shared_ptr<MediaTagReader> m_tags;
    std::function<void(size_t)> m_queueFull;
    std::function<void(const wxString&)> m_doorChanged;

    mutable std::mutex m_ftpThreadLock;
    std::unique_ptr<DorvikFTPThread> m_ftpThread;
    int m_workerHolds = 0;   // guarded by m_ftpThreadLock
    // While a load runs (guarded by m_ftpThreadLock): the worker's start waits
    // for its end; what was asked for meanwhile decides then.
    bool m_startDeferred = false;
    bool m_startAsked = false;
    bool m_stopAsked = false;
    // The load of the saved queue.
    bool m_restoring = false;                         // guarded by the job-list lock
    std::map<wxString, wxString> m_movedDuringLoad;   // MAC -> address; guarded by the job-list lock

    // The task file: saves, the record of transfer starts, the load.
    std::unique_ptr<UploadTaskStore> m_store;
    DorvikTaskFile* m_taskFile = nullptr;   // the store's; null when there is no task file

    // Made after the store, whose task file it reads passwords from.
    std::unique_ptr<UploadWorker> m_worker;

    int m_restartPauseMs = 2000;
    std::function<wxDateTime()> m_now;

    DorvikUploadQueue(const DorvikUploadQueue&) = delete;
    DorvikUploadQueue& operator=(const DorvikUploadQueue&) = delete;
};

#endif
