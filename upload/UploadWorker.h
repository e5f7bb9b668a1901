// The upload worker: a thread that takes the waiting jobs of the job list one
// after the other and sends each as an UploadTransfer, keeping the FTP
// connection between jobs of the same address and account.
#ifndef BRAMBLE_UPLOAD_UPLOADWORKER_H
#define BRAMBLE_UPLOAD_UPLOADWORKER_H

#include "upload/FTPListElement.h"
#include "upload/KeptConnection.h"

#include <wx/string.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class DorvikTaskFile;
class KTBSettings;
class UploadJobList;
class UploadWorker;

// The worker's thread and its stop, hold and wake signals.
class DorvikFTPThread
{
public:
    explicit DorvikFTPThread(UploadWorker* worker) : m_worker(worker) {}
    ~DorvikFTPThread() { Stop(); }

    // False when the system gives no thread.
    bool Run();
    // Asks the worker to stop, waits for its end.
    void Stop();
    // A stop test: holds while paused (*held, when given: it did); true once
    // a stop was asked for.
    bool TestDestroy(bool* held = nullptr);
    // Waits up to ms for a stop request or a new job; true when stopping.
    bool Wait(int ms);
    void Wake();
    void SetPaused(bool paused);

    JobId m_stoppedJob = 0;   // the job a stop request ended early, if any

private:
    UploadWorker* m_worker;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_paused = false;
    bool m_wake = false;
};

class UploadWorker
{
public:
    // What the worker asks of the queue around it.
    struct Hooks
    {
        // Something the task file holds changed.
        std::function<void()> jobsChanged;
        // Job id changed in what the task file keeps of it (its transfer
        // ended, completed, or started over): a line of its journal.
        std::function<void(JobId id)> jobChanged;
        // Records the start of a transfer of job id under name (in its
        // folder on the device), then begins it: holding while no record can
        // be written; false when the worker is stopped meanwhile or begin
        // failed, *held: it had to wait. recorded puts the start into the job
        // once the record is written, before a save of the task file can
        // come between; begin then begins the transfer (true: the server
        // took it). Null when there is no task file.
        std::function<bool(DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                           const FileVersionDetail& detail, const wxString& name, bool* held,
                           const std::function<bool()>& begin, const std::function<void()>& recorded)>
            recordStart;
        // The job's device could not be reached where the door placed it
        // (MAC text, address): the door places it no more. Null: nothing is told.
        std::function<void(const wxString& mac, const wxString& address)> unreached;
        // Asks the device (MAC text) placed at address to answer, right before
        // a login on a new connection there; returns at once, and the answer
        // comes to the door (UploadDoor::Answered). Null: nobody is asked, and
        // the door's word alone lets a login go (the engine without discovery
        // beside it).
        std::function<void(const wxString& mac, const wxString& address)> ask;
    };

    // How long a login waits for the device's answer to its ask: as long as
    // an answer to a request for a device's settings counts.
    static constexpr int kAskAnswerMs = 10000;

    // settings, taskFile: where unread passwords are read (null: none); not owned.
    UploadWorker(UploadJobList& jobs, Hooks hooks, KTBSettings* settings, DorvikTaskFile* taskFile);
    ~UploadWorker();   // closes a kept connection

    // The thread's loop: a job after the other until stopped.
    void Run(DorvikFTPThread* self);

    // Set when the worker is asked to stop: its connection's waits end at once
    // instead of at the FTP time-out. Cleared when a worker starts.
    void SetStopping(bool stopping) { m_connection.SetStopping(stopping); }
    // Set before the thread starts.
    void SetIdleWaitMs(int ms) { m_idleWaitMs = ms; }
    void SetFtpTimeoutMs(int ms) { m_connection.SetTimeoutMs(ms); }
    void SetAskAnswerMs(int ms) { m_askAnswerMs = ms; }

    // Bytes written to data connections, or read back from the device to be
    // compared, since the last call.
    unsigned long long TakeUploadedBytes() { return m_uploadedBytes.exchange(0); }
    // True when the latest search found no job.
    bool IsIdle() const { return m_idle.load(); }

    void CloseConnection() { m_connection.Close(); }
    // The job in hand ends at once, paused (the door moved its device). Called
    // under the job-list lock, under which the worker takes its jobs.
    void InterruptTransfer() { m_connection.SetInterrupted(true); }

    // ---- For the job's transfer (the worker's thread) ------------------------

    UploadJobList& Jobs() { return m_jobs; }
    KeptConnection& Connection() { return m_connection; }
    void JobsChanged() { m_hooks.jobsChanged(); }
    void JobChanged(JobId id)
    {
        if (m_hooks.jobChanged)
            m_hooks.jobChanged(id);
    }
    void Unreached(const wxString& mac, const wxString& address)
    {
        if (m_hooks.unreached)
            m_hooks.unreached(mac, address);
    }
    // Records a transfer's start and begins it (see Hooks); without a task
    // file, only puts the start into the job and begins it.
    bool RecordStart(DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                     const FileVersionDetail& detail, const wxString& name, bool* held,
                     const std::function<bool()>& begin, const std::function<void()>& recorded);
    // n more bytes went out, or were read back.
    void CountUploaded(unsigned long long n) { m_uploadedBytes += n; }
    // Reads a job's password that was left unread; false when the store did not answer.
    bool ReadUnreadPassword(int unread, const wxString& account, const wxString& mac, const wxString& ip,
                            wxString* password);
    // True when the device (MAC text) answered at address since the last call
    // for it: a wait heard it alone there, or the user chose it there. Each
    // try to connect to it asks once.
    bool AnsweredSinceLastTry(const wxString& mac, const wxString& address);
    // Asks the device placed at address (Hooks::ask) and waits for its answer
    // from there: true once it came. False when none came in time, or when the
    // wait ended for a stop, an interrupt or the door's move (*unanswered
    // false then).
    bool AskDevice(const wxString& mac, const wxString& address, bool* unanswered);
    // Keeps the connection when the next job goes to the same address and account.
    void KeepOrDropConnection(const wxString& ip, const wxString& account);

private:
    int GetNextJobIndex();
    // Sends the job; its state tells how that ended.
    void UploadJob(DorvikFTPThread* self, JobId id);

    UploadJobList& m_jobs;
    Hooks m_hooks;
    KTBSettings* m_settings;
    DorvikTaskFile* m_taskFile;

    KeptConnection m_connection;
    int m_idleWaitMs = 1000;
    int m_askAnswerMs = kAskAnswerMs;
    std::atomic<unsigned long long> m_uploadedBytes{0};
    std::atomic<bool> m_idle{true};
    std::map<wxString, unsigned long long> m_answersSeen;   // by MAC, lower case: UploadDoor::AnswersAt

    UploadWorker(const UploadWorker&) = delete;
    UploadWorker& operator=(const UploadWorker&) = delete;
};

#endif
