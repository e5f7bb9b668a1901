#include "upload/DorvikUploadQueue.h"

#include "core/KTBSettings.h"
#include "platform/MediaTagReader.h"
#include "platform/MonotonicClock.h"
#include "platform/Utf8Text.h"
#include "upload/DorvikTaskFile.h"
#include "upload/DropRouting.h"
#include "upload/MyFTP.h"
#include "upload/UploadTaskStore.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <set>
#include <system_error>
#include <thread>

namespace
{
const size_t BLOCK_SIZE = 40960;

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
std::unique_ptr<FTPListElement> NewJob(wxFileName file, const wxString& account, const wxString& password,
                                      int passwordUnread, const wxString& ip, const wxString& mac, int port)
{
    std::unique_ptr<FTPListElement> job(new FTPListElement);
    job->file = std::move(file);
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
                         "again.", ReadableFileName(FileNameToText(path)));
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

// ---- The worker thread -----------------------------------------------------

class DorvikFTPThread
{
public:
    explicit DorvikFTPThread(DorvikUploadQueue* queue) : m_queue(queue) {}
    ~DorvikFTPThread() { Stop(); }

    // False when the system gives no thread.
    bool Run()
    {
        try {
            m_thread = std::thread([this] { m_queue->WorkerLoop(this); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Asks the worker to stop, waits for its end.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // A stop test: holds while paused; true once a stop was asked for.
    bool TestDestroy()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_stop || !m_paused; });
        return m_stop;
    }

    // Waits up to ms for a stop request or a new job; true when stopping.
    bool Wait(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop || m_wake; });
        m_wake = false;
        return m_stop;
    }

    void Wake()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wake = true;
        }
        m_cv.notify_all();
    }

    void SetPaused(bool paused)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_paused = paused;
        }
        m_cv.notify_all();
    }

    JobId m_stoppedJob = 0;   // the job a stop request ended early, if any

private:
    DorvikUploadQueue* m_queue;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_paused = false;
    bool m_wake = false;
};

// ---- Queue -----------------------------------------------------------------

DorvikUploadQueue::DorvikUploadQueue(const Setup& setup)
    : m_settings(setup.settings), m_sink(setup.sink), m_tags(setup.tags)
{
    if (!m_tags)
        m_tags = MediaTagReader::CreateSystem();
    m_now = [] { return wxDateTime::Now(); };
    m_store.reset(new UploadTaskStore({setup.taskFile, setup.secrets, setup.saveProblems, setup.damagedTaskFile},
                                      this));
    m_taskFile = m_store->File();
}

DorvikUploadQueue::~DorvikUploadQueue()
{
    // A stop asked for during a load also keeps the loader from starting a
    // worker at its end.
    StopFTPThread();
    m_store->Close();
    if (m_ftp)
        m_ftp->Close();
}

// ---- Jobs --------------------------------------------------------------------

FTPListElement* DorvikUploadQueue::FindLocked(JobId id) const
{
    const int index = IndexOfLocked(id);
    return index < 0 ? nullptr : m_jobs[index].get();
}

int DorvikUploadQueue::IndexOfLocked(JobId id) const
{
    // Ids grow with the position: a binary search finds the job.
    auto it = std::lower_bound(m_jobs.begin(), m_jobs.end(), id,
                               [](const std::unique_ptr<FTPListElement>& job, JobId v) { return job->id < v; });
    if (it == m_jobs.end() || (*it)->id != id)
        return -1;
    return (int)(it - m_jobs.begin());
}

size_t DorvikUploadQueue::GetJobCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    return m_jobs.size();
}

std::vector<JobId> DorvikUploadQueue::GetJobIds() const
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    std::vector<JobId> ids;
    ids.reserve(m_jobs.size());
    for (const auto& job : m_jobs)
        ids.push_back(job->id);
    return ids;
}

bool DorvikUploadQueue::GetJob(JobId id, JobInfo* info) const
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    const FTPListElement* job = FindLocked(id);
    if (!job)
        return false;
    info->id = job->id;
    info->fullPath = job->file.GetFullPath();
    info->fileName = job->file.GetFullName();
    info->account = job->account;
    info->destination = job->destination;
    info->ip = job->ip;
    info->mac = job->mac;
    info->port = job->port;
    info->sent = job->sent;
    info->size = job->size;
    info->state = job->state;
    info->refused = job->refused;
    return true;
}

wxString DorvikUploadQueue::GetJobStatusText(int state)
{
    switch (state) {
    case JOB_NONE: return wxString();
    case JOB_COMPLETED: return _("Completed");
    case JOB_REQUEUED: return _("Queued");
    case JOB_UPLOADING: return _("Uploading");
    case JOB_ERROR: return _("Error");
    case JOB_QUEUED: return _("Queued");
    case JOB_PAUSED: return _("Paused");
    default: return _("Unknown status");
    }
}

wxString DorvikUploadQueue::GetRowStatusText(const FTPListElement& job)
{
    if (job.state == JOB_ERROR && job.refused == JOB_REFUSED_NAME)
        return _("Invalid name");
    if (job.state == JOB_ERROR && job.refused == JOB_REFUSED_DUPLICATE)
        return _("Duplicate");
    return GetJobStatusText(job.state);
}

// Formatted with the narrow printf: the texts are ASCII, and every row builds one.
wxString DorvikUploadQueue::GetPercentageText(const FTPListElement& job)
{
    if (job.size != 0) {
        const int p = (int)(job.sent.ToDouble() / job.size.ToDouble() * 100);
        char text[32];
        std::snprintf(text, sizeof text, "%d%%", p);
        return wxString::FromAscii(text);
    }
    return job.state == JOB_COMPLETED ? wxString("100%") : wxString("0%");
}

wxString DorvikUploadQueue::GetProgressText(const FTPListElement& job)
{
    if (job.size != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.0f%%", job.sent.ToDouble() / job.size.ToDouble() * 100);
        return wxString::FromAscii(text);
    }
    return "0%";
}

static JobListMessage RowOf(const FTPListElement& job, JobListMessage::Command command)
{
    JobListMessage m;
    m.command = command;
    m.id = job.id;
    m.state = job.state;
    m.red = job.state == JOB_ERROR;
    m.status = DorvikUploadQueue::GetRowStatusText(job);
    if (command == JobListMessage::ADD_ITEM) {
        // The name as people read it, on one line.
        m.fileName = ReadableFileName(job.file.GetFullName());
        for (wxString::iterator it = m.fileName.begin(); it != m.fileName.end(); ++it)
            if (*it < 0x20)
                *it = wxUniChar(0xFFFD);
    }
    m.percentage = DorvikUploadQueue::GetPercentageText(job);
    return m;
}

std::vector<JobListMessage> DorvikUploadQueue::GetAllRows() const
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    std::vector<JobListMessage> rows;
    rows.reserve(m_jobs.size());
    for (const auto& job : m_jobs)
        rows.push_back(RowOf(*job, JobListMessage::ADD_ITEM));
    return rows;
}

void DorvikUploadQueue::Post(const JobListMessage& m)
{
    if (m_sink)
        m_sink->PostJobListMessage(m);
}

void DorvikUploadQueue::PostAddItem(const FTPListElement& job)
{
    if (m_sink)
        Post(RowOf(job, JobListMessage::ADD_ITEM));
}

void DorvikUploadQueue::PostUpdateItem(const FTPListElement& job)
{
    if (m_sink)
        Post(RowOf(job, JobListMessage::UPDATE_ITEM));
}

void DorvikUploadQueue::PostProgress(const FTPListElement& job, const wxString& text)
{
    JobListMessage m;
    m.command = JobListMessage::UPDATE_ITEM;
    m.id = job.id;
    m.state = job.state;
    m.red = job.state == JOB_ERROR;
    m.setStatus = false;
    m.percentage = text;
    Post(m);
}

void DorvikUploadQueue::PostRemoveItem(JobId id)
{
    JobListMessage m;
    m.command = JobListMessage::REMOVE_ITEM;
    m.id = id;
    Post(m);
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

JobId DorvikUploadQueue::AppendMiscToList(wxFileName file, const wxString& base, bool dated,
                                          const wxString& subPath, const DorvikLogin& login)
{
    return AppendJob(std::move(file), base, dated, subPath, login, nullptr);
}

JobId DorvikUploadQueue::AppendJob(wxFileName file, const wxString& base, bool dated, const wxString& subPath,
                                   const DorvikLogin& login, std::set<wxString>* taken)
{
    WaitForLoad();
    std::unique_ptr<FTPListElement> job = NewJob(std::move(file), login.account, login.password,
                                                 login.passwordUnread ? PASSWORD_UNREAD_LOGIN : PASSWORD_READ,
                                                 login.ip, login.mac, login.port);
    const wxString name = RemoteName(job->file.GetFullName());
    if (dated) {
        // Today's local date, "%Y-%m-%d", taken for every job.
        const wxDateTime::Tm tm = m_now().GetTm();
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.year, tm.mon + 1, tm.mday);
        job->destination = base + "/" + date + "/" + subPath + name;
    }
    else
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
    JobId id;
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        id = job->id = m_nextId++;
        m_jobs.push_back(std::move(job));
        PostAddItem(*m_jobs.back());
    }
    JobsChanged();
    // One line per job: a drop of many thousand files stays readable.
    wxLogMessage("Job %llu: %s (%s bytes) to %s as %s at %s:%d", (unsigned long long)id, ReadableFileName(path),
                 size.ToString(), destination, login.account, login.ip, login.port);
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
                    AppendJob(wxFileName(FileNameToText(f.path)), base, true,
                              FolderSubPath(droppedName, folders), login, &taken);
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
        {
            std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
            const FTPListElement* job = FindLocked(*it);
            if (!job || job->state != JOB_UPLOADING)
                continue;
        }
        const JobId stopped = StopWorkerAndTakeStopped();
        {
            std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
            if (FTPListElement* job = FindLocked(*it)) {
                job->state = JOB_PAUSED;
                PostUpdateItem(*job);
            }
            // A job the worker took after the test was not asked to pause.
            if (stopped && !targets.count(stopped))
                if (FTPListElement* other = FindLocked(stopped))
                    if (other->state == JOB_PAUSED) {
                        other->state = JOB_REQUEUED;
                        PostUpdateItem(*other);
                    }
            SearchFromStart();
        }
        StartFTPThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_restartPauseMs));
    }
}

void DorvikUploadQueue::Resume(const std::vector<JobId>& selected)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
            FTPListElement* job = FindLocked(*it);
            if (job && (job->state == JOB_ERROR || job->state == JOB_PAUSED)) {
                job->state = JOB_REQUEUED;
                PostUpdateItem(*job);
            }
        }
        SearchFromStart();
    }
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
    std::unique_lock<std::recursive_mutex> lock(m_jobListLock);
    for (;;) {
        bool uploading = false;
        for (JobId id : targets) {
            const FTPListElement* job = FindLocked(id);
            if (job && job->state == JOB_UPLOADING)
                uploading = true;
        }
        if (!uploading)
            break;
        lock.unlock();
        bool hadWorker = false;
        const JobId stopped = StopWorkerAndTakeStopped(&hadWorker);
        stoppedWorker = stoppedWorker || hadWorker;
        lock.lock();
        if (stopped && !targets.count(stopped))
            if (FTPListElement* other = FindLocked(stopped))
                if (other->state == JOB_PAUSED) {
                    other->state = JOB_REQUEUED;
                    PostUpdateItem(*other);
                }
        if (!hadWorker)
            break;   // without a worker no job is in hand
    }
    auto end = std::remove_if(m_jobs.begin(), m_jobs.end(), [&](const std::unique_ptr<FTPListElement>& job) {
        if (!targets.count(job->id))
            return false;
        PostRemoveItem(job->id);
        return true;
    });
    m_jobs.erase(end, m_jobs.end());
    m_searchFrom = 0;
    lock.unlock();
    JobsChanged();
    if (stoppedWorker) {
        StartFTPThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_restartPauseMs));
    }
}

void DorvikUploadQueue::ClearCompleted()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        auto end = std::remove_if(m_jobs.begin(), m_jobs.end(), [this](const std::unique_ptr<FTPListElement>& job) {
            if (job->state != JOB_NONE && job->state != JOB_COMPLETED)
                return false;
            PostRemoveItem(job->id);
            return true;
        });
        m_jobs.erase(end, m_jobs.end());
        m_searchFrom = 0;
    }
    JobsChanged();
}

bool DorvikUploadQueue::GetDestinationFolder(JobId id, wxString* account, wxString* folder) const
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    const FTPListElement* job = FindLocked(id);
    if (!job)
        return false;
    *account = job->account;
    const int slash = job->destination.Find('/', true);
    *folder = slash == wxNOT_FOUND ? wxString() : job->destination.Left(slash);
    return true;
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

void DorvikUploadQueue::FlushTasks()
{
    m_store->FlushTasks();
}

bool DorvikUploadQueue::RecordStart(DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                                    bool* held)
{
    return m_store->RecordStart(id, size, mtime, held, [self](int ms) { return self->Wait(ms); });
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
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    use(m_jobs);
}

std::unique_ptr<FTPListElement> DorvikUploadQueue::NewSavedJob(const TaskRecord& r)
{
    std::unique_ptr<FTPListElement> job =
        NewJob(wxFileName(r.fileName), r.account, r.password, r.passwordUnread, r.ip, r.mac, r.port);
    job->destination = r.destination;
    job->started = r.started;
    job->startedSize = r.startedSize;
    job->startedTime = r.startedTime;
    job->id = r.id;
    return job;
}

void DorvikUploadQueue::BeginRestore()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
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
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    for (auto& job : *batch) {
        auto to = m_movedDuringLoad.find(job->mac);
        if (to != m_movedDuringLoad.end() && to->second != job->ip) {
            job->ip = to->second;
            moved = true;
        }
        if (renumber)
            job->id = m_nextId++;
        m_nextId = std::max(m_nextId, job->id + 1);
        m_jobs.push_back(std::move(job));
        PostAddItem(*m_jobs.back());
    }
    batch->clear();
    return moved;
}

void DorvikUploadQueue::EndRestore()
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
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
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        for (auto& job : m_jobs)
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
    m_workerStopping = false;
    m_ftpThread.reset(new DorvikFTPThread(this));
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
    m_workerStopping = true;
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

int DorvikUploadQueue::GetNextJobIndex()
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    // No job before m_searchFrom waits (see SearchFromStart), so a long queue
    // is not walked from its start for every job.
    size_t firstWaiting = m_jobs.size();
    int found = -1;
    for (size_t i = m_searchFrom; i < m_jobs.size(); ++i) {
        const int state = m_jobs[i]->state;
        if (state == JOB_REQUEUED) {
            found = (int)i;
            firstWaiting = std::min(firstWaiting, i);
            break;
        }
        if (state == JOB_QUEUED && firstWaiting == m_jobs.size())
            firstWaiting = i;
    }
    if (found < 0 && firstWaiting < m_jobs.size())
        found = (int)firstWaiting;
    m_searchFrom = std::min(firstWaiting, m_jobs.size());
    m_idle = found < 0;
    return found;
}

void DorvikUploadQueue::SearchFromStart()
{
    std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
    m_searchFrom = 0;
}

void DorvikUploadQueue::WorkerLoop(DorvikFTPThread* self)
{
    for (;;) {
        if (self->TestDestroy())
            break;
        const int index = GetNextJobIndex();
        if (index >= 0) {
            JobId id = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
                if (index < (int)m_jobs.size())
                    id = m_jobs[index]->id;
            }
            if (id)
                UploadJob(self, id);
        } else {
            if (m_ftp) {
                m_ftp->Close();
                m_ftp.reset();
            }
            if (self->Wait(m_idleWaitMs))
                break;
        }
    }
}

int DorvikUploadQueue::UploadJob(DorvikFTPThread* self, JobId id)
{
    // 1. Take the job and copy what the transfer needs.
    wxString path, account, password, destination, ip, mac;
    int passwordUnread = PASSWORD_READ;
    int port = 21;
    bool started = false;
    unsigned long long startedSize = 0;
    long long startedTime = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        FTPListElement* job = FindLocked(id);
        if (!job || (job->state != JOB_REQUEUED && job->state != JOB_QUEUED))
            return -1;
        if (job->refused) {   // put back in line by Resume: refused again
            job->state = JOB_ERROR;
            PostUpdateItem(*job);
            return -1;
        }
        job->state = JOB_UPLOADING;
        path = job->file.GetFullPath();
        account = job->account;
        password = job->password;
        passwordUnread = job->passwordUnread;
        destination = job->destination;
        ip = job->ip;
        mac = job->mac;
        port = job->port;
        started = job->started;
        startedSize = job->startedSize.GetValue();
        startedTime = job->startedTime;
        PostUpdateItem(*job);
    }
    auto finish = [this, id](int state, bool dirty) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
            if (FTPListElement* job = FindLocked(id)) {
                job->state = state;
                PostUpdateItem(*job);
            }
        }
        if (dirty)
            JobsChanged();
    };
    auto dropConnection = [this] {
        if (m_ftp) {
            m_ftp->Close();
            m_ftp.reset();
        }
    };
    // A step that failed because the worker is being stopped leaves the job
    // paused, as a stop in the copy loop does; any other failure is an error.
    auto failed = [&] {
        dropConnection();
        if (m_workerStopping) {
            self->m_stoppedJob = id;
            finish(JOB_PAUSED, false);
        } else {
            finish(JOB_ERROR, false);
        }
    };

    // A password kept in the secret store is read now, on this thread. While
    // the store does not answer the job fails (or, told to stop meanwhile, is
    // paused), keeping its password unread.
    if (passwordUnread != PASSWORD_READ) {
        if (!ReadUnreadPassword(passwordUnread, account, mac, ip, &password)) {
            wxLogWarning("The password of %s for %s could not be read from the secret store.", account,
                         mac.empty() ? ip : mac);
            failed();
            return -1;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
            if (FTPListElement* job = FindLocked(id)) {
                job->password = password;
                job->passwordUnread = PASSWORD_READ;
            }
        }
        JobsChanged();
    }

    // 2. The local file, measured now: it may have changed since the job was made.
    const int fd = ::open(TextToFileName(path).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        finish(JOB_ERROR, false);
        return -1;
    }
    struct FdCloser { int fd; ~FdCloser() { ::close(fd); } } closer{fd};
    const unsigned long long localSize = (unsigned long long)st.st_size;
    const long long localTime = (long long)st.st_mtime;
    const struct stat atStart = st;
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        if (FTPListElement* job = FindLocked(id))
            job->size = localSize;
    }

    // 3. Connection (the kept one serves only the address and account it was
    // opened for) and 4. the file's folder; made again after a hold in step 5.
    const int slash = destination.Find('/', true);
    const wxString folder = slash == wxNOT_FOUND ? wxString() : destination.Left(slash);
    const wxString name = slash == wxNOT_FOUND ? destination : destination.Mid(slash + 1);
    auto connect = [&] {
        if (m_ftp && (!m_ftp->IsConnected() || m_ftpIp != ip || m_ftpAccount != account))
            dropConnection();
        if (!m_ftp) {
            std::unique_ptr<MyFTP> ftp(new MyFTP);
            if (m_ftpTimeoutMs > 0)
                ftp->SetTimeoutMs(m_ftpTimeoutMs);
            ftp->SetStopFlag(&m_workerStopping);
            if (!ftp->Connect(ip, (unsigned short)(port & 0xffff), account, password))
                return false;
            m_ftp = std::move(ftp);
            m_ftpIp = ip;
            m_ftpAccount = account;
        }
        return bool(m_ftp->GoToFolder(folder));
    };
    if (!connect()) {
        failed();
        return -1;
    }

    // 5. Resume only the job's own transfer of this very local file.
    unsigned long long offset = 0;
    const bool own = started && startedSize == localSize && startedTime == localTime;
    if (own) {
        const long long remote = m_ftp->GetFileSize(name);
        if (!m_ftp->IsConnected()) {
            failed();
            return -1;
        }
        if (remote >= 0 && (unsigned long long)remote == localSize) {
            // The whole file arrived in an earlier attempt.
            {
                std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
                if (FTPListElement* job = FindLocked(id))
                    job->sent = localSize;
            }
            finish(JOB_COMPLETED, true);
            KeepOrDropConnection(ip, account);
            return 1;
        }
        if (remote > 0 && (unsigned long long)remote < localSize)
            offset = (unsigned long long)remote;
    } else {
        // Nothing is sent before the transfer is known as the job's own: a
        // restart continues it, or finds it complete, instead of sending it
        // again (and cutting a complete remote copy short meanwhile).
        bool held = false;
        if (m_taskFile && !RecordStart(self, id, localSize, localTime, &held)) {
            failed();
            return -1;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
            if (FTPListElement* job = FindLocked(id)) {
                job->started = true;
                job->startedSize = localSize;
                job->startedTime = localTime;
            }
        }
        // The connection may have timed out while the worker held.
        if (held) {
            dropConnection();
            if (!connect()) {
                failed();
                return -1;
            }
        }
    }

    // 6. Data connection; REST goes right before STOR.
    unsigned long long offsetUsed = 0;
    if (!m_ftp->BeginUpload(name, offset, &offsetUsed)) {
        failed();
        return -1;
    }
    offset = offsetUsed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        if (FTPListElement* job = FindLocked(id))
            job->sent = offset;
    }

    // 7. Copy loop.
    std::vector<char> buffer(BLOCK_SIZE);
    bool readError = false, writeError = false, stopped = false, atEnd = false;
    if (offset > 0 && ::lseek(fd, (off_t)offset, SEEK_SET) != (off_t)offset)
        readError = true;
    long long lastProgress = MonotonicMs() / 1000;
    while (!readError) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            readError = true;
            break;
        }
        if (n == 0) {
            atEnd = true;
            break;
        }
        if (!m_ftp->Write(buffer.data(), (size_t)n)) {
            writeError = true;
            break;
        }
        m_uploadedBytes += (unsigned long long)n;
        {
            std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
            if (FTPListElement* job = FindLocked(id)) {
                job->sent += (unsigned long long)n;
                if (job->size == 0) {
                    PostProgress(*job, "0%");
                } else {
                    const long long now = MonotonicMs() / 1000;
                    if (now - lastProgress > 1) {
                        PostProgress(*job, GetProgressText(*job));
                        lastProgress = now;
                    }
                }
            }
        }
        if (self->TestDestroy()) {
            stopped = true;
            break;
        }
    }

    // 8. The end of the transfer: complete only when the whole file went out,
    // unchanged while it did, the server confirmed it and holds that many bytes.
    int state;
    bool changed = false;
    if (atEnd) {
        const bool confirmed = bool(m_ftp->EndUpload());
        if (!m_ftp->IsConnected())
            dropConnection();
        bool startOver = false;
        if (!confirmed) {
            // A stop while the server's last word was awaited: every byte went
            // out, and the resumed job finds the whole file there.
            state = m_workerStopping ? JOB_PAUSED : JOB_ERROR;
        } else if (!SentUnchanged(id, path, fd, atStart)) {
            // Truncated, grown or rewritten meanwhile: the remote copy matches
            // no version of the file.
            wxLogWarning("%s changed while it was uploaded.", ReadableFileName(path));
            startOver = true;
            state = JOB_ERROR;
        } else if (!RemoteSizeIs(name, localSize)) {
            // The server confirmed a transfer that it did not store as sent
            // (a REST it claimed but ignored, an early end, bytes dropped), or
            // the size could not be asked. Its copy is not to be continued.
            wxLogWarning("%s did not arrive whole on the device.", ReadableFileName(path));
            startOver = true;
            state = m_workerStopping ? JOB_PAUSED : JOB_ERROR;
        } else {
            state = JOB_COMPLETED;
        }
        if (startOver) {
            // The next attempt starts from the file's first byte.
            {
                std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
                if (FTPListElement* job = FindLocked(id))
                    job->started = false;
            }
            changed = true;
        }
    } else if (writeError) {
        dropConnection();
        state = m_workerStopping || self->TestDestroy() ? JOB_PAUSED : JOB_ERROR;
    } else {
        m_ftp->AbortUpload();
        if (!m_ftp->IsConnected())
            dropConnection();
        state = stopped ? JOB_PAUSED : JOB_ERROR;
    }
    if (state == JOB_PAUSED)
        self->m_stoppedJob = id;
    finish(state, state == JOB_COMPLETED || changed);
    KeepOrDropConnection(ip, account);
    return 1;
}

bool DorvikUploadQueue::ReadUnreadPassword(int unread, const wxString& account, const wxString& mac,
                                           const wxString& ip, wxString* password)
{
    if (unread == PASSWORD_UNREAD_LOGIN) {
        if (!m_settings) {
            password->clear();
            return true;
        }
        return m_settings->TryReadPassword(KTB_LOGIN_DORVIK, mac, password);
    }
    if (!m_taskFile) {
        password->clear();
        return true;
    }
    return m_taskFile->TryReadPassword(account, mac, ip, password);
}

bool DorvikUploadQueue::SentUnchanged(JobId id, const wxString& path, int fd, const struct stat& atStart)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        const FTPListElement* job = FindLocked(id);
        if (!job || job->sent != wxULongLong((unsigned long long)atStart.st_size))
            return false;
    }
    // What was read, and what the path names now (an editor may have saved a
    // new file in its place).
    struct stat now;
    for (const bool byPath : {false, true}) {
        if ((byPath ? ::stat(TextToFileName(path).c_str(), &now) : fstat(fd, &now)) != 0)
            return false;
        if (now.st_size != atStart.st_size || now.st_mtim.tv_sec != atStart.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != atStart.st_mtim.tv_nsec)
            return false;
    }
    return true;
}

bool DorvikUploadQueue::RemoteSizeIs(const wxString& name, unsigned long long size)
{
    if (!m_ftp)
        return false;
    bool unknown = false;
    const long long remote = m_ftp->GetFileSize(name, &unknown);
    if (!m_ftp->IsConnected()) {
        m_ftp->Close();
        m_ftp.reset();
        return false;
    }
    // A server without SIZE is taken at its final reply: many devices' servers lack it.
    return unknown || (remote >= 0 && (unsigned long long)remote == size);
}

void DorvikUploadQueue::KeepOrDropConnection(const wxString& ip, const wxString& account)
{
    if (!m_ftp)
        return;
    const int next = GetNextJobIndex();
    bool keep = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_jobListLock);
        if (next >= 0 && next < (int)m_jobs.size())
            keep = m_jobs[next]->ip == ip && m_jobs[next]->account == account;
    }
    if (!keep) {
        m_ftp->Close();
        m_ftp.reset();
    }
}
