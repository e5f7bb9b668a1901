#include "upload/DorvikTaskFile.h"

#include "core/KTBSettings.h"
#include "platform/MonotonicClock.h"
#include "platform/SecretStore.h"
#include "upload/FTPListElement.h"
#include "upload/MyFTP.h"
#include "upload/UploadTransfer.h"
#include "platform/PrivateFile.h"
#include "platform/Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <wx/log.h>

namespace
{
const char* const SECRET_GROUP = "DorvikTask";
// A password the store refused is put into the file meanwhile, and offered to
// the store again after this long.
const long long STORE_RETRY_MS = 60000;

// Values in the settings file's INI form: quoted when they start with a blank
// or a quote, or end with a blank (a reader trims lines); line ends, tabs, backslashes (and quotes inside
// quotes) escaped.
void AppendBytesValue(std::string* out, const std::string& v)
{
    const bool quote =
        !v.empty() && (v[0] == ' ' || v[0] == '\t' || v[0] == '"' || v.back() == ' ' || v.back() == '\t');
    if (!quote && v.find_first_of("\n\r\t\\") == std::string::npos) {
        *out += v;   // nothing to escape: the usual case
        return;
    }
    if (quote)
        *out += '"';
    for (char c : v) {
        switch (c) {
        case '\n':
            *out += "\\n";
            break;
        case '\r':
            *out += "\\r";
            break;
        case '\t':
            *out += "\\t";
            break;
        case '\\':
            *out += "\\\\";
            break;
        case '"':
            *out += quote ? "\\\"" : "\"";
            break;
        default:
            *out += c;
        }
    }
    if (quote)
        *out += '"';
}

void AppendValue(std::string* out, const wxString& value)
{
    AppendBytesValue(out, TextToFileName(value));
}

std::string UnescapeValue(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
    const bool quoted = !v.empty() && v[0] == '"';
    for (size_t n = quoted ? 1 : 0; n < v.size(); ++n) {
        if (v[n] == '\\' && n + 1 < v.size()) {
            switch (v[++n]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            default:
                out += '\\';
                out += v[n];
            }
        } else if (v[n] != '"' || !quoted) {
            out += v[n];
        }
    }
    return out;
}

std::string Lower(std::string_view v)
{
    std::string s(v);
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string_view Trim(std::string_view s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

// A whole decimal number (optional sign), else false.
bool ParseLong(const std::string& s, long long* value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end == s.c_str())
        return false;
    *value = v;
    return true;
}

// A name in a job's destination folder, as the task file or its journal
// gives it: nothing that could lead out of the folder, or that no command
// can carry.
bool UsableRemoteName(const wxString& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == wxString::npos && MyFTP::CanSend(name);
}

// A name longer than a device takes (an earlier version numbered long names
// past it): no file of the job can be there, and a transfer begun under it
// wrote nothing, as the device refused its STOR.
bool BeyondDeviceNames(const wxString& name)
{
    return TextToFileName(name).size() > MAX_NAME_BYTES;
}

// The job as one never begun, with no name on the device: it takes a free
// name as a new job does.
void ForgetStart(JobProgress* p)
{
    const unsigned long long id = p->id;
    const bool completed = p->completed;
    *p = JobProgress();
    p->id = id;
    p->completed = completed;
}

// A journal line as AppendStart writes it, "S <id> <size> <mtime>", the
// detail " <mtime ns> <ctime> <ctime ns> <inode>" and the name on the device,
// " <name>" (escaped as a task-file value); a line of an earlier version
// lacks the detail and the name, or the name alone. Its numbers are read as
// the task file's own: a size out of that range is no start. A name that is
// not usable leaves *name empty.
bool ParseStartLine(const std::string& line, unsigned long long* id, unsigned long long* size, long long* mtime,
                    FileVersionDetail* detail, wxString* name)
{
    if (line.compare(0, 2, "S ") != 0)
        return false;
    std::vector<long long> v;
    size_t at = 2;
    for (;;) {
        const size_t end = line.find(' ', at);
        long long n = 0;
        if (!ParseLong(line.substr(at, end == std::string::npos ? end : end - at), &n))
            return false;
        v.push_back(n);
        at = end == std::string::npos ? end : end + 1;
        if (at == std::string::npos || v.size() == 7)
            break;
    }
    if ((v.size() != 3 && v.size() != 7) || (v.size() == 3 && at != std::string::npos) || v[0] <= 0 || v[1] < 0)
        return false;
    *id = (unsigned long long)v[0];
    *size = (unsigned long long)v[1];
    *mtime = v[2];
    *detail = FileVersionDetail();
    if (v.size() == 7 && v[6] >= 0) {
        detail->known = true;
        detail->mtimeNs = v[3];
        detail->ctime = v[4];
        detail->ctimeNs = v[5];
        detail->inode = (unsigned long long)v[6];
    }
    name->clear();
    if (at != std::string::npos) {
        const wxString written = SavedBytesToText(UnescapeValue(std::string_view(line).substr(at)));
        if (UsableRemoteName(written))
            *name = written;
    }
    return true;
}

// A key as written, compared without regard to case with a lower-case name.
bool SameKey(std::string_view written, const char* name)
{
    size_t n = 0;
    for (; n < written.size() && name[n]; ++n)
        if ((char)tolower((unsigned char)written[n]) != name[n])
            return false;
    return n == written.size() && !name[n];
}

// The longest value of the task file that is read: far beyond any path or
// address the program writes. A longer one is left out, and a longer line
// (DorvikTaskFile::MAX_LINE) is skipped, never kept; the line of a value
// that was read stays within the limit when the value is written again
// with its escapes.
const size_t MAX_TASK_VALUE = 64 * 1024;
// How often (in lines or jobs) a load looks whether it is to stop.
const size_t STOP_CHECK_EVERY = 1024;

// One group of the file, in file order: its entries (values still escaped);
// a key given twice takes its last value.
struct Group
{
    std::string name;          // lower case, without a leading "/"
    std::string written;       // as written, for the log
    size_t line = 0;           // of its header
    bool unreadable = false;   // a line of it could not be read
    std::vector<std::pair<std::string, std::string>> entries;

    const std::string* Find(const char* key) const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (SameKey(it->first, key))
                return &it->second;
        return nullptr;
    }
    bool Has(const char* key) const { return Find(key) != nullptr; }
    std::string Get(const char* key) const
    {
        const std::string* value = Find(key);
        return value ? UnescapeValue(*value) : std::string();
    }
    bool IsTask() const
    {
        if (name.compare(0, 5, "task-") != 0 || name.size() == 5)
            return false;
        return std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
};

// Reads the file's groups; lines it cannot read are logged and mark their
// group. The reading ends at the group of a job past `maxJobs` (*full), or
// when *stop turns true.
void ReadGroups(PrivateFileReader& reader, const wxString& file, std::vector<Group>* groups, bool* damaged,
                size_t maxJobs, bool* full, const std::atomic<bool>* stop)
{
    groups->assign(1, Group());
    PrivateFileReader::Line line;
    size_t jobs = 0;
    while (reader.Next(&line)) {
        if (stop && line.number % STOP_CHECK_EVERY == 0 && stop->load())
            return;
        Group& current = groups->back();
        if (line.tooLong) {
            wxLogWarning("%s, line %zu: longer than %zu bytes; left out.", file, line.number, DorvikTaskFile::MAX_LINE);
            current.unreadable = *damaged = true;
            continue;
        }
        const std::string_view text = Trim(line.text);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        const size_t eq = text.find('=');
        if (text.find('\0') != std::string_view::npos || (text[0] != '[' && eq == std::string_view::npos)) {
            wxLogWarning("%s, line %zu: neither a group nor an entry; left out.", file, line.number);
            current.unreadable = *damaged = true;
            continue;
        }
        if (!line.ended)
            current.unreadable = true;   // cut short: its last value may be too
        if (text[0] == '[') {
            const size_t close = text.find(']');
            std::string_view name =
                text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            while (!name.empty() && name[0] == '/')
                name.remove_prefix(1);
            const std::string lower = Lower(name);
            if (lower.compare(0, 5, "task-") == 0 && ++jobs > maxJobs) {
                wxLogWarning("%s, line %zu: the file holds more than %zu uploads; the rest is not read.", file,
                             line.number, maxJobs);
                *damaged = *full = true;
                return;
            }
            groups->emplace_back();
            groups->back().name = lower;
            groups->back().written = std::string(name);
            groups->back().line = line.number;
            continue;
        }
        const std::string_view value = Trim(text.substr(eq + 1));
        if (value.size() > MAX_TASK_VALUE && UnescapeValue(value).size() > MAX_TASK_VALUE) {
            wxLogWarning("%s, line %zu: a value longer than %zu bytes; left out.", file, line.number, MAX_TASK_VALUE);
            current.unreadable = *damaged = true;
            continue;
        }
        current.entries.emplace_back(std::string(Trim(text.substr(0, eq))), std::string(value));
    }
    if (reader.ReadFailed()) {
        wxLogWarning("%s could not be read to its end (%s).", file, wxString(std::strerror(errno)));
        groups->back().unreadable = *damaged = true;
    }
}
}
DorvikTaskFile::DorvikTaskFile(const wxString& path, std::shared_ptr<SecretStore> secrets)
    : m_path(path),
      m_pathBytes(path.fn_str()),
      m_secrets(std::move(secrets))
{
}

wxString DorvikTaskFile::PasswordKey(const wxString& account, const wxString& mac, const wxString& ip)
{
    return account + "@" + (mac.empty() ? ip : mac);
}

std::string DorvikTaskFile::FormatEntries(const TaskRecord& r)
{
    std::string out = FormatFixedEntries(r.fileName, r.account, r.destination, r.ip, r.mac, r.port);
    AppendProgressEntries(&out, r);
    return out;
}

std::string DorvikTaskFile::FormatFixedEntries(const wxString& fileName, const wxString& account,
                                               const wxString& destination, const wxString& ip, const wxString& mac,
                                               int port)
{
    return FormatFixedEntries(TextToFileName(fileName), account, destination, ip, mac, port);
}

std::string DorvikTaskFile::FormatFixedEntries(const std::string& fileNameBytes, const wxString& account,
                                               const wxString& destination, const wxString& ip, const wxString& mac,
                                               int port)
{
    std::string out;
    // A waiting job keeps this text: room for its ASCII form, no more.
    out.reserve(fileNameBytes.size() + account.length() + destination.length() + ip.length() + mac.length() + 64);
    out += "FileName=";
    AppendBytesValue(&out, fileNameBytes);
    out += "\nAccount=";
    AppendValue(&out, account);
    out += "\nDestination=";
    AppendValue(&out, destination);
    out += "\nIP=";
    AppendValue(&out, ip);
    out += "\nMAC=";
    AppendValue(&out, mac);
    out += "\nPort=";
    out += std::to_string(port);
    out += '\n';
    return out;
}

void DorvikTaskFile::AppendProgressEntries(std::string* out, const JobProgress& p, char separator)
{
    *out += "Id=";
    *out += std::to_string(p.id);
    if (!p.remoteName.empty()) {
        *out += separator;
        *out += "RemoteName=";
        AppendValue(out, p.remoteName);
        if (p.remoteNameTaken) {
            *out += separator;
            *out += "RemoteNameTaken=1";
        }
    }
    if (p.started) {
        *out += separator;
        *out += "StartedSize=";
        *out += std::to_string(p.startedSize);
        *out += separator;
        *out += "StartedTime=";
        *out += std::to_string(p.startedTime);
        if (p.startedDetail.known) {
            *out += separator;
            *out += "StartedTimeNs=";
            *out += std::to_string(p.startedDetail.mtimeNs);
            *out += separator;
            *out += "StartedCtime=";
            *out += std::to_string(p.startedDetail.ctime);
            *out += separator;
            *out += "StartedCtimeNs=";
            *out += std::to_string(p.startedDetail.ctimeNs);
            *out += separator;
            *out += "StartedInode=";
            *out += std::to_string(p.startedDetail.inode);
        }
        if (p.onDevice > 0) {
            *out += separator;
            *out += "OnDevice=";
            *out += std::to_string(p.onDevice);
        }
    }
    if (p.completed) {
        *out += separator;
        *out += "Completed=1";
    }
    *out += separator;
}

std::string DorvikTaskFile::JobLine(const JobProgress& progress)
{
    std::string line = "J\t";
    AppendProgressEntries(&line, progress, '\t');
    line.back() = '\n';
    return line;
}

std::string DorvikTaskFile::PasswordEntry(const wxString& account, const wxString& mac, const wxString& ip,
                                          const wxString& password, bool mayStore)
{
    // The password goes to the secret store when one answers; the entry is
    // then left out. Otherwise (and for an empty one) it stays in the file.
    if (!password.empty() && m_secrets) {
        const wxString key = PasswordKey(account, mac, ip);
        bool tryStore = false;
        {
            std::lock_guard<std::mutex> lock(m_passwordLock);
            auto it = m_stored.find(key);
            if (it != m_stored.end()) {
                if (it->second == password)
                    return std::string();
            } else if (mayStore) {
                auto failed = m_storeFailedUntil.find(key);
                tryStore = failed == m_storeFailedUntil.end() || MonotonicMs() >= failed->second;
            }
        }
        if (tryStore) {
            const bool stored = m_secrets->Store(SECRET_GROUP, key, password) == SecretStore::SECRET_OK;
            std::lock_guard<std::mutex> lock(m_passwordLock);
            if (stored) {
                m_stored[key] = password;
                m_storeFailedUntil.erase(key);
                return std::string();
            }
            m_storeFailedUntil[key] = MonotonicMs() + STORE_RETRY_MS;
        }
    }
    std::string line = "Password=";
    AppendValue(&line, KTBSettings::EncodePassword(password));
    return line + "\n";
}

std::string DorvikTaskFile::UnreadPasswordEntry(int unread)
{
    // Without a "Password" entry the next load asks the store again under the
    // file's own key; the importer login's is named.
    return unread == PASSWORD_UNREAD_LOGIN ? "LoginPassword=1\n" : std::string();
}

bool DorvikTaskFile::TryReadPassword(const wxString& account, const wxString& mac, const wxString& ip,
                                     wxString* password)
{
    if (!m_secrets) {
        password->clear();
        return true;
    }
    const wxString key = PasswordKey(account, mac, ip);
    wxString secret;
    if (!m_secrets->LookupOrEmpty(SECRET_GROUP, key, &secret))
        return false;
    if (!secret.empty()) {
        std::lock_guard<std::mutex> lock(m_passwordLock);
        m_stored[key] = secret;
    }
    *password = secret;
    return true;
}

namespace
{
// Whether path names the file open as fd (the name itself, never a link's target).
bool NamesOpenFile(const std::string& path, int fd)
{
    struct stat open, named;
    return fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Whether the file open as fd has a name besides the one it was opened by.
bool HasOtherNames(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink > 1;
}

// Makes the folder of file again (0700) when it is missing; errno as it was
// when it is not made.
bool RemakeFolder(const wxString& file)
{
    const int err = errno;
    const wxString folder = file.BeforeLast('/');
    struct stat st;
    if (folder.empty() || ::lstat(folder.fn_str(), &st) == 0 || errno != ENOENT ||
        MakeFolder(std::string(folder.fn_str()), 0700) != 0) {
        errno = err;
        return false;
    }
    wxLogWarning("The settings folder %s was removed while the program ran; it is made again.", folder);
    return true;
}

// Takes something that is not a regular file (a FIFO, a socket, a device, a
// folder, a symbolic link wherever it leads), or a file the program may not
// both read and write (openError EACCES), away from the journal's name, so
// that a journal of the program's own can be made there: a folder is kept,
// with all it holds, under the name with ".folder" added, such a file under
// the name with ".denied" added; anything else holds no data of its own and
// its name is removed (a link's target is left as it is). False (errno set)
// when nothing strange stands there or it could not be taken away.
bool SetAsideStrangeJournal(const wxString& journal, int openError)
{
    const int err = errno;
    struct stat st;
    if (::lstat(journal.fn_str(), &st) != 0 || (S_ISREG(st.st_mode) && openError != EACCES)) {
        errno = err;
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // What it holds is kept, unread.
        const wxString aside = journal + ".denied";
        if (::rename(journal.fn_str(), aside.fn_str()) != 0) {
            wxLogError("%s can't be read and written (mode %03o), and can't be moved to %s (%s).", journal,
                       (unsigned)(st.st_mode & 07777), aside, wxString(std::strerror(errno)));
            return false;
        }
        wxLogWarning("%s can't be read and written (mode %03o): it is kept as %s, and a new journal is made.", journal,
                     (unsigned)(st.st_mode & 07777), aside);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        const wxString aside = journal + ".folder";
        if (::rename(journal.fn_str(), aside.fn_str()) != 0) {
            wxLogError("%s is a folder, not a journal, and can't be moved to %s (%s).", journal, aside,
                       wxString(std::strerror(errno)));
            return false;
        }
        wxLogWarning("%s is a folder, not a journal: it is kept as %s, and a new journal is made.", journal, aside);
        return true;
    }
    if (::unlink(journal.fn_str()) != 0) {
        wxLogError("%s is not a regular file and can't be removed (%s).", journal, wxString(std::strerror(errno)));
        return false;
    }
    wxLogWarning("%s was not a regular file (%s): it is removed, and a new journal is made.", journal,
                 S_ISLNK(st.st_mode)    ? "a symbolic link"
                 : S_ISFIFO(st.st_mode) ? "a FIFO"
                 : S_ISSOCK(st.st_mode) ? "a socket"
                                        : "a device");
    return true;
}

// Whether the file's mode refuses this program its reading.
bool ReadRefused(const wxString& file)
{
    const int fd = ::open(file.fn_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd < 0 && errno == EACCES;
}

// Cuts the journal open as fd (named journal) back to the end of its last
// whole line. What stands after it, a line that a crash or a power cut left
// without its end, or NUL bytes where a power cut lost what was written, is
// no start (a load stops at it), and a line appended after it would merge
// with it and read as none either. False (errno set) when it could not be cut.
bool CutTornTail(int fd, const wxString& journal)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    off_t keep = st.st_size;
    char buf[4096];
    for (bool found = false; keep > 0 && !found;) {
        const off_t from = keep > (off_t)sizeof buf ? keep - (off_t)sizeof buf : 0;
        const ssize_t n = ::pread(fd, buf, (size_t)(keep - from), from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != keep - from) {
            if (n >= 0)
                errno = EIO;   // cut short meanwhile
            return false;
        }
        off_t end = keep;
        while (end > from && buf[end - from - 1] != '\n' && buf[end - from - 1] != '\r')
            --end;
        found = end > from;
        keep = found ? end : from;
    }
    if (keep == st.st_size)
        return true;
    if (::ftruncate(fd, keep) != 0)
        return false;
    wxLogMessage("%s ended in %lld bytes of a line cut short (a crash or a power cut): they are cut off, so that the "
                 "lines written after them read whole.",
                 journal, (long long)(st.st_size - keep));
    return true;
}
}

bool DorvikTaskFile::SaveText(const std::function<void()>& snapshot, const std::function<std::string()>& text,
                              int* error)
{
    // Every line up to here is in what the snapshot takes; a line written
    // from here on may say what it took too (read again over it, it says
    // the same) or what came after it.
    size_t covered = 0;
    {
        std::lock_guard<std::mutex> lock(m_journalLock);
        snapshot();
        covered = m_journalSinceSave.size();
    }
    const std::string out = text();
    const std::string& path = m_pathBytes;
    errno = 0;
    bool saved = ReplaceFile(path, out, true);
    if (!saved && errno == ENOENT && RemakeFolder(m_path))
        saved = ReplaceFile(path, out, true);
    if (!saved) {
        if (error)
            *error = errno ? errno : EIO;
        return false;
    }
    m_bytesWritten += out.size();
    std::lock_guard<std::mutex> lock(m_journalLock);
    CutJournalLocked(covered);
    NoteFileOnDisk();
    return true;
}

void DorvikTaskFile::CutJournalLocked(size_t from)
{
    m_journalReadKnown = false;   // what the load read is in the file now
    const std::string tail = m_journalSinceSave.substr(std::min(from, m_journalSinceSave.size()));
    const std::string journal = std::string(GetJournalPath().fn_str());
    const bool ours = m_journal >= 0 && NamesOpenFile(journal, m_journal) && !HasOtherNames(m_journal);
    if (ours && tail.empty()) {
        // Everything the journal said is in the file now.
        (void)!ftruncate(m_journal, 0);
        m_journalSinceSave.clear();
        return;
    }
    // A journal that got another name meanwhile (a hard link) is not
    // emptied: that is another file too; its name here goes.
    if (m_journal >= 0)
        ::close(m_journal);
    m_journal = -1;
    if (tail.empty()) {
        ::unlink(journal.c_str());
        m_journalSinceSave.clear();
        return;
    }
    // Lines written while the file was: they go on in a journal of their
    // own, synced under its name before the old one gives way, so that a
    // start synced before stays so. Where that cannot be written, the old
    // journal stays whole (its earlier lines say what the file says, or
    // less: read over it, the lines after them still say the latest).
    if (!ours && ::access(journal.c_str(), F_OK) == 0)
        ::unlink(journal.c_str());   // not ours: taken away, as an empty journal's is
    if (ReplaceFile(journal, tail, true)) {
        m_bytesWritten += tail.size();
        m_journalSinceSave = tail;
        if (OpenJournal())
            m_journalNameSynced = true;
    } else if (ours) {
        (void)OpenJournal();   // the old one, every line in it
    }
}

void DorvikTaskFile::NoteFileOnDisk()
{
    struct stat st;
    m_fileKnown = ::lstat(m_pathBytes.c_str(), &st) == 0;
    m_fileBytes = m_fileKnown ? (unsigned long long)st.st_size : 0;
    m_fileDev = m_fileKnown ? (unsigned long long)st.st_dev : 0;
    m_fileIno = m_fileKnown ? (unsigned long long)st.st_ino : 0;
}

bool DorvikTaskFile::StillOnDisk() const
{
    std::lock_guard<std::mutex> lock(m_journalLock);
    struct stat st;
    return !m_fileKnown || (::lstat(m_pathBytes.c_str(), &st) == 0 && (unsigned long long)st.st_dev == m_fileDev &&
                            (unsigned long long)st.st_ino == m_fileIno);
}

bool DorvikTaskFile::OpenJournal()
{
    // Never through a link, and never waiting for a FIFO's reader.
    const std::string journal(GetJournalPath().fn_str());
    // Read too: its tail is looked at (CutTornTail).
    const int flags = O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    m_journal = ::open(journal.c_str(), flags, 0600);
    if (m_journal < 0 && errno == ENOENT && RemakeFolder(m_path))
        m_journal = ::open(journal.c_str(), flags, 0600);
    struct stat st;
    if (m_journal >= 0 && (fstat(m_journal, &st) != 0 || !S_ISREG(st.st_mode))) {
        // A FIFO with a reader, or a device: opened, but no journal.
        ::close(m_journal);
        m_journal = -1;
        errno = EINVAL;
    }
    // Something else in the journal's place would hold every upload for good.
    if (m_journal < 0 && SetAsideStrangeJournal(GetJournalPath(), errno))
        m_journal = ::open(journal.c_str(), flags | O_EXCL, 0600);
    if (m_journal >= 0 && HasOtherNames(m_journal)) {
        // A hard link to a file elsewhere: that file is neither written,
        // emptied nor given our mode. Its name here is taken away (the file
        // stays under its other name) and a new journal made.
        wxLogWarning("%s has another name elsewhere (a hard link): it is left as it is under that name, and a new "
                     "journal is made.",
                     GetJournalPath());
        ::close(m_journal);
        ::unlink(journal.c_str());
        m_journal = ::open(journal.c_str(), flags | O_EXCL, 0600);
    }
    if (m_journal < 0)
        return false;
    if (fstat(m_journal, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_journal);
        m_journal = -1;
        errno = EINVAL;
        return false;
    }
    if (!CutTornTail(m_journal, GetJournalPath())) {
        const int err = errno;
        ::close(m_journal);
        m_journal = -1;
        errno = err;
        return false;
    }
    fchmod(m_journal, 0600);
    m_journalNameSynced = false;
    return true;
}

static std::string StartLine(unsigned long long id, unsigned long long size, long long mtime,
                             const FileVersionDetail& detail, const wxString& name)
{
    std::string line = "S " + std::to_string(id) + " " + std::to_string(size) + " " + std::to_string(mtime);
    if (detail.known)
        line += " " + std::to_string(detail.mtimeNs) + " " + std::to_string(detail.ctime) + " " +
                std::to_string(detail.ctimeNs) + " " + std::to_string(detail.inode);
    else if (!name.empty())
        line += " 0 0 0 -1";
    if (!name.empty()) {
        line += ' ';
        AppendValue(&line, name);
    }
    return line + "\n";
}

bool DorvikTaskFile::AppendStart(unsigned long long id, unsigned long long size, long long mtime,
                                 const FileVersionDetail& detail, const wxString& name, int* error,
                                 const std::function<void()>& written, bool sync, bool* notSynced)
{
    if (notSynced)
        *notSynced = false;
    std::lock_guard<std::mutex> lock(m_journalLock);
    return AppendLineLocked(StartLine(id, size, mtime, detail, name), true, error, written, sync, notSynced);
}

bool DorvikTaskFile::AppendJobLine(const std::function<std::string()>& line, int* error)
{
    std::lock_guard<std::mutex> lock(m_journalLock);
    const std::string text = line();
    return text.empty() || AppendLineLocked(text, true, error, nullptr, false, nullptr);
}

const double DorvikTaskFile::JOURNAL_SHARE = 0.5;
const size_t DorvikTaskFile::JOURNAL_FLOOR = 16 * 1024;

bool DorvikTaskFile::JournalOutgrewFile() const
{
    std::lock_guard<std::mutex> lock(m_journalLock);
    const double share = JOURNAL_SHARE * (double)m_fileBytes;
    return m_journalSinceSave.size() > std::max((double)JOURNAL_FLOOR, share);
}

bool DorvikTaskFile::JournalHoldsLines() const
{
    std::lock_guard<std::mutex> lock(m_journalLock);
    return !m_journalSinceSave.empty();
}

bool DorvikTaskFile::AppendLineLocked(const std::string& line, bool keep, int* error,
                                      const std::function<void()>& written, bool sync, bool* notSynced)
{
    auto fail = [error](int err) {
        if (error)
            *error = err ? err : EIO;
        return false;
    };
    // A longer line would not be read (nor the rest of a start).
    if (line.size() > MAX_LINE + 1) {
        wxLogError("%s: a line of %zu bytes is longer than the %zu a journal line may have; not written.",
                   GetJournalPath(), line.size() - 1, MAX_LINE);
        return fail(EOVERFLOW);
    }
    const std::string journal(GetJournalPath().fn_str());
    // A journal removed (or replaced) while it was open takes lines that no
    // restart reads: it is opened again under its name, and this line goes
    // after the ones written since the last save.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool reopened = false;
        if (m_journal >= 0 && !NamesOpenFile(journal, m_journal)) {
            wxLogWarning("%s was removed or replaced while the program ran; it is written again.", GetJournalPath());
            ::close(m_journal);
            m_journal = -1;
        } else if (m_journal >= 0 && HasOtherNames(m_journal)) {
            // Given another name since it was opened: made anew (OpenJournal says so).
            ::close(m_journal);
            m_journal = -1;
        }
        if (m_journal < 0) {
            if (!OpenJournal())
                return fail(errno);
            reopened = true;
        }
        struct stat st;
        const bool known = fstat(m_journal, &st) == 0;
        const off_t before = known ? st.st_size : -1;
        // The journal a load read holds its lines already: none is written twice.
        const bool holdsThem = known && m_journalReadKnown && (unsigned long long)st.st_dev == m_journalReadDev &&
                               (unsigned long long)st.st_ino == m_journalReadIno;
        const std::string text = reopened && !holdsThem ? m_journalSinceSave + line : line;
        // A line that failed goes: a part of it would be read as the next
        // line's head, and a whole one as a transfer that began. The lines
        // since the last save that went with it are written again by the next
        // call.
        const auto cutBack = [this, before, reopened](int err) {
            if (before >= 0)
                (void)!ftruncate(m_journal, before);
            if (reopened) {
                ::close(m_journal);
                m_journal = -1;
            }
            return err;
        };
        errno = 0;
        if (!WriteAll(m_journal, text.data(), text.size()))
            return fail(cutBack(errno ? errno : ENOSPC));   // a full disk may take part of it
        m_bytesWritten += text.size();
        m_journalReadKnown = false;   // the open journal is followed from here on
        if (NamesOpenFile(journal, m_journal) && !keep) {
            // The disk took it: it goes again (the lines before it stay).
            if (before >= 0)
                (void)!ftruncate(m_journal, before + (off_t)(text.size() - line.size()));
            return true;
        }
        if (NamesOpenFile(journal, m_journal)) {
            // Synced, it is on the disk before the first byte of the transfer
            // leaves: after a power cut a restart still knows the transfer
            // began. A journal made since the last synced line (by this one,
            // by one that was only written, or after a save removed it) is
            // there under its name only once its folder is synced.
            if (sync && (!SyncFileData(m_journal) || (!m_journalNameSynced && !SyncFolder(FolderOf(journal))))) {
                if (!notSynced)
                    return fail(cutBack(errno));
                // The transfer began: its line stays, only written, as a
                // small start's (the next synced line syncs the name).
                *notSynced = true;
                if (error)
                    *error = errno ? errno : EIO;
            } else if (sync) {
                m_journalNameSynced = true;
            }
            m_journalSinceSave += line;
            // Still under the lock that saves take.
            if (written)
                written();
            return true;
        }
    }
    return fail(ENOENT);
}

// Opens a file of the settings folder; false (logged when it is not a
// plain missing file) when there is nothing to read.
static bool OpenToRead(PrivateFileReader& reader, const wxString& file)
{
    switch (reader.GetStatus()) {
    case PrivateFileReader::READ_OK:
        if (reader.ViaLink())
            wxLogMessage("%s is a symbolic link: read from the file it leads to, which the program never changes; "
                         "the next save takes the link's place.",
                         file);
        return true;
    case PrivateFileReader::READ_MISSING:
        return false;
    case PrivateFileReader::READ_NOT_REGULAR:
        wxLogWarning("%s is not a regular file: not read; the next save takes its place.", file);
        return false;
    case PrivateFileReader::READ_FOREIGN_LINK:
        wxLogWarning("%s is a symbolic link to no file of yours: not read; the next save takes its place.", file);
        return false;
    default:
        wxLogError("Can't read %s (%s).", file, wxString(std::strerror(errno)));
        return false;
    }
}

// The groups of the jobs, "Task-<n>" in file order, each read once, and the
// first "Info". A group that cannot be read whole is left out.
struct TaskGroups
{
    std::vector<const Group*> tasks;
    const Group* info = nullptr;
    size_t taskGroups = 0;   // what "Info/Task_Num" is checked against
};

static TaskGroups PickTaskGroups(const std::vector<Group>& groups, const wxString& file, bool* damaged,
                                 TaskFileLoadReport* told)
{
    TaskGroups found;
    std::map<std::string, const Group*> byName;
    for (const Group& g : groups) {
        if (g.name == "info") {
            found.info = found.info ? found.info : &g;
            continue;
        }
        if (!g.IsTask())
            continue;
        ++found.taskGroups;
        auto same = byName.find(g.name);
        if (same != byName.end()) {
            *damaged = true;
            if (!g.unreadable && !same->second->unreadable && g.entries == same->second->entries) {
                wxLogWarning("%s, line %zu: [%s] is given again with the same entries; read once.", file, g.line,
                             SavedBytesToText(g.written));
                --found.taskGroups;
                continue;
            }
            wxLogWarning("%s, line %zu: [%s] is given again; both uploads are kept.", file, g.line,
                         SavedBytesToText(g.written));
        }
        byName.emplace(g.name, &g);
        if (g.unreadable || g.Get("filename").empty() || g.Get("destination").empty()) {
            wxLogWarning("%s, line %zu: [%s] could not be read whole; that upload is left out.", file, g.line,
                         SavedBytesToText(g.written));
            *damaged = true;
            ++told->jobsLeftOut;
            continue;
        }
        found.tasks.push_back(&g);
    }
    return found;
}

// "Info/Task_Num" against the jobs' groups the file holds.
static void CheckCount(const TaskGroups& found, const wxString& file, bool* damaged, TaskFileLoadReport* told)
{
    const Group* info = found.info;
    long long count = -1;
    if (!info || info->unreadable || !info->Has("task_num")) {
        wxLogWarning("%s has no count of its uploads: the file was cut short; %zu uploads are read.", file,
                     found.tasks.size());
        *damaged = told->cutShort = true;
    } else if (!ParseLong(info->Get("task_num"), &count) || count < 0) {
        wxLogWarning("%s: the count of uploads is not a number; %zu uploads are read.", file, found.tasks.size());
        *damaged = true;
    } else if ((unsigned long long)count != found.taskGroups) {
        wxLogWarning("%s counts %lld uploads but holds %zu; %zu are read.", file, count, found.taskGroups,
                     found.tasks.size());
        *damaged = true;
        if ((unsigned long long)count > found.taskGroups)
            told->cutShort = true;
    }
}

// "Info/Last_Id": the highest id the run that saved the file had given a
// job; 0 where the file has none (an older one) or it is no number.
static unsigned long long ReadLastId(const TaskGroups& found, const wxString& file)
{
    const Group* info = found.info;
    long long v = 0;
    if (!info || info->unreadable || !info->Has("last_id"))
        return 0;
    if (ParseLong(info->Get("last_id"), &v) && v >= 0)
        return (unsigned long long)v;
    wxLogWarning("%s: the highest upload id given is not a number; ids are taken from the uploads and the journal.",
                 file);
    return 0;
}

// Keeps the damaged file as it was read, before any save writes over it.
static void KeepDamagedCopy(PrivateFileReader& reader, const wxString& file, TaskFileLoadReport* told)
{
    const wxString copy = file + ".damaged";
    told->damaged = true;
    if (reader.CopyTo(std::string(copy.fn_str()))) {
        told->copyPath = copy;
        wxLogWarning("%s was damaged; the file as it was is kept as %s.", file, copy);
    } else {
        wxLogError("Can't keep a copy of the damaged %s as %s (%s).", file, copy, wxString(std::strerror(errno)));
    }
}

// A job's id and progress, as AppendProgressEntries writes them (in a group
// of the file, or a "J" line of its journal).
static void ReadProgressEntries(const Group& e, JobProgress* p)
{
    *p = JobProgress();
    long long v = 0;
    if (ParseLong(e.Get("id"), &v) && v > 0)
        p->id = (unsigned long long)v;
    // Kept only as a name in the destination's folder: nothing that could
    // lead out of it, or that no command can carry.
    const wxString remoteName = SavedBytesToText(e.Get("remotename"));
    if (UsableRemoteName(remoteName)) {
        p->remoteName = remoteName;
        p->remoteNameTaken = e.Get("remotenametaken") == "1";
    }
    long long sz = 0, tm = 0;
    if (ParseLong(e.Get("startedsize"), &sz) && sz >= 0 && ParseLong(e.Get("startedtime"), &tm)) {
        p->started = true;
        p->startedSize = (unsigned long long)sz;
        p->startedTime = tm;
        // All of the detail, or none: a start without it is not taken as
        // the file's own.
        long long ns = 0, ct = 0, cns = 0, ino = 0;
        if (ParseLong(e.Get("startedtimens"), &ns) && ParseLong(e.Get("startedctime"), &ct) &&
            ParseLong(e.Get("startedctimens"), &cns) && ParseLong(e.Get("startedinode"), &ino) && ino >= 0) {
            p->startedDetail.known = true;
            p->startedDetail.mtimeNs = ns;
            p->startedDetail.ctime = ct;
            p->startedDetail.ctimeNs = cns;
            p->startedDetail.inode = (unsigned long long)ino;
        }
        long long held = 0;
        if (ParseLong(e.Get("ondevice"), &held) && held > 0 && (unsigned long long)held <= p->startedSize)
            p->onDevice = (unsigned long long)held;
    }
    p->completed = e.Get("completed") == "1";
    if (BeyondDeviceNames(p->remoteName))
        ForgetStart(p);
}

// A job's entries but its password.
static void ReadTaskEntries(const Group& e, TaskRecord* r)
{
    auto get = [&e](const char* name) { return SavedBytesToText(e.Get(name)); };
    r->fileName = get("filename");
    r->account = get("account");
    r->destination = get("destination");
    r->ip = get("ip");
    r->mac = get("mac");
    long long v = 0;
    r->port = ParseLong(e.Get("port"), &v) && v > 0 && v < 65536 ? (int)v : 21;
    ReadProgressEntries(e, r);
}

// A "J" line of the journal: one job's progress as a whole; false for any
// other line, or one that names no job.
static bool ParseJobLine(const std::string& line, JobProgress* p)
{
    if (line.compare(0, 2, "J\t") != 0)
        return false;
    Group entries;
    for (size_t at = 2; at < line.size();) {
        size_t end = line.find('\t', at);
        if (end == std::string::npos)
            end = line.size();
        const std::string_view entry = std::string_view(line).substr(at, end - at);
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos)
            return false;
        entries.entries.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        at = end + 1;
    }
    ReadProgressEntries(entries, p);
    return p->id != 0;
}

const size_t DorvikTaskFile::MAX_JOBS = 100000;
const size_t DorvikTaskFile::MAX_LINE = 2 * MAX_TASK_VALUE + 1024;

std::vector<TaskRecord> DorvikTaskFile::Load(TaskFileLoadReport* report, const std::atomic<bool>* stop)
{
    TaskFileLoadReport unused;
    TaskFileLoadReport& told = report ? *report : unused;
    told = TaskFileLoadReport();
    std::vector<TaskRecord> records;
    const wxString file = m_path;
    PrivateFileReader reader(m_pathBytes, DorvikTaskFile::MAX_LINE);
    {
        std::lock_guard<std::mutex> lock(m_journalLock);
        NoteFileOnDisk();
    }
    if (!OpenToRead(reader, file)) {
        // Its journal may still name jobs that left it.
        ApplyJournal(&records);
        return records;
    }
    std::vector<Group> groups;
    bool damaged = false, full = false;
    ReadGroups(reader, file, &groups, &damaged, MAX_JOBS, &full, stop);
    told.stopped = stop && stop->load();
    if (told.stopped)
        return records;
    const TaskGroups found = PickTaskGroups(groups, file, &damaged, &told);
    if (full)
        told.cutShort = true;   // the count stands after the jobs that were not read
    else
        CheckCount(found, file, &damaged, &told);
    if (damaged)
        KeepDamagedCopy(reader, file, &told);

    LookedUpPasswords looked;
    // The toolkit's strings have no cheap move: the records are made in place.
    records.reserve(found.tasks.size());
    for (const Group* g : found.tasks) {
        if (stop && records.size() % STOP_CHECK_EVERY == 0 && stop->load()) {
            told.stopped = true;
            return records;
        }
        records.emplace_back();
        TaskRecord& r = records.back();
        ReadTaskEntries(*g, &r);
        if (g->Has("password"))
            r.password = KTBSettings::DecodePassword(SavedBytesToText(g->Get("password")));
        else if (g->Get("loginpassword") == "1")
            r.passwordUnread = PASSWORD_UNREAD_LOGIN;
        else if (m_secrets)
            ReadStoredPassword(&r, &looked);
    }
    // A file without ids numbers its jobs by their place, as the journal of
    // a run that could not save them over it names them.
    if (std::none_of(records.begin(), records.end(), [](const TaskRecord& r) { return r.id != 0; }))
        for (size_t n = 0; n < records.size(); ++n)
            records[n].id = n + 1;
    ApplyJournal(&records);
    // No id given before is given again, also where the journal's lines of
    // jobs that left the file stay on the disk, its emptying lost to a cut.
    m_firstFreeId = std::max(m_firstFreeId, ReadLastId(found, file) + 1);
    return records;
}

void DorvikTaskFile::ReadStoredPassword(TaskRecord* r, LookedUpPasswords* looked)
{
    const wxString key = PasswordKey(r->account, r->mac, r->ip);
    auto it = looked->find(key);
    if (it == looked->end()) {
        wxString secret;
        const bool read = TryReadPassword(r->account, r->mac, r->ip, &secret);
        it = looked->emplace(key, std::make_pair(read, secret)).first;
    }
    // A store that did not answer leaves the password unread: asked for
    // again later, never taken (or saved) as an empty one.
    if (it->second.first)
        r->password = it->second.second;
    else
        r->passwordUnread = PASSWORD_UNREAD_TASKS;
}

// What changed of single jobs after the last save: starts of transfers, and
// job lines.
void DorvikTaskFile::ApplyJournal(std::vector<TaskRecord>* records)
{
    m_firstFreeId = 1;
    m_journalWasRead = false;
    for (const TaskRecord& r : *records)
        m_firstFreeId = std::max(m_firstFreeId, r.id + 1);
    // Read with the limit its lines are written with.
    PrivateFileReader journal(std::string(GetJournalPath().fn_str()), MAX_LINE);
    if (journal.GetStatus() == PrivateFileReader::READ_FAILED && ReadRefused(GetJournalPath())) {
        // Its lines cannot be read, and no line could be written after them:
        // set aside now (which says so), not told of twice.
        std::lock_guard<std::mutex> lock(m_journalLock);
        if (m_journal < 0 && SetAsideStrangeJournal(GetJournalPath(), EACCES))
            return;
    }
    if (!OpenToRead(journal, GetJournalPath()))
        return;
    std::map<unsigned long long, size_t> byId;
    for (size_t n = 0; n < records->size(); ++n)
        if ((*records)[n].id)
            byId[(*records)[n].id] = n;
    {
        std::lock_guard<std::mutex> lock(m_journalLock);
        m_journalReadKnown = m_journal < 0 && journal.FileId(&m_journalReadDev, &m_journalReadIno);
    }
    PrivateFileReader::Line line;
    while (journal.Next(&line)) {
        if (!line.ended)
            break;   // a line cut short by a crash
        m_journalWasRead = true;
        if (line.tooLong) {
            // No line the program writes is this long.
            wxLogWarning("%s, line %zu: longer than %zu bytes; not read.", GetJournalPath(), line.number, MAX_LINE);
            continue;
        }
        unsigned long long id = 0, size = 0;
        long long mtime = 0;
        FileVersionDetail detail;
        wxString name;
        JobProgress progress;
        const bool start = ParseStartLine(line.text, &id, &size, &mtime, &detail, &name);
        if (!start && !ParseJobLine(line.text, &progress))
            continue;   // a line of a later version: not this one's to read
        if (!start)
            id = progress.id;
        // A line that names no job here is not taken, and its id is given to
        // no other job (FirstFreeId).
        m_firstFreeId = std::max(m_firstFreeId, id + 1);
        auto it = byId.find(id);
        if (it == byId.end())
            continue;
        {
            // Kept for a journal that has to be written again before the next save.
            std::lock_guard<std::mutex> lock(m_journalLock);
            m_journalSinceSave += line.text + "\n";
        }
        TaskRecord& r = (*records)[it->second];
        if (!start) {
            // The line says all of the job's progress, the latest of it.
            static_cast<JobProgress&>(r) = progress;
            continue;
        }
        if (BeyondDeviceNames(name)) {
            ForgetStart(&r);
            continue;
        }
        r.started = true;
        r.startedSize = size;
        r.startedTime = mtime;
        r.startedDetail = detail;
        r.onDevice = 0;   // of this transfer, nothing is known on the device yet
        // The name its transfer was to write; an older line's went
        // under the name the file holds for the job (or its own).
        if (!name.empty())
            r.remoteName = name;
        r.remoteNameTaken = true;
    }
}
