#include "upload/UploadTransfer.h"

#include "platform/MonotonicClock.h"
#include "platform/Utf8Text.h"
#include "upload/MyFTP.h"
#include "upload/UploadJobList.h"
#include "upload/UploadWorker.h"

#include <wx/log.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace
{
const size_t BLOCK_SIZE = 40960;

// The device refused a STOR, at once or as the end of its transfer.
bool StorRefusal(const FtpReply& reply)
{
    return reply.stor && reply.code >= 400 && reply.code < 600;
}
}

UploadTransfer::UploadTransfer(UploadWorker& worker, DorvikFTPThread* self, JobId id)
    : m_worker(worker),
      m_jobs(worker.Jobs()),
      m_connection(worker.Connection()),
      m_self(self),
      m_id(id)
{
}

UploadTransfer::~UploadTransfer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UploadEnd UploadTransfer::Run()
{
    using Step = UploadEnd (UploadTransfer::*)();
    for (Step step : {&UploadTransfer::TakeJob, &UploadTransfer::ReadPassword, &UploadTransfer::OpenLocalFile,
                      &UploadTransfer::ConnectToFolder, &UploadTransfer::FindResumePoint,
                      &UploadTransfer::OpenDataConnection, &UploadTransfer::SendFile, &UploadTransfer::CheckArrival}) {
        const UploadEnd end = (this->*step)();
        if (end != UploadEnd::NotEnded)
            return end;
    }
    return UploadEnd::Completed;
}

void UploadTransfer::End(UploadEnd end)
{
    // The device took a connection and answered: what it refused before is
    // past, unless it answered that it closes the connection (421).
    const int refusal =
        Unreached(end) || (m_reply.code == 421 && end != UploadEnd::Completed) ? RefusalCause() : JOB_FAILED_OTHER;
    if (m_serverAnswered && refusal == JOB_FAILED_OTHER)
        m_jobs.ForgetRefusals(m_mac);
    int state = JOB_ERROR;
    switch (end) {
    case UploadEnd::NotEnded:
    case UploadEnd::NotWaiting:
    case UploadEnd::Refused:   // its row says so already
        return;
    case UploadEnd::Completed:
        state = JOB_COMPLETED;
        break;
    case UploadEnd::Stopped:
        m_self->m_stoppedJob = m_id;
        state = JOB_PAUSED;
        break;
    case UploadEnd::Withheld:
        EndWithheld();
        return;
    default:
        LogEnd(end);
        if (Unreached(end) || refusal != JOB_FAILED_OTHER) {
            EndUnreached(refusal);
            return;
        }
        if (end == UploadEnd::NoLogin && m_reply.code == 530) {
            EndLoginRefused();
            return;
        }
        break;
    }
    // The row names a server that kept its reply back, a file it confirmed
    // and did not hold, or a STOR it refused (a full disk, else in its own
    // words), and gives the words of any other 5xx reply that refused the
    // job (a folder step, PASV, the login but for its 530); any other
    // failure is an "Error".
    const bool noReply = state == JOB_ERROR && m_reply.code < 0 && m_reply.late;
    const bool storRefused =
        state == JOB_ERROR &&
        (StorRefusal(m_reply) || m_reply.code == 421 ||
         ((end == UploadEnd::ServerRefused || end == UploadEnd::NoLogin) && m_reply.code / 100 == 5));
    m_jobs.SetState(m_id, state,
                    noReply                      ? JOB_FAILED_NO_REPLY
                    : end == UploadEnd::NotThere ? JOB_FAILED_NOT_THERE
                    : storRefused                ? StorRefusalFailure(m_reply.code)
                                                 : JOB_FAILED_OTHER,
                    storRefused ? Masked(m_reply.text) : wxString());
    // What the device holds of an unfinished transfer goes into the task file too.
    if (state == JOB_COMPLETED || m_startedOver || m_onDeviceChanged)
        m_worker.JobChanged(m_id);
    // Without the local file no connection was touched.
    if (end != UploadEnd::LocalFileUnreadable)
        m_worker.KeepOrDropConnection(m_ip, m_account);
}

void UploadTransfer::EndWithheld()
{
    // Nothing more goes to a device that hosts disagree about, not even on the
    // connection kept for it.
    m_connection.Close();
    std::lock_guard<std::mutex> lock(m_jobs.Lock());
    FTPListElement* job = m_jobs.FindLocked(m_id);
    if (!job)
        return;
    // Placed again meanwhile: back in line at once.
    m_jobs.NoteDoorLocked(*job);
    const bool placed = job->door == UploadDoor::State::Placed;
    m_jobs.SetStateLocked(*job, placed ? JOB_REQUEUED : JOB_PAUSED);
    job->resumeWhenPlaced = !placed;
    m_jobs.PostUpdateItem(*job);
    wxLogMessage("Job %llu, %s, paused: where its device is, is no longer known; it goes on once it is.", m_id,
                 ReadableFileName(m_path));
}

bool UploadTransfer::Unreached(UploadEnd end) const
{
    return end == UploadEnd::ConnectionLost || end == UploadEnd::Unanswered ||
           (end == UploadEnd::NotConfirmed && m_reply.code < 0);
}

int UploadTransfer::RefusalCause() const
{
    if (m_cut)
        return JOB_FAILED_STOR_CUT;
    // The server closes its service, at any step but the STOR's own (at its
    // limit of connections, say, or going down): waited out, never taken for
    // a lost connection; the next try reads back what the device holds. (A
    // 421 to a STOR is a cut, m_cut, or after this program's hold a lost
    // connection.)
    if (m_reply.code == 421 && !m_reply.stor)
        return JOB_FAILED_SERVICE_CUT;
    if (m_reply.code >= 0)
        return JOB_FAILED_OTHER;
    // The data connection, right after the server answered PASV.
    if (m_reply.data)
        return JOB_FAILED_DATA_REFUSED;
    // A connection taken, and no greeting on it: closed at once, or none in time.
    if (m_reply.noGreeting)
        return m_reply.late ? JOB_FAILED_NO_GREETING : JOB_FAILED_FTP_CLOSED;
    // No connection within the time limit: where the device answered since
    // the last try, its FTP port drops connections (a firewall that drops, a
    // hung server whose backlog is full); else the device is away.
    if (m_reply.connectLate)
        return m_answered ? JOB_FAILED_NO_GREETING : JOB_FAILED_OTHER;
    return m_reply.refused ? JOB_FAILED_FTP_REFUSED : JOB_FAILED_OTHER;
}

void UploadTransfer::EndUnreached(int cause)
{
    m_connection.Close();
    // First in line again before the door changes, so that the job is never
    // seen uploading to a device that is not placed.
    if (!m_jobs.WithJob(m_id, [this](FTPListElement& job) { m_jobs.SetStateLocked(job, JOB_REQUEUED); }))
        return;
    if (cause != JOB_FAILED_OTHER) {
        EndRefused(cause);
        return;
    }
    // The device may have moved (a new address from DHCP) or be switched off:
    // where it is, is for the next wait that hears it to say.
    m_worker.Unreached(m_mac, m_ip);
    {
        std::lock_guard<std::mutex> lock(m_jobs.Lock());
        FTPListElement* job = m_jobs.FindLocked(m_id);
        if (!job)
            return;
        m_jobs.NoteDoorLocked(*job);
        m_jobs.PostUpdateItem(*job);
    }
    wxLogMessage("Job %llu, %s, waits for its device: it goes on once the device is found.", m_id,
                 ReadableFileName(m_path));
    if (m_startedOver)
        m_worker.JobChanged(m_id);
}

void UploadTransfer::EndRefused(int cause)
{
    // The device answered where the door places it, and stays placed there:
    // the job is tried again after a pause, or given up on with the device's
    // other waiting jobs (UploadJobList::NoteRefusal). A cut counts from
    // itself, never the work of the try before it (a read-back, a transfer);
    // a transfer whose data connection took bytes (what the device's host
    // acknowledged), wherever it began, starts the count again at its cut.
    const bool cut = cause == JOB_FAILED_STOR_CUT;
    const wxString words = UploadJobList::GivesWords(cause) ? Masked(m_reply.text) : wxString();
    const long long cutAt = cut || cause == JOB_FAILED_SERVICE_CUT ? (m_storAt >= 0 ? m_storAt : m_jobs.NowMs()) : -1;
    const bool tookBytes = m_storAt >= 0 && m_counted > m_offset;
    const UploadJobList::RefusalOutcome outcome =
        m_jobs.NoteRefusal(m_mac, m_ip, cause, m_triedAt, words, cutAt, tookBytes);
    const wxString why =
        cut ? wxString("its FTP server cut the upload (the server said: " + words + ")")
        : cause == JOB_FAILED_SERVICE_CUT
            ? wxString("its FTP server closed the connection (the server said: " + words + ")")
        : cause == JOB_FAILED_DATA_REFUSED
            ? wxString("no data connection could be made at the port that the device's PASV named")
        : cause == JOB_FAILED_FTP_CLOSED ? wxString("its FTP server closed the connection before its greeting")
        : cause == JOB_FAILED_NO_GREETING && m_reply.connectLate
            ? wxString("its FTP port took no connection within the time limit")
        : cause == JOB_FAILED_NO_GREETING ? wxString("its FTP server sent no greeting")
                                          : wxString("the device refused the connection to its FTP server");
    // What the tries did, and what the device held of each job when it was
    // last read back (the row's tip says it too): never where a try began,
    // which says nothing of what the device holds after a cut.
    const char* const did = !outcome.cuts      ? "refused it"
                            : outcome.refusals ? "refused or cut its uploads"
                                               : "cut its uploads";
    if (outcome.GivenUp())
        for (const UploadJobList::FailedJob& failed : outcome.failed) {
            const wxString held =
                !failed.started ? wxString::Format("it holds 0 of the job's %llu bytes", failed.size)
                : failed.readBack >= 0
                    ? wxString::Format("it held %lld of the job's %llu bytes when last read back", failed.readBack,
                                       failed.size)
                    : wxString::Format("what it holds of the job's %llu bytes was not read back since its last "
                                       "transfer",
                                       failed.size);
            wxLogWarning("Job %llu, %s, failed: its device answers at %s but %s %d times in a row, for %lld s (%s): "
                         "%s. Resume tries again.",
                         failed.id, ReadableFileName(failed.path), m_ip, did, outcome.tries, outcome.refusingMs / 1000,
                         held, why);
        }
    else
        wxLogMessage("Job %llu, %s, waits for its device: %s; it is tried again in %g s.", m_id,
                     ReadableFileName(m_path), why, outcome.pauseMs / 1000.0);
    if (m_startedOver)
        m_worker.JobChanged(m_id);
}

void UploadTransfer::EndLoginRefused()
{
    // Each further login with it would fail too, and a device may shut out
    // the computer after a few.
    bool again = false;
    for (const auto& other : m_jobs.LoginRefused(m_mac, m_account, m_password, m_loginsGiven, m_id, &again))
        wxLogWarning("Job %llu, %s, failed: the device refused the login of %s for job %llu. Resume or a new login "
                     "tries again.",
                     other.first, ReadableFileName(other.second), m_account, m_id);
    if (again)
        wxLogMessage("Job %llu, %s, goes again: a new login for its device came while the one refused was tried.", m_id,
                     ReadableFileName(m_path));
    if (m_startedOver)
        m_worker.JobChanged(m_id);
}

UploadEnd UploadTransfer::Failed(UploadEnd why, Drop drop)
{
    if (drop == Drop::Always || !m_connection.IsUp())
        m_connection.Close();
    if (m_connection.Stopping())
        return UploadEnd::Stopped;
    return m_connection.Interrupted() ? UploadEnd::Withheld : why;
}

UploadEnd UploadTransfer::Failed(UploadEnd why, const FtpReply& result, Drop drop)
{
    m_reply = result;
    return Failed(why, drop);
}

UploadEnd UploadTransfer::FailedStor(UploadEnd why, const FtpReply& result, Drop drop)
{
    // No reply, or the connection closed without one: nothing tells what the
    // device took. A stop keeps what this host's side counted.
    if (result.code < 0 && !m_connection.Stopping() && !m_connection.Interrupted())
        ShowKnownOnDevice();
    // 421: the service closes; 426: the transfer was aborted (its data
    // connection lost, a Wi-Fi drop).
    const bool cut = result.code == 421 || result.code == 426;
    if (StorRefusal(result) && (cut || (m_heldMidway && StorRefusalFailure(result.code) != JOB_FAILED_DISK_FULL))) {
        // What the device holds is read back at the next try.
        ShowKnownOnDevice();
        m_cut = !m_heldMidway;
        return Failed(UploadEnd::ConnectionLost, result);
    }
    if (StorRefusal(result)) {
        // The device may keep part of the file (its disk filled midway): the
        // row shows what it holds, not what went out. Where it tells no size,
        // what it held when the transfer began.
        MyFTP& ftp = m_connection.Ftp();
        const long long size = ftp.IsConnected() ? ftp.GetFileSize(m_name) : -1;
        const unsigned long long held = size >= 0 && (unsigned long long)size <= (unsigned long long)m_atStart.st_size
                                            ? (unsigned long long)size
                                            : m_offset;
        m_jobs.WithJob(m_id, [held](FTPListElement& job) { job.sent = job.onDevice = held; });
        m_onDeviceChanged = true;
    }
    return Failed(why, result, drop);
}

wxString UploadTransfer::Masked(wxString text) const
{
    // A server may echo what it was sent.
    if (!m_password.empty())
        text.Replace(m_password, "***");
    return text;
}

void UploadTransfer::LogEnd(UploadEnd end) const
{
    static const struct
    {
        UploadEnd end;
        const char* why;
    } reasons[] = {
        {UploadEnd::PasswordUnread, "the password could not be read from the secret store"},
        {UploadEnd::LocalFileUnreadable, "the local file cannot be read"},
        {UploadEnd::NoLogin, "the server refused the login"},
        {UploadEnd::NotRecorded, "the start of the transfer could not be recorded"},
        {UploadEnd::ServerRefused, "the server refused the folder or the transfer"},
        {UploadEnd::ConnectionLost, "the connection failed or stalled"},
        {UploadEnd::Unanswered, "its device did not answer where it was placed"},
        {UploadEnd::ReadFailed, "reading the local file failed"},
        {UploadEnd::NotConfirmed, "the server did not confirm the transfer"},
        {UploadEnd::LocalFileChanged, "the local file changed while it was sent"},
        {UploadEnd::NotWhole, "the server does not hold the file as it was sent"},
        {UploadEnd::NotThere, "the file is not on the device after its transfer"},
    };
    const char* why = nullptr;
    for (const auto& reason : reasons)
        if (reason.end == end)
            why = reason.why;
    if (!why)
        return;   // completed, paused, or left as it was
    // A greeting that was no welcome: no login went out.
    if (end == UploadEnd::NoLogin && m_reply.greeting)
        why = m_reply.code == 421 ? "the server closed the connection at its greeting"
                                  : "the server refused the connection at its greeting";
    wxString said;
    if (m_reply.code >= 0)
        said = " (the server said: " + m_reply.text + ")";
    else if (!m_reply.text.empty())
        said = " (" + m_reply.text + ")";
    wxLogWarning("Job %llu, %s, did not complete: %s%s.", m_id, ReadableFileName(m_path), why, Masked(said));
}

UploadEnd UploadTransfer::Refusal(int code)
{
    return code < 0 ? UploadEnd::ConnectionLost : UploadEnd::ServerRefused;
}

UploadEnd UploadTransfer::TakeJob()
{
    std::lock_guard<std::mutex> lock(m_jobs.Lock());
    FTPListElement* job = m_jobs.FindLocked(m_id);
    if (!job || (job->state != JOB_REQUEUED && job->state != JOB_QUEUED))
        return UploadEnd::NotWaiting;
    // Its device's address is the door's word now, never the job's own.
    wxString address;
    if (m_jobs.Door().StateOf(job->mac, &address) != UploadDoor::State::Placed) {
        m_jobs.NoteDoorLocked(*job);
        m_jobs.PostUpdateItem(*job);
        return UploadEnd::NotWaiting;
    }
    if (job->refused) {   // put back in line by Resume: refused again
        m_jobs.SetStateLocked(*job, JOB_ERROR);
        m_jobs.PostUpdateItem(*job);
        return UploadEnd::Refused;
    }
    m_jobs.SetStateLocked(*job, JOB_UPLOADING);
    job->connecting = true;
    // Under the job-list lock, as the device's withholding sets it.
    m_connection.SetInterrupted(false);
    m_path = job->file.GetFullPath();
    m_account = job->account;
    m_password = job->password;
    m_passwordUnread = job->passwordUnread;
    m_loginsGiven = job->loginsGiven;
    m_destination = job->destination;
    m_ip = address;
    m_storedIp = job->ip;
    m_mac = job->mac;
    m_port = job->port;
    m_started = job->started;
    m_startedSize = job->startedSize.GetValue();
    m_startedTime = job->startedTime;
    m_startedDetail = job->startedDetail;
    m_left = job->leftOnDevice;
    m_jobs.PostUpdateItem(*job);
    const int slash = m_destination.Find('/', true);
    m_folder = slash == wxNOT_FOUND ? wxString() : m_destination.Left(slash);
    m_name = m_ownName = slash == wxNOT_FOUND ? m_destination : m_destination.Mid(slash + 1);
    // Where a start of the job was recorded, what is there may be what it
    // wrote; a name only chosen is looked at again.
    const DeviceName& name = job->deviceName;
    m_nameTaken = name.taken;
    if (!name.name.empty())
        m_name = name.name;
    if (!m_nameTaken)
        m_chosenName = name.name;
    return UploadEnd::NotEnded;
}

// While the store does not answer the job fails (or, told to stop meanwhile,
// is paused), keeping its password unread.
UploadEnd UploadTransfer::ReadPassword()
{
    if (m_passwordUnread == PASSWORD_READ)
        return UploadEnd::NotEnded;
    if (!m_worker.ReadUnreadPassword(m_passwordUnread, m_account, m_mac, m_storedIp, &m_password)) {
        wxLogWarning("The password of %s for %s could not be read from the secret store.", m_account,
                     m_mac.empty() ? m_ip : m_mac);
        return Failed(UploadEnd::PasswordUnread);
    }
    m_jobs.PasswordRead(m_id, m_loginsGiven, m_password);
    m_worker.JobsChanged();
    return UploadEnd::NotEnded;
}

UploadEnd UploadTransfer::OpenLocalFile()
{
    // Opened without waiting: a FIFO put in the file's place since the drop
    // would hold the open (and the whole queue) until somebody writes to it.
    m_fd = ::open(TextToFileName(m_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0 || fstat(m_fd, &m_atStart) != 0) {
        m_reply.text = wxSysErrorMsgStr(errno);
        return UploadEnd::LocalFileUnreadable;
    }
    if (!S_ISREG(m_atStart.st_mode)) {
        m_reply.text = "not a regular file";
        return UploadEnd::LocalFileUnreadable;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    const unsigned long long size = (unsigned long long)m_atStart.st_size;
    m_jobs.WithJob(m_id, [size](FTPListElement& job) { job.size = size; });
    return UploadEnd::NotEnded;
}

UploadEnd UploadTransfer::ConnectToFolder()
{
    // The door is asked again right before a login, and for a kept connection.
    const UploadDoor& door = m_jobs.Door();
    const auto mayLogIn = [&door, this]() { return door.MayGo(m_mac, m_ip); };
    if (m_connection.Interrupted() || !mayLogIn())
        return Failed(UploadEnd::Withheld);
    // A login on a new connection goes out only on the device's answer from
    // there, asked once the server greeted: whoever holds the address now
    // (the device gone, another host given its lease) gets no login.
    bool unanswered = false;
    const auto askFirst = [&unanswered, this]() { return m_worker.AskDevice(m_mac, m_ip, &unanswered); };
    // Where the device refuses, its refusals count from the first try's beginning.
    m_triedAt = m_jobs.NowMs();
    const FtpResult login = m_connection.Open(m_ip, (unsigned short)(m_port & 0xffff), m_account, m_password, askFirst);
    m_answered = m_worker.AnsweredSinceLastTry(m_mac, m_ip);
    if (!login && unanswered) {
        FtpReply silent;
        silent.text = "no login sent: the device did not answer there once its server greeted";
        return Failed(UploadEnd::Unanswered, silent);
    }
    if (!login && !mayLogIn())
        return Failed(UploadEnd::Withheld, login);
    m_serverAnswered = login.code >= 0;
    if (!login)
        return Failed(login.code < 0 ? UploadEnd::ConnectionLost : UploadEnd::NoLogin, login);
    const FtpResult folder = m_connection.Ftp().GoToFolder(m_folder);
    return folder ? UploadEnd::NotEnded : Failed(Refusal(folder.code), folder);
}

UploadEnd UploadTransfer::FindResumePoint()
{
    const unsigned long long localSize = (unsigned long long)m_atStart.st_size;
    const long long localTime = (long long)m_atStart.st_mtime;
    const FileVersionDetail localDetail = FileVersionDetail::Of(m_atStart);
    m_nameFree = false;
    // Only this very version is continued: a file rewritten at the same size
    // and second, or with its time set back, is sent again whole.
    if (m_started && m_startedSize == localSize && m_startedTime == localTime && m_startedDetail.SameAs(localDetail))
        return FindOwnCopy(Reading::Sampled);
    // Not begun, or begun with another version of the file: the transfer
    // that begins now is recorded.
    m_recordStart = true;
    // Where a start of it was recorded (a version it sent before), what is
    // there is looked at as for the job's own begun transfer, every byte
    // compared with the new version; any other file of the name is kept.
    return m_nameTaken ? FindOwnCopy(Reading::Whole) : TakeFreeName();
}

UploadEnd UploadTransfer::FindOwnCopy(Reading reading)
{
    const unsigned long long localSize = (unsigned long long)m_atStart.st_size;
    long long remote = -1;
    const Presence at = LookUp(m_name, &remote);
    if (at == Presence::Lost)
        return Failed(UploadEnd::ConnectionLost);
    // Nothing there, or a server that shows nothing: sent from its first
    // byte under the name its start names.
    if (at != Presence::There) {
        m_nameFree = true;
        m_jobs.WithJob(m_id, [](FTPListElement& job) { job.readBack = 0; });
        return UploadEnd::NotEnded;
    }
    // What is there is the job's only while it is still what the job wrote:
    // a head of the file, or all of it. A larger file, or one that reads back
    // different, is another's: kept, and the job goes to a free name. Of
    // another version than the one it began, the job wrote a head of that
    // version's size at most, and the copy is compared whole: where it still
    // is a head of the new version, the new version goes on from its end (a
    // file saved again with a new time, or with a line added); where the new
    // version differs in it, nothing shows it is what the job wrote.
    // A job started over (its copy there known bad) goes over it while it
    // still has the size it had then, or is a head of the file; never
    // continued.
    const bool startedOver = !m_started;
    if (startedOver && m_left >= 0 && remote == m_left)
        return UploadEnd::NotEnded;
    const unsigned long long written = reading == Reading::Whole && m_started ? m_startedSize : localSize;
    RemoteCopy own = RemoteCopy::Other;
    if (remote < 0 || (unsigned long long)remote <= std::min(localSize, written))
        own = CompareRemoteCopy(m_name, remote < 0 ? UNKNOWN_SIZE : (unsigned long long)remote, reading);
    if (own == RemoteCopy::Unknown)
        return Failed(UploadEnd::ConnectionLost);
    if (own == RemoteCopy::Whole && m_remoteSeen > written)
        own = RemoteCopy::Other;
    if (own == RemoteCopy::Whole && startedOver && m_remoteSeen != localSize)
        return UploadEnd::NotEnded;
    if (own == RemoteCopy::Other) {
        wxLogMessage("Job %llu, %s: the file of its name %s on the device is not what it sent there (another file "
                     "was put there since, or nothing shows that it is what was sent); that file is kept, and this "
                     "one goes to a free name.",
                     m_id, ReadableFileName(m_path), ReadableFileName(m_name));
        m_started = m_nameTaken = false;
        m_chosenName.clear();
        m_recordStart = true;
        m_jobs.WithJob(m_id, [this](FTPListElement& job) {
            job.started = false;
            m_jobs.SetDeviceNameLocked(job, DeviceName());
        });
        m_startedOver = true;
        return TakeFreeName();
    }
    if (m_remoteSeen == localSize) {
        // The whole file arrived in an earlier attempt.
        m_jobs.WithJob(m_id, [localSize](FTPListElement& job) { job.sent = localSize; });
        return UploadEnd::Completed;
    }
    m_offset = m_remoteSeen;
    m_jobs.WithJob(m_id, [this](FTPListElement& job) { job.readBack = (long long)m_remoteSeen; });
    return UploadEnd::NotEnded;
}

wxString NumberedName(const wxString& name, int n)
{
    // "IMG_0001.JPG" -> "IMG_0001 (2).JPG"; a name without an extension (or
    // one that only begins with a dot) takes the number at its end.
    const int dot = name.Find('.', true);
    const wxString stem = dot > 0 ? name.Left(dot) : name;
    const wxString extension = dot > 0 ? name.Mid(dot) : wxString();
    const wxString number = wxString::Format(" (%d)", n);
    const wxString numbered = stem + number + extension;
    if (TextToFileName(numbered).size() <= MAX_NAME_BYTES)
        return numbered;
    // Too long for the device: the stem is cut short on whole characters, so
    // that the number and the extension fit; an extension that leaves no
    // character of the stem goes with the rest of the name.
    std::string head = TextToFileName(stem), tail = TextToFileName(number + extension);
    size_t room = tail.size() < MAX_NAME_BYTES ? MAX_NAME_BYTES - tail.size() : 0;
    if (Utf8CutLength(head, room) == 0) {
        head = TextToFileName(name);
        tail = TextToFileName(number);
        room = MAX_NAME_BYTES - tail.size();
    }
    head.resize(Utf8CutLength(head, room));
    return FileNameToText(head + tail);
}

UploadTransfer::Presence UploadTransfer::LookUp(const wxString& name, long long* size)
{
    MyFTP& ftp = m_connection.Ftp();
    // Asked on the device whatever this connection made or sent there: another
    // writer may use the folder too.
    *size = ftp.GetFileSize(name);
    if (*size >= 0)
        return Presence::There;
    const FtpReply said = ftp.LastOutcome();
    if (said.code < 0 || !ftp.IsConnected()) {
        m_reply = said;
        return Presence::Lost;
    }
    // Refused for good in a folder that gave a size, or was made just now: no
    // such file. Elsewhere (a server without SIZE, a folder that hides sizes)
    // the listing tells.
    if (said.code / 100 == 5 && said.code != 500 && said.code != 502 && ftp.FolderTellsAbsence())
        return Presence::NotThere;
    if (m_listed == 0) {
        const FtpResult listed = ftp.ListNames(&m_listing);
        if (!ftp.IsConnected()) {
            m_reply = listed;
            return Presence::Lost;
        }
        m_listed = listed ? 1 : -1;
    }
    if (m_listed < 0)
        return Presence::Unknown;
    return m_listing.MayHold(name) ? Presence::There : Presence::NotThere;
}

UploadEnd UploadTransfer::TakeFreeName()
{
    const unsigned long long localSize = (unsigned long long)m_atStart.st_size;
    const int MAX_NUMBER = 999;
    // 0: the name chosen before; then the destination's own, "(2)", "(3)" ...
    for (int n = m_chosenName.empty() ? 1 : 0; n <= MAX_NUMBER; ++n) {
        const wxString name = n == 0 ? m_chosenName : n == 1 ? m_ownName : NumberedName(m_ownName, n);
        if (n > 0 && name == m_chosenName)
            continue;
        // Another job of the queue holds it: its file may be there or on
        // its way, or come once that job is resumed.
        const bool held = m_jobs.NameHeldByOther(m_mac, m_folder, name, m_id);
        long long size = -1;
        const Presence at = LookUp(name, &size);
        if (at == Presence::Lost)
            return Failed(UploadEnd::ConnectionLost);
        // What nothing shows to be there is taken: a server that hides its
        // folder has the last word on what a STOR there does.
        if (at != Presence::There) {
            if (held)
                continue;
            m_nameFree = true;
            return TakeName(name);
        }
        // A file there is kept, whatever its bytes, unless it holds the
        // job's file whole, every byte compared: then the device holds it
        // already, and it is not sent twice.
        if (size >= 0 && (unsigned long long)size != localSize)
            continue;
        const RemoteCopy copy =
            CompareRemoteCopy(name, size < 0 ? UNKNOWN_SIZE : (unsigned long long)size, Reading::Whole);
        if (copy == RemoteCopy::Unknown)
            return Failed(UploadEnd::ConnectionLost);
        if (copy == RemoteCopy::Whole && m_remoteSeen == localSize) {
            m_name = name;
            m_jobs.WithJob(m_id, [this, localSize, &name](FTPListElement& job) {
                job.sent = localSize;
                m_jobs.SetDeviceNameLocked(job, DeviceName{name, false});
            });
            wxLogMessage("Job %llu, %s: the device holds the file already, as %s; it is not sent again.", m_id,
                         ReadableFileName(m_path), ReadableFileName(name));
            return UploadEnd::Completed;
        }
    }
    m_reply = FtpReply();
    m_reply.text = wxString::Format("no free name like %s in its folder", ReadableFileName(m_ownName));
    return Failed(UploadEnd::ServerRefused);
}

UploadEnd UploadTransfer::TakeName(const wxString& name)
{
    m_name = m_chosenName = name;
    // Held in the queue from now on; the record of its start names it.
    m_jobs.WithJob(m_id, [this, &name](FTPListElement& job) {
        m_jobs.SetDeviceNameLocked(job, DeviceName{name, false});
    });
    if (name != m_ownName)
        wxLogMessage("Job %llu, %s: the name %s is taken (by another file on the device, or another upload of the "
                     "queue), and that file is kept; this one goes there as %s.",
                     m_id, ReadableFileName(m_path), ReadableFileName(m_ownName), ReadableFileName(name));
    return UploadEnd::NotEnded;
}

UploadEnd UploadTransfer::OpenDataConnection()
{
    if (!m_recordStart)
        return BeginTransfer();
    // No STOR goes to a name before the record of the job's start names it:
    // a restart takes what is there for the job's own only where the job may
    // have written it, and continues it, or finds it complete, instead of
    // sending it again. A STOR refused after the record leaves the job begun
    // there with nothing written: the next try finds the name empty, or
    // another's file there, kept. The job takes its start together with the
    // record: a save in between would write the job without it and empty
    // the journal that holds it.
    const unsigned long long localSize = (unsigned long long)m_atStart.st_size;
    const long long localTime = (long long)m_atStart.st_mtime;
    const FileVersionDetail localDetail = FileVersionDetail::Of(m_atStart);
    const auto recorded = [this, localSize, localTime, localDetail] {
        m_jobs.WithJob(m_id, [this, localSize, localTime, localDetail](FTPListElement& job) {
            job.started = true;
            job.startedSize = localSize;
            job.startedTime = localTime;
            job.startedDetail = localDetail;
            job.onDevice = 0;
            // What is there may be the job's from now on, also when its
            // transfer starts over.
            m_jobs.SetDeviceNameLocked(job, DeviceName{m_name, true});
        });
    };
    UploadEnd end = UploadEnd::NotEnded;
    bool held = false, lookAgain = false;
    const auto begin = [this, &end, &held, &lookAgain] {
        // The worker held (the journal could not take the record): the
        // connection, which may have timed out meanwhile, is made again, and
        // the name looked at again: another writer may have put a file there
        // meanwhile.
        if (held) {
            m_connection.Close();
            end = ConnectToFolder();
            if (end != UploadEnd::NotEnded)
                return false;
            m_listed = 0;
            long long size = -1;
            const Presence at = LookUp(m_name, &size);
            if (at == Presence::Lost) {
                end = Failed(UploadEnd::ConnectionLost);
                return false;
            }
            if (!m_nameFree || at == Presence::There) {
                lookAgain = true;
                return false;
            }
        }
        end = BeginTransfer();
        return end == UploadEnd::NotEnded;
    };
    if (m_worker.RecordStart(m_self, m_id, localSize, localTime, localDetail, m_name, &held, begin, recorded))
        return UploadEnd::NotEnded;
    if (!lookAgain)
        return end != UploadEnd::NotEnded ? end : Failed(UploadEnd::NotRecorded);
    // Something is at the name now, or was when the way was chosen: chosen
    // again, for a job begun there (its start is recorded there now).
    m_jobs.WithJob(m_id, [this](FTPListElement& job) {
        m_started = job.started;
        m_startedSize = job.startedSize.GetValue();
        m_startedTime = job.startedTime;
        m_startedDetail = job.startedDetail;
        m_nameTaken = job.deviceName.taken;
    });
    m_recordStart = false;
    m_offset = 0;
    end = FindResumePoint();
    return end != UploadEnd::NotEnded ? end : OpenDataConnection();
}

UploadEnd UploadTransfer::BeginTransfer()
{
    unsigned long long offsetUsed = 0;
    const FtpResult begun = m_connection.Ftp().BeginUpload(m_name, m_offset, &offsetUsed);
    if (!begun)
        return FailedStor(Refusal(begun.code), begun);
    m_offset = offsetUsed;
    m_counted = m_offset;
    m_storAt = m_jobs.NowMs();
    const unsigned long long offset = m_offset;
    m_jobs.WithJob(m_id, [this, offset](FTPListElement& job) {
        job.sent = job.onDevice = offset;
        job.leftOnDevice = -1;
        job.readBack = -1;   // what the device holds changes from now on
        job.connecting = false;
        m_jobs.PostUpdateItem(job);
    });
    // A transfer that goes on (after a pause, a lost connection, or the
    // program's end, a kill too) says from where.
    if (m_offset > 0)
        wxLogMessage("Job %llu, %s: its transfer goes on from byte %llu of %llu, at %s on the device.", m_id,
                     ReadableFileName(m_path), m_offset, (unsigned long long)m_atStart.st_size,
                     ReadableFileName(m_name));
    return UploadEnd::NotEnded;
}

UploadEnd UploadTransfer::SendFile()
{
    MyFTP& ftp = m_connection.Ftp();
    std::vector<char> buffer(BLOCK_SIZE);
    bool readError = false, stopped = false;
    if (m_offset > 0 && ::lseek(m_fd, (off_t)m_offset, SEEK_SET) != (off_t)m_offset) {
        m_reply.text = wxSysErrorMsgStr(errno);
        readError = true;
    }
    long long lastProgress = MonotonicMs() / 1000;
    unsigned long long taken = m_offset;   // bytes the data connection took, from the file's start
    while (!readError) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_reply.text = wxSysErrorMsgStr(errno);
            readError = true;
            break;
        }
        if (n == 0)
            return UploadEnd::NotEnded;   // the whole file went out
        const FtpResult written =
            ftp.Write(buffer.data(), (size_t)n, [&](size_t inBlock) { CountGone(taken + inBlock, ftp); });
        taken += (unsigned long long)n;
        if (!written) {
            // A device that cut the transfer and said why (its disk full) was
            // reached: its reply ends the job.
            if (written.code >= 0)
                return FailedStor(UploadEnd::NotConfirmed, written);
            // A stop ends a write that waits on a slow device too: what the
            // device's host took is the figure then; a cut tells nothing.
            if (m_connection.Stopping() || m_connection.Interrupted())
                m_jobs.WithJob(m_id, [&](FTPListElement& job) { NoteOnDevice(job, ftp); });
            else
                ShowKnownOnDevice();
            return Failed(UploadEnd::ConnectionLost, written);
        }
        m_jobs.WithJob(m_id, [&](FTPListElement& job) {
            job.sent += (unsigned long long)n;
            if (job.size == 0) {
                m_jobs.PostProgress(job, UploadJobList::ProgressText(job));
            } else {
                const long long now = MonotonicMs() / 1000;
                if (now - lastProgress > 1) {
                    m_jobs.PostProgress(job, UploadJobList::ProgressText(job));
                    NoteOnDevice(job, ftp);
                    lastProgress = now;
                }
            }
        });
        if (m_self->TestDestroy(&m_heldMidway) || m_connection.Interrupted()) {
            stopped = true;
            break;
        }
    }
    m_jobs.WithJob(m_id, [&](FTPListElement& job) { NoteOnDevice(job, ftp); });
    ftp.AbortUpload();
    return Failed(stopped ? UploadEnd::Stopped : UploadEnd::ReadFailed, Drop::IfLost);
}

UploadEnd UploadTransfer::CheckArrival()
{
    MyFTP& ftp = m_connection.Ftp();
    unsigned long long sent = 0;
    m_jobs.WithJob(m_id, [&sent](FTPListElement& job) { sent = job.sent.GetValue(); });
    // The bytes still in this host's buffers leave while the reply is awaited.
    const FtpResult confirmed = ftp.EndUpload([&] { CountGone(sent, ftp); });
    if (confirmed)
        CountGone(sent, ftp);
    // A stop while the server's last word was awaited: every byte went
    // out, and the resumed job finds the whole file there.
    if (!confirmed)
        return FailedStor(UploadEnd::NotConfirmed, confirmed, Drop::IfLost);
    if (!SentUnchanged()) {
        // Truncated, grown or rewritten meanwhile: the remote copy matches
        // no version of the file.
        wxLogWarning("%s changed while it was uploaded.", ReadableFileName(m_path));
        StartOver(ftp.GetFileSize(m_name));
        return Failed(UploadEnd::LocalFileChanged, Drop::IfLost);
    }
    const RemoteCopy copy = AskRemoteCopy();
    if (copy == RemoteCopy::Whole)
        return UploadEnd::Completed;
    if (copy == RemoteCopy::Missing) {
        // Its folder removed meanwhile, say. The connection goes: the next
        // transfer walks its folders anew, making what is missing.
        wxLogWarning("%s is not on the device after its transfer: %s.", ReadableFileName(m_path), m_missing);
        StartOver(-1);
        return Failed(UploadEnd::NotThere, Drop::Always);
    }
    // A stop that ended the wait for the size tells nothing of the copy:
    // the resumed job asks again, and finds it whole. Nor does a connection
    // lost meanwhile (a 421 to SIZE): the next try reads the copy back.
    if (copy == RemoteCopy::Unknown && (m_connection.Stopping() || m_connection.Interrupted()))
        return Failed(UploadEnd::Stopped, Drop::IfLost);
    if (copy == RemoteCopy::Unknown) {
        ShowKnownOnDevice();
        return Failed(UploadEnd::ConnectionLost);
    }
    // The server confirmed a transfer that it did not store as sent
    // (a REST it claimed but ignored, an early end, bytes dropped), or
    // the size could not be asked. Its copy is not to be continued.
    wxLogWarning("%s did not arrive whole on the device.", ReadableFileName(m_path));
    StartOver(m_askedSize);
    return Failed(UploadEnd::NotWhole, Drop::IfLost);
}

UploadTransfer::RemoteCopy UploadTransfer::CompareRemoteCopy(const wxString& name, unsigned long long remoteSize,
                                                             Reading reading)
{
    // Sampled, for the job's own begun transfer: what the remote file holds
    // is what the job wrote unless something else wrote it since (another
    // program, a user on the device). A copy up
    // to 512 KiB is read whole; a larger one in slices of 64 KiB spread
    // evenly from its head (where a file edited or grown differs first) to
    // its tail (where the transfer goes on). A change that falls between
    // slices is not seen: any other file is read back whole.
    const unsigned long long SLICE = 64 * 1024, SLICES = 8;
    m_remoteSeen = remoteSize;
    if (remoteSize == 0)
        return RemoteCopy::Whole;
    // A server that hides sizes: read to the copy's end, one byte past the
    // local file's at most (a longer copy differs there).
    const bool sized = remoteSize != UNKNOWN_SIZE;
    std::vector<std::pair<unsigned long long, unsigned long long>> slices;   // offset, length
    if (!sized)
        slices.emplace_back(0, (unsigned long long)m_atStart.st_size + 1);
    else if (reading == Reading::Whole || remoteSize <= SLICES * SLICE)
        slices.emplace_back(0, remoteSize);
    else
        for (unsigned long long i = 0; i < SLICES; ++i)
            slices.emplace_back((remoteSize - SLICE) * i / (SLICES - 1), SLICE);
    unsigned long long total = 0;
    for (const auto& slice : slices)
        total += slice.second;
    // A large copy takes as long to read back as its upload: its row says
    // that it is compared, and how much of it, and the speed shown counts
    // the bytes read back.
    m_jobs.WithJob(m_id, [this, total](FTPListElement& job) {
        job.compareBytes = total;
        job.comparedBytes = 0;
        m_jobs.PostUpdateItem(job);
    });
    unsigned long long compared = 0;
    int shown = 0;   // the share the row shows, in percent
    const auto comparedMore = [&](size_t n) {
        compared += n;
        const int share = (int)((double)compared / (double)total * 100);
        if (share == shown)
            return;
        shown = share;
        m_jobs.WithJob(m_id, [this, compared](FTPListElement& job) {
            job.comparedBytes = compared;
            m_jobs.PostProgress(job, UploadJobList::ProgressText(job));
        });
    };
    // However the comparison ends, the row says again what it said before.
    struct ComparisonShown
    {
        UploadJobList& jobs;
        JobId id;
        ~ComparisonShown()
        {
            jobs.WithJob(id, [this](FTPListElement& job) {
                job.compareBytes = job.comparedBytes = 0;
                jobs.PostUpdateItem(job);
            });
        }
    } shownUntilItEnds{m_jobs, m_id};
    MyFTP& ftp = m_connection.Ftp();
    std::vector<char> local;
    for (const auto& slice : slices) {
        unsigned long long at = slice.first;
        bool differs = false, stopped = false;
        const FtpResult read = ftp.ReadBack(name, slice.first, slice.second, [&](const char* bytes, size_t n) {
            m_worker.CountUploaded(n);
            // A long read-back gives way to a stop like a transfer.
            if (m_connection.Stopping() || m_connection.Interrupted()) {
                stopped = true;
                return false;
            }
            local.resize(n);
            if (::pread(m_fd, local.data(), n, (off_t)at) != (ssize_t)n || std::memcmp(local.data(), bytes, n) != 0) {
                differs = true;
                return false;
            }
            at += n;
            comparedMore(n);
            return true;
        });
        if (stopped) {
            m_reply = read;
            return RemoteCopy::Unknown;
        }
        // Only bytes read back that differ make the copy another's.
        if (differs)
            return RemoteCopy::Other;
        // Refused for now (a 4xx reply to PASV, REST or RETR: the service or
        // the link cut, say), no data connection, the connection lost or
        // closed (421), or the slice cut short (its data connection closed
        // before it came, whatever the reply; of a copy read to its end, an
        // end that is no success): nothing tells what the copy holds. The
        // try ends as a lost connection, and the next reads it back again.
        const bool cutShort = at != slice.first + slice.second && read && (sized || read.code / 100 != 2);
        if (!ftp.IsConnected() || (!read && read.code / 100 != 5) || cutShort) {
            m_reply = read;
            if (cutShort && ftp.IsConnected()) {
                m_reply.code = -1;
                m_reply.text = wxString::Format("the read-back's data connection closed after %llu of its %llu "
                                                "bytes (the server said: %s)",
                                                at - slice.first, slice.second, read.text);
            }
            return RemoteCopy::Unknown;
        }
        // A server that will not show it (RETR or REST refused for good)
        // cannot show it is the job's.
        if (!read)
            return RemoteCopy::Other;
        if (!sized)
            m_remoteSeen = at;
    }
    return RemoteCopy::Whole;
}

void UploadTransfer::NoteOnDevice(FTPListElement& job, const MyFTP& ftp)
{
    const unsigned long long unsent = ftp.UnsentBytes();
    const unsigned long long sent = job.sent.GetValue();
    job.onDevice = sent > unsent ? sent - unsent : 0;
    m_onDeviceChanged = true;
}

void UploadTransfer::ShowKnownOnDevice()
{
    m_jobs.WithJob(m_id, [this](FTPListElement& job) { job.sent = job.onDevice = m_offset; });
    m_onDeviceChanged = true;
}

void UploadTransfer::CountGone(unsigned long long taken, const MyFTP& ftp)
{
    const unsigned long long unsent = ftp.UnsentBytes();
    const unsigned long long gone = taken > unsent ? taken - unsent : 0;
    if (gone > m_counted) {
        m_worker.CountUploaded(gone - m_counted);
        m_counted = gone;
    }
}

void UploadTransfer::StartOver(long long left)
{
    m_jobs.WithJob(m_id, [left](FTPListElement& job) {
        job.started = false;
        job.leftOnDevice = left;
    });
    m_startedOver = true;
}

bool UploadTransfer::SentUnchanged() const
{
    bool whole = false;
    const unsigned long long size = (unsigned long long)m_atStart.st_size;
    m_jobs.WithJob(m_id, [&](FTPListElement& job) { whole = job.sent == wxULongLong(size); });
    if (!whole)
        return false;
    // What was read, and what the path names now (an editor may have saved a
    // new file in its place).
    struct stat now;
    for (const bool byPath : {false, true}) {
        if ((byPath ? ::stat(TextToFileName(m_path).c_str(), &now) : fstat(m_fd, &now)) != 0)
            return false;
        if (now.st_size != m_atStart.st_size || now.st_mtim.tv_sec != m_atStart.st_mtim.tv_sec ||
            !FileVersionDetail::Of(now).SameAs(FileVersionDetail::Of(m_atStart)))
            return false;
    }
    return true;
}

UploadTransfer::RemoteCopy UploadTransfer::AskRemoteCopy()
{
    MyFTP& ftp = m_connection.Ftp();
    const long long remote = m_askedSize = ftp.GetFileSize(m_name);
    m_reply = ftp.LastOutcome();
    // 421: the server closes the connection.
    if (m_reply.code < 0 || m_reply.code == 421 || !ftp.IsConnected())
        return RemoteCopy::Unknown;
    if (remote >= 0)
        return (unsigned long long)remote == (unsigned long long)m_atStart.st_size ? RemoteCopy::Whole
                                                                                   : RemoteCopy::Other;
    if (m_reply.code / 100 != 5)
        return RemoteCopy::Other;   // refused for now: tells nothing
    // Refused for good: a server without SIZE (learnt, and said once, for the
    // server), one that no longer gives sizes, or a folder that may be
    // written and not read. Whether the name is there is asked of the
    // folder's listing; where that is refused too, of the folder itself.
    (void)ftp.SizeAbility();
    if (!ftp.IsConnected()) {
        m_reply = ftp.LastOutcome();
        return RemoteCopy::Unknown;
    }
    FtpListing names;
    const FtpResult listed = ftp.ListNames(&names);
    if (!ftp.IsConnected()) {
        m_reply = listed;
        return RemoteCopy::Unknown;
    }
    if (listed) {
        if (names.MayHold(m_name))
            return RemoteCopy::Whole;
        m_missing = "the server has no size for it, and its folder's listing does not show it";
        return RemoteCopy::Missing;
    }
    const FtpResult folder = ftp.EnterFolderAgain();
    if (folder) {
        wxLogMessage("Job %llu, %s: its size could not be checked on the device (%s), nor its folder listed; it is "
                     "taken at the server's final reply.",
                     m_id, ReadableFileName(m_path), ReadableFileName(m_name));
        return RemoteCopy::Whole;
    }
    m_reply = folder;
    if (folder.code < 0 || !ftp.IsConnected())
        return RemoteCopy::Unknown;
    m_missing = "the server has no size for it, and its folder is no longer there";
    return folder.code / 100 == 5 ? RemoteCopy::Missing : RemoteCopy::Other;
}
