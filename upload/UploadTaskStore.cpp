#include "upload/UploadTaskStore.h"

#include "core/KTBSaveProblems.h"
#include "platform/MonotonicClock.h"
#include "platform/OwnThread.h"
#include "platform/Utf8Text.h"
#include "upload/DorvikTaskFile.h"

#include <wx/log.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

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

// What a save takes of each job kept in the file.
struct UploadTaskStore::Snapshot
{
    struct Job
    {
        std::shared_ptr<const std::string> form;   // FTPListElement::savedForm
        JobProgress progress;
        size_t login = 0;   // in logins
    };
    std::vector<Job> jobs;
    std::vector<SavedLogin> logins;   // the few distinct ones, in the order met
    unsigned long long lastId = 0;    // the highest id given: no restart gives it again
};

void MakeSavedForm(FTPListElement* job)
{
    MakeSavedForm(job, TextToFileName(job->file.GetFullPath()));
}

void MakeSavedForm(FTPListElement* job, const std::string& fileNameBytes)
{
    job->savedForm = std::make_shared<const std::string>(DorvikTaskFile::FormatFixedEntries(
        fileNameBytes, job->account, job->destination, job->ip, job->mac, job->port));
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
    // Completed in the run that wrote the journal: shown so, and sent no more.
    job->state.SetUnlisted(r.completed ? JOB_COMPLETED : JOB_QUEUED);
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

JobProgress ProgressOf(const FTPListElement& job)
{
    JobProgress p;
    p.id = job.id;
    p.remoteName = job.deviceName.name;
    p.remoteNameTaken = job.deviceName.taken;
    p.completed = job.state == JOB_COMPLETED;
    // A completed job is never sent again: where its file went is all that
    // is kept of it.
    if (job.started && !p.completed) {
        p.started = true;
        p.startedSize = job.startedSize.GetValue();
        p.startedTime = job.startedTime;
        p.startedDetail = job.startedDetail;
        p.onDevice = job.onDevice.GetValue();
    }
    return p;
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

void UploadTaskStore::JobChanged(JobId id)
{
    if (!m_taskFile || m_loadStopped)
        return;
    // Another copy that runs keeps the file; a file removed or replaced
    // meanwhile holds none of the jobs a line names. The whole queue is
    // saved then, as for any other change.
    int err = 0;
    if (!Alone() || !m_taskFile->StillOnDisk() ||
        !m_taskFile->AppendJobLine([this, id] { return JobLine(id); }, &err)) {
        JobsChanged();
        return;
    }
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        // The file lacks it (the exit saves it), though the journal has it.
        ++m_changes;
        due = !m_dirty;
    }
    if (due && m_taskFile->JournalOutgrewFile())
        JobsChanged();   // the checkpoint
}

std::string UploadTaskStore::JobLine(JobId id)
{
    JobProgress progress;
    bool kept = false;
    m_jobs->WithJobLocked(id, [&](FTPListElement* job) {
        kept = job && (job->KeptInTaskFile() || job->state == JOB_COMPLETED);
        if (kept)
            progress = ProgressOf(*job);
    });
    return kept ? DorvikTaskFile::JobLine(progress) : std::string();
}

void UploadTaskStore::StartSaverLocked()
{
    if (m_saverThread.joinable() || m_saverStop)
        return;
    try {
        m_saverThread = OwnThread([this] { SaverLoop(); });
        m_saverStartFailed = false;
    } catch (const std::system_error&) {
        // The changes stay to be saved: by a saver started at a later change, or at the exit.
        if (!m_saverStartFailed)
            wxLogError("Can't create/run the task file's saver thread!");
        m_saverStartFailed = true;
    }
}

bool UploadTaskStore::SaveDue()
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    return m_dirty;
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
    // m_saveMutex: the answer waits for a save that writes the file. Lines
    // left in the journal are taken in too: the next start, finding them,
    // would save the file before anything else.
    if (allSaved && m_taskFile->StillOnDisk() && !m_taskFile->JournalHoldsLines())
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
    Snapshot snapshot;
    int err = 0;
    if (m_taskFile->SaveText([this, batch, &snapshot] { TakeSnapshot(batch, &snapshot); },
                             [this, &snapshot] { return TaskText(snapshot); }, &err)) {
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

void UploadTaskStore::TakeSnapshot(const TaskStoreJobs::Jobs* batch, Snapshot* s)
{
    size_t login = 0;
    const auto take = [&](FTPListElement& job, size_t count) {
        if (!job.KeptInTaskFile())
            return;
        // Made again after an address or login change, a part's few at a time.
        if (!job.savedForm)
            MakeSavedForm(&job);
        if (s->logins.empty() || !s->logins[login].Of(job)) {
            login = std::find_if(s->logins.begin(), s->logins.end(),
                                 [&job](const SavedLogin& known) { return known.Of(job); }) -
                    s->logins.begin();
            if (login == s->logins.size())
                s->logins.emplace_back(job);
        }
        if (s->jobs.empty())
            s->jobs.reserve(count);
        s->jobs.push_back(Snapshot::Job{job.savedForm, ProgressOf(job), login});
        s->lastId = std::max(s->lastId, (unsigned long long)job.id);
    };
    const size_t batched = batch ? batch->size() : 0;
    m_jobs->ForEachJobInParts([&](FTPListElement& job, size_t size) { take(job, size + batched); });
    if (batch)
        for (const auto& job : *batch)
            take(*job, batched);
    m_jobs->WithJobsLocked(
        [&](const TaskStoreJobs::Jobs&) { s->lastId = std::max(s->lastId, m_jobs->LastIdGivenLocked()); });
}

std::string UploadTaskStore::TaskText(const Snapshot& s)
{
    // A password not met before goes into the secret store (which may wait:
    // no lock is held here); the entry is then left out.
    std::vector<std::string> passwords;
    passwords.reserve(s.logins.size());
    for (const SavedLogin& l : s.logins)
        passwords.push_back(l.unread ? DorvikTaskFile::UnreadPasswordEntry(l.unread)
                                     : m_taskFile->PasswordEntry(l.account, l.mac, l.ip, l.password, true));
    std::string out;
    if (!s.jobs.empty())
        out.reserve(s.jobs.size() * (s.jobs.front().form->size() + passwords.front().size() + 80) + 64);
    size_t n = 0;
    for (const Snapshot::Job& job : s.jobs) {
        out += "[Task-";
        out += std::to_string(n++);
        out += "]\n";
        out += *job.form;
        DorvikTaskFile::AppendProgressEntries(&out, job.progress);
        out += passwords[job.login];
    }
    // The count last: a file cut short before its end has none.
    out += "[Info]\nLast_Id=" + std::to_string(s.lastId) + "\nTask_Num=" + std::to_string(n) + "\n";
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
        m_loaderThread = OwnThread([this] { RestoreSavedJobs(); });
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
    } else if (renumber || m_taskFile->JournalWasRead()) {
        // New ids; or the journal's lines, taken into the jobs: the file
        // takes them in now, synced, so that no later start reads them
        // again (a job they say completed would come back at each one).
        // Before the worker starts: no line of this run comes between.
        {
            std::lock_guard<std::mutex> lock(m_saveMutex);
            ++m_changes;   // where this save fails, a later one (the exit's) makes it
        }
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
