#include "upload/DorvikUploadQueue.h"

#include "core/KTBSettings.h"
#include "platform/MediaTagReader.h"
#include "platform/Utf8Text.h"
#include "upload/DorvikTaskFile.h"
#include "upload/DropRouting.h"
#include "upload/MyFTP.h"
#include "upload/UploadTaskStore.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace
{
bool StatFile(const wxString& path, unsigned long long* size, long long* mtime)
{
    struct stat st;
    if (::stat(TextToFileName(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = (unsigned long long)st.st_size;
    *mtime = (long long)st.st_mtime;
    return true;
}

// A waiting job for this file and login, its size taken from the disk.
// (A file name has no cheap move: each copy makes each folder's name again.)
std::unique_ptr<FTPListElement> NewJob(const wxFileName& file, const wxString& account, const wxString& password,
                                       int passwordUnread, const wxString& ip, const wxString& mac, int port)
{
    std::unique_ptr<FTPListElement> job(new FTPListElement);
    job->file = file;
    job->account = account;
    job->password = password;
    job->passwordUnread = passwordUnread;
    job->ip = ip;
    job->mac = mac;
    job->port = port;
    unsigned long long size = 0;
    long long mtime = 0;
    if (StatFile(job->file.GetFullPath(), &size, &mtime))
        job->size = size;
    job->state = JOB_QUEUED;
    return job;
}

// A file found below a dropped folder: its path and the names of the folders
// between the dropped folder and it (bytes, as the file system has them).
struct FoundFile
{
    std::string path;
    std::vector<std::string> folders;
};

// Every file below folder, hidden ones included, with symbolic links followed:
// a link to a file is that file, a link to a folder is walked as that folder.
// A link that leads nowhere is listed too (its job fails where the user sees
// it); sockets, pipes and devices are not. `walking` holds the folders from
// the dropped one down to this one: a folder among them (a link loop) is not
// walked again.
void ListFiles(const std::string& folder, std::vector<std::string>* below,
               std::vector<std::pair<dev_t, ino_t>>* walking, std::vector<FoundFile>* files)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    struct Sub
    {
        std::string name;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Sub> subs;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                files->push_back({path, *below});
        } else if (S_ISDIR(st.st_mode)) {
            subs.push_back({name, st.st_dev, st.st_ino});
        } else if (S_ISREG(st.st_mode)) {
            files->push_back({path, *below});
        }
    }
    closedir(dir);
    for (const Sub& sub : subs) {
        const std::string path = folder + "/" + sub.name;
        const std::pair<dev_t, ino_t> key(sub.dev, sub.ino);
        if (std::find(walking->begin(), walking->end(), key) != walking->end()) {
            wxLogWarning("The folder \"%s\" leads back into a folder above it (a link loop); it is not walked "
                         "again.",
                         ReadableFileName(FileNameToText(path)));
            continue;
        }
        walking->push_back(key);
        below->push_back(sub.name);
        ListFiles(path, below, walking, files);
        below->pop_back();
        walking->pop_back();
    }
}
}

// ---- Queue -----------------------------------------------------------------

DorvikUploadQueue::DorvikUploadQueue(const Setup& setup)
    : m_list(setup.sink),
      m_settings(setup.settings),
      m_tags(setup.tags)
{
    if (!m_tags)
        m_tags = MediaTagReader::CreateSystem();
    m_now = [] { return wxDateTime::Now(); };
    m_store.reset(
        new UploadTaskStore({setup.taskFile, setup.secrets, setup.saveProblems, setup.damagedTaskFile}, this));
    m_taskFile = m_store->File();
    UploadWorker::Hooks hooks;
    hooks.jobsChanged = [this] { JobsChanged(); };
    if (m_taskFile)
        hooks.recordStart = [this](DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                                   const FileVersionDetail& detail,
                                   bool* held) { return RecordStart(self, id, size, mtime, detail, held); };
    m_worker.reset(new UploadWorker(m_list, std::move(hooks), m_settings, m_taskFile));
}

DorvikUploadQueue::~DorvikUploadQueue()
{
    // A stop asked for during a load also keeps the loader from starting a
    // worker at its end.
    StopFTPThread();
    m_store->Close();
    m_worker->CloseConnection();
}

// ---- Jobs --------------------------------------------------------------------

size_t DorvikUploadQueue::GetJobCount() const
{
    return m_list.Count();
}

std::vector<JobId> DorvikUploadQueue::GetJobIds() const
{
    return m_list.Ids();
}

bool DorvikUploadQueue::GetJob(JobId id, JobInfo* info) const
{
    return m_list.Get(id, info);
}

std::vector<JobListMessage> DorvikUploadQueue::GetAllRows() const
{
    return m_list.AllRows();
}

wxString DorvikUploadQueue::GetJobStatusText(int state)
{
    return UploadJobList::StatusText(state);
}

wxString DorvikUploadQueue::GetRowStatusText(const FTPListElement& job)
{
    return UploadJobList::RowStatusText(job);
}

wxString DorvikUploadQueue::GetPercentageText(const FTPListElement& job)
{
    return UploadJobList::PercentageText(job);
}

wxString DorvikUploadQueue::GetProgressText(const FTPListElement& job)
{
    return UploadJobList::ProgressText(job);
}

// ---- Job creation ----------------------------------------------------------------

DorvikLogin DorvikUploadQueue::ReadLogin() const
{
    DorvikLogin login;
    if (!m_settings)
        return login;
    const wxString mac = m_settings->GetDorvikMAC();
    const KTBLogin saved = m_settings->ReadLoginFromFile(KTB_LOGIN_DORVIK, mac, &login.passwordUnread);
    login.account = saved.username;
    login.password = saved.password;
    login.ip = m_settings->GetDorvikIP();
    login.mac = mac;
    const int port = m_settings->GetDorvikPort(21);
    login.port = port > 0 && port < 65536 ? port : 21;
    return login;
}

JobId DorvikUploadQueue::AppendMiscToList(wxFileName file, const wxString& base, bool dated, const wxString& subPath,
                                          const DorvikLogin& login)
{
    return AppendJob(file, base, dated, subPath, login, nullptr);
}

JobId DorvikUploadQueue::AppendJob(const wxFileName& file, const wxString& base, bool dated, const wxString& subPath,
                                   const DorvikLogin& login, std::set<wxString>* taken)
{
    WaitForLoad();
    std::unique_ptr<FTPListElement> job =
        NewJob(file, login.account, login.password, login.passwordUnread ? PASSWORD_UNREAD_LOGIN : PASSWORD_READ,
               login.ip, login.mac, login.port);
    const wxString name = RemoteName(job->file.GetFullName());
    if (dated) {
        // Today's local date, "%Y-%m-%d", taken for every job.
        const wxDateTime::Tm tm = m_now().GetTm();
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.year, tm.mon + 1, tm.mday);
        job->destination = base + "/" + date + "/" + subPath + name;
    } else
        job->destination = base + "/" + subPath + name;
    // Refused, not renamed: a name changed behind the user's back could land
    // on another file's.
    if (!MyFTP::CanSend(job->destination))
        job->refused = JOB_REFUSED_NAME;
    else if (taken && !taken->insert(job->destination).second)
        job->refused = JOB_REFUSED_DUPLICATE;
    if (job->refused) {
        job->state = JOB_ERROR;
        wxLogWarning("Not uploaded: %s (%s).", ReadableFileName(job->file.GetFullPath()),
                     job->refused == JOB_REFUSED_NAME ? "a line end in its name"
                                                      : "another file of the drop goes to the same place");
    }
    MakeSavedForm(job.get());

    const wxString path = job->file.GetFullPath();
    const wxULongLong size = job->size;
    const wxString destination = job->destination;
    const JobId id = m_list.Append(std::move(job));
    JobsChanged();
    // One line per job: a drop of many thousand files stays readable. Put
    // together piece by piece and handed to the log as it is: formatted, the
    // line cost more than making the job.
    if (wxLog::IsLevelEnabled(wxLOG_Message, wxLOG_COMPONENT))
        wxLog::OnLog(wxLOG_Message,
                     "Job " + wxString(std::to_string(id)) + ": " + ReadableFileName(path) + " (" +
                         wxString(std::to_string(size.GetValue())) + " bytes) to " + destination + " as " +
                         login.account + " at " + login.ip + ":" + wxString(std::to_string(login.port)),
                     wxLogRecordInfo(__FILE__, __LINE__, __func__, wxLOG_COMPONENT));
    return id;
}

void DorvikUploadQueue::AddFiles(const wxArrayString& files, bool hasDirectory, const wxString& share,
                                 const wxArrayString& shareList)
{
    AddBatch(files, hasDirectory, share, shareList, ReadLogin());
    StartFTPThread();
}

void DorvikUploadQueue::AddBatch(const wxArrayString& files, bool hasDirectory, const wxString& share,
                                 const wxArrayString& shareList, const DorvikLogin& login)
{
    std::set<wxString> taken;   // the remote paths of the batch's jobs so far
    if (hasDirectory) {
        const wxString base = SafePathComponent(share);
        for (const wxString& path : files) {
            std::string folder = TextToFileName(path);
            struct stat st;
            // A link to a folder is that folder.
            if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                while (folder.size() > 1 && folder.back() == '/')
                    folder.pop_back();
                const wxString droppedName = FileNameToText(folder.substr(folder.rfind('/') + 1));
                std::vector<FoundFile> found;
                std::vector<std::string> below;
                std::vector<std::pair<dev_t, ino_t>> walking{{st.st_dev, st.st_ino}};
                ListFiles(folder, &below, &walking, &found);
                for (const FoundFile& f : found) {
                    wxArrayString folders;
                    for (const std::string& name : f.folders)
                        folders.push_back(FileNameToText(name));
                    AppendJob(wxFileName(FileNameToText(f.path)), base, true, FolderSubPath(droppedName, folders),
                              login, &taken);
                }
            } else {
                AppendJob(wxFileName(path), base, true, wxString(), login, &taken);
            }
        }
    } else {
        const DropShares shares = PickDropShares(shareList);
        for (const wxString& path : files) {
            const wxFileName file(path);
            switch (GetFileCategory(file)) {
            case FILE_CATEGORY_TORRENT:
                AppendJob(file, "admin/download/torrent", false, wxString(), login, &taken);
                break;
            case FILE_CATEGORY_PHOTO:
                AppendJob(file, shares.photo, true, wxString(), login, &taken);
                break;
            case FILE_CATEGORY_AUDIO: {
                wxString performer, album;
                m_tags->Read(file.GetFullPath(), &performer, &album);
                AppendJob(file, TagPath(shares.music, performer, album), false, wxString(), login, &taken);
                break;
            }
            case FILE_CATEGORY_VIDEO:
                AppendJob(file, shares.video, true, wxString(), login, &taken);
                break;
            default:
                AppendJob(file, "public", true, wxString(), login, &taken);
                break;
            }
        }
    }
    // The batch goes to disk at once, not after the usual pause.
    JobsChanged(true);
}

// ---- Queue commands ------------------------------------------------------------

void DorvikUploadQueue::Pause(const std::vector<JobId>& selected)
{
    const std::set<JobId> targets(selected.begin(), selected.end());
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        bool uploading = false;
        m_list.WithJob(*it, [&uploading](FTPListElement& job) { uploading = job.state == JOB_UPLOADING; });
        if (!uploading)
            continue;
        const JobId stopped = StopWorkerAndTakeStopped();
        {
            std::lock_guard<std::mutex> lock(m_list.Lock());
            if (FTPListElement* job = m_list.FindLocked(*it)) {
                job->state = JOB_PAUSED;
                m_list.PostUpdateItem(*job);
            }
            // A job the worker took after the test was not asked to pause.
            m_list.RequeueStoppedLocked(stopped, targets);
            m_list.SearchFromStartLocked();
        }
        StartFTPThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_restartPauseMs));
    }
}

void DorvikUploadQueue::Resume(const std::vector<JobId>& selected)
{
    m_list.Requeue(selected);
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    if (m_ftpThread)
        m_ftpThread->Wake();
}

void DorvikUploadQueue::Remove(const std::vector<JobId>& selected)
{
    if (selected.empty())
        return;
    const std::set<JobId> targets(selected.begin(), selected.end());
    bool stoppedWorker = false;
    std::unique_lock<std::mutex> lock(m_list.Lock());
    while (m_list.AnyUploadingLocked(targets)) {
        lock.unlock();
        bool hadWorker = false;
        const JobId stopped = StopWorkerAndTakeStopped(&hadWorker);
        stoppedWorker = stoppedWorker || hadWorker;
        lock.lock();
        m_list.RequeueStoppedLocked(stopped, targets);
        if (!hadWorker)
            break;   // without a worker no job is in hand
    }
    m_list.RemoveLocked([&targets](const FTPListElement& job) { return targets.count(job.id) != 0; });
    lock.unlock();
    JobsChanged();
    if (stoppedWorker) {
        StartFTPThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_restartPauseMs));
    }
}

void DorvikUploadQueue::ClearCompleted()
{
    m_list.RemoveFinished();
    JobsChanged();
}

bool DorvikUploadQueue::GetDestinationFolder(JobId id, wxString* account, wxString* folder) const
{
    return m_list.GetDestinationFolder(id, account, folder);
}

// ---- Task file and addresses -----------------------------------------------------

void DorvikUploadQueue::JobsChanged(bool now)
{
    m_store->JobsChanged(now);
}

void DorvikUploadQueue::SetSaveDelayMs(int ms)
{
    m_store->SetSaveDelayMs(ms);
}

void DorvikUploadQueue::SetSaveRetryMs(int ms)
{
    m_store->SetSaveRetryMs(ms);
}

void DorvikUploadQueue::SaveTasks()
{
    m_store->SaveTasks();
}

void DorvikUploadQueue::StopLoad()
{
    m_store->StopLoad();
}

bool DorvikUploadQueue::FlushTasks()
{
    return m_store->FlushTasks();
}

bool DorvikUploadQueue::RecordStart(DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                                    const FileVersionDetail& detail, bool* held)
{
    return m_store->RecordStart(id, size, mtime, detail, held, [self](int ms) { return self->Wait(ms); });
}

bool DorvikUploadQueue::IsLoading() const
{
    return m_store->IsLoading();
}

void DorvikUploadQueue::WaitForLoad() const
{
    m_store->WaitForLoad();
}

void DorvikUploadQueue::LoadTasks()
{
    m_store->LoadTasks();
}

// ---- The job list as the task-file store sees it ------------------------------------

void DorvikUploadQueue::WithJobsLocked(const std::function<void(const Jobs& jobs)>& use)
{
    std::lock_guard<std::mutex> lock(m_list.Lock());
    use(m_list.JobsLocked());
}

std::unique_ptr<FTPListElement> DorvikUploadQueue::NewSavedJob(const TaskRecord& r)
{
    std::unique_ptr<FTPListElement> job =
        NewJob(wxFileName(r.fileName), r.account, r.password, r.passwordUnread, r.ip, r.mac, r.port);
    job->destination = r.destination;
    job->started = r.started;
    job->startedSize = r.startedSize;
    job->startedTime = r.startedTime;
    job->startedDetail = r.startedDetail;
    job->id = r.id;
    return job;
}

void DorvikUploadQueue::BeginRestore()
{
    {
        std::lock_guard<std::mutex> lock(m_list.Lock());
        m_restoring = true;
        m_movedDuringLoad.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_ftpThreadLock);
        m_startDeferred = true;
        m_startAsked = false;
        m_stopAsked = false;
    }
}

bool DorvikUploadQueue::AppendRestored(Jobs* batch, bool renumber)
{
    bool moved = false;
    std::lock_guard<std::mutex> lock(m_list.Lock());
    JobId& nextId = m_list.NextIdLocked();
    Jobs& jobs = m_list.JobsLocked();
    for (auto& job : *batch) {
        auto to = m_movedDuringLoad.find(job->mac);
        if (to != m_movedDuringLoad.end() && to->second != job->ip) {
            job->ip = to->second;
            moved = true;
        }
        if (renumber)
            job->id = nextId++;
        nextId = std::max(nextId, job->id + 1);
        jobs.push_back(std::move(job));
        m_list.PostAddItem(*jobs.back());
    }
    batch->clear();
    return moved;
}

void DorvikUploadQueue::EndRestore()
{
    std::lock_guard<std::mutex> lock(m_list.Lock());
    m_restoring = false;
    m_movedDuringLoad.clear();
}

void DorvikUploadQueue::EndDeferredStart(bool jobsRestored)
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    m_startDeferred = false;
    if (m_startAsked || (jobsRestored && !m_stopAsked))
        StartWorkerLocked();
}

void DorvikUploadQueue::UpdateJobsAddress(const wxString& mac, const wxString& ip)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_list.Lock());
        for (auto& job : m_list.JobsLocked())
            if (job->mac == mac && job->ip != ip) {
                job->ip = ip;
                job->savedForm.clear();
                changed = true;
            }
        // Jobs still to come from the task file move when they arrive.
        if (m_restoring)
            m_movedDuringLoad[mac] = ip;
    }
    if (changed)
        JobsChanged();
}

// ---- Upload worker -----------------------------------------------------------------

void DorvikUploadQueue::StartFTPThread()
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    if (m_startDeferred) {
        m_startAsked = true;
        m_stopAsked = false;
        return;
    }
    StartWorkerLocked();
}

void DorvikUploadQueue::StartWorkerLocked()
{
    if (m_ftpThread)
        return;
    m_worker->SetStopping(false);
    m_ftpThread.reset(new DorvikFTPThread(m_worker.get()));
    m_ftpThread->SetPaused(m_holdWorker);
    if (!m_ftpThread->Run()) {
        // The jobs stay queued; the next start tries again.
        wxLogError("Can't create/run DorvikFTPThread!");
        m_ftpThread.reset();
    }
}

void DorvikUploadQueue::StopFTPThread()
{
    StopWorkerAndTakeStopped();
}

JobId DorvikUploadQueue::StopWorkerAndTakeStopped(bool* hadWorker)
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    if (hadWorker)
        *hadWorker = m_ftpThread != nullptr;
    if (m_startDeferred) {
        m_startAsked = false;
        m_stopAsked = true;
    }
    if (!m_ftpThread)
        return 0;
    m_worker->SetStopping(true);
    m_ftpThread->Stop();
    const JobId stopped = m_ftpThread->m_stoppedJob;
    m_ftpThread.reset();
    return stopped;
}

bool DorvikUploadQueue::IsWorkerRunning() const
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    return m_ftpThread != nullptr;
}

void DorvikUploadQueue::PauseWorker()
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    m_holdWorker = true;
    if (m_ftpThread)
        m_ftpThread->SetPaused(true);
}

void DorvikUploadQueue::ResumeWorker()
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    m_holdWorker = false;
    if (m_ftpThread)
        m_ftpThread->SetPaused(false);
}
