// One upload job: which local file goes to which remote path, over which FTP
// login, and how far it has got. Records live in the upload queue's job list
// and are never copied; everything else refers to a job by its id.
#ifndef BRAMBLE_UPLOAD_FTPLISTELEMENT_H
#define BRAMBLE_UPLOAD_FTPLISTELEMENT_H

#include "upload/FileVersion.h"

#include "upload/UploadDoor.h"

#include <wx/debug.h>
#include <wx/filename.h>
#include <wx/longlong.h>
#include <wx/string.h>

#include <memory>
#include <string>

// Job states (the values are kept in this order).
enum
{
    JOB_NONE = 0,        // no operation sets it; Clear Completed removes it, the task file skips it
    JOB_COMPLETED = 1,   // the last transfer ended complete and the server confirmed it
    JOB_REQUEUED = 2,    // resumed by the user; taken before every JOB_QUEUED job
    JOB_UPLOADING = 3,   // the upload worker's job in hand
    JOB_ERROR = 4,       // the last attempt failed
    JOB_QUEUED = 5,      // made or restored, waiting for the worker
    JOB_PAUSED = 6       // stopped before the file was complete; waits for Resume
};

// Why a job is refused without a try; its row names the reason instead of "Error".
enum
{
    JOB_REFUSED_NOT = 0,
    JOB_REFUSED_NAME = 1,         // its remote path holds a line end, which no FTP command can carry
    JOB_REFUSED_NOT_REGULAR = 3   // a FIFO, socket, device or folder: nothing a transfer can read to its end
};

// Why the last attempt of a job in JOB_ERROR failed, where its row names the
// reason instead of "Error".
enum
{
    JOB_FAILED_OTHER = 0,
    JOB_FAILED_NO_REPLY = 1,       // a reply of the server did not come whole within the time limit
    JOB_FAILED_NOT_THERE = 2,      // the server confirmed the transfer, then held no such file
    JOB_FAILED_FTP_REFUSED = 3,    // the device refused the connection to its FTP server
    JOB_FAILED_DATA_REFUSED = 4,   // no data connection at the port that the device's PASV named
    JOB_FAILED_FTP_CLOSED = 5,     // the device's FTP server took the connection and closed it, greeting none
    JOB_FAILED_NO_GREETING = 6,    // the device's FTP server took the connection and sent no greeting in time
    JOB_FAILED_NO_LOGIN = 7,       // the device refused the upload login (530), for this job or one of its device
    JOB_FAILED_DISK_FULL = 8,      // the device refused the STOR for want of room (452, 552): its disk is full
    JOB_FAILED_STOR_REFUSED = 9,   // the device refused the STOR otherwise, or a folder step, PASV or the login
                                   // (but for a 530) with a 5xx reply: its row gives the server's words
    JOB_FAILED_STOR_CUT = 10,      // the device cut the STOR (421, 426) again and again: its row gives the server's
                                   // words
    JOB_FAILED_SERVICE_CUT = 11    // the device's FTP server closed the connection (421) at any step but the STOR
                                   // (its greeting, the login, a folder step, SIZE, a listing, PASV, REST, a
                                   // read-back), again and again: its row gives the server's words
};

// Why a job failed whose STOR the device refused with this reply code (at
// once, or as the end of its transfer), or another step with a 5xx reply.
inline int StorRefusalFailure(int code)
{
    return code == 452 || code == 552 ? JOB_FAILED_DISK_FULL : JOB_FAILED_STOR_REFUSED;
}

// Whether a job's password has been read. One kept in the secret store is read
// off the main thread, when the worker takes the job; while the store does not
// answer it stays unread, and is never saved as an empty one.
enum
{
    PASSWORD_READ = 0,
    PASSWORD_UNREAD_LOGIN = 1,   // the importer login's, "/Dorvik" of the settings for the job's device
    PASSWORD_UNREAD_TASKS = 2    // the one the task file put into the store for the job's account and device
};

// A job's id: unique for the run, never 0, never reused. Rows, selections and
// commands name jobs by it, never by their position in the list.
typedef unsigned long long JobId;

// The name a job's file goes to in its destination's folder on the device,
// and whether anything there may be the job's own. A file on the device is a
// job's own only where the job's own transfer wrote it: its start, naming the
// name, is recorded in the task file's journal before the STOR that may
// write there, and the name is taken from then on. A name only chosen (free
// when the job looked, and held in the queue) is looked at again before its
// STOR: another file may have come there since.
struct DeviceName
{
    wxString name;        // empty until the job chose one
    bool taken = false;   // a start of the job was recorded under it
    bool operator==(const DeviceName& o) const { return name == o.name && taken == o.taken; }
};

class UploadJobList;

// A job's state (JOB_*), read as an int. Once the job is in a job list, the
// list alone changes it (UploadJobList::SetStateLocked), keeping the count of
// the jobs the task file keeps and the index of the jobs that wait; before,
// whoever makes the job gives it its first state.
class JobState
{
public:
    JobState() = default;
    operator int() const { return m_value; }
    // The state of a job that is in no list yet.
    void SetUnlisted(int state)
    {
        wxCHECK_RET(!m_listed, "a listed job's state changes through its list");
        m_value = state;
    }

private:
    friend class UploadJobList;
    int m_value = JOB_NONE;
    bool m_listed = false;   // set once the job joined a list

    JobState(const JobState&) = delete;
    JobState& operator=(const JobState&) = delete;
};

class FTPListElement
{
public:
    FTPListElement() {}

    JobId id = 0;
    wxFileName file;                      // local file, full path
    wxString account;                     // FTP user name
    wxString password;                    // clear text in memory only
    int passwordUnread = PASSWORD_READ;   // else password is empty, and where to read it
    wxString destination;                 // remote path below the login folder, "/"-separated, ending in the file name
    wxString ip;                          // device address, dotted IPv4
    wxString mac;                         // device MAC text, as stored under "/Dorvik/MAC"
    int port = 21;                        // FTP control port (low 16 bits used)
    wxULongLong sent = 0;                 // bytes of the file that are on the device
    wxULongLong size = 0;                 // local size; taken again when the worker takes the job
    JobState state;
    int refused = JOB_REFUSED_NOT;   // set at creation; such a job stays JOB_ERROR and is not saved
    // Set when an attempt ends the job in JOB_ERROR. Not saved: a restart
    // puts every saved job back in line.
    int failure = JOB_FAILED_OTHER;
    // JOB_FAILED_STOR_REFUSED, JOB_FAILED_STOR_CUT, JOB_FAILED_SERVICE_CUT: the server's reply, as
    // its row shows it (one line, bounded: UploadJobList::ReplyWords); empty
    // for any other failure. Set with the failure (UploadJobList::SetState),
    // or with the cut it waits out (UploadJobList::NoteRefusal); not saved
    // either.
    wxString failureWords;
    // What the upload door said of the job's device (its MAC) when the job
    // list last looked: the worker passes the job by while it is not placed,
    // and its row says why. Kept by the job list, never saved.
    UploadDoor::State door = UploadDoor::State::NotPlaced;
    // The job was under way when its device stopped being placed: it was
    // paused then, and goes back in line by itself once the device is placed.
    bool resumeWhenPlaced = false;
    // While the job waits after its device answered but refused it (its FTP
    // port closed, its FTP server silent or closing, no data connection): why, a JOB_FAILED_* refusal, which its
    // row names; JOB_FAILED_OTHER when it does not. Kept by the job list, never
    // saved.
    int waitCause = JOB_FAILED_OTHER;
    // While it waits out that pause: when it is tried again, by this
    // computer's clock (seconds since the epoch), which its row says.
    long long retryAt = 0;
    // JOB_UPLOADING, and nothing is sent yet: its device is being connected
    // to, its folder entered, its transfer begun. Never saved.
    bool connecting = false;
    // How many new logins were given to the job (DorvikUploadQueue::NewLogin):
    // a transfer tells by it that the login it began with is no longer the
    // job's. Never saved.
    unsigned loginsGiven = 0;

    // The transfer this job started itself: the local file's size and
    // modification time (seconds since the epoch), and what else tells its
    // version, when its start was recorded (right before its first STOR).
    // Only such a transfer is ever continued, of that very version, and only
    // where the device still holds what it wrote; another version of it goes
    // over it from its first byte.
    bool started = false;
    wxULongLong startedSize = 0;
    long long startedTime = 0;
    FileVersionDetail startedDetail;
    // Where the job's file goes in its destination's folder (see DeviceName).
    // Set only through UploadJobList::SetDeviceNameLocked, which keeps the
    // list's index of the names its jobs hold; a job not in the list yet
    // (restored) brings its own.
    DeviceName deviceName;
    // What the job's last transfer left at its name when it ended known bad
    // (the local file changed meanwhile, or the server stored other than it
    // confirmed): the size the device showed for it right then; -1 when not
    // known. A started-over job goes over its name only while the name still
    // holds that size (or a head of its file). Never saved.
    long long leftOnDevice = -1;
    // Of that transfer, the bytes the device is known to hold: where the
    // transfer went on from, and then what the device's host acknowledged.
    // Saved with the start, so that a restored job shows them from the
    // start of the next run.
    wxULongLong onDevice = 0;
    // Of a begun job, the bytes of the copy at its name that the last
    // read-back found to be its own (0: nothing there); -1 when it was not
    // read back since its last transfer took its STOR (nor in this run).
    // What a job given up on is said to hold. Never saved.
    long long readBack = -1;

    // The task file's entries of this job that stay while it waits (FileName
    // to Port), made with the job; null once one of them changes, made again
    // by the next save. Shared, never changed: a save takes it under the
    // job-list lock for the cost of a pointer.
    std::shared_ptr<const std::string> savedForm;

    // While the worker reads the job's copy on the device back to compare it
    // with the local file (to tell whether the device holds the file, or to
    // continue a begun transfer): the bytes to read back, and how many of
    // them were compared so far; compareBytes is 0 when no comparison runs.
    // Its row says so meanwhile. Never saved.
    unsigned long long compareBytes = 0;
    unsigned long long comparedBytes = 0;

    // Whether a save keeps the job in the task file: it is waiting, uploading,
    // paused or failed (a refused job would be refused again).
    bool KeptInTaskFile() const { return state != JOB_NONE && state != JOB_COMPLETED && !refused; }

private:
    FTPListElement(const FTPListElement&) = delete;
    FTPListElement& operator=(const FTPListElement&) = delete;
};

#endif
