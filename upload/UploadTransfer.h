// One job's transfer, made by the upload worker: each step of an upload is a
// method that says what ended the job, or NotEnded to go on.
#ifndef BRAMBLE_UPLOAD_UPLOADTRANSFER_H
#define BRAMBLE_UPLOAD_UPLOADTRANSFER_H

#include "upload/FTPListElement.h"
#include "upload/MyFTP.h"

#include <wx/string.h>

#include <cstddef>

#include <sys/stat.h>

class DorvikFTPThread;
class KeptConnection;
class UploadJobList;
class UploadWorker;

// What ended a job's transfer.
enum class UploadEnd
{
    NotEnded,              // (a step's answer) the transfer goes on
    Completed,             // the whole file is on the device, confirmed and measured
    NotWaiting,            // the job is gone or no longer waits: left as it is
    Refused,               // its remote path cannot be sent
    Stopped,               // the worker is being stopped: the job is paused
    Withheld,              // the door no longer places the job's device there: paused until it does
    PasswordUnread,        // the secret store did not answer
    LocalFileUnreadable,   // the local file cannot be opened, or is no regular file
    NoLogin,               // the server refused the login
    NotRecorded,           // the start of the transfer could not be recorded
    ServerRefused,         // the server refused the folder or the data connection
    ConnectionLost,        // no connection, or it failed or stalled
    Unanswered,            // the device, asked before the login, did not answer where it is placed
    ReadFailed,            // reading the local file failed
    NotConfirmed,          // the server's final reply was no success
    LocalFileChanged,      // the local file changed while it was sent
    NotWhole,              // the server does not hold the file as it was sent
    NotThere,              // the server confirmed the transfer, then held no such file
};

// The longest file name a device takes, in bytes of UTF-8.
const size_t MAX_NAME_BYTES = 255;

// The name a job takes in its folder when another file has its own: the
// number n before the extension, "IMG_0001.JPG" -> "IMG_0001 (2).JPG"; where
// that would not fit in MAX_NAME_BYTES, its stem cut short on whole
// characters, the extension kept.
wxString NumberedName(const wxString& name, int n);

class UploadTransfer
{
public:
    UploadTransfer(UploadWorker& worker, DorvikFTPThread* self, JobId id);
    ~UploadTransfer();

    // Makes the steps until one ends the job.
    UploadEnd Run();
    // The job's state and row after the transfer ended for this reason; the
    // connection is kept for the next job when it suits.
    void End(UploadEnd end);

private:
    // The steps, in order.
    UploadEnd TakeJob();              // marks it uploading, copies what the transfer needs
    UploadEnd ReadPassword();         // one kept in the secret store, read now
    UploadEnd OpenLocalFile();        // measured now: it may have changed since the job was made
    UploadEnd ConnectToFolder();      // the kept connection when it serves the job, and the file's folder
    UploadEnd FindResumePoint();      // only the job's own transfer of this very file goes on
    UploadEnd OpenDataConnection();   // the start recorded once the server took the STOR
    UploadEnd SendFile();
    UploadEnd CheckArrival();   // complete only when the server confirmed it and holds it whole

    // PASV, REST (right before STOR) and STOR: the server took the transfer.
    UploadEnd BeginTransfer();

    // What a failed step does with the kept connection: drops it, or only
    // when it no longer stands (the server refused this file alone).
    enum class Drop
    {
        Always,
        IfLost
    };
    // A step failed: the connection is dropped as told; the job is paused
    // when the worker is being stopped or the door no longer places the job's
    // device there, else it ended for why.
    UploadEnd Failed(UploadEnd why, Drop drop = Drop::Always);
    // The same, for a call of the connection that answered result.
    UploadEnd Failed(UploadEnd why, const FtpReply& result, Drop drop = Drop::Always);
    // The same, for a call that began or ended a STOR: where the device
    // refused it, what the device holds of the file is asked first, and the
    // job's bytes on the device are that. A 421 (the device closes the
    // connection) or a 426 (the transfer aborted, its data connection lost),
    // or any reply but a full disk's after a cut of a transfer that this
    // program held (the device's data timeout ran out meanwhile), is no
    // refusal of the file: the connection is lost (ShowKnownOnDevice). A 421
    // or 426 with no hold of this program's is a cut counted as the device's
    // refusal (m_cut), so that a device that cuts each STOR ends the job in
    // time; a cut of a transfer whose data connection took bytes starts the
    // count again (EndRefused). No reply at all (a plain close, none in
    // time): what the device is known to hold, too.
    UploadEnd FailedStor(UploadEnd why, const FtpReply& result, Drop drop = Drop::Always);
    // The transfer was cut: until a read-back tells what the device holds,
    // the job's bytes on the device, and its row, are what the device is
    // known to hold, where the transfer began. Its host may have acknowledged
    // more, which its server then dropped.
    void ShowKnownOnDevice();
    // The text with the job's password, where a server echoed it, as "***".
    wxString Masked(wxString text) const;
    // The reason a failure of the connection's call ends the job with.
    static UploadEnd Refusal(int code);
    // One line for a job that did not complete: its id, why, and the
    // server's last word on it (or the local failure).
    void LogEnd(UploadEnd end) const;
    // Notes in the job the bytes of its transfer that the device's host
    // acknowledged: those sent, but for those still in this host's buffers.
    void NoteOnDevice(FTPListElement& job, const MyFTP& ftp);
    // Counts for the speed shown the bytes of the transfer's first `taken`
    // (from the file's start) that have left this host since the last count:
    // this host's buffers take far more at once than a slow device reads.
    void CountGone(unsigned long long taken, const MyFTP& ftp);
    // The next attempt starts from the file's first byte; left: the size the
    // device showed for what this transfer left at the name (-1: none shown).
    void StartOver(long long left);
    // The door stopped placing the job's device where the job went: the
    // connection goes, the job is paused until the device is placed again.
    void EndWithheld();
    // True when the transfer ended because the device could not be reached
    // where it was placed: no connection, one lost, or a reply that did not
    // come in time (not a refusal, nor a local failure).
    bool Unreached(UploadEnd end) const;
    // The job goes back to waiting for its device, which the door places no
    // more: it goes on by itself once a wait finds the device again. A device
    // that refused it (cause, a JOB_FAILED_* refusal; JOB_FAILED_OTHER: it did
    // not) stays placed: EndRefused.
    void EndUnreached(int cause);
    // The device answered where it is placed but refused the job for cause:
    // the refusal is counted (UploadJobList::NoteRefusal; a cut of a transfer
    // whose data connection took bytes starts the count again), and the job
    // waits out a pause, or the device's waiting jobs end in error.
    void EndRefused(int cause);
    // The device refused the login (530): the job and the device's other
    // waiting jobs that hold that login end in error for it; the job goes
    // again when a new login reached it meanwhile (UploadJobList::LoginRefused).
    void EndLoginRefused();
    // Why the device did not take the transfer though it answered: a
    // JOB_FAILED_* refusal, or JOB_FAILED_OTHER when it was no such refusal.
    int RefusalCause() const;
    // True when the job's bytes sent are the local file's size at the start of
    // its transfer, and the file (as read, and as its path names it now) is
    // still that version: size, modification and change times, inode.
    bool SentUnchanged() const;
    // What the server holds under the name in the current folder, asked
    // after the final reply: Whole when it holds the local size, or when SIZE
    // is refused for good and the folder's listing shows the name (or, that
    // refused too, the folder can be entered again: the final reply stands);
    // Missing when the listing lacks it or the folder is gone (m_missing says
    // which); Other on another size or a refusal for now; Unknown when no
    // answer came (the connection failed, or a stop ended the wait).
    enum class RemoteCopy
    {
        Whole,
        Other,
        Unknown,
        Missing
    };
    RemoteCopy AskRemoteCopy();
    // Whether a file of the name is in the current folder, as far as the
    // server tells (*size: its size, -1 when not known): its SIZE; where that
    // is refused and the folder gave no size, the folder's listing (asked
    // once a transfer); Unknown when that is refused too; Lost when the
    // connection failed (m_reply says why).
    enum class Presence
    {
        There,
        NotThere,
        Unknown,
        Lost
    };
    Presence LookUp(const wxString& name, long long* size);
    // How much of a remote copy is read back: every byte, or (for the job's
    // own begun transfer, its local version checked by size, time and inode)
    // a small copy whole and a larger one in slices from its head to its tail.
    enum class Reading
    {
        Whole,
        Sampled
    };
    // For a job with a start recorded under its name: what the device holds
    // there is continued, or taken as complete, only while it is still what
    // the job wrote (a head of the file, read back as told: Sampled for this
    // very version, Whole for another, which also may not be larger than the
    // version begun); a larger file, or one that reads back different, is
    // kept, and the job goes to a free name as one not begun.
    UploadEnd FindOwnCopy(Reading reading);
    // For a job with no start recorded under a name: the name it chose
    // before, while it is free, else the first free name numbered from the
    // destination's own (NumberedName). Any file on the device is kept,
    // whatever its bytes, and so is a name another job of the queue holds
    // (UploadJobList::NameHeldByOther); the one exception: a file that holds
    // the job's file whole, every byte compared, ends the job complete
    // without a transfer.
    UploadEnd TakeFreeName();
    // The job's file goes to name in its folder: held in the queue from now
    // on; the record of its start, before the STOR, names it.
    UploadEnd TakeName(const wxString& name);
    // Whether the remote copy of remoteSize bytes under the name holds the
    // local file's bytes at the same offsets, read back as told, up to the
    // first difference: Whole when they match; Other on a difference, or a
    // server that will not show them (a 5xx reply to REST or RETR); Unknown
    // when the reading tells nothing (m_reply says why): the connection
    // failed or was closed (421), a 4xx reply refused the reading for now, no
    // data connection was made, its data connection closed before a slice
    // came, or a stop ended it. A copy of UNKNOWN_SIZE (a server that hides
    // sizes) is read to its end, and Whole when it is a head of the local
    // file. m_remoteSeen: the copy's size, once known.
    RemoteCopy CompareRemoteCopy(const wxString& name, unsigned long long remoteSize, Reading reading);
    static const unsigned long long UNKNOWN_SIZE = ~0ull;

    UploadWorker& m_worker;
    UploadJobList& m_jobs;
    KeptConnection& m_connection;   // the worker's, kept between jobs
    DorvikFTPThread* m_self;
    const JobId m_id;

    // Copied from the job when it is taken.
    // m_ip: where the door placed the job's device when the job was taken;
    // m_storedIp: the job's own address (its password is kept under it).
    wxString m_path, m_account, m_password, m_destination, m_ip, m_storedIp, m_mac;
    int m_passwordUnread = PASSWORD_READ;
    unsigned m_loginsGiven = 0;   // the job's FTPListElement::loginsGiven when taken
    int m_port = 21;
    bool m_started = false;
    unsigned long long m_startedSize = 0;
    long long m_startedTime = 0;
    FileVersionDetail m_startedDetail;

    wxString m_folder, m_name;             // the destination's folder, and the job's file name in it
    wxString m_ownName;                    // the destination's own file name
    wxString m_chosenName;                 // a name the job chose before, no start recorded there: looked at again
    bool m_nameTaken = false;              // a start of the job was recorded under m_name (see DeviceName)
    bool m_nameFree = false;               // nothing was found at m_name when the transfer's way was chosen
    unsigned long long m_remoteSeen = 0;   // the size of the copy CompareRemoteCopy read
    long long m_askedSize = -1;            // the size AskRemoteCopy was given; -1: none
    long long m_left = -1;                 // the job's FTPListElement::leftOnDevice when taken
    FtpListing m_listing;                  // the folder's names, when LookUp asked for them
    int m_listed = 0;                      // 0: not asked; 1: m_listing holds them; -1: refused
    int m_fd = -1;
    struct stat m_atStart
    {};   // the local file when it was opened
    unsigned long long m_offset = 0;
    bool m_recordStart = false;         // the transfer begins the job's own: its start is recorded
    bool m_startedOver = false;         // the job's saved start was cleared
    bool m_onDeviceChanged = false;     // a transfer went on: the job's bytes on the device were noted
    unsigned long long m_counted = 0;   // bytes from the file's start counted for the speed (CountGone)
    bool m_serverAnswered = false;      // the device's FTP server answered the login
    bool m_heldMidway = false;          // the worker was held while the transfer stood open
    bool m_cut = false;                 // the device cut the STOR (421, 426) with no hold of this program's
    bool m_answered = false;            // the device answered where it is placed since the last try
    long long m_triedAt = -1;           // the job list's clock when the connection was tried
    long long m_storAt = -1;            // the job list's clock when the server took the STOR; -1: not yet
    FtpReply m_reply;                   // what ended the job: a reply, or (code -1) what failed here; "" when nothing
    const char* m_missing = "";         // why the file is taken as not on the device (RemoteCopy::Missing)
};

#endif
