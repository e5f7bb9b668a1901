// The task file "DorvikTask.conf": the unfinished jobs, one group "Task-<n>"
// per job, then "Info/Last_Id" (the highest job id given so far) and
// "Info/Task_Num", in the INI form the settings file uses. Saved
// whole to a temporary file that is then renamed over it (mode 0600), so a
// crash leaves the old or the new file, never a mix.
//
// Beside it a journal "DorvikTask.conf.journal" holds what changed of single
// jobs since the last save, one line each, read over the file's jobs in
// order (a write-ahead log; a save is its checkpoint):
//   "S <id> <size> <mtime> [<mtime ns> <ctime> <ctime ns> <inode>] [<name>]"
//       job id begins a transfer of that version of its file under name
//       (written before its STOR, so a restart knows which remote files are
//       the jobs' own);
//   "J\t<entry>\t<entry>..."
//       job id's progress as a whole, in the entries of its group below its
//       fixed ones ("Id=<id>", "RemoteName=...", "StartedSize=..." ...), each
//       written and read as in the file; "Completed=1": the job completed
//       (a restart shows it so and sends nothing).
// A reader takes only the lines it knows: an older one skips the "J" lines
// (its restart then reads a completed job's copy back and finds it whole),
// and this one reads an older journal of "S" lines as before.
#ifndef BRAMBLE_UPLOAD_DORVIKTASKFILE_H
#define BRAMBLE_UPLOAD_DORVIKTASKFILE_H

#include "upload/FileVersion.h"

#include <wx/longlong.h>
#include <wx/string.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SecretStore;

// What the task file keeps of a job beyond its fixed entries and its
// password: its id and how far its own transfer got. A group of the file and
// a "J" line of the journal are written and read from it in one place
// (DorvikTaskFile::AppendProgressEntries, and the reader beside it): a field
// added here goes into both.
struct JobProgress
{
    unsigned long long id = 0;   // the job's id in the run that saved it
    bool started = false;        // the job's own transfer: local size and time when it began
    unsigned long long startedSize = 0;
    long long startedTime = 0;
    FileVersionDetail startedDetail;   // not known from a file or journal that lacks it
    unsigned long long onDevice = 0;   // of that transfer, bytes the device is known to hold
    wxString remoteName;               // the name its file goes to in its folder on the device; "" when none yet
    bool remoteNameTaken = false;      // a start of the job was recorded under remoteName
    bool completed = false;            // the job completed (a journal line says so; a save keeps no such job)
};

struct TaskRecord : JobProgress
{
    wxString fileName;
    wxString account;
    wxString password;
    int passwordUnread = 0;   // PASSWORD_READ, or where the unread password is kept (FTPListElement.h)
    wxString destination;
    wxString ip;
    wxString mac;
    int port = 21;
};

// What a load could not take from the file (each reason is logged).
struct TaskFileLoadReport
{
    bool damaged = false;     // the file could not be read as it was written
    size_t jobsLeftOut = 0;   // uploads of the file that are not restored
    bool cutShort = false;    // uploads the file counts, or that stood after its end, are missing
    wxString copyPath;        // the copy of the damaged file, "" when none could be made
    bool stopped = false;     // ended early when asked to: what was read is not all the file holds
    bool UploadsLost() const { return jobsLeftOut > 0 || cutShort; }
};

class DorvikTaskFile
{
public:
    // secrets: where passwords go; null, or a store that cannot be reached,
    // keeps them in the file as Base64 of their UTF-8 bytes.
    DorvikTaskFile(const wxString& path, std::shared_ptr<SecretStore> secrets);

    // One job's group entries but its password, in the file's form: the
    // entries a waiting job keeps (FileName to Port), then its id and the
    // start of its own transfer.
    static std::string FormatEntries(const TaskRecord& r);
    static std::string FormatFixedEntries(const wxString& fileName, const wxString& account,
                                          const wxString& destination, const wxString& ip, const wxString& mac,
                                          int port);
    // The same with the file name in bytes (as TextToFileName gives it).
    static std::string FormatFixedEntries(const std::string& fileNameBytes, const wxString& account,
                                          const wxString& destination, const wxString& ip, const wxString& mac,
                                          int port);
    // The job's id and progress as entries, each ended by separator: "\n"
    // in a group of the file, "\t" in a journal line (whose end is the
    // caller's). Values are escaped as the file's, so neither ever stands
    // inside one.
    static void AppendProgressEntries(std::string* out, const JobProgress& progress, char separator = '\n');
    // The journal line of a change of one job: its progress as a whole.
    static std::string JobLine(const JobProgress& progress);
    // The password's entry line, or "" when the secret store holds it. With
    // mayStore a password not met before is put into the store (a call that
    // may wait); without, it goes into the file unless the store already has it.
    // A password that could not be put there is tried again a while later.
    std::string PasswordEntry(const wxString& account, const wxString& mac, const wxString& ip,
                              const wxString& password, bool mayStore);
    // The entry of a password that was never read (the store did not answer):
    // nothing that could stand for an empty password, only where to read it.
    static std::string UnreadPasswordEntry(int unread);
    // The password this file put into the store for the account and device;
    // false when the store did not answer (a store that holds none gives "").
    bool TryReadPassword(const wxString& account, const wxString& mac, const wxString& ip, wxString* password);

    // A save, the journal's checkpoint, holding no lock while it writes:
    // snapshot() is called under the journal's lock (no line is written
    // meanwhile), then text() with no lock held, and what it returns is
    // written as the whole file (temporary file, renamed; 0600). Then the
    // journal keeps only the lines written after snapshot() (synced, when
    // there are any, under its name as the file is). A settings folder that
    // was removed is made again (0700). False when the file could not be
    // written (the old one stays, and the journal whole), with the errno in
    // *error when given.
    bool SaveText(const std::function<void()>& snapshot, const std::function<std::string()>& text,
                  int* error = nullptr);

    // The saved records, with the journal's start records applied. A missing
    // file gives none, as does anything but a regular file (a link only to a
    // file of this user). Every group "Task-<n>" that can be read whole gives
    // one, in file order; "Info/Task_Num" is a check. A damaged file is
    // copied to "<file>.damaged" (0600) before this returns, so no save writes
    // over it before a copy exists. Values not in UTF-8 keep their bytes. A
    // file without ids (an older one, or one written by hand) numbers its jobs
    // by their place: 1, 2, 3 ...; the journal names them so. At most
    // MAX_JOBS are read: a file that holds more is damaged. A load ends soon
    // after *stop turns true (report->stopped).
    std::vector<TaskRecord> Load(TaskFileLoadReport* report = nullptr, const std::atomic<bool>* stop = nullptr);
    static const size_t MAX_JOBS;
    // The longest line of the file or of its journal that is read, for
    // writer and reader alike: a name of 255 bytes in any script, escaped,
    // fits many times over. A longer line is said in the log, never read.
    static const size_t MAX_LINE;
    // After a load: the first id that neither a job of the file nor a start
    // line of its journal names (the journal is read also when the file is
    // missing), above the file's "Info/Last_Id". A line a save could not take
    // away (the disk failed it, or a cut lost the journal's emptying while
    // the file's save stayed) stays in the journal after its job left the
    // file; no job given an id from here on is taken for it.
    unsigned long long FirstFreeId() const { return m_firstFreeId; }
    // After a load: its journal held lines (a kill, a crash or a power cut
    // came after them). What they say is in the jobs the load gave, and a
    // save takes it into the file; until then each start reads them again.
    bool JournalWasRead() const { return m_journalWasRead; }

    // Records that job id starts a transfer of a local file of this size,
    // modification time and detail, under name in its destination's folder
    // on the device: written before the STOR that may write there, so that a
    // restart takes what is there for the job's own only where the job may
    // have written it. Appended at once (no save) and, with sync, synced to
    // the disk before this returns (its folder too at the first synced line
    // since the journal was opened), so that it stays through a power cut;
    // without, it stays through a kill of the program. A journal that was
    // removed or replaced since it was opened is opened again under its name
    // (the folder made again when it went too), and the lines written since
    // the last save go into it first. False when the line could not be
    // written whole or synced (nothing of it stays), errno in *error when
    // given. written (when given) is called once the line is in, before any
    // save can empty the journal: what the line says goes into the job
    // there, so that a save after it writes it into the file. With notSynced
    // given, a line written whole whose sync failed stays, only written, and
    // is taken as above (true): *notSynced is set, the errno in *error.
    bool AppendStart(unsigned long long id, unsigned long long size, long long mtime, const FileVersionDetail& detail,
                     const wxString& name = wxString(), int* error = nullptr,
                     const std::function<void()>& written = nullptr, bool sync = true, bool* notSynced = nullptr);

    // Appends the line that line() returns (called under the journal's lock,
    // so that no save comes between what it says and its place in the
    // journal; "" writes nothing), as AppendStart does but without a sync: a
    // kill keeps it, a power cut may lose it. False (errno in *error) when it
    // could not be written whole: nothing of it stays.
    bool AppendJobLine(const std::function<std::string()>& line, int* error = nullptr);
    // True when the journal has grown past its share of the file's size: a
    // save (its checkpoint) is due, so that a line, not the whole file, is
    // what a change of one job costs, counted over a whole queue.
    bool JournalOutgrewFile() const;
    // Lines went into the journal since the last save (a start, for one, is
    // in no count of changes): the exit takes them into the file.
    bool JournalHoldsLines() const;
    // A save is due once the journal holds lines of this many bytes per
    // byte of the file ...
    static const double JOURNAL_SHARE;
    // ... and at least this many bytes.
    static const size_t JOURNAL_FLOOR;
    // Bytes this object wrote to the file and its journal so far.
    unsigned long long BytesWritten() const { return m_bytesWritten.load(); }

    // False when the file this object last saved or read is no longer at its
    // name (removed, or replaced by another): the journal's lines name its
    // jobs, so it is to be saved again before the next one is written.
    bool StillOnDisk() const;

    wxString GetPath() const { return m_path; }
    wxString GetJournalPath() const { return m_path + ".journal"; }

private:
    static wxString PasswordKey(const wxString& account, const wxString& mac, const wxString& ip);
    // Each key is asked for once in a load: its password, or that the store
    // did not answer.
    typedef std::map<wxString, std::pair<bool, wxString>> LookedUpPasswords;
    // The password the store keeps for a record that names none.
    void ReadStoredPassword(TaskRecord* r, LookedUpPasswords* looked);
    // Applies the journal's start records of transfers begun after the last
    // save; notes the first id that no record and no start line names.
    void ApplyJournal(std::vector<TaskRecord>* records);
    // Remembers which file is at the task file's name now.
    void NoteFileOnDisk();
    // Opens the journal for appending (the caller holds m_journalLock),
    // first cut back to the end of its last whole line; errno on failure.
    bool OpenJournal();
    // AppendStart's work for one line (the caller holds m_journalLock);
    // without keep, the line is cut back once written (the lines since the
    // last save that a journal opened again takes before it stay).
    bool AppendLineLocked(const std::string& line, bool keep, int* error, const std::function<void()>& written,
                          bool sync, bool* notSynced);
    // After a save: the journal keeps the lines from `from` of
    // m_journalSinceSave on (the caller holds m_journalLock).
    void CutJournalLocked(size_t from);

    wxString m_path;
    // Its bytes, taken once: a save writes the file with no lock held, and a
    // text's own conversion (fn_str) is not to be shared between threads.
    std::string m_pathBytes;
    std::shared_ptr<SecretStore> m_secrets;
    mutable std::mutex m_journalLock;   // journal lines and saves, one at a time
    int m_journal = -1;
    bool m_journalNameSynced = false;     // its name is on the disk: its folder was synced since it was opened
    std::string m_journalSinceSave;       // the lines written since the last save
    unsigned long long m_fileBytes = 0;   // the size of the file last saved or read
    std::atomic<unsigned long long> m_bytesWritten{0};
    // See FirstFreeId; set by the load's thread.
    unsigned long long m_firstFreeId = 1;
    bool m_journalWasRead = false;   // see JournalWasRead; set by the load's thread
    // The journal a load read (device and inode): m_journalSinceSave stands
    // in it already, and an append that opens it writes only its own line.
    // Forgotten once a line went in, or a save changed the journal; guarded
    // by m_journalLock.
    bool m_journalReadKnown = false;
    unsigned long long m_journalReadDev = 0, m_journalReadIno = 0;
    // The file last saved or read (device and inode of the name); guarded by m_journalLock.
    bool m_fileKnown = false;
    unsigned long long m_fileDev = 0, m_fileIno = 0;
    // Passwords this run has put into (or read from) the secret store, by key,
    // and when a store that failed may be tried again; never held across a
    // store call. Saves and the worker use them from their own threads.
    std::mutex m_passwordLock;
    std::map<wxString, wxString> m_stored;
    std::map<wxString, long long> m_storeFailedUntil;
};

#endif
