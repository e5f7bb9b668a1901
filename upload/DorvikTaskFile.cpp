#include "upload/DorvikTaskFile.h"

#include "core/KTBSettings.h"
#include "platform/MonotonicClock.h"
#include "platform/SecretStore.h"
#include "upload/FTPListElement.h"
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
#include <unordered_map>
#include <vector>

namespace
{
const char* const SECRET_GROUP = "DorvikTask";
// A password the store refused is put into the file meanwhile, and offered to
// the store again after this long.
const long long STORE_RETRY_MS = 60000;

// Values in the settings file's INI form: quoted when they start with a blank
// or a quote, or end with a blank (a reader trims lines); line ends, tabs, backslashes (and quotes inside
// quotes) escaped.
void AppendValue(std::string* out, const wxString& value)
{
    const std::string v = TextToUtf8(value);
    const bool quote = !v.empty() && (v[0] == ' ' || v[0] == '\t' || v[0] == '"' || v.back() == ' ' || v.back() == '\t');
    if (quote)
        *out += '"';
    for (char c : v) {
        switch (c) {
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        case '\\': *out += "\\\\"; break;
        case '"': *out += quote ? "\\\"" : "\""; break;
        default: *out += c;
        }
    }
    if (quote)
        *out += '"';
}

std::string UnescapeValue(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
    const bool quoted = !v.empty() && v[0] == '"';
    for (size_t n = quoted ? 1 : 0; n < v.size(); ++n) {
        if (v[n] == '\\' && n + 1 < v.size()) {
            switch (v[++n]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            default: out += '\\'; out += v[n];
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

// A journal line as AppendStart writes it, "S <id> <size> <mtime>", its
// numbers read as the task file's own: a size out of that range is no start.
bool ParseStartLine(const std::string& line, unsigned long long* id, unsigned long long* size, long long* mtime)
{
    if (line.compare(0, 2, "S ") != 0)
        return false;
    const size_t a = line.find(' ', 2);
    const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    long long i = 0, sz = 0, tm = 0;
    if (b == std::string::npos || !ParseLong(line.substr(2, a - 2), &i) || i <= 0 ||
        !ParseLong(line.substr(a + 1, b - a - 1), &sz) || sz < 0 || !ParseLong(line.substr(b + 1), &tm))
        return false;
    *id = (unsigned long long)i;
    *size = (unsigned long long)sz;
    *mtime = tm;
    return true;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* data)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data->append(buf, (size_t)n);
    }
    ::close(fd);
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

// One group's entries in file order, pointing into the file's text (values
// still escaped); a key given twice takes its last value.
struct Group
{
    struct Entry
    {
        std::string_view key, value;
    };
    std::vector<Entry> entries;

    const Entry* Find(const char* name) const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (SameKey(it->key, name))
                return &*it;
        return nullptr;
    }
    bool Has(const char* name) const { return Find(name) != nullptr; }
    std::string Get(const char* name) const
    {
        const Entry* e = Find(name);
        return e ? UnescapeValue(e->value) : std::string();
    }
};
typedef std::unordered_map<std::string, Group> Groups;

// Group names lower-cased; read in one pass over the text, which the groups
// point into.
Groups ParseIni(const std::string& text)
{
    Groups groups;
    groups.reserve((size_t)std::count(text.begin(), text.end(), '['));
    Group* current = &groups[""];
    const std::string_view all(text);
    size_t pos = all.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = all.size();
        const std::string_view line = Trim(all.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            while (!name.empty() && name[0] == '/')
                name.remove_prefix(1);
            current = &groups[Lower(name)];
            if (current->entries.empty())
                current->entries.reserve(10);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        current->entries.push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
    return groups;
}
}

DorvikTaskFile::DorvikTaskFile(const wxString& path, std::shared_ptr<SecretStore> secrets)
    : m_path(path), m_secrets(std::move(secrets))
{
}

wxString DorvikTaskFile::PasswordKey(const wxString& account, const wxString& mac, const wxString& ip)
{
    return account + "@" + (mac.empty() ? ip : mac);
}

std::string DorvikTaskFile::FormatEntries(const TaskRecord& r)
{
    std::string out = FormatFixedEntries(r.fileName, r.account, r.destination, r.ip, r.mac, r.port);
    AppendProgressEntries(&out, r.id, r.started, r.startedSize, r.startedTime);
    return out;
}

std::string DorvikTaskFile::FormatFixedEntries(const wxString& fileName, const wxString& account,
                                               const wxString& destination, const wxString& ip, const wxString& mac,
                                               int port)
{
    std::string out;
    out.reserve(256);
    out += "FileName=";
    AppendValue(&out, fileName);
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

void DorvikTaskFile::AppendProgressEntries(std::string* out, unsigned long long id, bool started,
                                           unsigned long long startedSize, long long startedTime)
{
    *out += "Id=";
    *out += std::to_string(id);
    if (started) {
        *out += "\nStartedSize=";
        *out += std::to_string(startedSize);
        *out += "\nStartedTime=";
        *out += std::to_string(startedTime);
    }
    *out += '\n';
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
    switch (m_secrets->Lookup(SECRET_GROUP, key, &secret)) {
    case SecretStore::SECRET_OK:
        break;
    case SecretStore::SECRET_NOT_FOUND:
        secret.clear();
        break;
    default:
        return false;
    }
    if (!secret.empty()) {
        std::lock_guard<std::mutex> lock(m_passwordLock);
        m_stored[key] = secret;
    }
    *password = secret;
    return true;
}

bool DorvikTaskFile::Save(const std::vector<TaskRecord>& records)
{
    for (const TaskRecord& r : records)
        if (!r.passwordUnread)
            PasswordEntry(r.account, r.mac, r.ip, r.password, true);
    return SaveText([&] {
        std::string out;
        for (size_t n = 0; n < records.size(); ++n) {
            const TaskRecord& r = records[n];
            out += "[Task-" + std::to_string(n) + "]\n" + FormatEntries(r) +
                   (r.passwordUnread ? UnreadPasswordEntry(r.passwordUnread)
                                     : PasswordEntry(r.account, r.mac, r.ip, r.password, false));
        }
        return out + "[Info]\nTask_Num=" + std::to_string(records.size()) + "\n";
    });
}

bool DorvikTaskFile::SaveText(const std::function<std::string()>& build, int* error)
{
    std::lock_guard<std::mutex> lock(m_journalLock);
    const std::string out = build();
    const std::string path = std::string(m_path.fn_str());
    const std::string temp = path + ".tmp";
    auto fail = [error] {
        if (error)
            *error = errno ? errno : EIO;
        return false;
    };
    errno = 0;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail();
    fchmod(fd, 0600);
    bool ok = WriteAll(fd, out) && fdatasync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = err;
        return fail();
    }
    const std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    // Everything the journal said is in the file now.
    if (m_journal >= 0)
        (void)!ftruncate(m_journal, 0);
    else
        ::unlink((path + ".journal").c_str());
    return true;
}

bool DorvikTaskFile::AppendStart(unsigned long long id, unsigned long long size, long long mtime, int* error)
{
    std::lock_guard<std::mutex> lock(m_journalLock);
    auto fail = [error](int err) {
        if (error)
            *error = err ? err : EIO;
        return false;
    };
    if (m_journal < 0) {
        m_journal = ::open(std::string(GetJournalPath().fn_str()).c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (m_journal < 0)
            return fail(errno);
        fchmod(m_journal, 0600);
    }
    const std::string line = "S " + std::to_string(id) + " " + std::to_string(size) + " " + std::to_string(mtime) + "\n";
    struct stat st;
    const off_t before = fstat(m_journal, &st) == 0 ? st.st_size : -1;
    errno = 0;
    if (WriteAll(m_journal, line))
        return true;
    // A full disk may take part of the line: it goes, or the next line
    // would be read as its tail.
    const int err = errno ? errno : ENOSPC;
    if (before >= 0)
        (void)!ftruncate(m_journal, before);
    return fail(err);
}

std::vector<TaskRecord> DorvikTaskFile::Load()
{
    std::vector<TaskRecord> records;
    std::string text;
    if (!ReadWholeFile(std::string(m_path.fn_str()), &text))
        return records;
    const Groups groups = ParseIni(text);
    long long count = 0;
    auto info = groups.find("info");
    if (info != groups.end()) {
        if (!ParseLong(info->second.Get("task_num"), &count))
            count = 0;
    }
    // Each key is asked for once: its password, or that the store did not answer.
    std::map<wxString, std::pair<bool, wxString>> looked;
    // The toolkit's strings have no cheap move: the records are made in place.
    records.reserve((size_t)std::max(0LL, std::min(count, (long long)groups.size())));
    for (long long i = 0; i < count; ++i) {
        auto g = groups.find("task-" + std::to_string(i));
        if (g == groups.end())
            break;   // a damaged or inflated count ends at the first gap
        const Group& e = g->second;
        auto get = [&e](const char* name) { return Utf8ToText(e.Get(name)); };
        records.emplace_back();
        TaskRecord& r = records.back();
        r.fileName = get("filename");
        r.account = get("account");
        r.destination = get("destination");
        r.ip = get("ip");
        r.mac = get("mac");
        long long v = 0;
        r.port = ParseLong(e.Get("port"), &v) && v > 0 && v < 65536 ? (int)v : 21;
        if (ParseLong(e.Get("id"), &v) && v > 0)
            r.id = (unsigned long long)v;
        long long sz = 0, tm = 0;
        if (ParseLong(e.Get("startedsize"), &sz) && sz >= 0 && ParseLong(e.Get("startedtime"), &tm)) {
            r.started = true;
            r.startedSize = (unsigned long long)sz;
            r.startedTime = tm;
        }
        if (e.Has("password")) {
            r.password = KTBSettings::DecodePassword(get("password"));
        } else if (e.Get("loginpassword") == "1") {
            r.passwordUnread = PASSWORD_UNREAD_LOGIN;
        } else if (m_secrets) {
            const wxString key = PasswordKey(r.account, r.mac, r.ip);
            auto it = looked.find(key);
            if (it == looked.end()) {
                wxString secret;
                const bool read = TryReadPassword(r.account, r.mac, r.ip, &secret);
                it = looked.emplace(key, std::make_pair(read, secret)).first;
            }
            // A store that did not answer leaves the password unread: asked
            // for again later, never taken (or saved) as an empty one.
            if (it->second.first)
                r.password = it->second.second;
            else
                r.passwordUnread = PASSWORD_UNREAD_TASKS;
        }
    }
    // A file without ids numbers its jobs by their place, as the journal of
    // a run that could not save them over it names them.
    if (std::none_of(records.begin(), records.end(), [](const TaskRecord& r) { return r.id != 0; }))
        for (size_t n = 0; n < records.size(); ++n)
            records[n].id = n + 1;
    // Transfers started after the last save.
    std::string journal;
    if (ReadWholeFile(std::string(GetJournalPath().fn_str()), &journal)) {
        std::map<unsigned long long, size_t> byId;
        for (size_t n = 0; n < records.size(); ++n)
            if (records[n].id)
                byId[records[n].id] = n;
        size_t pos = 0;
        while (pos < journal.size()) {
            size_t eol = journal.find('\n', pos);
            if (eol == std::string::npos)
                break;   // a line cut short by a crash
            unsigned long long id = 0, size = 0;
            long long mtime = 0;
            if (ParseStartLine(journal.substr(pos, eol - pos), &id, &size, &mtime)) {
                auto it = byId.find(id);
                if (it != byId.end()) {
                    TaskRecord& r = records[it->second];
                    r.started = true;
                    r.startedSize = size;
                    r.startedTime = mtime;
                }
            }
            pos = eol + 1;
        }
    }
    return records;
}
