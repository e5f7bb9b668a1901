#include "core/KTBSettings.h"
#include "core/KTBHelpers.h"
#include "core/KTBSaveProblems.h"
#include "core/MACText.h"

#include "platform/OwnThread.h"
#include "platform/PrivateFile.h"
#include "platform/SecretStore.h"
#include "platform/Utf8Text.h"

#include <wx/base64.h>
#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <system_error>
#include <vector>

namespace KTBKey
{
const char* const SelectedGroup = "/Selected";
const char* const SelectedMAC1 = "/Selected/MAC1";
const char* const SelectedModelID = "/Selected/ModelID";

const char* const DorvikGroup = "/Dorvik";
const char* const DorvikUsername = "/Dorvik/Username";
const char* const DorvikPassword = "/Dorvik/Password";
const char* const DorvikRememberMe = "/Dorvik/RememberMe";
const char* const DorvikMAC = "/Dorvik/MAC";
const char* const DorvikIP = "/Dorvik/IP";
const char* const DorvikPort = "/Dorvik/Port";
const char* const DorvikShareList = "/Dorvik/ShareList";
const char* const DorvikKey = "/Dorvik/Key";
const char* const DorvikKeyMAC = "/Dorvik/KeyMAC";
const char* const DorvikLoginIP = "/Dorvik/LoginIP";
const char* const DisputeGroup = "/Dispute";
const char* const DisputeMAC = "/Dispute/MAC";
const char* const DisputeHome = "/Dispute/Home";
const char* const DisputeHosts = "/Dispute/Hosts";
const char* const DorvikX = "/Dorvik/x";
const char* const DorvikY = "/Dorvik/y";
const char* const DorvikStayOnTop = "/Dorvik/StayOnTop";

const char* const MountUsername = "/Mount/Username";
const char* const MountPassword = "/Mount/Password";
const char* const MountRememberMe = "/Mount/RememberMe";
const char* const MountGuest = "/Mount/Guest";

const char* const WebUsername = "/Web/Username";
const char* const WebPassword = "/Web/Password";
const char* const WebRememberMe = "/Web/RememberMe";

const char* const DeviceAdminPin = "/Device/AdminPin";
}

const char* const KTBSettings::DEFAULT_ADMIN_PIN = "0000";

namespace
{
const size_t MAX_PASSWORD_BYTES = 1023;

struct LoginKeys
{
    const char* name;   // secret store group
    const char* username;
    const char* password;
    const char* rememberMe;
};

const LoginKeys& KeysOf(KTBLoginGroup group)
{
    static const LoginKeys keys[] = {
        {"Dorvik", KTBKey::DorvikUsername, KTBKey::DorvikPassword, KTBKey::DorvikRememberMe},
        {"Mount", KTBKey::MountUsername, KTBKey::MountPassword, KTBKey::MountRememberMe},
        {"Web", KTBKey::WebUsername, KTBKey::WebPassword, KTBKey::WebRememberMe},
    };
    return keys[group];
}

// The files the program keeps in the settings folder, by their exact names:
// the settings and the upload queue's task file, with what goes with them
// (the journal, the copy of a damaged file, a file on its way in). Anything
// else there is the user's. The instance lock is not among them: it is
// opened by its holder alone.
bool IsProgramFile(const wxString& name)
{
    static const char* const names[] = {
        "KTB.conf",
        "KTB.conf.tmp",
        "KTB.conf.damaged",
        "KTB.conf.damaged.tmp",
        "DorvikTask.conf",
        "DorvikTask.conf.tmp",
        "DorvikTask.conf.damaged",
        "DorvikTask.conf.damaged.tmp",
        "DorvikTask.conf.journal",
    };
    for (const char* own : names)
        if (name == own)
            return true;
    return false;
}

// Gives a file or folder of this user (never through a link) the mode. A file
// with another name elsewhere (a hard link) keeps its mode: it is that other
// file too; a save writes a new file of the program's own in its place.
void Tighten(const wxString& path, mode_t mode, int flags)
{
    const int fd = ::open(path.fn_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0)
        return;
    struct stat st;
    const bool own = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    if (own && S_ISREG(st.st_mode) && st.st_nlink > 1)
        wxLogWarning("%s has another name elsewhere (a hard link): its mode is left as it is; the next save "
                     "writes a new file in its place.",
                     path);
    else if (own && (st.st_mode & 0777) != mode)
        (void)::fchmod(fd, mode);
    ::close(fd);
}
}

KTBSettings::KTBSettings(const wxString& homeDir, std::shared_ptr<SecretStore> secrets)
    : m_homeDir(homeDir.empty() ? wxGetHomeDir() : homeDir),
      m_secrets(std::move(secrets))
{
    wxString dir = m_homeDir;
    while (dir.length() > 1 && dir.EndsWith("/"))
        dir.RemoveLast();
    m_configDir = (dir == "/" ? wxString() : dir) + "/.KTB";
}

KTBSettings::~KTBSettings()
{
    Close();
    StopSaver();
}

wxString KTBSettings::GetConfigFile() const
{
    return m_configDir + "/KTB.conf";
}

bool KTBSettings::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool ok = true;
    m_folderUsable = true;
    if (MakeFolder(std::string(m_configDir.fn_str()), 0700) != 0) {
        struct stat st;
        ok = ::stat(m_configDir.fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // A folder (or a link to one) of somebody else is neither read nor written.
        if (ok && st.st_uid != ::getuid()) {
            wxLogWarning("%s is not a folder of yours: settings are neither read from it nor saved in it.",
                         m_configDir);
            ok = m_folderUsable = false;
        }
    }
    TightenPermissions();

    const std::string text = m_folderUsable ? ReadFileText() : std::string();
    wxMemoryInputStream in(text.data(), text.size());
    m_config.reset(new wxFileConfig(in, wxConvUTF8));
    // Texts come back exactly as stored: a "$NAME" in a user name stays as it is.
    m_config->SetExpandEnvVars(false);
    m_savedText = SavedText();
    return ok;
}

wxString KTBSettings::DamagedCopyPath() const
{
    return GetConfigFile() + ".damaged";
}

namespace
{
// The longest line of the settings file that is read, and how much of the
// file is read at most (bytes, lines, groups): far beyond what the program
// writes (some 30 lines in 5 groups), and small enough to read in a moment.
const size_t MAX_SETTINGS_LINE = 64 * 1024;
const size_t MAX_SETTINGS_TEXT = 4 * 1024 * 1024;
const size_t MAX_SETTINGS_LINES = 10000;
const size_t MAX_SETTINGS_GROUPS = 1000;

std::string LowerUtf8(const std::string& text)
{
    return TextToUtf8(Utf8ToText(text).Lower());
}

std::string TrimBlanks(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// Whether a value reads as what its key holds: a MAC text, a dotted IPv4
// address, a whole number within what the key can take, a flag (a whole number). Reading a key takes
// a value only when it passes, and among entries given more than once the
// first that passes is kept. Keys without such a form take any text.
bool ValueReads(const std::string& lowerPath, const wxString& text, long* number)
{
    struct Form
    {
        char kind;   // 'm': MAC text, 'i': dotted IPv4 address, 'n': whole number
        long low, high;
    };
    const Form MAC{'m', 0, 0}, IP{'i', 0, 0}, FLAG{'n', LONG_MIN, LONG_MAX}, POSITION{'n', INT_MIN, INT_MAX};
    static const std::map<std::string, Form> forms = {
        {LowerUtf8(KTBKey::SelectedMAC1), MAC},      {LowerUtf8(KTBKey::DorvikMAC), MAC},
        {LowerUtf8(KTBKey::DorvikIP), IP},           {LowerUtf8(KTBKey::DorvikPort), {'n', 1, 65535}},
        {LowerUtf8(KTBKey::DorvikLoginIP), IP},      {LowerUtf8(KTBKey::DisputeMAC), MAC},
        {LowerUtf8(KTBKey::DisputeHome), IP},        {LowerUtf8(KTBKey::DorvikX), POSITION},
        {LowerUtf8(KTBKey::DorvikY), POSITION},      {LowerUtf8(KTBKey::DorvikStayOnTop), FLAG},
        {LowerUtf8(KTBKey::DorvikRememberMe), FLAG}, {LowerUtf8(KTBKey::MountRememberMe), FLAG},
        {LowerUtf8(KTBKey::MountGuest), FLAG},       {LowerUtf8(KTBKey::WebRememberMe), FLAG},
    };
    const auto found = forms.find(lowerPath);
    if (found == forms.end())
        return true;
    const Form& form = found->second;
    if (form.kind == 'm') {
        unsigned char mac[6];
        return KTBParseMACText(text, mac);
    }
    if (form.kind == 'i')
        return IsInvalidIPv4(text.utf8_str()) == 0;
    long value;
    if (!text.ToLong(&value) || value < form.low || value > form.high)
        return false;
    if (number)
        *number = value;
    return true;
}

// Lines of the settings file, made into a text that the configuration
// object reads without complaint: each group once (a group given again gets
// its entries joined to the first), each entry once per group (the first
// value that reads as valid for its key is kept), and only lines it can read.
// What is left out is logged; a value is never logged.
class SettingsText
{
public:
    explicit SettingsText(const wxString& file) : m_file(file), m_groups(1) {}

    bool damaged = false;                  // the text differs from the file in what it means
    bool lost = false;                     // something the file held is not in the text
    bool Full() const { return m_full; }   // the rest of the file is not read

    void Add(const PrivateFileReader::Line& line)
    {
        if (m_full)
            return;
        if (line.tooLong) {
            Drop(line, wxString::Format("longer than %zu bytes", MAX_SETTINGS_LINE));
            return;
        }
        if (m_size > MAX_SETTINGS_TEXT || m_lines >= MAX_SETTINGS_LINES) {
            Drop(line,
                 m_lines >= MAX_SETTINGS_LINES
                     ? wxString::Format("the file has more than %zu lines; the rest is not read", MAX_SETTINGS_LINES)
                     : wxString::Format("the file is longer than %zu bytes; the rest is not read", MAX_SETTINGS_TEXT));
            m_full = true;
            return;
        }
        const std::string& text = line.text;
        bool control = false;
        for (char c : text)
            control = control || ((unsigned char)c < 0x20 && c != '\t') || c == 0x7F;
        if (control || !IsUtf8(text.data(), text.size())) {
            Drop(line, "not text");
            return;
        }
        m_size += text.size() + 1;
        ++m_lines;
        const std::string trimmed = TrimBlanks(text);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            if (m_current >= 0)
                m_groups[m_current].lines.push_back({text, std::string()});
            return;
        }
        if (trimmed[0] == '[')
            AddGroup(line, trimmed);
        else
            AddEntry(line, text, trimmed);
    }

    std::string Text() const
    {
        std::string out;
        for (const Group& g : m_groups) {
            if (!g.header.empty())
                out += g.header + "\n";
            for (const GroupLine& l : g.lines)
                if (!l.removed)
                    out += l.text + "\n";
        }
        return out;
    }

private:
    struct GroupLine
    {
        std::string text;
        std::string key;   // lower case; empty for a comment or a blank line
        bool removed = false;
    };
    struct Group
    {
        std::string header;   // "[name]"; empty for the entries before any group
        std::string name;
        std::vector<GroupLine> lines;
    };

    void Drop(const PrivateFileReader::Line& line, const wxString& why)
    {
        wxLogWarning("%s, line %zu: %s; left out.", m_file, line.number, why);
        damaged = lost = true;
    }

    void AddGroup(const PrivateFileReader::Line& line, const std::string& trimmed)
    {
        // The name up to the first "]"; it is made of parts between "/".
        const size_t close = trimmed.find(']');
        std::string rest = close == std::string::npos ? std::string() : TrimBlanks(trimmed.substr(close + 1));
        std::vector<std::string> parts;
        bool usable = close != std::string::npos && (rest.empty() || rest[0] == ';' || rest[0] == '#');
        if (usable) {
            const std::string name = trimmed.substr(1, close - 1);
            usable = name.find_first_of("\\[\"") == std::string::npos;
            for (size_t from = 0; usable && from <= name.size();) {
                size_t to = name.find('/', from);
                if (to == std::string::npos)
                    to = name.size();
                const std::string part = TrimBlanks(name.substr(from, to - from));
                if (part == "." || part == "..")
                    usable = false;
                else if (!part.empty())
                    parts.push_back(part);
                from = to + 1;
            }
            usable = usable && !parts.empty();
        }
        if (!usable) {
            // Its entries belong to no group that can be named: left out with it.
            Drop(line, "a group name that can't be read (its entries are left out too)");
            m_current = -1;
            return;
        }
        std::string name;
        for (const std::string& part : parts)
            name += (name.empty() ? "" : "/") + part;
        const std::string key = LowerUtf8(name);
        auto found = m_byName.find(key);
        if (found != m_byName.end()) {
            wxLogWarning("%s, line %zu: the group [%s] is given again; its entries are joined to the first one.",
                         m_file, line.number, Utf8ToText(name));
            damaged = true;
            m_current = (long)found->second;
            return;
        }
        if (m_groups.size() > MAX_SETTINGS_GROUPS) {
            Drop(line,
                 wxString::Format("the file has more than %zu groups; the rest is not read", MAX_SETTINGS_GROUPS));
            m_full = true;
            return;
        }
        if (name != trimmed.substr(1, close - 1) || rest.size())
            damaged = true;
        m_current = (long)m_groups.size();
        m_byName[key] = m_groups.size();
        m_groups.push_back(Group{"[" + name + "]", name, {}});
    }

    void AddEntry(const PrivateFileReader::Line& line, const std::string& text, const std::string& trimmed)
    {
        // The name ends at the first "=" that no backslash escapes.
        size_t eq = 0;
        while (eq < trimmed.size() && trimmed[eq] != '=')
            eq += trimmed[eq] == '\\' ? 2 : 1;
        if (eq >= trimmed.size()) {
            Drop(line, "neither a group nor an entry");
            return;
        }
        std::string name = TrimBlanks(trimmed.substr(0, eq));
        if (!name.empty() && name[0] == '!')
            name.erase(0, 1);
        if (name.empty() || name.find('/') != std::string::npos) {
            Drop(line, "an entry without a usable name");
            return;
        }
        if (m_current < 0)
            return;   // in a group that was left out
        Group& group = m_groups[m_current];
        const std::string key = LowerUtf8(name);
        const std::string value = TrimBlanks(trimmed.substr(eq + 1));
        for (GroupLine& earlier : group.lines) {
            if (earlier.removed || earlier.key != key)
                continue;
            // Given again: the first value that reads as valid is kept, so a
            // damaged later line never replaces a good one.
            damaged = true;
            const std::string before = TrimBlanks(earlier.text.substr(earlier.text.find('=') + 1));
            if (before == value)
                return;
            lost = true;
            const std::string path = LowerUtf8("/" + group.name + "/" + name);
            const bool later = !ReadsAsValid(path, before) && ReadsAsValid(path, value);
            wxLogWarning("%s, line %zu: %s is given again in [%s]; the %s value is kept.", m_file, line.number,
                         Utf8ToText(name), Utf8ToText(group.name), later ? "later, valid" : "first");
            if (!later)
                return;
            earlier.removed = true;
            break;
        }
        group.lines.push_back({text, key});
    }

    static bool ReadsAsValid(const std::string& path, const std::string& value)
    {
        return ValueReads(path, Utf8ToText(value), nullptr);
    }

    wxString m_file;
    std::vector<Group> m_groups;              // [0]: the entries before any group
    std::map<std::string, size_t> m_byName;   // lower-case name -> index
    long m_current = 0;                       // index in m_groups; -1 while a group that can't be read is skipped
    size_t m_size = 0;
    size_t m_lines = 0;
    bool m_full = false;
};
}

std::string KTBSettings::ReadFileText()
{
    m_settingsLost = false;
    m_mustWrite = false;
    m_damagedCopy.clear();
    const wxString file = GetConfigFile();
    const std::string path(file.fn_str());
    PrivateFileReader reader(path, MAX_SETTINGS_LINE);
    switch (reader.GetStatus()) {
    case PrivateFileReader::READ_OK:
        break;
    case PrivateFileReader::READ_MISSING:
        return std::string();
    case PrivateFileReader::READ_NOT_REGULAR:
        wxLogWarning("%s is not a regular file: not read; saved settings take its place.", file);
        return std::string();
    case PrivateFileReader::READ_FOREIGN_LINK:
        wxLogWarning("%s is a symbolic link to no file of yours: not read; saved settings take its place.", file);
        return std::string();
    case PrivateFileReader::READ_FAILED: {
        // Kept aside, as a damaged file is, before a save writes over it.
        wxLogError("Can't read %s (%s).", file, wxString(std::strerror(errno)));
        const wxString copy = DamagedCopyPath();
        if (::rename(path.c_str(), copy.fn_str()) == 0) {
            m_damagedCopy = copy;
            wxLogWarning("%s can't be read; it is kept as %s.", file, copy);
        } else
            wxLogError("Can't keep the unreadable %s as %s (%s).", file, copy, wxString(std::strerror(errno)));
        m_settingsLost = true;
        m_mustWrite = true;
        return std::string();
    }
    }
    if (reader.ViaLink())
        wxLogMessage("%s is a symbolic link: read from the file it leads to, which the program never changes; "
                     "saved settings take the link's place.",
                     file);
    SettingsText text(file);
    // A file without any byte is no settings, not damage: earlier versions
    // left one when they cleared the last group, and this one syncs a new
    // file's data before it takes the old one's place. Bytes that do not
    // read (NUL bytes, say) stay damage.
    PrivateFileReader::Line line;
    while (!text.Full() && reader.Next(&line))
        text.Add(line);
    if (reader.ReadFailed()) {
        wxLogWarning("%s could not be read to its end (%s).", file, wxString(std::strerror(errno)));
        text.damaged = text.lost = true;
    }
    if (text.damaged) {
        // Kept before anything is written over the file.
        const wxString copy = DamagedCopyPath();
        if (reader.CopyTo(std::string(copy.fn_str()))) {
            m_damagedCopy = copy;
            wxLogWarning("%s was damaged; the file as it was is kept as %s.", file, copy);
        } else
            wxLogError("Can't keep a copy of the damaged %s as %s (%s).", file, copy, wxString(std::strerror(errno)));
        m_mustWrite = true;
        m_settingsLost = text.lost;
    }
    return text.Text();
}

std::string KTBSettings::SavedText() const
{
    wxMemoryOutputStream out;
    m_config->Save(out, wxConvUTF8);
    std::string text(out.GetLength(), '\0');
    if (!text.empty())
        out.CopyTo(&text[0], text.size());
    return text;
}

void KTBSettings::TightenPermissions() const
{
    // The folder only where it is the one the program made: a link in its
    // place leads to a folder the user made, which keeps its mode.
    struct stat st;
    if (::lstat(m_configDir.fn_str(), &st) != 0 || !m_folderUsable)
        return;
    if (S_ISDIR(st.st_mode))
        Tighten(m_configDir, 0700, O_DIRECTORY);
    // The program's own files hold logins; the user's other files are left as they are.
    wxDir dir(m_configDir);
    if (!dir.IsOpened())
        return;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = dir.GetNext(&name))
        if (IsProgramFile(name))
            Tighten(m_configDir + "/" + name, 0600, 0);
}

void KTBSettings::Close()
{
    // The saver's last write first: the flush below waits for the disk itself.
    StopSaver();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    Flush();
    m_config.reset();
}

bool KTBSettings::WriteFile(const std::string& text, int* err) const
{
    const std::string path(GetConfigFile().fn_str());
    if (!m_folderUsable) {
        *err = EACCES;
        return false;
    }
    errno = 0;
    bool ok;
    if (text.empty())
        ok = (::unlink(path.c_str()) == 0 || errno == ENOENT) && SyncFolder(FolderOf(path));
    else
        ok = ReplaceFile(path, text, true);
    *err = errno ? errno : EIO;
    return ok;
}

void KTBSettings::WriteFailed(int err)
{
    // Once, not at each of the saver's tries.
    if (!m_lastWriteFailed)
        wxLogError("Can't write the settings file %s (%s).", GetConfigFile(), wxString(std::strerror(err)));
    // Written again at the next flush, and by the saver after its pause.
    m_mustWrite = true;
    m_lastWriteFailed = true;
    if (m_saveProblems)
        m_saveProblems->Failed(KTB_SAVE_SETTINGS, m_configDir, KTBSaveProblems::FolderWriteError(m_configDir, err));
}

bool KTBSettings::Flush(bool wait)
{
    if (wait && m_flushSeam)
        m_flushSeam(FlushStep::LooksAtText);
    unsigned long long mine;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_config)
            return false;
        const std::string text = SavedText();
        std::unique_lock<std::mutex> saver(m_saverMutex);
        const bool background = m_saver.joinable() && !m_saverStop;
        if (text == m_savedText && !m_mustWrite) {
            // Written already, or handed to the saver: a wait is for that write.
            mine = m_handedText;
            if (!wait || !background || m_writtenText >= mine) {
                saver.unlock();
                if (m_saveProblems && !m_lastWriteFailed)
                    m_saveProblems->Saved(KTB_SAVE_SETTINGS);
                return !m_lastWriteFailed;
            }
        } else {
            m_savedText = text;
            m_mustWrite = false;
            if (background) {
                // The latest text is what gets written; one waiting is replaced.
                m_queuedText = text;
                m_textQueued = true;
                mine = ++m_handedText;
                m_saverCv.notify_all();
                if (!wait)
                    return !m_lastWriteFailed;
            } else {
                saver.unlock();
                int err = 0;
                if (!WriteFile(text, &err)) {
                    WriteFailed(err);
                    return false;
                }
                m_lastWriteFailed = false;
                if (m_saveProblems)
                    m_saveProblems->Saved(KTB_SAVE_SETTINGS);
                return true;
            }
        }
    }
    return WaitForWrite(mine);
}

void KTBSettings::SaveInBackground()
{
    std::lock_guard<std::mutex> saver(m_saverMutex);
    if (m_saver.joinable() || m_saverStop)
        return;
    try {
        m_saver = OwnThread([this] { SaverLoop(); });
    } catch (const std::system_error&) {
        // Saves stay in the caller's thread.
        wxLogError("Can't create/run the settings file's saver thread!");
    }
}

void KTBSettings::SaverLoop()
{
    std::unique_lock<std::mutex> saver(m_saverMutex);
    bool failed = false;
    for (;;) {
        const auto ready = [this] { return m_saverStop || m_textQueued; };
        if (!failed)
            m_saverCv.wait(saver, ready);
        else if (!m_saverCv.wait_for(saver, std::chrono::milliseconds(m_saveRetryMs.load()), ready)) {
            // The failed save again, with the settings as they are now; a
            // close that comes meanwhile writes them itself.
            saver.unlock();
            Flush();
            saver.lock();
            failed = false;
            continue;
        }
        if (!m_textQueued)
            break;
        const std::string text = std::move(m_queuedText);
        const unsigned long long handed = m_handedText;
        m_queuedText.clear();
        m_textQueued = false;
        saver.unlock();
        int err = 0;
        const bool ok = WriteFile(text, &err);
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (!ok)
                WriteFailed(err);
            else
                m_lastWriteFailed = false;
            if (ok && m_saveProblems)
                m_saveProblems->Saved(KTB_SAVE_SETTINGS);
        }
        saver.lock();
        failed = !ok;
        m_writtenText = handed;
        m_writtenOk = ok;
        m_saverCv.notify_all();
    }
}

bool KTBSettings::WaitForWrite(unsigned long long handed)
{
    if (m_flushSeam)
        m_flushSeam(FlushStep::WaitsForSaver);
    std::unique_lock<std::mutex> saver(m_saverMutex);
    // The saver writes what it was handed before it stops.
    m_saverCv.wait(saver, [&] { return m_writtenText >= handed; });
    return m_writtenOk;
}

void KTBSettings::StopSaver()
{
    {
        std::lock_guard<std::mutex> saver(m_saverMutex);
        m_saverStop = true;
    }
    m_saverCv.notify_all();
    if (m_saver.joinable())
        m_saver.join();
}

void KTBSettings::SetSaveProblems(KTBSaveProblems* problems)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_saveProblems = problems;
}

namespace
{
// wxFileConfig::Read walks to its key's group and makes the group on the way when
// it is missing (in memory only: a save leaves an empty group out), so a read of a
// deleted key would bring its group back. Every read here asks HasEntry first,
// which walks without making anything.
bool ReadKept(const wxFileConfig* config, const char* key, wxString* text)
{
    return config && config->HasEntry(key) && config->Read(key, text);
}

wxString ReadKept(const wxFileConfig* config, const char* key, const wxString& def)
{
    wxString text;
    return ReadKept(config, key, &text) ? text : def;
}
}

wxString KTBSettings::ReadString(const char* key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadKept(m_config.get(), key, wxString());
}

// ---- /Selected -------------------------------------------------------------

bool KTBSettings::HasSelected() const
{
    unsigned char mac[6];
    return GetSelectedMACBytes(mac);
}

bool KTBSettings::HasRememberedDevice() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KTBKey::SelectedMAC1);
}

wxString KTBSettings::GetSelectedMAC() const
{
    return ReadString(KTBKey::SelectedMAC1);
}

wxString KTBSettings::GetSelectedModelID() const
{
    return ReadString(KTBKey::SelectedModelID);
}

bool KTBSettings::GetSelectedMACBytes(unsigned char mac[6]) const
{
    return HasRememberedDevice() && KTBParseMACText(GetSelectedMAC(), mac);
}

void KTBSettings::SetSelected(const wxString& macText, const wxString& modelID)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    m_config->Write(KTBKey::SelectedMAC1, macText);
    m_config->Write(KTBKey::SelectedModelID, modelID);
    Flush();
}

void KTBSettings::ClearSelected()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config || !m_config->HasGroup(KTBKey::SelectedGroup))
        return;
    m_config->DeleteGroup(KTBKey::SelectedGroup);
    Flush();
}

// ---- /Dorvik ---------------------------------------------------------------

namespace
{
// A number or flag as reading takes it: only a value its key can hold.
long ReadNumber(wxFileConfig* config, const char* key, long def)
{
    wxString text;
    long value;
    if (!ReadKept(config, key, &text) || !ValueReads(LowerUtf8(key), text, &value))
        return def;
    return value;
}

int ReadInt(wxFileConfig* config, const char* key, int def)
{
    return static_cast<int>(ReadNumber(config, key, def));
}

bool ReadFlag(wxFileConfig* config, const char* key)
{
    return ReadNumber(config, key, 0) != 0;
}
}

bool KTBSettings::HasDorvikLogin() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KTBKey::DorvikUsername);
}

wxString KTBSettings::GetDorvikMAC() const
{
    return ReadString(KTBKey::DorvikMAC);
}
wxString KTBSettings::GetDorvikIP() const
{
    return ReadString(KTBKey::DorvikIP);
}
wxString KTBSettings::GetDorvikShareList() const
{
    return ReadString(KTBKey::DorvikShareList);
}

void KTBSettings::SetDorvikIP(const wxString& ip)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DorvikIP, ip);
}

int KTBSettings::GetDorvikPort(int def) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadInt(m_config.get(), KTBKey::DorvikPort, def);
}

void KTBSettings::SetDorvikPort(unsigned short port)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DorvikPort, static_cast<long>(port));
}

bool KTBSettings::GetDorvikShareList(wxString* shares) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadKept(m_config.get(), KTBKey::DorvikShareList, shares);
}

bool KTBSettings::HasDorvikShareList() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KTBKey::DorvikShareList);
}

void KTBSettings::SetDorvikShareList(const wxString& shares)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DorvikShareList, shares);
}

bool KTBSettings::HasDorvikPosition() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KTBKey::DorvikX);
}

int KTBSettings::GetDorvikX() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadInt(m_config.get(), KTBKey::DorvikX, DEFAULT_DORVIK_X);
}

int KTBSettings::GetDorvikY() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadInt(m_config.get(), KTBKey::DorvikY, DEFAULT_DORVIK_Y);
}

void KTBSettings::SetDorvikPosition(int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    m_config->Write(KTBKey::DorvikX, static_cast<long>(x));
    m_config->Write(KTBKey::DorvikY, static_cast<long>(y));
}

bool KTBSettings::GetDorvikStayOnTop() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadFlag(m_config.get(), KTBKey::DorvikStayOnTop);
}

void KTBSettings::SetDorvikStayOnTop(bool onTop)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    m_config->Write(KTBKey::DorvikStayOnTop, onTop);
    Flush();
}

void KTBSettings::WriteOrDelete(const char* key, const wxString& value)
{
    if (value.empty())
        m_config->DeleteEntry(key, false);
    else
        m_config->Write(key, value);
}

void KTBSettings::SaveImporterLogin(const wxString& device, const KTBLogin& login, const wxString& ip,
                                    unsigned short port, const wxString& shareList, const wxString& key)
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    const PasswordEntry entry = PlacePassword(KTB_LOGIN_DORVIK, device, login.password, login.rememberMe);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    WriteLoginEntries(KTB_LOGIN_DORVIK, login, entry);
    m_config->Write(KTBKey::DorvikMAC, device);
    WriteOrDelete(KTBKey::DorvikIP, ip);
    WriteOrDelete(KTBKey::DorvikLoginIP, ip);
    SetDorvikPort(port);
    WriteOrDelete(KTBKey::DorvikShareList, shareList);
    WriteOrDelete(KTBKey::DorvikKey, key);
    WriteOrDelete(KTBKey::DorvikKeyMAC, key.empty() ? wxString() : device);
    Flush();
}

wxString KTBSettings::GetDorvikKey() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A key counts for the device it was kept with: one kept without its MAC (as
    // earlier versions kept it) or with another device's is no key of this login's.
    const wxString device = ReadString(KTBKey::DorvikMAC);
    if (device.empty() || ReadString(KTBKey::DorvikKeyMAC).CmpNoCase(device) != 0)
        return wxString();
    return ReadString(KTBKey::DorvikKey);
}

void KTBSettings::SetDorvikKey(const wxString& mac, const wxString& key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    WriteOrDelete(KTBKey::DorvikKey, key);
    WriteOrDelete(KTBKey::DorvikKeyMAC, key.empty() ? wxString() : mac);
}

bool KTBSettings::RemoveForeignDorvikLogin()
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    wxString oldDevice;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!HasRememberedDevice() || !m_config->HasEntry(KTBKey::DorvikMAC))
            return false;
        oldDevice = GetDorvikMAC();
        if (oldDevice.CmpNoCase(GetSelectedMAC()) == 0)
            return false;
    }
    if (m_secrets && !oldDevice.empty())
        m_secrets->Remove(KeysOf(KTB_LOGIN_DORVIK).name, oldDevice);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return false;
    const char* const keys[] = {KTBKey::DorvikUsername,  KTBKey::DorvikPassword, KTBKey::DorvikRememberMe,
                                KTBKey::DorvikMAC,       KTBKey::DorvikIP,       KTBKey::DorvikPort,
                                KTBKey::DorvikShareList, KTBKey::DorvikKey,      KTBKey::DorvikKeyMAC,
                                KTBKey::DorvikLoginIP};
    for (const char* key : keys)
        m_config->DeleteEntry(key, true);
    Flush();
    return true;
}

wxString KTBSettings::GetDorvikLoginIP() const
{
    return ReadString(KTBKey::DorvikLoginIP);
}

void KTBSettings::SetDorvikLoginIP(const wxString& ip)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        WriteOrDelete(KTBKey::DorvikLoginIP, ip);
}

// ---- /Dispute ----------------------------------------------------------------

namespace
{
// The dispute kept in the group `group` (its entries MAC, Home, Hosts); false
// when it does not read whole.
bool ReadDispute(const wxFileConfig* config, const wxString& group, KTBDispute* dispute)
{
    const auto read = [&](const char* name) {
        return ReadKept(config, (group + "/" + name).utf8_str().data(), wxString());
    };
    dispute->mac = read("MAC");
    dispute->home = read("Home");
    dispute->hosts.clear();
    wxString rest = read("Hosts");
    int end;
    while ((end = rest.Find(';')) != wxNOT_FOUND) {
        const wxString host = rest.Left(end);
        rest = rest.Mid(end + 1);
        if (IsInvalidIPv4(host.utf8_str()) == 0)
            dispute->hosts.push_back(host);
    }
    unsigned char bytes[6];
    return KTBParseMACText(dispute->mac, bytes) && IsInvalidIPv4(dispute->home.utf8_str()) == 0 &&
           !dispute->hosts.empty();
}

// The names of the entries and of the groups in the existing group `group`.
void ListGroup(wxFileConfig* config, const wxString& group, std::vector<wxString>* entries,
               std::vector<wxString>* groups)
{
    // Walking a group moves the path: it is put back.
    const wxString path = config->GetPath();
    config->SetPath(group);
    wxString name;
    long at;
    for (bool more = config->GetFirstEntry(name, at); more; more = config->GetNextEntry(name, at))
        entries->push_back(name);
    for (bool more = config->GetFirstGroup(name, at); more; more = config->GetNextGroup(name, at))
        groups->push_back(name);
    config->SetPath(path);
}
}   // namespace

std::vector<KTBDispute> KTBSettings::GetDisputes(bool* damaged) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<KTBDispute> disputes;
    bool bad = false;
    // The dispute in `group`, whose entries are `names`.
    const auto take = [&](const wxString& group, const std::vector<wxString>& names) {
        KTBDispute dispute;
        const bool whole = ReadDispute(m_config.get(), group, &dispute);
        const bool again = std::any_of(disputes.begin(), disputes.end(),
                                       [&](const KTBDispute& kept) { return kept.mac.CmpNoCase(dispute.mac) == 0; });
        const bool other = std::any_of(names.begin(), names.end(), [](const wxString& name) {
            return name != "MAC" && name != "Home" && name != "Hosts";
        });
        if (whole && !again)
            disputes.push_back(dispute);
        bad = bad || !whole || again || other;
    };
    if (m_config && m_config->HasGroup(KTBKey::DisputeGroup)) {
        std::vector<wxString> entries, groups;
        ListGroup(m_config.get(), KTBKey::DisputeGroup, &entries, &groups);
        // The one dispute of an earlier version.
        if (!entries.empty())
            take(KTBKey::DisputeGroup, entries);
        for (const wxString& name : groups) {
            const wxString group = wxString(KTBKey::DisputeGroup) + "/" + name;
            std::vector<wxString> inner, nested;
            ListGroup(m_config.get(), group, &inner, &nested);
            bad = bad || !nested.empty();
            take(group, inner);
        }
    }
    if (damaged)
        *damaged = bad;
    return disputes;
}

bool KTBSettings::SetDisputes(const std::vector<KTBDispute>& disputes, bool wait)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_config)
            return false;
        if (m_config->HasGroup(KTBKey::DisputeGroup))
            m_config->DeleteGroup(KTBKey::DisputeGroup);
        int number = 0;
        for (const KTBDispute& dispute : disputes) {
            wxString list;
            for (const wxString& host : dispute.hosts)
                list << host << ';';
            const wxString group = wxString::Format("%s/%d/", KTBKey::DisputeGroup, ++number);
            m_config->Write(group + "MAC", dispute.mac);
            m_config->Write(group + "Home", dispute.home);
            m_config->Write(group + "Hosts", list);
        }
    }
    // The saver writes it; a wait is for the disk, with no lock of the settings held.
    return Flush(wait);
}

// ---- /Mount ----------------------------------------------------------------

bool KTBSettings::GetMountGuest() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadFlag(m_config.get(), KTBKey::MountGuest);
}

void KTBSettings::SetMountGuest(bool guest)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::MountGuest, guest);
}

// ---- Logins ----------------------------------------------------------------

bool KTBSettings::HasLogin(KTBLoginGroup group) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KeysOf(group).username);
}

bool KTBSettings::FilePassword(KTBLoginGroup group, const wxString& device, wxString* password, bool* askStore) const
{
    *askStore = false;
    if (!m_config)
        return false;
    const LoginKeys& keys = KeysOf(group);
    // A value in the file is either an old one or was written because the
    // secret store could not be reached; a successful store removes it.
    if (m_config->HasEntry(keys.password)) {
        *password = DecodePassword(ReadKept(m_config.get(), keys.password, wxString()));
        return true;
    }
    *askStore = m_secrets && !device.empty();
    return false;
}

KTBLogin KTBSettings::ReadLoginFromFile(KTBLoginGroup group, const wxString& device, bool* passwordInStore) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KTBLogin login;
    *passwordInStore = false;
    if (!m_config)
        return login;
    const LoginKeys& keys = KeysOf(group);
    login.username = ReadKept(m_config.get(), keys.username, wxString());
    FilePassword(group, device, &login.password, passwordInStore);
    login.rememberMe = ReadFlag(m_config.get(), keys.rememberMe);
    return login;
}

KTBLogin KTBSettings::ReadLogin(KTBLoginGroup group, const wxString& device) const
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    bool askStore = false;
    KTBLogin login = ReadLoginFromFile(group, device, &askStore);
    wxString secret;
    if (askStore && m_secrets->Lookup(KeysOf(group).name, device, &secret) == SecretStore::SECRET_OK)
        login.password = secret;
    return login;
}

void KTBSettings::SaveLogin(KTBLoginGroup group, const wxString& device, const KTBLogin& login)
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    const PasswordEntry entry = PlacePassword(group, device, login.password, login.rememberMe);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        WriteLoginEntries(group, login, entry);
}

wxString KTBSettings::ReadPassword(KTBLoginGroup group, const wxString& device) const
{
    wxString password;
    TryReadPassword(group, device, &password);
    return password;
}

bool KTBSettings::TryReadPassword(KTBLoginGroup group, const wxString& device, wxString* password) const
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    bool askStore = false;
    wxString found;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (FilePassword(group, device, &found, &askStore)) {
            *password = found;
            return true;
        }
    }
    if (askStore && !m_secrets->LookupOrEmpty(KeysOf(group).name, device, &found))
        return false;
    *password = found;
    return true;
}

KTBSettings::PasswordEntry KTBSettings::PlacePassword(KTBLoginGroup group, const wxString& device,
                                                      const wxString& password, bool rememberMe)
{
    const LoginKeys& keys = KeysOf(group);
    const bool keep = group == KTB_LOGIN_DORVIK || rememberMe;
    PasswordEntry entry;
    if (!keep || password.empty()) {
        if (m_secrets && !device.empty())
            m_secrets->Remove(keys.name, device);
        entry.remove = !keep;   // a kept empty password is the empty text
        return entry;
    }
    if (m_secrets && !device.empty() && m_secrets->Store(keys.name, device, password) == SecretStore::SECRET_OK) {
        entry.remove = true;
        return entry;
    }
    entry.value = EncodePassword(password);
    return entry;
}

void KTBSettings::WritePasswordEntry(KTBLoginGroup group, const PasswordEntry& entry)
{
    const LoginKeys& keys = KeysOf(group);
    if (entry.remove)
        m_config->DeleteEntry(keys.password, false);
    else
        m_config->Write(keys.password, entry.value);
}

void KTBSettings::WriteLoginEntries(KTBLoginGroup group, const KTBLogin& login, const PasswordEntry& entry)
{
    const LoginKeys& keys = KeysOf(group);
    m_config->Write(keys.username, login.username);
    WritePasswordEntry(group, entry);
    m_config->Write(keys.rememberMe, login.rememberMe);
}

void KTBSettings::WritePassword(KTBLoginGroup group, const wxString& device, const wxString& password, bool rememberMe)
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    const PasswordEntry entry = PlacePassword(group, device, password, rememberMe);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        WritePasswordEntry(group, entry);
}

// ---- Device ----------------------------------------------------------------

wxString KTBSettings::GetDeviceAdminPin() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return DEFAULT_ADMIN_PIN;
    return ReadKept(m_config.get(), KTBKey::DeviceAdminPin, wxString(DEFAULT_ADMIN_PIN));
}

void KTBSettings::SetDeviceAdminPin(const wxString& pin)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DeviceAdminPin, pin);
}

// ---- Conversions -----------------------------------------------------------

wxString KTBSettings::EncodePassword(const wxString& password)
{
    if (password.empty())
        return wxString();
    const wxScopedCharBuffer utf8 = password.utf8_str();
    return wxBase64Encode(utf8.data(), utf8.length());
}

wxString KTBSettings::DecodePassword(const wxString& stored)
{
    if (stored.empty())
        return wxString();
    const wxScopedCharBuffer src = stored.utf8_str();
    size_t errPos = 0;
    wxMemoryBuffer bytes = wxBase64Decode(src.data(), src.length(), wxBase64DecodeMode_Strict, &errPos);
    if (bytes.IsEmpty() && errPos > 0) {
        // Keep what decodes before the first bad character.
        bytes = wxBase64Decode(src.data(), errPos / 4 * 4, wxBase64DecodeMode_Strict);
    }
    const char* data = static_cast<const char*>(bytes.GetData());
    size_t len = std::min<size_t>(bytes.GetDataLen(), MAX_PASSWORD_BYTES);
    if (const void* zero = len ? std::memchr(data, 0, len) : nullptr)
        len = static_cast<const char*>(zero) - data;
    if (len == 0)
        return wxString();
    wxString text = wxString::FromUTF8(data, len);
    if (text.empty())
        text = wxString(data, wxConvLibc, len);
    if (text.empty())
        text = wxString(data, wxConvISO8859_1, len);
    return text;
}
