#include "platform/Opener.h"
#include "platform/CommandRunner.h"
#include "platform/MainThread.h"
#include "platform/OwnThread.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

namespace
{
// Any "authtok" value left in text (plain or percent-encoded "=") becomes "<token>".
wxString RedactSessionTokens(const wxString& text)
{
    wxString out;
    const wxString lower = text.Lower();
    size_t at = 0;
    for (;;) {
        const size_t found = lower.find(wxT("authtok"), at);
        if (found == wxString::npos)
            break;
        size_t value = found + 7;
        if (lower.compare(value, 1, wxT("=")) == 0)
            value += 1;
        else if (lower.compare(value, 3, wxT("%3d")) == 0)
            value += 3;
        else {
            out << text.substr(at, value - at);
            at = value;
            continue;
        }
        size_t end = value;
        while (end < text.length() && wxIsalnum(text[end]))
            ++end;
        out << text.substr(at, value - at) << wxT("<token>");
        at = end;
    }
    out << text.substr(at);
    return out;
}

bool IsWebAddress(const wxString& target)
{
    return target.StartsWith(wxT("http://")) || target.StartsWith(wxT("https://"));
}

// A folder only this user can enter, as it is (never through a link).
bool IsPrivateFolder(const char* path)
{
    struct stat st;
    return path && *path == '/' && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Who is asking: true when the other end of a loopback connection is a socket
// of this user (Linux: the kernel's socket tables name each socket's owner). A
// connection whose owner cannot be found is not taken as this user's.
bool PeerIsThisUser(int fd)
{
#ifdef __linux__
    sockaddr_in local, peer;
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (::getsockname(fd, (sockaddr*)&local, &localLen) != 0 || ::getpeername(fd, (sockaddr*)&peer, &peerLen) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET)
        return false;
    // The asker's socket as the tables print it: its own address first. An
    // IPv6 socket that reached us does so through an IPv4-mapped address.
    auto v4 = [](const sockaddr_in& a) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", (unsigned)a.sin_addr.s_addr, (unsigned)ntohs(a.sin_port));
        return std::string(text);
    };
    auto v6 = [](const sockaddr_in& a) {
        unsigned char bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(bytes + 12, &a.sin_addr.s_addr, 4);
        uint32_t words[4];
        std::memcpy(words, bytes, sizeof words);
        char text[40];
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", (unsigned)words[0], (unsigned)words[1],
                      (unsigned)words[2], (unsigned)words[3], (unsigned)ntohs(a.sin_port));
        return std::string(text);
    };
    const struct
    {
        const char* table;
        std::string asker, us;
    } tables[] = {{"/proc/net/tcp", v4(peer), v4(local)}, {"/proc/net/tcp6", v6(peer), v6(local)}};
    for (const auto& t : tables) {
        std::ifstream in(t.table);
        std::string line;
        std::getline(in, line);   // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, own, other, state, queues, timer, retransmits;
            unsigned long uid;
            if (!(fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid))
                continue;
            if (own == t.asker && other == t.us)
                return uid == (unsigned long)::getuid();
        }
    }
    return false;
#else
    (void)fd;
    return true;
#endif
}

std::string RandomPath()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string path = "/";
    for (unsigned char b : bytes) {
        path += hex[b >> 4];
        path += hex[b & 15];
    }
    return path;
}

std::string HttpReply(int status, const char* reason, const std::string& body = std::string(),
                      const char* type = "text/plain; charset=utf-8")
{
    std::string reply = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
    reply += std::string("Content-Type: ") + type + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    reply += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n";
    reply += "Connection: close\r\n\r\n";
    return reply + body;
}

const char kLeftPrefix[] = "bramble-";
const char kLeftPage[] = "bramble-open-";

// name is prefix + six characters + suffix.
bool NamedLike(const char* name, const char* prefix, const char* suffix)
{
    const size_t p = std::strlen(prefix), s = std::strlen(suffix), n = std::strlen(name);
    return n == p + 6 + s && std::strncmp(name, prefix, p) == 0 && std::strcmp(name + p + 6, suffix) == 0;
}

// The entries of the folder open as dir, read through a copy of it.
DIR* ListOf(int dir)
{
    const int copy = ::dup(dir);
    DIR* list = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!list && copy >= 0)
        ::close(copy);
    return list;
}

// Removes the pages in folder (open as dir) that an earlier version left: a
// regular file of this user named as those pages were. True when one went.
bool RemoveLeftPages(int dir)
{
    DIR* list = ListOf(dir);
    if (!list)
        return false;
    bool removed = false;
    while (const dirent* entry = ::readdir(list)) {
        struct stat st;
        if (NamedLike(entry->d_name, kLeftPage, ".html") &&
            ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::getuid() && ::unlinkat(dir, entry->d_name, 0) == 0)
            removed = true;
    }
    ::closedir(list);
    return removed;
}
}   // namespace

// The hand-off pages of one opener: each served once, on 127.0.0.1 at a path
// nobody can guess, to a socket of this user; asked again, it answers 410.
// One thread serves them all without ever blocking, and ends each listener
// once its time is up, and all of them when the opener goes.
class DesktopOpener::Pages
{
public:
    explicit Pages(std::chrono::milliseconds life) : m_life(life) {}

    ~Pages()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        Wake();
        if (m_server.joinable())
            m_server.join();
        for (const Page& page : m_pages)
            End(page);
        for (const Asker& asker : m_askers)
            ::close(asker.fd);
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }

    // Serves a page that forwards to url; the address it is served at, or
    // empty (why says why).
    wxString Serve(const wxString& url, wxString* why)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wake[0] < 0 && ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            *why = wxString::FromUTF8(std::strerror(errno));
            return wxString();
        }
        Page page;
        page.path = RandomPath();
        if (page.path.empty()) {
            *why = _("No random numbers could be had.");
            return wxString();
        }
        page.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (page.listener < 0 || ::bind(page.listener, (sockaddr*)&addr, sizeof addr) != 0 ||
            ::listen(page.listener, 8) != 0 || ::getsockname(page.listener, (sockaddr*)&addr, &len) != 0) {
            *why = wxString::FromUTF8(std::strerror(errno));
            if (page.listener >= 0)
                ::close(page.listener);
            return wxString();
        }
        page.address = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + page.path;
        page.body = ForwardingPage(url).utf8_str().data();
        page.due = std::chrono::steady_clock::now() + m_life;
        m_pages.push_back(page);
        if (!m_server.joinable())
            m_server = OwnThread([this] { Run(); });
        Wake();
        return wxString::FromUTF8(page.address.c_str());
    }

    // Ends the page served at address at once.
    void Remove(const wxString& address)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string name = address.utf8_str().data();
        for (Page& page : m_pages)
            if (page.address == name)
                page.due = std::chrono::steady_clock::now();
        Wake();
    }

private:
    struct Page
    {
        int listener = -1;
        std::string path, address, body;
        std::chrono::steady_clock::time_point due;
        bool served = false;
        unsigned long refused = 0;   // connections of other users, closed unanswered
    };
    // A connection to one of the pages, until its request is answered.
    struct Asker
    {
        int fd;
        std::string path;   // of the page it reached
        std::string in, out;
        size_t sent = 0;
        std::chrono::steady_clock::time_point due;
    };
    enum
    {
        MAX_ASKERS = 32,
        MAX_REQUEST = 8192,
        ASKER_SECONDS = 20
    };

    void Wake()
    {
        if (m_wake[1] >= 0)
            (void)!::write(m_wake[1], "x", 1);
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            const auto now = std::chrono::steady_clock::now();
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
            auto next = now + std::chrono::hours(1);
            for (const Page& page : m_pages) {
                fds.push_back({page.listener, POLLIN, 0});
                next = std::min(next, page.due);
            }
            for (const Asker& asker : m_askers) {
                fds.push_back({asker.fd, (short)(asker.out.empty() ? POLLIN : POLLOUT), 0});
                next = std::min(next, asker.due);
            }
            const long long waitMs =
                std::max(0LL, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
            lock.unlock();
            ::poll(fds.data(), fds.size(), (int)std::min(waitMs, 3600000LL));
            lock.lock();
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {}
            for (const pollfd& p : fds)
                if (p.revents && p.fd != m_wake[0])
                    Ready(p.fd);
            EndWhatIsDue();
        }
    }

    void Ready(int fd)
    {
        for (Page& page : m_pages) {
            if (page.listener != fd)
                continue;
            for (;;) {
                const int asker = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (asker < 0)
                    break;
                // Asked at once, while the asker's socket is connected and so
                // known: another user's connection is closed unanswered, and
                // takes no place among this user's.
                if (!PeerIsThisUser(asker)) {
                    ::close(asker);
                    ++page.refused;
                    continue;
                }
                if (m_askers.size() >= MAX_ASKERS) {
                    ::close(asker);
                    continue;
                }
                m_askers.push_back(Asker{asker, page.path, std::string(), std::string(), 0,
                                         std::chrono::steady_clock::now() + std::chrono::seconds(ASKER_SECONDS)});
            }
            return;
        }
        for (size_t i = 0; i < m_askers.size(); ++i) {
            Asker& asker = m_askers[i];
            if (asker.fd != fd)
                continue;
            bool done = false;
            if (asker.out.empty()) {
                char buf[2048];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0)
                    asker.in.append(buf, n);
                if (asker.in.find("\r\n\r\n") != std::string::npos || asker.in.size() > MAX_REQUEST ||
                    (n == 0 && !asker.in.empty()))
                    asker.out = Answer(asker);
                else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    done = true;
            } else {
                const ssize_t n =
                    ::send(fd, asker.out.data() + asker.sent, asker.out.size() - asker.sent, MSG_NOSIGNAL);
                if (n > 0)
                    asker.sent += n;
                done = asker.sent == asker.out.size() || (n < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (done) {
                ::close(fd);
                m_askers.erase(m_askers.begin() + i);
            }
            return;
        }
    }

    // The reply to one request: the page once, to this user's socket only.
    std::string Answer(const Asker& asker)
    {
        const std::string line = asker.in.substr(0, asker.in.find("\r\n"));
        const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos)
            return HttpReply(400, "Bad Request");
        const std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        if (target != asker.path)
            return HttpReply(404, "Not Found");
        if (method != "GET")
            return HttpReply(405, "Method Not Allowed");
        for (Page& page : m_pages) {
            if (page.path != asker.path || page.served)
                continue;
            page.served = true;
            return HttpReply(200, "OK", page.body, "text/html; charset=utf-8");
        }
        return HttpReply(410, "Gone");
    }

    // Closes the page's listener, saying once how many connections of other
    // users it refused.
    static void End(const Page& page)
    {
        ::close(page.listener);
        if (page.refused == 1)
            wxLogMessage(wxT("1 connection from another user to a page of this program was refused."));
        else if (page.refused > 1)
            wxLogMessage(wxT("%lu connections from another user to a page of this program were refused."),
                         page.refused);
    }

    void EndWhatIsDue()
    {
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = m_pages.size(); i-- > 0;) {
            if (m_pages[i].due <= now) {
                End(m_pages[i]);
                m_pages.erase(m_pages.begin() + i);
            }
        }
        for (size_t i = m_askers.size(); i-- > 0;) {
            if (m_askers[i].due <= now) {
                ::close(m_askers[i].fd);
                m_askers.erase(m_askers.begin() + i);
            }
        }
    }

    const std::chrono::milliseconds m_life;
    std::mutex m_mutex;
    std::vector<Page> m_pages;
    std::vector<Asker> m_askers;
    int m_wake[2] = {-1, -1};
    std::thread m_server;
    bool m_stop = false;
};

void DesktopOpener::RemoveLeftovers()
{
    // The runtime folder, when it is this user's alone.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime)) {
        const int dir = ::open(runtime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir >= 0) {
            RemoveLeftPages(dir);
            ::close(dir);
        }
    }
    // The folders of this user's own (0700) under the temporary folder.
    const std::string tmp(wxFileName::GetTempDir().fn_str());
    const int top = ::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return;
    DIR* list = ListOf(top);
    while (const dirent* entry = list ? ::readdir(list) : nullptr) {
        if (!NamedLike(entry->d_name, kLeftPrefix, ""))
            continue;
        const int dir = ::openat(top, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (dir < 0)
            continue;
        // The folder goes with its pages, when nothing else is in it.
        if (::fstat(dir, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 &&
            RemoveLeftPages(dir))
            ::unlinkat(top, entry->d_name, AT_REMOVEDIR);
        ::close(dir);
    }
    if (list)
        ::closedir(list);
    ::close(top);
}

bool FindInPath(const wxString& program)
{
    wxString path;
    if (!wxGetEnv(wxT("PATH"), &path))
        path = wxT("/usr/bin:/bin");
    wxStringTokenizer dirs(path, wxT(":"));
    while (dirs.HasMoreTokens()) {
        const wxString candidate = dirs.GetNextToken() + wxT("/") + program;
        if (access(candidate.utf8_str(), X_OK) == 0)
            return true;
    }
    return false;
}

DesktopOpener::DesktopOpener(CommandRunner* runner, FailureHandler onFailure, std::chrono::milliseconds pageLife)
    : m_runner(runner),
      m_onFailure(std::move(onFailure)),
      m_pages(new Pages(pageLife))
{
}

DesktopOpener::~DesktopOpener() {}

wxString DesktopOpener::ForwardingPage(const wxString& url)
{
    // The address once as an HTML attribute, once as a script string; only
    // letters, digits and characters that mean nothing in either stay as they are.
    wxString attr, script;
    for (wxString::const_iterator it = url.begin(); it != url.end(); ++it) {
        const unsigned c = (*it).GetValue();
        const bool plain = c != 0 && c < 0x80 && (wxIsalnum(c) || std::strchr("-._~:/?,=%", (int)c));
        if (plain) {
            attr << *it;
            script << *it;
            continue;
        }
        attr << wxString::Format(wxT("&#%u;"), c);
        if (c < 0x10000)
            script << wxString::Format(wxT("\\u%04x"), c);
        else
            script << wxString::Format(wxT("\\u%04x\\u%04x"), 0xD800 + ((c - 0x10000) >> 10),
                                       0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    return wxT("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n")
               wxT("<meta name=\"referrer\" content=\"no-referrer\">\n")
                   wxT("<meta http-equiv=\"refresh\" content=\"0; url=") +
           attr + wxT("\">\n") wxT("<script>window.location.replace(\"") + script +
           wxT("\");</script>\n") wxT("</head><body></body></html>\n");
}

std::vector<wxString> DesktopOpener::OpenCommand(const wxString& urlOrPath)
{
#ifdef __APPLE__
    return {wxT("open"), urlOrPath};
#else
    if (FindInPath(wxT("xdg-open")))
        return {wxT("xdg-open"), urlOrPath};
    if (FindInPath(wxT("gio")))
        return {wxT("gio"), wxT("open"), urlOrPath};
    return {};
#endif
}

wxString DesktopOpener::LoggableOutput(const wxString& output, const wxString& urlOrPath, const wxString& shown)
{
    wxString text = output;
    if (!urlOrPath.empty()) {
        // A local path comes back as a file:// address in some handlers' words.
        text.Replace(wxT("file://") + urlOrPath, shown.empty() ? urlOrPath : shown);
        text.Replace(urlOrPath, shown.empty() ? urlOrPath : shown);
    }
    return RedactSessionTokens(text);
}

bool DesktopOpener::Open(const wxString& urlOrPath, const wxString& shown)
{
    const wxString named = shown.empty() ? urlOrPath : shown;
    const FailureHandler onFailure = m_onFailure;
    wxString target = urlOrPath;
    wxString page;
    if (!shown.empty() && shown != urlOrPath && IsWebAddress(urlOrPath)) {
        wxString why;
        page = m_pages->Serve(urlOrPath, &why);
        if (page.empty()) {
            wxLogMessage(wxT("The page that opens %s could not be served: %s"), named, why);
            if (onFailure)
                onFailure(named, why);
            return false;
        }
        target = page;
    }
    const std::vector<wxString> argv = OpenCommand(target);
    if (argv.empty()) {
        if (!page.empty())
            m_pages->Remove(page);
        wxLogMessage(wxT("No program to open %s was found."), named);
        if (onFailure)
            onFailure(named, _("No web browser or file manager was found."));
        return false;
    }

    const wxString program = argv[0];
    auto ended = [program, target, named, onFailure](const CommandResult& r) {
        const wxString text = LoggableOutput(r.output, target, named).Strip(wxString::both);
        const bool failed = r.exitStatus != 0;
        PostToMainThread([program, text, failed, named, onFailure] {
            // Handlers put their own name first, or not.
            const wxString own = program + wxT(": ");
            if (!text.empty())
                wxLogMessage(wxT("%s%s"), text.StartsWith(own) ? wxString() : own, text);
            // Its words are in the desktop's language and tell what it tried
            // ("not mounted" where nothing was): the log keeps them, the user
            // gets the program's own.
            if (failed && onFailure)
                onFailure(named, wxString());
        });
    };
    PosixCommandRunner own;
    CommandRunner& runner = m_runner ? *m_runner : own;
    if (runner.Launch(argv, ended))
        return true;
    if (!page.empty())
        m_pages->Remove(page);
    wxLogMessage(wxT("%s could not be started to open %s."), program, named);
    if (onFailure)
        onFailure(named, wxString::Format(_("%s could not be started."), program));
    return false;
}
