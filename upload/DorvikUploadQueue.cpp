#include "upload/DorvikUploadQueue.h"

#include "core/KTBSettings.h"
#include "platform/MediaTagReader.h"
#include "platform/Utf8Text.h"
#include "upload/DorvikTaskFile.h"
#include "upload/DropRouting.h"
#include "upload/MyFTP.h"
#include "upload/UploadTaskStore.h"

#include <wx/hashmap.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/time.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <thread>

namespace
{
// The size of a regular file (links followed); 0 for anything else. With
// `notRegular`, also whether something that is not a regular file (a FIFO, a
// socket, a device, a folder) stands there: a transfer could wait on it for
// good, or read it without end.
unsigned long long FileSize(const std::string& bytes, bool* notRegular = nullptr)
{
    struct stat st;
    const bool exists = ::stat(bytes.c_str(), &st) == 0;
    if (notRegular)
        *notRegular = exists && !S_ISREG(st.st_mode);
    return exists && S_ISREG(st.st_mode) ? (unsigned long long)st.st_size : 0;
}

// The login's account, password and port go into the job.
void TakeLogin(FTPListElement* job, const DorvikLogin& login)
{
    job->account = login.account;
    job->password = login.password;
    job->passwordUnread = login.passwordUnread ? PASSWORD_UNREAD_LOGIN : PASSWORD_READ;
    job->port = login.port;
}

// A waiting job for this login; its file and size are the caller's to set.
// (A file name has no cheap copy: each copy makes each folder's name again,
// so the caller makes it in place.)
std::unique_ptr<FTPListElement> NewJob(const DorvikLogin& login)
{
    std::unique_ptr<FTPListElement> job(new FTPListElement);
    TakeLogin(job.get(), login);
    job->ip = login.ip;
    job->mac = login.mac;
    job->state.SetUnlisted(JOB_QUEUED);
    return job;
}

// A number's decimal digits (std::to_wstring goes through a wide printf).
wxString Digits(long long n)
{
    wchar_t text[24];
    wchar_t* p = text + 24;
    unsigned long long v = n < 0 ? 0ull - (unsigned long long)n : (unsigned long long)n;
    do
        *--p = wchar_t(L'0' + v % 10);
    while ((v /= 10) != 0);
    if (n < 0)
        *--p = L'-';
    return wxString(p, text + 24 - p);
}

// Reads paths that mostly share their folder into file names: the folder
// part is read once, and for each path after it only the name (reading a
// whole path costs more than making the rest of its job).
class FileNames
{
public:
    void Assign(wxFileName* file, const wxString& path)
    {
        const size_t slash = path.rfind(wxS('/'));
        if (slash != wxString::npos && m_folder.length() == slash + 1 && path.compare(0, slash + 1, m_folder) == 0) {
            *file = m_last;
            file->SetFullName(path.substr(slash + 1));
            return;
        }
        file->Assign(path);
        m_last = *file;
        m_folder = slash == wxString::npos ? wxString() : path.substr(0, slash + 1);
    }

private:
    wxFileName m_last;
    wxString m_folder;   // m_last's path up to its name, "/" included
};

// A file found below a dropped folder: its path and the names of the folders
// between the dropped folder and it (bytes, as the file system has them), and
// its size as the walk found it (0 for a link that leads nowhere).
struct FoundFile
{
    std::string path;
    std::vector<std::string> folders;
    unsigned long long size;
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
                files->push_back({path, *below, 0});
        } else if (S_ISDIR(st.st_mode)) {
            subs.push_back({name, st.st_dev, st.st_ino});
        } else if (S_ISREG(st.st_mode)) {
            files->push_back({path, *below, (unsigned long long)st.st_size});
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

// What the jobs of one dropped batch share: the date folder of the current
// second, and job lines not logged yet (a drop's are held until it is saved:
// a refused drop made no job).
struct DorvikUploadQueue::Batch
{
    time_t dateSecond = (time_t)-1;
    wxString date;
    wxString logLines;   // whole lines, each ending in "\n"
    int logCount = 0;
    wxLongLong_t logSince = 0;   // when the first of them was made, in ms since 1970
    // What the batch logs of its jobs while it holds it (until LogHeld, or
    // dropped with the batch): blocks of lines, each with its level and the
    // time of its first line.
    struct Held
    {
        wxLogLevel level;
        wxLongLong_t since;
        wxString lines;
    };
    bool holdLog = false;
    std::vector<Held> heldLog;
    std::string statPath;
    // How many more uploads the queue may keep (known once the first job of
    // the batch comes), and the files that found no room.
    bool roomKnown = false;
    size_t room = 0;
    size_t notQueued = 0;
    wxString notQueuedLines;
    // The jobs made, in order, not in the list yet (KeepBatch).
    UploadJobList::Jobs jobs;
    // Where the batch's jobs go, as their lines say it (the door's word when
    // the first line was made; every job of a batch has one login).
    wxString where;

    // The size of a file, read through one buffer for the whole batch: on
    // some virtual machines the kernel's first read of a page the program
    // has just begun to use costs several times the stat itself.
    unsigned long long SizeOf(const std::string& bytes, bool* notRegular = nullptr)
    {
        statPath.assign(bytes);
        return FileSize(statPath, notRegular);
    }

    // The lines of a batch go out a block at a time: the log's cost is
    // mostly per message, and a drop makes one line per file. A block holds
    // the lines of one second, logged with the time of its first: each line
    // is stamped with the second it was made in.
    static const int kLinesPerMessage = 100;

    void FlushNotQueued()
    {
        if (notQueuedLines.empty())
            return;
        notQueuedLines.RemoveLast();
        wxLogWarning("%s", notQueuedLines);
        notQueuedLines.clear();
    }
    // Today's date folder for a job made now.
    const wxString& Date(const wxDateTime& now);
    // A job's line (see JobLogLine), logged with the next lines of the batch.
    void AddLogLine(JobId id, const wxString& line);

    void FlushLog()
    {
        if (logCount == 0)
            return;
        logLines.RemoveLast();   // the last line's end: the log adds its own
        Log(wxLOG_Message, logSince, logLines);
        logLines.clear();
        logCount = 0;
    }
    // A job's warning, after the lines of the jobs before it.
    void Warn(const wxString& text)
    {
        FlushLog();
        Log(wxLOG_Warning, wxGetUTCTimeMillis().GetValue(), text);
    }
    void LogHeld()
    {
        FlushLog();
        holdLog = false;
        for (const Held& block : heldLog)
            Log(block.level, block.since, block.lines);
        heldLog.clear();
    }
    void Log(wxLogLevel level, wxLongLong_t since, const wxString& lines)
    {
        if (holdLog) {
            heldLog.push_back({level, since, lines});
            return;
        }
        wxLogRecordInfo info(__FILE__, __LINE__, __func__, wxLOG_COMPONENT);
        info.timestampMS = since;
#if WXWIN_COMPATIBILITY_3_0
        info.timestamp = (time_t)(since / 1000);
#endif
        wxLog::OnLog(level, lines, info);
    }
};

// ---- Queue -----------------------------------------------------------------

DorvikUploadQueue::DorvikUploadQueue(const Setup& setup)
    : m_list(setup.sink, m_door),
      m_settings(setup.settings),
      m_tags(setup.tags),
      m_queueFull(setup.queueFull),
      m_doorChanged(setup.doorChanged)
{
    if (!m_tags)
        m_tags = MediaTagReader::CreateSystem();
    m_now = [] { return wxDateTime(std::time(nullptr)); };   // cheaper than Now(), which makes a broken-down time
    m_store.reset(new UploadTaskStore(
        {setup.taskFile, setup.secrets, setup.saveProblems, setup.damagedTaskFile, setup.alone}, this));
    m_taskFile = m_store->File();
    UploadWorker::Hooks hooks;
    hooks.jobsChanged = [this] { JobsChanged(); };
    hooks.jobChanged = [this](JobId id) { m_store->JobChanged(id); };
    hooks.unreached = [this](const wxString& mac, const wxString& address) { DeviceUnreached(mac, address); };
    hooks.ask = setup.askDevice;
    if (m_taskFile)
        hooks.recordStart = [this](DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                                   const FileVersionDetail& detail, const wxString& name, bool* held,
                                   const std::function<bool()>& begin, const std::function<void()>& recorded) {
            return RecordStart(self, id, size, mtime, detail, name, held, begin, recorded);
        };
    m_worker.reset(new UploadWorker(m_list, std::move(hooks), m_settings, m_taskFile));
    m_door.SetNamed([this](const UploadDoor::Decide& decide) { WithNamedDevices(decide); });
    // The user's devices are the ones the bound never forgets.
    m_door.SetUsers(
        [this](const wxString& mac) { return SettingsNamedDevices().count(mac) || m_list.NamesDevice(mac); });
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

bool DorvikUploadQueue::HasJobsThatGoOn() const
{
    return m_list.AnyGoesOn();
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
    login.port = m_settings->GetDorvikPort(21);
    return login;
}

void DorvikUploadQueue::NewLogin()
{
    const DorvikLogin login = ReadLogin();
    if (login.mac.empty())
        return;
    const int unread = login.passwordUnread ? PASSWORD_UNREAD_LOGIN : PASSWORD_READ;
    bool changed = false, requeued = false;
    {
        std::lock_guard<std::mutex> lock(m_list.Lock());
        m_list.ForDeviceLocked(login.mac, [&](FTPListElement& job) {
            // Ended because the device refused their login, whatever account it was.
            const bool refused = job.state == JOB_ERROR && job.failure == JOB_FAILED_NO_LOGIN;
            // Of the login's account and not done: waiting, paused, failed, or
            // being tried (should the device refuse what it is tried with,
            // it goes again with this).
            const bool ofAccount =
                job.account == login.account && !job.refused && job.state != JOB_COMPLETED && job.state != JOB_NONE;
            if (!refused && !ofAccount)
                return;
            if (job.account != login.account || job.password != login.password || job.passwordUnread != unread ||
                job.port != login.port) {
                TakeLogin(&job, login);
                ++job.loginsGiven;
                job.savedForm.reset();
                changed = true;
            }
            if (refused) {
                m_list.SetStateLocked(job, JOB_REQUEUED);
                job.failure = JOB_FAILED_OTHER;
                m_list.PostUpdateItem(job);
                requeued = true;
            }
        });
    }
    if (changed || requeued)
        JobsChanged();
    if (!requeued)
        return;
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    if (m_ftpThread)
        m_ftpThread->Wake();
}

JobId DorvikUploadQueue::AppendMiscToList(wxFileName file, const wxString& base, bool dated, const wxString& subPath,
                                          const DorvikLogin& login)
{
    std::unique_ptr<FTPListElement> job = NewJob(login);
    job->file = file;
    Batch one;
    const JobId id = AppendJob(std::move(job), nullptr, {base, dated, subPath}, login, &one);
    KeepBatch(&one);
    JobsChanged();
    one.FlushLog();
    TellNotQueued(&one);
    return id;
}

void DorvikUploadQueue::KeepBatch(Batch* batch)
{
    // A few at a time: a large drop's would hold back the main thread, which
    // asks the list whenever a device answers.
    const size_t kJobsPerLock = 256;
    UploadJobList::Jobs& jobs = batch->jobs;
    for (size_t from = 0; from < jobs.size(); from += kJobsPerLock) {
        std::lock_guard<std::mutex> lock(m_list.Lock());
        for (size_t n = from; n < std::min(jobs.size(), from + kJobsPerLock); ++n)
            m_list.AddLocked(std::move(jobs[n]));
    }
    jobs.clear();
}

size_t DorvikUploadQueue::RoomInQueue()
{
    std::lock_guard<std::mutex> lock(m_list.Lock());
    const size_t kept = m_list.KeptCountLocked();
    return kept < DorvikTaskFile::MAX_JOBS ? DorvikTaskFile::MAX_JOBS - kept : 0;
}

void DorvikUploadQueue::TellNotQueued(Batch* batch)
{
    if (batch->notQueued == 0)
        return;
    batch->FlushNotQueued();
    wxLogWarning("The upload queue keeps at most %zu uploads: %zu files of the drop were not queued (named above).",
                 DorvikTaskFile::MAX_JOBS, batch->notQueued);
    if (m_queueFull)
        m_queueFull(batch->notQueued);
}

// Today's local date, "%Y-%m-%d", taken for every job; the batch keeps the
// text of the second it was last taken in.
const wxString& DorvikUploadQueue::Batch::Date(const wxDateTime& now)
{
    const time_t second = now.GetTicks();
    if (second == (time_t)-1 || second != dateSecond) {
        const wxDateTime::Tm tm = now.GetTm();
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.year, tm.mon + 1, tm.mday);
        date = wxString::FromAscii(text);
        dateSecond = second;
    }
    return date;
}

void DorvikUploadQueue::Batch::AddLogLine(JobId id, const wxString& line)
{
    const wxLongLong_t now = wxGetUTCTimeMillis().GetValue();
    if (logCount > 0 && now / 1000 != logSince / 1000)
        FlushLog();
    if (logCount == 0)
        logSince = now;
    logLines += wxS("Job ");
    logLines += Digits((long long)id);
    logLines += line;
    logLines += wxS('\n');
    if (++logCount >= kLinesPerMessage)
        FlushLog();
}

void DorvikUploadQueue::MakeDestination(FTPListElement* job, const JobPlace& place, Batch* batch)
{
    const wxString name = RemoteName(job->file.GetFullName());
    // Put together from wide texts: a narrow one would go through the
    // locale's conversion on each join.
    wxString& destination = job->destination;
    destination.reserve(place.base.length() + place.subPath.length() + name.length() + 16);
    destination += place.base;
    destination += wxS('/');
    if (place.dated) {
        destination += batch->Date(m_now());
        destination += wxS('/');
    }
    destination += place.subPath;
    destination += name;
}

// All but the line's start, "Job <id>". Put together piece by piece, from
// wide texts: formatted, the line cost more than making the job.
static wxString JobLogLine(const wxString& path, const FTPListElement& job, const DorvikLogin& login,
                           const wxString& where)
{
    const wxString readable = ReadableFileName(path);
    wxString line;
    line.reserve(readable.length() + job.destination.length() + login.account.length() + 64);
    line += wxS(": ");
    line += readable;
    line += wxS(" (");
    line += Digits((long long)job.size.GetValue());
    line += wxS(" bytes) to ");
    line += job.destination;
    line += wxS(" as ");
    line += login.account;
    line += wxS(' ');
    line += where;
    return line;
}

wxString DorvikUploadQueue::JobsGoTo(const DorvikLogin& login) const
{
    // The door's address, never the login's: that is only where the program
    // first looks for the device.
    wxString address;
    if (m_door.StateOf(login.mac, &address) == UploadDoor::State::Placed)
        return wxS("at ") + address + wxS(':') + Digits(login.port);
    return wxString::Format("to the device %s once it is placed (port %s)", login.mac.Lower(), Digits(login.port));
}

// No more uploads than the task file gives back at the next start: the rest
// of a drop is not queued (a job a save would not keep takes no room).
bool DorvikUploadQueue::TakeRoom(const wxString& path, Batch* batch)
{
    if (!batch->roomKnown) {
        batch->room = RoomInQueue();
        batch->roomKnown = true;
    }
    if (batch->room > 0) {
        --batch->room;
        return true;
    }
    ++batch->notQueued;
    batch->notQueuedLines += wxS("Not queued (the upload queue is full): ");
    batch->notQueuedLines += ReadableFileName(path);
    batch->notQueuedLines += wxS('\n');
    if (batch->notQueued % Batch::kLinesPerMessage == 0) {
        batch->FlushLog();   // the lines of the jobs before them come first
        batch->FlushNotQueued();
    }
    return false;
}

JobId DorvikUploadQueue::AppendJob(std::unique_ptr<FTPListElement> job, const unsigned long long* size,
                                   const JobPlace& place, const DorvikLogin& login, Batch* batch)
{
    WaitForLoad();
    const wxString path = job->file.GetFullPath();
    const std::string bytes = TextToFileName(path);   // the one conversion of the path
    job->size = size ? *size : batch->SizeOf(bytes);
    MakeDestination(job.get(), place, batch);
    // Refused, not renamed: a name changed behind the user's back could land
    // on another file's. A job refused before it came here (not a regular
    // file) stays so. Two files of the drop with one remote path are both
    // kept: the second takes a free name when it is sent, as in a later drop.
    if (!job->refused && !MyFTP::CanSend(job->destination))
        job->refused = JOB_REFUSED_NAME;
    if (!job->refused && !TakeRoom(path, batch))
        return 0;
    if (job->refused) {
        job->state.SetUnlisted(JOB_ERROR);
        batch->Warn(
            wxString::Format("Not uploaded: %s (%s).", ReadableFileName(path),
                             job->refused == JOB_REFUSED_NAME ? "a line end in its name" : "not a regular file"));
    }
    MakeSavedForm(job.get(), bytes);

    // One line per job: a drop of many thousand files stays readable.
    const bool logged = wxLog::IsLevelEnabled(wxLOG_Message, wxLOG_COMPONENT);
    if (logged && batch->where.empty())
        batch->where = JobsGoTo(login);
    const wxString line = logged ? JobLogLine(path, *job, login, batch->where) : wxString();
    // Its id now, for its task-file entries: no other job joins the list
    // before the batch (the drops come one batch at a time).
    JobId id;
    {
        std::lock_guard<std::mutex> lock(m_list.Lock());
        id = job->id = m_list.NextIdLocked()++;
    }
    batch->jobs.push_back(std::move(job));
    if (logged)
        batch->AddLogLine(id, line);
    return id;
}

void DorvikUploadQueue::AddFiles(const wxArrayString& files, bool hasDirectory, const wxString& share,
                                 const wxArrayString& shareList)
{
    AddBatch(files, hasDirectory, share, shareList, ReadLogin());
    StartFTPThread();
}

bool DorvikUploadQueue::AddBatch(const wxArrayString& files, bool hasDirectory, const wxString& share,
                                 const wxArrayString& shareList, const DorvikLogin& login, int* error)
{
    Batch batch;
    batch.holdLog = true;
    FileNames names;
    if (hasDirectory) {
        const wxString base = SafePathComponent(share);
        for (const wxString& path : files) {
            std::string folder = TextToFileName(path);
            struct stat st;
            const bool exists = ::stat(folder.c_str(), &st) == 0;
            // A link to a folder is that folder.
            if (exists && S_ISDIR(st.st_mode)) {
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
                    std::unique_ptr<FTPListElement> job = NewJob(login);
                    names.Assign(&job->file, FileNameToText(f.path));
                    AppendJob(std::move(job), &f.size, {base, true, FolderSubPath(droppedName, folders)}, login,
                              &batch);
                }
            } else {
                // Its size is the one just read.
                const unsigned long long size = exists && S_ISREG(st.st_mode) ? (unsigned long long)st.st_size : 0;
                std::unique_ptr<FTPListElement> job = NewJob(login);
                names.Assign(&job->file, path);
                if (exists && !S_ISREG(st.st_mode))
                    job->refused = JOB_REFUSED_NOT_REGULAR;
                AppendJob(std::move(job), &size, {base, true, wxString()}, login, &batch);
            }
        }
    } else {
        const DropShares shares = PickDropShares(shareList);
        for (const wxString& path : files) {
            std::unique_ptr<FTPListElement> job = NewJob(login);
            names.Assign(&job->file, path);
            // One look at the file: its size, and whether it may be read at all.
            bool notRegular = false;
            const unsigned long long size = batch.SizeOf(TextToFileName(path), &notRegular);
            if (notRegular)
                job->refused = JOB_REFUSED_NOT_REGULAR;
            switch (GetFileCategory(job->file)) {
            case FILE_CATEGORY_TORRENT:
                AppendJob(std::move(job), &size, {wxS("admin/download/torrent"), false, wxString()}, login, &batch);
                break;
            case FILE_CATEGORY_PHOTO:
                AppendJob(std::move(job), &size, {shares.photo, true, wxString()}, login, &batch);
                break;
            case FILE_CATEGORY_AUDIO: {
                wxString performer, album;
                if (!job->refused)   // a FIFO's reader would wait for good
                    m_tags->Read(job->file.GetFullPath(), &performer, &album);
                AppendJob(std::move(job), &size, {TagPath(shares.music, performer, album), false, wxString()}, login,
                          &batch);
                break;
            }
            case FILE_CATEGORY_VIDEO:
                AppendJob(std::move(job), &size, {shares.video, true, wxString()}, login, &batch);
                break;
            default:
                AppendJob(std::move(job), &size, {wxS("public"), true, wxString()}, login, &batch);
                break;
            }
        }
    }
    batch.FlushLog();
    TellNotQueued(&batch);
    // The batch goes to disk before this returns, not after the usual pause,
    // and into the list only once it is there: neither its rows nor the upload
    // worker (nor the log) see a job that a restart would not give back.
    const size_t made = batch.jobs.size();
    int err = 0;
    const auto keep = [this, &batch] {
        batch.LogHeld();
        KeepBatch(&batch);
    };
    if (made == 0 || m_store->SaveBatch(batch.jobs, keep, &err))
        return true;
    wxLogWarning("The drop is refused: its %zu uploads are not queued, since they cannot be saved in %s (%s).", made,
                 TaskFolder(), wxSysErrorMsgStr(err));
    if (error)
        *error = err;
    return false;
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
        if (m_pauseFoundUploading)
            m_pauseFoundUploading(*it);
        const JobId stopped = StopWorkerAndTakeStopped();
        {
            std::lock_guard<std::mutex> lock(m_list.Lock());
            // Only a job that still uploads: one that completed or failed
            // meanwhile keeps what its transfer made of it.
            FTPListElement* job = m_list.FindLocked(*it);
            if (job && job->state == JOB_UPLOADING) {
                m_list.SetStateLocked(*job, JOB_PAUSED);
                m_list.PostUpdateItem(*job);
            }
            // A job the worker took after the test was not asked to pause.
            m_list.RequeueStoppedLocked(stopped, targets);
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

void DorvikUploadQueue::JobsChanged()
{
    m_store->JobsChanged();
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

wxString DorvikUploadQueue::TaskFolder() const
{
    return m_taskFile ? m_taskFile->GetPath().BeforeLast('/') : wxString();
}

bool DorvikUploadQueue::RecordStart(DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                                    const FileVersionDetail& detail, const wxString& name, bool* held,
                                    const std::function<bool()>& begin, const std::function<void()>& recorded)
{
    if (!m_store->RecordStart(
            id, size, mtime, detail, name, held, [self](int ms) { return self->Wait(ms); }, begin, recorded))
        return false;
    if (m_afterStartRecorded)
        m_afterStartRecorded(id);
    return true;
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

void DorvikUploadQueue::WithJobLocked(JobId id, const std::function<void(FTPListElement* job)>& use)
{
    std::lock_guard<std::mutex> lock(m_list.Lock());
    use(m_list.FindLocked(id));
}

void DorvikUploadQueue::ForEachJobInParts(const std::function<void(FTPListElement& job, size_t size)>& use)
{
    // A part takes well under a millisecond: the worker, and the main thread
    // asking the list whenever a device answers, wait no longer than that.
    const size_t PART = 256;
    JobId after = 0;
    size_t size = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            // The lock is not fair: taken again at once, it would keep a
            // thread that waits for it waiting through every part. A moment
            // free lets that thread in.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        std::lock_guard<std::mutex> lock(m_list.Lock());
        const Jobs& jobs = m_list.JobsLocked();
        if (first)
            size = jobs.size();
        // Ids grow with the position: the part goes on after the last job
        // taken, wherever jobs left or joined meanwhile.
        auto it = std::upper_bound(jobs.begin(), jobs.end(), after,
                                   [](JobId id, const std::unique_ptr<FTPListElement>& job) { return id < job->id; });
        if (it == jobs.end())
            return;
        const auto end = jobs.end() - it > (std::ptrdiff_t)PART ? it + PART : jobs.end();
        for (; it != end; ++it)
            use(**it, size);
        after = (*(end - 1))->id;
    }
}

unsigned long long DorvikUploadQueue::LastIdGivenLocked()
{
    return m_list.NextIdLocked() - 1;
}

std::unique_ptr<FTPListElement> DorvikUploadQueue::NewSavedJob(const TaskRecord& r)
{
    std::unique_ptr<FTPListElement> job = JobOfRecord(r);
    const std::string bytes = TextToFileName(job->file.GetFullPath());
    // Its entries of the task file are made here, before the job is in the
    // list: made later under the job-list lock, a long queue's would hold back
    // the main thread, which asks the list whenever a device answers.
    MakeSavedForm(job.get(), bytes);
    struct stat st;
    const bool regular = ::stat(bytes.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    job->size = regular ? (unsigned long long)st.st_size : 0;
    // Its row shows from the start what the device is known to hold of its
    // own transfer, where that transfer can go on: the same version of the
    // file (the transfer's start checks the device's copy, and says again).
    if (regular && r.started && r.startedSize == (unsigned long long)st.st_size && r.startedTime == st.st_mtime &&
        r.startedDetail.SameAs(FileVersionDetail::Of(st)))
        job->sent = job->onDevice;
    if (job->state == JOB_COMPLETED)
        job->sent = job->size;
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

void DorvikUploadQueue::GiveIdsFrom(unsigned long long first)
{
    std::lock_guard<std::mutex> lock(m_list.Lock());
    JobId& nextId = m_list.NextIdLocked();
    nextId = std::max<JobId>(nextId, first);
}

bool DorvikUploadQueue::AppendRestored(Jobs* batch, bool renumber)
{
    bool moved = false;
    std::lock_guard<std::mutex> lock(m_list.Lock());
    JobId& nextId = m_list.NextIdLocked();
    for (auto& job : *batch) {
        auto to = m_movedDuringLoad.find(job->mac.Lower());
        if (to != m_movedDuringLoad.end() && to->second != job->ip) {
            job->ip = to->second;
            job->savedForm.reset();   // made again, with the new address, at the save
            moved = true;
        }
        if (renumber)
            job->id = nextId++;
        nextId = std::max(nextId, job->id + 1);
        m_list.AddLocked(std::move(job));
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

bool DorvikUploadQueue::MoveJobsLocked(const wxString& mac, const wxString& ip)
{
    bool changed = false;
    m_list.ForDeviceLocked(mac, [&](FTPListElement& job) {
        if (job.ip != ip) {
            job.ip = ip;
            job.savedForm.reset();
            changed = true;
        }
    });
    // Jobs still to come from the task file move when they arrive.
    if (m_restoring)
        m_movedDuringLoad[mac.Lower()] = ip;
    return changed;
}

UploadDoor::State DorvikUploadQueue::PlaceDevice(const wxString& mac, const wxString& address, UploadDoor::By by)
{
    return FollowDoor(mac, m_door.Place(mac, address, by));
}

std::set<wxString> DorvikUploadQueue::SettingsNamedDevices() const
{
    std::set<wxString> settings;
    if (m_settings) {
        settings.insert(m_settings->GetDorvikMAC().Lower());
        if (m_settings->HasSelected())
            settings.insert(m_settings->GetSelectedMAC().Lower());
    }
    return settings;
}

void DorvikUploadQueue::WithNamedDevices(const UploadDoor::Decide& decide) const
{
    // The settings first, holding no lock of the engine: they change on the
    // main thread, which is the one that tells the door of devices.
    const std::set<wxString> settings = SettingsNamedDevices();
    // No job that names a device comes while the door decides.
    std::lock_guard<std::mutex> lock(m_list.Lock());
    std::set<wxString> named = m_list.MACsLocked();
    named.insert(settings.begin(), settings.end());
    decide(named);
}

UploadDoor::State DorvikUploadQueue::DisputeDevice(const wxString& mac)
{
    return FollowDoor(mac, m_door.Dispute(mac));
}

UploadDoor::State DorvikUploadQueue::DeviceHeard(const wxString& mac)
{
    return FollowDoor(mac, m_door.Heard(mac));
}

UploadDoor::State DorvikUploadQueue::DeviceUnheard(const wxString& mac)
{
    return FollowDoor(mac, m_door.Unheard(mac));
}

UploadDoor::State DorvikUploadQueue::FollowDoor(const wxString& mac, bool changed)
{
    wxString address;
    const UploadDoor::State now = m_door.StateOf(mac, &address);
    if (!changed)
        return now;
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(m_list.Lock());
        if (now == UploadDoor::State::Placed)
            moved = MoveJobsLocked(mac, address);
        // The transfer takes its next job under this lock and clears the flag
        // then: it can only end the job of this device.
        if (m_list.DoorChangedLocked(mac))
            m_worker->InterruptTransfer();
    }
    static const char* const kStates[] = {"not placed", "placed at ", "disputed",
                                          "heard, placed once its wait ends with no other host"};
    std::vector<wxString> hosts;
    const wxString home = m_door.HomeOf(mac, &hosts);
    if (now == UploadDoor::State::Heard && !hosts.empty())
        wxLogMessage("Uploads to %s: heard; disputed, placed only once it answers alone at %s.", mac, home);
    else
        wxLogMessage("Uploads to %s: %s%s.", mac, kStates[(int)now],
                     now == UploadDoor::State::Placed ? address : wxString());
    if (moved)
        JobsChanged();
    // A worker that waits for a job, or holds before it sends, looks again.
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    if (m_ftpThread)
        m_ftpThread->Wake();
    return now;
}

void DorvikUploadQueue::DeviceUnreached(const wxString& mac, const wxString& address)
{
    // Not FollowDoor: the worker never takes m_ftpThreadLock, and the only
    // transfer is the caller's own, ended already.
    if (!m_door.Unreached(mac, address))
        return;
    {
        std::lock_guard<std::mutex> lock(m_list.Lock());
        m_list.DoorChangedLocked(mac);
    }
    wxLogMessage("Uploads to %s: not placed (not reached at %s); it is looked for, and placed again by itself only "
                 "there.",
                 mac.Lower(), address);
    if (m_doorChanged)
        m_doorChanged(mac.Lower());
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
    m_ftpThread->SetPaused(m_workerHolds > 0);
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
    if (++m_workerHolds == 1)
        m_list.PostHold(true);
    if (m_ftpThread)
        m_ftpThread->SetPaused(true);
}

void DorvikUploadQueue::ResumeWorker()
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    if (m_workerHolds > 0 && --m_workerHolds == 0)
        m_list.PostHold(false);
    if (m_ftpThread)
        m_ftpThread->SetPaused(m_workerHolds > 0);
}

bool DorvikUploadQueue::IsWorkerHeld() const
{
    std::lock_guard<std::mutex> lock(m_ftpThreadLock);
    return m_workerHolds > 0;
}
