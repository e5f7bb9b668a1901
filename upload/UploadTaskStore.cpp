#include "upload/UploadTaskStore.h"

#include "core/KTBSaveProblems.h"
#include "platform/MonotonicClock.h"
#include "platform/Utf8Text.h"
#include "upload/DorvikTaskFile.h"

#include <wx/log.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

void MakeSavedForm(FTPListElement* job)
{
    MakeSavedForm(job, TextToFileName(job->file.GetFullPath()));
}

void MakeSavedForm(FTPListElement* job, const std::string& fileNameBytes)
{
    job->savedForm =
        DorvikTaskFile::FormatFixedEntries(fileNameBytes, job->account, job->destination, job->ip, job->mac, job->port);
}

std::unique_ptr<FTPListElement> JobOfRecord(const TaskRecord& r)
{
    std::unique_ptr<FTPListElement> job(new FTPListElement);
    job->id = r.id;
    job->file.Assign(r.fileName);
    job->account = r.account;
    job->password = r.password;
    job->passwordUnread = r.passwordUnread;
    job->destination = r.destination;
    job->ip = r.ip;
    job->mac = r.mac;
    job->port = r.port;
    job->state = JOB_QUEUED;
    job->started = r.started;
    job->startedSize = r.startedSize;
    job->startedTime = r.startedTime;
    job->startedDetail = r.startedDetail;
    job->onDevice = r.onDevice;
    // A start names the name it was recorded under; one of an older journal
    // line, none: the destination's own.
    job->deviceName.name = r.remoteName.empty() && r.started ? r.destination.AfterLast('/') : r.remoteName;
    job->deviceName.taken = r.remoteNameTaken || r.started;
    return job;
}

UploadTaskStore::UploadTaskStore(const Setup& setup, TaskStoreJobs* jobs)
    : m_jobs(jobs),
      m_saveProblems(setup.saveProblems),
      m_damagedTaskFile(setup.damagedTaskFile),
      m_alone(setup.alone)
{
    if (!setup.path.empty())
        m_taskFile.reset(new DorvikTaskFile(setup.path, setup.secrets));
    std::lock_guard<std::mutex> lock(m_saveMutex);
    StartSaverLocked();
}

UploadTaskStore::~UploadTaskStore()
{
    Close();
}

void UploadTaskStore::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_loaderThread.joinable())
        m_loaderThread.join();
    {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        m_saverStop = true;
    }
    m_saveCv.notify_all();
    if (m_saverThread.joinable())
        m_saverThread.join();
    else
        FlushTasks();   // there never was a saver: the changes are written now
}

// ---- Saves -------------------------------------------------------------------

void UploadTaskStore::JobsChanged()
{
    {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        ++m_changes;
        if (m_dirty)
            return;   // the saver is counting down already
        m_dirty = true;
        m_dirtySince = MonotonicMs();
        StartSaverLocked();
    }
    m_saveCv.notify_all();
}

void UploadTaskStore::StartSaverLocked()
{
    if (m_saverThread.joinable() || m_saverStop)
        return;
    try {
        m_saverThread = std::thread([this] { SaverLoop(); });
        m_saverStartFailed = false;
    } catch (const std::system_error&) {
        // The changes stay to be saved: by a saver started at a later change, or at the exit.
        if (!m_saverStartFailed)
            wxLogError("Can't create/run the task file's saver thread!");
        m_saverStartFailed = true;
    }
}

void UploadTaskStore::SetSaveDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    m_saveDelayMs = ms;
}

void UploadTaskStore::SaveTasks()
{
    if (!m_taskFile)
        return;
    // A save during the load would leave out the jobs still to come.
    WaitForLoad();
    SaveNow();
}

bool UploadTaskStore::FlushTasks()
{
    if (!m_taskFile)
        return true;
    WaitForLoad();
    bool allSaved;
    {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        allSaved = m_savedChanges == m_changes;
    }
    // A file removed since its save holds no change either. Asked without
    // m_saveMutex: the answer waits for a save that writes the file.
    if (allSaved && m_taskFile->StillOnDisk())
        return true;
    return SaveNow();
}

bool UploadTaskStore::SaveBatch(const TaskStoreJobs::Jobs& batch, const std::function<void()>& keep, int* error)
{
    if (!m_taskFile) {
        keep();
        return true;
    }
    WaitForLoad();
    return SaveNow(error, &batch, &keep);
}

bool UploadTaskStore::Alone()
{
    const bool alone = !m_alone || m_alone();
    if (m_otherCopy.exchange(!alone) == alone)
        wxLogWarning(alone ? "This copy of the program runs alone again: it saves and uploads the queue again."
                           : "Another copy of the program runs: this one neither saves nor uploads the queue.");
    return alone;
}

bool UploadTaskStore::SaveNow(int* error, const TaskStoreJobs::Jobs* batch, const std::function<void()>* keep)
{
    // The file holds the whole queue still; this run has only part of it
    // (the exit has begun: a batch joins the list as it did before).
    if (m_loadStopped) {
        if (keep)
            (*keep)();
        return true;
    }
    // Another copy runs on this folder: its queue is the one in the file.
    if (!Alone()) {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        if (!m_saverStop) {
            // Looked at again after the retry pause.
            m_dirty = true;
            m_dirtySince = MonotonicMs() + m_saveRetryMs - m_saveDelayMs;
        }
        if (error)
            *error = EBUSY;
        return false;
    }
    // The exit's save may meet the saver's: one after the other.
    std::lock_guard<std::mutex> running(m_saveRunLock);
    unsigned long long changes;
    {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        m_dirty = false;
        changes = m_changes;
    }
    StoreNewPasswords(batch);
    int err = 0;
    if (m_taskFile->SaveText([this, batch] { return TaskText(batch); }, &err)) {
        {
            std::lock_guard<std::mutex> lock(m_saveMutex);
            m_savedChanges = std::max(m_savedChanges, changes);
        }
        if (m_saveProblems)
            m_saveProblems->Saved(KTB_SAVE_UPLOADS);
        // Still holding m_saveRunLock: no save without the batch comes between.
        if (keep)
            (*keep)();
        return true;
    }
    // A drop's batch: the drop window's refusal tells of it, and of what waits.
    SaveFailed(err, batch != nullptr);
    if (error)
        *error = err;
    {
        // Tried again after the retry pause (or at once when asked), as long as the saver runs;
        // a batch's save that failed leaves only the list's changes to save.
        std::lock_guard<std::mutex> lock(m_saveMutex);
        if (m_saverStop || m_dirty || (batch && m_savedChanges >= changes))
            return false;
        m_dirty = true;
        m_dirtySince = MonotonicMs() + m_saveRetryMs - m_saveDelayMs;
    }
    m_saveCv.notify_all();
    return false;
}

namespace
{
// A job's login, as the task file keeps it.
struct SavedLogin
{
    wxString account, mac, ip, password;
    int unread = PASSWORD_READ;

    explicit SavedLogin(const FTPListElement& job)
        : account(job.account),
          mac(job.mac),
          ip(job.ip),
          password(job.password),
          unread(job.passwordUnread)
    {
    }
    bool Of(const FTPListElement& job) const
    {
        return password == job.password && unread == job.passwordUnread && account == job.account && mac == job.mac &&
               ip == job.ip;
    }
};
}   // namespace

void UploadTaskStore::StoreNewPasswords(const TaskStoreJobs::Jobs* batch)
{
    // The few distinct logins first: putting a password into the secret store
    // may wait, which the job-list lock must not.
    std::vector<SavedLogin> logins;
    auto note = [&](const FTPListElement& job) {
        if (!job.KeptInTaskFile() || (!logins.empty() && logins.back().Of(job)))
            return;
        for (const SavedLogin& known : logins)
            if (known.Of(job))
                return;
        logins.emplace_back(job);
    };
    m_jobs->ForEachJobInParts([&](FTPListElement& job, size_t) { note(job); });
    if (batch)
        for (const auto& job : *batch)
            note(*job);
    for (const SavedLogin& l : logins)
        if (l.unread == PASSWORD_READ)
            m_taskFile->PasswordEntry(l.account, l.mac, l.ip, l.password, true);
}

std::string UploadTaskStore::TaskText(const TaskStoreJobs::Jobs* batch)
{
    // Under the job-list lock only texts are put together: each job's fixed
    // entries were made with the job (again only after an address change).
    std::string out;
    size_t n = 0;
    unsigned long long lastId = 0;   // the highest id given: no restart gives it again
    std::unique_ptr<SavedLogin> previous;
    std::string password;
    auto add = [&](FTPListElement& job, size_t count) {
        if (!job.KeptInTaskFile())
            return;
        if (job.savedForm.empty())
            MakeSavedForm(&job);
        if (!previous || !previous->Of(job)) {
            password = job.passwordUnread
                           ? DorvikTaskFile::UnreadPasswordEntry(job.passwordUnread)
                           : m_taskFile->PasswordEntry(job.account, job.mac, job.ip, job.password, false);
            previous.reset(new SavedLogin(job));
        }
        if (out.empty())
            out.reserve(count * (job.savedForm.size() + password.size() + 80) + 64);
        out += "[Task-";
        out += std::to_string(n++);
        out += "]\n";
        out += job.savedForm;
        DorvikTaskFile::AppendProgressEntries(&out, job.id, job.started, job.startedSize.GetValue(), job.startedTime,
                                              job.startedDetail, job.onDevice.GetValue(), job.deviceName.name,
                                              job.deviceName.taken);
        out += password;
        lastId = std::max(lastId, (unsigned long long)job.id);
    };
    const size_t batched = batch ? batch->size() : 0;
    m_jobs->ForEachJobInParts([&](FTPListElement& job, size_t size) { add(job, size + batched); });
    if (batch)
        for (const auto& job : *batch)
            add(*job, batched);
    m_jobs->WithJobsLocked([&](const TaskStoreJobs::Jobs&) { lastId = std::max(lastId, m_jobs->LastIdGivenLocked()); });
    // The count last: a file cut short before its end has none.
    out += "[Info]\nLast_Id=" + std::to_string(lastId) + "\nTask_Num=" + std::to_string(n) + "\n";
    return out;
}

void UploadTaskStore::SaveFailed(int err, bool toldByCaller)
{
    const wxString path = m_taskFile->GetPath();
    const wxString folder = path.BeforeLast('/');
    if (m_saveProblems)
        m_saveProblems->Failed(KTB_SAVE_UPLOADS, folder, err, toldByCaller);
    else
        wxLogWarning("The upload queue cannot be written in %s: %s.", folder, wxSysErrorMsgStr(err));
}

// What a start record buys, and what its sync costs. A file on the device is
// a job's own only where the job's own transfer may have written it: the
// record, naming the name, is written before the STOR that may write there.
// A job recorded as begun is continued after a restart from what the device
// holds, or taken as complete, once the remote copy read back shows it is
// still what the job wrote (UploadTransfer::FindResumePoint); anything else
// there is kept, and the job goes to a free name. A sync of the journal
// costs about as long as a few megabytes take on a LAN, far more than a small
// file's whole transfer, so the record is synced only where re-sending would
// cost more than the sync: from SYNCED_START_SIZE on. A smaller file's
// record is only written: a kill keeps it (the kernel has it); a power cut
// may lose it, and then what its transfer sent stays on the device, kept as
// another file's, while the job goes to a free name: a few megabytes at
// most, against a sync for every small file. A record written whose sync
// failed lets the transfer go on the same way, and the log says so.
const unsigned long long UploadTaskStore::SYNCED_START_SIZE = 8ull << 20;

bool UploadTaskStore::RecordStart(JobId id, unsigned long long size, long long mtime, const FileVersionDetail& detail,
                                  const wxString& name, bool* held, const std::function<bool(int ms)>& wait,
                                  const std::function<bool()>& begin, const std::function<void()>& recorded)
{
    *held = false;
    for (;;) {
        int err = 0;
        // Another copy that runs uploads the same queue: this one holds.
        if (!Alone()) {
            *held = true;
            if (wait(m_saveRetryMs))
                return false;
            continue;
        }
        // The journal's lines name the jobs of the task file: one removed or
        // replaced meanwhile is saved again first. Nothing begins before the
        // journal holds the record.
        bool notSynced = false;
        if ((m_taskFile->StillOnDisk() || SaveNow(&err)) &&
            m_taskFile->AppendStart(id, size, mtime, detail, name, &err, recorded, size >= SYNCED_START_SIZE,
                                    &notSynced)) {
            if (*held)
                wxLogMessage("Uploads go on: the start of a transfer can be recorded again.");
            if (notSynced)
                StartNotDurable(id, err);
            return !begin || begin();
        }
        if (!*held) {
            wxLogWarning("Uploads wait: the start of a transfer cannot be recorded (%s).", wxSysErrorMsgStr(err));
            SaveFailed(err);
        }
        *held = true;
        if (wait(m_saveRetryMs))
            return false;
    }
}

void UploadTaskStore::StartNotDurable(JobId id, int err)
{
    wxLogWarning("Job %llu: the start of its transfer could not be synced to the disk (%s). It is sent all the "
                 "same; after a power cut before its end, what it sent stays on the device and it goes to a free "
                 "name.",
                 id, wxSysErrorMsgStr(err));
    // The failing disk is told as a save that failed: in the log once while
    // it fails, to the user once in the run.
    SaveFailed(err);
}

void UploadTaskStore::SaverLoop()
{
    std::unique_lock<std::mutex> lock(m_saveMutex);
    for (;;) {
        m_saveCv.wait(lock, [this] { return m_saverStop || m_dirty; });
        if (m_saverStop)
            break;
        const long long due = m_dirtySince + m_saveDelayMs;
        const long long now = MonotonicMs();
        if (now < due) {
            // Until due, or sooner when it is made due earlier.
            m_saveCv.wait_for(lock, std::chrono::milliseconds(due - now),
                              [this, due] { return m_saverStop || m_dirtySince + m_saveDelayMs < due; });
            if (m_saverStop)
                break;
            continue;
        }
        lock.unlock();
        SaveTasks();
        lock.lock();
    }
    const bool last = m_dirty;
    lock.unlock();
    if (last)
        SaveTasks();
}

// ---- The load ------------------------------------------------------------------

bool UploadTaskStore::IsLoading() const
{
    std::lock_guard<std::mutex> lock(m_loadMutex);
    return m_loading;
}

void UploadTaskStore::WaitForLoad() const
{
    std::unique_lock<std::mutex> lock(m_loadMutex);
    m_loadCv.wait(lock, [this] { return !m_loading; });
}

void UploadTaskStore::LoadTasks()
{
    if (!m_taskFile)
        return;
    WaitForLoad();
    if (m_loaderThread.joinable())
        m_loaderThread.join();
    {
        std::lock_guard<std::mutex> lock(m_loadMutex);
        m_loading = true;
    }
    m_jobs->BeginRestore();
    try {
        m_loaderThread = std::thread([this] { RestoreSavedJobs(); });
    } catch (const std::system_error&) {
        // Without a thread of its own the load is made here: nothing saved is
        // left behind, nor written over by a save of a queue without it.
        wxLogError("Can't create/run the task file's loader thread!");
        RestoreSavedJobs();
    }
}

namespace
{
const size_t RESTORE_BATCH = 256;
}

void UploadTaskStore::StopLoad()
{
    m_stopLoad = true;
}

// The loader's thread: reads the file, then hands the jobs over in short
// batches (each one job-list lock), made outside the lock.
void UploadTaskStore::RestoreSavedJobs()
{
    const std::vector<TaskRecord> records = ReadSavedJobs();
    // Before any id is given anew: a start line of the journal is read only
    // for the job it was written for.
    m_jobs->GiveIdsFrom(m_taskFile->FirstFreeId());
    const bool renumber = NeedNewIds(records);
    const bool moved = HandOver(records, renumber);
    m_jobs->EndRestore();
    if (m_stopLoad) {
        m_loadStopped = true;
        wxLogWarning("The exit came before the upload queue was read whole: %s is left as it was.",
                     m_taskFile->GetPath());
    } else if (renumber) {
        SaveNow();
    } else if (moved) {
        JobsChanged();
    }
    // The worker first, so that it runs once the load is seen to have ended.
    m_jobs->EndDeferredStart(!records.empty() && !m_loadStopped);
    {
        std::lock_guard<std::mutex> lock(m_loadMutex);
        m_loading = false;
    }
    m_loadCv.notify_all();
}

std::vector<TaskRecord> UploadTaskStore::ReadSavedJobs()
{
    TaskFileLoadReport report;
    std::vector<TaskRecord> records = m_taskFile->Load(&report, &m_stopLoad);
    if (report.damaged && !report.stopped && m_damagedTaskFile)
        m_damagedTaskFile(report);
    return records;
}

bool UploadTaskStore::NeedNewIds(const std::vector<TaskRecord>& records)
{
    // The saved ids are kept when they still name the jobs in list order
    // after every job there is now; the file and its journal then stay
    // valid as they are. Otherwise the jobs get new ids and a save follows
    // before the worker can journal a transfer under a new id.
    bool renumber = false;
    m_jobs->WithJobsLocked([&](const TaskStoreJobs::Jobs& jobs) {
        JobId last = jobs.empty() ? 0 : jobs.back()->id;
        for (const TaskRecord& r : records) {
            renumber = renumber || r.id <= last;
            last = r.id;
        }
    });
    return renumber;
}

bool UploadTaskStore::HandOver(const std::vector<TaskRecord>& records, bool renumber)
{
    bool moved = false;
    TaskStoreJobs::Jobs batch;
    batch.reserve(RESTORE_BATCH);
    for (size_t from = 0; from < records.size() && !m_stopLoad; from += RESTORE_BATCH) {
        const size_t to = std::min(records.size(), from + RESTORE_BATCH);
        for (size_t n = from; n < to; ++n)
            batch.push_back(m_jobs->NewSavedJob(records[n]));
        moved = m_jobs->AppendRestored(&batch, renumber) || moved;
    }
    return moved;
}
