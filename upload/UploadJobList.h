// The upload engine's job list: the jobs in list order, the lock that guards
// them, the texts of their rows and the messages that tell a view about them.
#ifndef BRAMBLE_UPLOAD_UPLOADJOBLIST_H
#define BRAMBLE_UPLOAD_UPLOADJOBLIST_H

#include "upload/FTPListElement.h"
#include "upload/JobListMessage.h"

#include <wx/string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

// A copy of one job's fields, for views and tests.
struct JobInfo
{
    JobId id = 0;
    wxString fullPath;
    wxString fileName;
    wxString account;
    wxString destination;
    wxString ip;
    wxString mac;
    int port = 0;
    wxULongLong sent = 0;
    wxULongLong size = 0;
    int state = JOB_NONE;
    int refused = JOB_REFUSED_NOT;
    int waitCause = JOB_FAILED_OTHER;                        // the refusal its row names while it waits out a pause
    UploadDoor::State door = UploadDoor::State::NotPlaced;   // its device, as the job list last saw it
};

class UploadJobList
{
public:
    using Jobs = std::vector<std::unique_ptr<FTPListElement>>;

    // The door says where each job's device is; it outlives the list.
    UploadJobList(JobListSink* sink, const UploadDoor& door) : m_sink(sink), m_door(door) {}

    // Guards the list and every field of every job. Held only for short
    // steps, never across network or file input and output.
    std::mutex& Lock() const { return m_lock; }
    // Where each job's device may be reached (the worker asks it).
    const UploadDoor& Door() const { return m_door; }

    // ---- With the lock held ------------------------------------------------

    FTPListElement* FindLocked(JobId id) const;
    int IndexOfLocked(JobId id) const;   // -1 when the job is gone
    const Jobs& JobsLocked() const { return m_jobs; }
    // How many jobs the task file keeps (FTPListElement::KeptInTaskFile),
    // counted as jobs join, change state (SetStateLocked) and leave.
    size_t KeptCountLocked() const { return m_jobs.size() - m_notKept; }
    // The job's state becomes state: the one place that changes the state of
    // a job in the list, keeping the count of the jobs the task file keeps
    // and the index of the jobs that wait (NextWaiting). Its row is the
    // caller's to update.
    void SetStateLocked(FTPListElement& job, int state);
    JobId& NextIdLocked() { return m_nextId; }
    // Appends a job that has its id (greater than any in the list), the door's
    // word on its device noted on it, and announces its row.
    void AddLocked(std::unique_ptr<FTPListElement> job);
    // Runs f on each job (FTPListElement&) that names the device with this MAC
    // text (any case), in list order, without walking the list. f adds and
    // removes no job.
    template <class F> void ForDeviceLocked(const wxString& mac, F f);
    // A job the worker had in hand when it was stopped, that the command did
    // not name, goes back in line.
    void RequeueStoppedLocked(JobId stopped, const std::set<JobId>& named);
    // Removes the jobs that match, each row with them.
    template <class Match> void RemoveLocked(Match match);
    bool AnyUploadingLocked(const std::set<JobId>& ids) const;
    // The door changed its word on the device with this MAC text (any case):
    // its jobs take the new word, and their rows say it; once the device is
    // placed, the jobs its change paused go back in line. True when a job of
    // it is uploading: the caller ends that transfer.
    bool DoorChangedLocked(const wxString& mac);
    // The MACs (lower case) that the jobs in the list name, each once.
    std::set<wxString> MACsLocked() const;
    // The job's file goes to name on its device (FTPListElement::deviceName):
    // the one place that sets it, keeping the index of held names.
    void SetDeviceNameLocked(FTPListElement& job, const DeviceName& name);
    // What the door says of the job's device now, noted on the job (a job
    // about to join the list, or one the worker found not placed).
    void NoteDoorLocked(FTPListElement& job) { SetDoorLocked(job, m_door.StateOf(job.mac)); }

    // ---- Taking the lock ------------------------------------------------------

    size_t Count() const;
    // True when a job in the list, in any state, names the device with this
    // MAC text (any case).
    bool NamesDevice(const wxString& mac) const;
    // True when another job of the list than `except` holds the name in the
    // folder on the device (MAC text, any case): the name it chose, or took
    // for its transfer, or its file went to (a completed job's too, while it
    // is in the list). An index answers: no job is looked at.
    bool NameHeldByOther(const wxString& mac, const wxString& folder, const wxString& name, JobId except) const;
    std::vector<JobId> Ids() const;                // list order
    bool Get(JobId id, JobInfo* info) const;       // false when the job is gone
    std::vector<JobListMessage> AllRows() const;   // one ADD_ITEM per job, list order
    // Runs f on the job under the lock; false when the job is gone.
    template <class F> bool WithJob(JobId id, F f)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        FTPListElement* job = FindLocked(id);
        if (!job)
            return false;
        f(*job);
        return true;
    }
    // The job's state becomes state, failing for failure when that is
    // JOB_ERROR, and its row says so. words: for a failure whose row gives
    // the server's reply (GivesWords), that reply (as ReplyWords makes it).
    void SetState(JobId id, int state, int failure = JOB_FAILED_OTHER, const wxString& words = wxString());
    // Appends the job, gives it the next id, announces its row; returns the id.
    JobId Append(std::unique_ptr<FTPListElement> job);
    // Failed and paused jobs among these go back in line (before queued ones),
    // and so do those that wait out a pause after their device refused them:
    // their device's refusals are forgotten, and they go at once.
    void Requeue(const std::vector<JobId>& ids);
    bool AnyUploading(const std::set<JobId>& ids) const;
    // Removes every job in JOB_NONE or JOB_COMPLETED.
    void RemoveFinished();
    // Account and remote folder (destination without its file name).
    bool GetDestinationFolder(JobId id, wxString* account, wxString* folder) const;
    // The devices (MAC texts, lower case, in order) that jobs waiting to go
    // name and the door does not place (nor dispute), and those it places
    // whose jobs wait out a pause after a refusal (NoteRefusal), each once.
    // Only the jobs of devices not placed or refusing are looked at, each
    // device's up to the first that waits.
    std::vector<wxString> UnplacedWaitedFor() const;
    // The next job to upload: the first put back in line, else the first
    // queued, of a device the door places; -1 when none waits. A job whose
    // device refused it lately waits out its pause (NoteRefusal). An index
    // answers: only the first waiting jobs of each device are looked at.
    int NextWaiting();

    // ---- A device that answers but refuses (taking the lock) -----------------
    //
    // A device that answers at its address (the door places it there) but
    // will not take a job: its FTP port refuses the connection, its FTP server
    // closes the connection at once or sends no greeting, or no data
    // connection can be made at the port its PASV names. A small device starts
    // its FTP server after its other services, so that for a minute or more
    // after it is switched on it answers and refuses. The rule, counted per
    // device at the address where it refuses:
    // - the device's waiting jobs wait out a pause, their rows naming the
    //   cause, and are tried again while the door places the device there:
    //   5 s after the first refusal, then twice as long after each other, up
    //   to a minute (5, 10, 20, 40, 60, 60, ... s);
    // - they end in JOB_ERROR for the cause only at a refusal that comes 5
    //   minutes or more after the first refused try began, by the clock, its
    //   tries included (a port that takes no connection waits out the
    //   connection's time-out at each): longer than a device takes to start.
    //   Only the time the door places the device counts: time it was away
    //   between tries does not (a device that refuses at once ends at its
    //   ninth try, 5 1/4 minutes after the first; one whose port lets each try
    //   time out after 30 s at its sixth, as long after its first began);
    // - Resume of one of its jobs, a transfer that went through (its FTP
    //   server answered a login), or a refusal at another address starts the
    //   count again; a try that reached nothing (no answer within the time
    //   limit, the device away) neither counts nor starts it again;
    // - a transfer the device cut (a 421 or 426 to its STOR) counts as a
    //   refusal, but the time its bytes went is no refusal: the count holds
    //   only time the device spent refusing, or cutting uploads whose data
    //   connections took no bytes. A count that begins at such a cut (or at
    //   a 421 at another step: the server closes its service) begins at the
    //   cut, so that one cut of a transfer longer than the give-up time ends
    //   nothing; a cut of a transfer whose data connection took bytes starts
    //   the count again there, whatever came before it (a busy spell of
    //   refusals included), so that such a cut never ends a job.
    static const int kFirstRefusalPauseMs = 5000;
    static const int kLongestRefusalPauseMs = 60000;
    static const int kRefusalGiveUpMs = 300000;
    // Seams, set before the worker starts: the first pause (the longest pause
    // and the give-up time keep their proportions to it), and the clock the
    // pauses run on (monotonic ms).
    void SetRefusalPauseMs(int ms) { m_refusalPauseMs = ms; }
    void SetClock(std::function<long long()> nowMs) { m_now = std::move(nowMs); }
    // A job that a refusal ended in JOB_ERROR, and what its device was last
    // found to hold of it (FTPListElement::readBack, of a begun job).
    struct FailedJob
    {
        JobId id = 0;
        wxString path;
        unsigned long long size = 0;
        bool started = false;
        long long readBack = -1;
    };
    // What a refusal did: the jobs it ended in JOB_ERROR, none before the
    // give-up time; else the pause before the next try.
    struct RefusalOutcome
    {
        int tries = 0;              // refusals in a row at the address, this one included
        long long refusingMs = 0;   // the time counted as refusing (see above)
        long long pauseMs = 0;      // the pause before the next try; -1: given up
        // Among those tries: cuts of a transfer (JOB_FAILED_STOR_CUT), and others.
        bool cuts = false, refusals = false;
        std::vector<FailedJob> failed;
        bool GivenUp() const { return pauseMs < 0; }
    };
    // The device (MAC text, any case) refused at address for cause (a
    // JOB_FAILED_* refusal) the try that began at triedAt (the clock's ms;
    // -1: now): its waiting jobs wait out the pause and their rows name the
    // cause, or, at the give-up time, they end in JOB_ERROR for it and the
    // count starts again. words: for a cause whose row gives the server's
    // reply (GivesWords), that reply. cutAt: for a transfer the device cut
    // (or a 421 after it), the clock's ms when it took the STOR: the time from
    // then on is not counted, and a count that begins here begins now; -1:
    // no transfer. tookBytes: that transfer's data connection took bytes:
    // the count starts again here.
    RefusalOutcome NoteRefusal(const wxString& mac, const wxString& address, int cause, long long triedAt = -1,
                               const wxString& words = wxString(), long long cutAt = -1, bool tookBytes = false);
    // The clock the refusal count runs on (monotonic ms).
    long long NowMs() const;
    // The device took a connection and answered: its refusals are forgotten,
    // and its rows name none.
    void ForgetRefusals(const wxString& mac);
    // The device (MAC text, any case) refused job id's login: account with
    // password, as the job held it when its transfer began (loginsGiven, its
    // count then). The job ends in JOB_ERROR for it, unless a new login
    // reached it meanwhile: then it goes back in line with that one (*again).
    // So do, without a login of their own, the device's waiting jobs that
    // hold the same login, account and password (a device may shut out an
    // address after a few failed logins); a job of another password, or
    // whose password is not read yet, stays. Returns the others (id and
    // local path). Resume, or a new login (DorvikUploadQueue::NewLogin),
    // tries again.
    std::vector<std::pair<JobId, wxString>> LoginRefused(const wxString& mac, const wxString& account,
                                                         const wxString& password, unsigned loginsGiven, JobId id,
                                                         bool* again = nullptr);
    // The password of job id, unread when its transfer began (loginsGiven,
    // its count then), was read: the job takes it, and so do the device's
    // other jobs, not under way, whose password is unread in the same place
    // (the same account's; from the task file's store, for the same
    // address), so that a refusal of it ends them too. Nothing changes when a
    // new login reached the job meanwhile.
    void PasswordRead(JobId id, unsigned loginsGiven, const wxString& password);
    // The ms until the next pause after a refusal ends; -1 when none is
    // under way. The worker looks for a job then, not a moment later: the
    // time until the next try counts toward the give-up time.
    long long MsUntilRefusalPauseEnds() const;
    // The id of the job at index, 0 when there is none.
    JobId IdAt(int index) const;
    // True when the job at index (when there is one) goes to ip as account.
    bool SameLoginAt(int index, const wxString& ip, const wxString& account) const;

    // ---- Row texts (the caller holds the lock or owns the record) -------------

    // True when the job waits for its turn, or for its device to be placed.
    static bool Waits(const FTPListElement& job)
    {
        return job.state == JOB_QUEUED || job.state == JOB_REQUEUED ||
               (job.state == JOB_PAUSED && job.resumeWhenPlaced);
    }
    // True when the job waits out the pause after its device refused it (NoteRefusal).
    static bool WaitsOutRefusal(const FTPListElement& job) { return job.waitCause != JOB_FAILED_OTHER && Waits(job); }
    static wxString StatusText(int state);   // "Queued", "Error", ... ("" for JOB_NONE)
    // The row's word for a JOB_FAILED_* cause; "" for JOB_FAILED_OTHER.
    static wxString FailureText(int failure);
    // True for a cause whose row gives the server's reply
    // (FTPListElement::failureWords): JOB_FAILED_STOR_REFUSED,
    // JOB_FAILED_STOR_CUT and JOB_FAILED_SERVICE_CUT.
    static bool GivesWords(int failure);
    // The same as FailureText, where the server's words are the cause's
    // word: a cut (JOB_FAILED_STOR_CUT, JOB_FAILED_SERVICE_CUT).
    static wxString CauseText(int failure, const wxString& words);
    // The row's words for a job that ended in JOB_ERROR for a JOB_FAILED_* cause.
    static wxString StoppedText(int failure, const wxString& words = wxString());
    // A server's reply as a row shows it: on one line, each control
    // character (line ends, escapes, direction marks) a blank, runs of
    // blanks one, and at most kReplyWordsMax characters (cut with "...").
    static wxString ReplyWords(const wxString& reply);
    static const size_t kReplyWordsMax = 120;
    // The state's, or why the job is refused, failed or waits; nameAt (when
    // given): where the name the file went to begins in it, npos for none;
    // words (when given): where the device's words that it gives as the
    // cause of a wait or a failure stand in it (JobListMessage::statusWords).
    static wxString RowStatusText(const FTPListElement& job, size_t* nameAt = nullptr, StatusWords* words = nullptr);
    // A job that waits out the pause after its device refused it: the cause,
    // and when it is tried again; words as for RowStatusText.
    static wxString RetryText(const FTPListElement& job, StatusWords* words = nullptr);
    // What the user can do about the job, said in its row's tool tip; empty
    // where the status says it all.
    static wxString RowHint(const FTPListElement& job);
    // Truncated: 29/100 -> "28%"; "0%" for a file found missing on the device;
    // while the copy on the device is compared, the share of it compared.
    static wxString PercentageText(const FTPListElement& job);
    // The same text, as the upload (or the comparison) moves on.
    static wxString ProgressText(const FTPListElement& job);

    // ---- Messages to the view ---------------------------------------------------

    void PostAddItem(const FTPListElement& job);
    void PostUpdateItem(const FTPListElement& job);
    void PostProgress(const FTPListElement& job, const wxString& text);
    void PostRemoveItem(JobId id);
    // The upload worker is held (the share chooser is open) or goes on again:
    // the rows of the jobs it would send say so meanwhile (HeldText).
    void PostHold(bool held);
    static wxString HeldText();
    // True when the job goes as soon as the worker may: it is uploading, or
    // it waits for its turn alone (its device placed, no refusal waited out).
    static bool Holdable(const FTPListElement& job);
    // True when a job is uploading or waits to go on by itself.
    bool AnyGoesOn() const;

private:
    void Post(const JobListMessage& m);
    // True when the device (lower-case MAC) refused its jobs lately and their
    // pause has not run out.
    bool HeldBackLocked(const wxString& lowerMac, long long now) const;
    // The job's device, as the door says (NoteDoorLocked, DoorChangedLocked):
    // the one place that changes it, keeping the index of the jobs that wait.
    void SetDoorLocked(FTPListElement& job, UploadDoor::State door);
    // True when the job waits for its turn where the door places its device:
    // the index of the jobs that wait holds it.
    static bool InLine(const FTPListElement& job)
    {
        return job.door == UploadDoor::State::Placed && (job.state == JOB_QUEUED || job.state == JOB_REQUEUED);
    }
    // The job joins (or leaves) the index of the jobs that wait, when it is in line.
    void LineLocked(const FTPListElement& job, bool join);
    void ForgetRefusalsLocked(const wxString& lowerMac);
    // The job leaves its device's jobs and the names held (before it leaves
    // the list).
    void UnindexLocked(const FTPListElement& job);
    // The index key of a name in a job's folder on its device.
    static wxString NameKey(const wxString& mac, const wxString& folder, const wxString& name);
    static wxString NameKeyOf(const FTPListElement& job);

    // The refusals of a device at one address.
    struct Refusals
    {
        wxString address;
        int tries = 0;
        long long counted = 0;     // ms counted since the first refused try began, up to `since`
        long long since = -1;      // monotonic ms the count runs from; -1 while the door does not place the device
        long long notBefore = 0;   // monotonic ms: no try before
        bool cuts = false, refusals = false;   // RefusalOutcome's
    };
    // The door changed its word on the device (lower-case MAC): its count
    // stops while it is not placed, and runs on once it is.
    void FollowRefusalsLocked(const wxString& lowerMac, UploadDoor::State now);

    mutable std::mutex m_lock;
    Jobs m_jobs;
    // The jobs that name each device, by MAC text (lower case), each device's
    // by id (list order); a job that names no device is in none. Kept as jobs
    // join and leave the list, so that no question about one device (nor
    // which devices the jobs name) walks the whole list.
    std::map<wxString, std::map<JobId, FTPListElement*>> m_byDevice;
    // The jobs that hold each name (NameKey: device, folder and name), kept
    // as names are set and jobs leave, so that no upload walks the list.
    std::map<wxString, std::set<JobId>> m_byName;
    JobId m_nextId = 1;
    size_t m_notKept = 0;   // jobs the task file does not keep (KeptCountLocked)
    // The jobs in line (InLine) of each device, by MAC text (lower case):
    // those put back in line and those queued, each by id (list order). A
    // device none of whose jobs is in line has no entry.
    struct Line
    {
        std::set<JobId> requeued;
        std::set<JobId> queued;
    };
    std::map<wxString, Line> m_inLine;
    JobListSink* m_sink;                       // not owned; null sends messages nowhere
    const UploadDoor& m_door;                  // not owned
    std::map<wxString, Refusals> m_refusals;   // by MAC, lower case
    int m_refusalPauseMs = kFirstRefusalPauseMs;
    std::function<long long()> m_now;   // null: MonotonicMs

    UploadJobList(const UploadJobList&) = delete;
    UploadJobList& operator=(const UploadJobList&) = delete;
};

template <class Match> void UploadJobList::RemoveLocked(Match match)
{
    auto end = std::remove_if(m_jobs.begin(), m_jobs.end(), [&](const std::unique_ptr<FTPListElement>& job) {
        if (!match(*job))
            return false;
        m_notKept -= !job->KeptInTaskFile();
        UnindexLocked(*job);
        PostRemoveItem(job->id);
        return true;
    });
    m_jobs.erase(end, m_jobs.end());
}

template <class F> void UploadJobList::ForDeviceLocked(const wxString& mac, F f)
{
    auto device = m_byDevice.find(mac.Lower());
    if (device == m_byDevice.end())
        return;
    for (const auto& job : device->second)
        f(*job.second);
}

#endif
