/*
 * Runs the upload thread and the loop it carries. DorvikFTPThread::Run starts UploadWorker::Run,
 * which on each turn passes the stop test, looks for a waiting job and hands it to an
 * UploadTransfer; with no job it closes the kept connection and sleeps until a wake, a stop or a
 * time-out. Stop, pause and wake are flags under one mutex, announced through one condition
 * variable. The remaining methods serve the transfer in hand with passwords, start records and the
 * check that a device answers.
 */
#include "upload/UploadWorker.h"

#include "core/KTBSettings.h"
#include "platform/OwnThread.h"
#include "upload/DorvikTaskFile.h"
#include "upload/UploadJobList.h"
#include "upload/UploadTransfer.h"

#include <chrono>
#include <system_error>

// ---- The worker's thread ------------------------------------------------------

bool DorvikFTPThread::Run()
{
    try {
        m_thread = OwnThread([this] { m_worker->Run(this); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The stop flag is never cleared, so a thread started after this ends at its first stop test. A
// second call finds nothing to join.
void DorvikFTPThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool DorvikFTPThread::TestDestroy(bool* held)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only ever set to true here, so the caller clears it first.
    if (held && m_paused && !m_stop)
        *held = true;
    m_cv.wait(lock, [this] { return m_stop || !m_paused; });
    return m_stop;
}

bool DorvikFTPThread::Wait(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop || m_wake; });
    // Uses up the wake: several before one wait count as one, and one given before the wait began
    // ends it at once.
    m_wake = false;
    return m_stop;
}

void DorvikFTPThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wake = true;
    }
    m_cv.notify_all();
}

void DorvikFTPThread::SetPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = paused;
    }
    m_cv.notify_all();
}

// ---- The worker ------------------------------------------------------------------

UploadWorker::UploadWorker(UploadJobList& jobs, Hooks hooks, KTBSettings* settings, DorvikTaskFile* taskFile)
    : m_jobs(jobs),
      m_hooks(std::move(hooks)),
      m_settings(settings),
      m_taskFile(taskFile)
{
}

UploadWorker::~UploadWorker()
{
    CloseConnection();
}

bool UploadWorker::RecordStart(DorvikFTPThread* self, JobId id, unsigned long long size, long long mtime,
                               const FileVersionDetail& detail, const wxString& name, bool* held,
                               const std::function<bool()>& begin, const std::function<void()>& recorded)
{
    *held = false;
    if (m_hooks.recordStart)
        return m_hooks.recordStart(self, id, size, mtime, detail, name, held, begin, recorded);
    // The start goes into the job before the transfer begins, and stays there when begin fails.
    recorded();
    return begin();
}

int UploadWorker::GetNextJobIndex()
{
    const int found = m_jobs.NextWaiting();
    // KeepOrDropConnection searches through here too, so the idle flag can change before the
    // loop's own next search.
    m_idle = found < 0;
    return found;
}

void UploadWorker::Run(DorvikFTPThread* self)
{
    for (;;) {
        if (self->TestDestroy())
            break;
        const int index = GetNextJobIndex();
        if (index >= 0) {
            if (const JobId id = m_jobs.IdAt(index))
                UploadJob(self, id);
        } else {
            CloseConnection();
            // A job that waits out a refusal pause is tried as its pause ends.
            const long long pause = m_jobs.MsUntilRefusalPauseEnds();
            // With an idle wait of 1000, a pause of 250 waits 251 ms, just past its end; -1 or
            // 5000 waits 1000.
            if (self->Wait(pause >= 0 && pause < m_idleWaitMs ? (int)pause + 1 : m_idleWaitMs))
                break;
        }
    }
}

void UploadWorker::UploadJob(DorvikFTPThread* self, JobId id)
{
    UploadTransfer transfer(*this, self, id);
    transfer.End(transfer.Run());
}

bool UploadWorker::ReadUnreadPassword(int unread, const wxString& account, const wxString& mac, const wxString& ip,
                                      wxString* password)
{
    // Without a store to ask, the password is empty and counts as read.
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

void UploadWorker::KeepOrDropConnection(const wxString& ip, const wxString& account)
{
    if (m_connection.IsOpen() && !m_jobs.SameLoginAt(GetNextJobIndex(), ip, account))
        CloseConnection();
}

bool UploadWorker::AnsweredSinceLastTry(const wxString& mac, const wxString& address)
{
    const unsigned long long answers = m_jobs.Door().AnswersAt(mac, address);
    // A MAC seen for the first time starts at 0: a count of 3 gives true, and the next call with 3
    // still there gives false.
    unsigned long long& seen = m_answersSeen[mac.Lower()];
    const bool answered = answers != seen;
    seen = answers;
    return answered;
}

bool UploadWorker::AskDevice(const wxString& mac, const wxString& address, bool* unanswered)
{
    *unanswered = false;
    const UploadDoor& door = m_jobs.Door();
    if (!m_hooks.ask)
        return door.MayGo(mac, address);
    // Only an answer heard from now on counts: one from before the connection
    // was made may come from a device that has left the address since.
    const unsigned long long since = door.HeardAt(mac, address);
    if (!door.MayGo(mac, address))
        return false;
    // The mark was taken before asking, so an answer that arrives before the wait begins still
    // counts.
    m_hooks.ask(mac, address);
    // Checked again after the wait, so that a stop or interrupt is not reported as a silent
    // device.
    const auto ended = [this] { return m_connection.Stopping() || m_connection.Interrupted(); };
    if (door.AwaitAnswer(mac, address, since, m_askAnswerMs, ended))
        return true;
    *unanswered = !ended() && door.MayGo(mac, address);
    return false;
}
