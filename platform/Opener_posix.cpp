#include "platform/Opener.h"
#include "platform/CommandRunner.h"
#include "platform/MainThread.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

wxString LastLine(const wxString& text)
{
    wxString last;
    wxStringTokenizer lines(text, wxT("\n"));
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken().Strip(wxString::both);
        if (!line.empty())
            last = line;
    }
    return last;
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
}   // namespace

// The forwarding pages of one opener, each removed once its time is up.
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
        m_wake.notify_all();
        if (m_remover.joinable())
            m_remover.join();
        for (const Page& page : m_pages)
            ::unlink(page.path.c_str());
        if (!m_ownFolder.empty())
            ::rmdir(m_ownFolder.c_str());
    }

    // Writes a page that forwards to url; its path, or empty (why says why).
    wxString Write(const wxString& url, wxString* why)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string folder = Folder();
        if (folder.empty()) {
            *why = wxString::FromUTF8(std::strerror(errno));
            return wxString();
        }
        std::string path = folder + "/bramble-open-XXXXXX.html";
        const int fd = ::mkstemps(&path[0], 5);   // mode 0600
        if (fd < 0) {
            *why = wxString::FromUTF8(std::strerror(errno));
            return wxString();
        }
        const wxString page = ForwardingPage(url);
        const wxScopedCharBuffer text = page.utf8_str();
        const bool written = ::write(fd, text.data(), text.length()) == (ssize_t)text.length();
        const int err = errno;
        if (::close(fd) != 0 || !written) {
            *why = wxString::FromUTF8(std::strerror(written ? errno : err));
            ::unlink(path.c_str());
            return wxString();
        }
        m_pages.push_back(Page{path, std::chrono::steady_clock::now() + m_life});
        if (!m_remover.joinable())
            m_remover = std::thread([this] { RemoveInTime(); });
        m_wake.notify_all();
        return wxString::FromUTF8(path.c_str());
    }

    void Remove(const wxString& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string name = path.utf8_str().data();
        m_pages.erase(
            std::remove_if(m_pages.begin(), m_pages.end(), [&](const Page& page) { return page.path == name; }),
            m_pages.end());
        ::unlink(name.c_str());
    }

private:
    struct Page
    {
        std::string path;
        std::chrono::steady_clock::time_point due;
    };

    // $XDG_RUNTIME_DIR when it is this user's alone, else a folder of our own.
    std::string Folder()
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (IsPrivateFolder(runtime))
            return runtime;
        if (m_ownFolder.empty()) {
            std::string tmpl = std::string(wxFileName::GetTempDir().fn_str()) + "/bramble-XXXXXX";
            if (::mkdtemp(&tmpl[0]))   // mode 0700
                m_ownFolder = tmpl;
        }
        return m_ownFolder;
    }

    void RemoveInTime()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (m_pages.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto first = std::min_element(m_pages.begin(), m_pages.end(),
                                          [](const Page& a, const Page& b) { return a.due < b.due; });
            if (first->due > std::chrono::steady_clock::now()) {
                m_wake.wait_until(lock, first->due);
                continue;
            }
            ::unlink(first->path.c_str());
            m_pages.erase(first);
        }
    }

    const std::chrono::milliseconds m_life;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Page> m_pages;
    std::string m_ownFolder;
    std::thread m_remover;
    bool m_stop = false;
};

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
    if (!urlOrPath.empty())
        text.Replace(urlOrPath, shown.empty() ? urlOrPath : shown);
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
        page = m_pages->Write(urlOrPath, &why);
        if (page.empty()) {
            wxLogMessage(wxT("The page that opens %s could not be written: %s"), named, why);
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
            if (!text.empty())
                wxLogMessage(wxT("%s: %s"), program, text);
            if (failed && onFailure)
                onFailure(named, LastLine(text));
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
