#include "platform/ShareMounter.h"

#ifndef __APPLE__
#include "platform/CommandRunner.h"
#include "platform/MonotonicClock.h"

#include <wx/tokenzr.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

GioShareMounter::GioShareMounter(CommandRunner* runner, int timeoutSeconds, std::function<long long()> clockMs)
    : m_runner(runner),
      m_timeout(timeoutSeconds),
      m_clockMs(std::move(clockMs))
{
    if (!m_clockMs)
        m_clockMs = MonotonicMs;
}

wxString GioShareMounter::MountURL(const ShareMountRequest& req)
{
    wxString url = wxT("smb://");
    // Naming the domain leaves the password as the only question gio asks.
    if (!req.guest && !req.user.empty())
        url << wxT("WORKGROUP;") << SmbURLEscape(req.user) << wxT("@");
    url << req.host << wxT("/") << SmbURLEscape(req.share);
    return url;
}

std::vector<wxString> GioShareMounter::MountCommand(const ShareMountRequest& req)
{
    if (req.guest || req.user.empty())
        return {wxT("gio"), wxT("mount"), wxT("-a"), MountURL(req)};
    return {wxT("gio"), wxT("mount"), MountURL(req)};
}

wxString GioShareMounter::MountInput(const ShareMountRequest& req)
{
    if (req.guest || req.user.empty())
        return wxString();
    return req.password + wxT("\n");
}

wxString GioShareMounter::ErrorLines(const wxString& output)
{
    // gio writes each failure as "gio: <location>: <error>"; the rest is what it
    // asked (the password question) and echoes.
    wxString errors;
    wxStringTokenizer lines(output, wxT("\n"));
    while (lines.HasMoreTokens()) {
        // A question asked without a line end ("Password:") may run into it.
        const wxString line = lines.GetNextToken().Strip(wxString::both);
        const int at = line.Find(wxT("gio: "));
        if (at != wxNOT_FOUND)
            errors << (errors.empty() ? wxT("") : wxT("\n")) << line.Mid(at);
    }
    return errors;
}

namespace
{
size_t CountOf(const wxString& text, const wxString& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != wxString::npos; at = text.find(word, at + word.length()))
        ++count;
    return count;
}

ShareMountResult Failed(ShareMountCause cause, const wxString& message, bool mayBeMounted)
{
    ShareMountResult r;
    r.cause = cause;
    r.cancelled = cause == ShareMountCause::Cancelled;
    r.message = message;
    r.mayBeMounted = mayBeMounted;
    return r;
}

// The mounter's own time limit ran out.
ShareMountResult OutOfTime()
{
    ShareMountResult r = Failed(ShareMountCause::TimedOut, wxT("The mount did not finish in time."), true);
    r.timedOut = true;
    return r;
}

// Makes `point` (an empty folder, or a link left by an earlier mount) a link
// to `target`. A link is replaced in one step, so it never goes missing while
// the share it leads to is mounted.
bool LinkMountPoint(const wxString& point, const wxString& target, wxString* why)
{
    const wxScopedCharBuffer p = point.utf8_str();
    const wxScopedCharBuffer t = target.utf8_str();
    struct stat st;
    if (lstat(p.data(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The name outlives its bytes: utf8_str() points into the string's own copy.
        const wxString freshName = point + wxString::Format(wxT(".link-%ld"), (long)getpid());
        const wxScopedCharBuffer fresh = freshName.utf8_str();
        unlink(fresh.data());
        if (symlink(t.data(), fresh.data()) == 0 && rename(fresh.data(), p.data()) == 0)
            return true;
        unlink(fresh.data());
        *why = wxString::Format(wxT("The folder %s could not be made."), point);
        return false;
    }
    if (rmdir(p.data()) != 0 && errno != ENOENT) {
        *why = wxString::Format(wxT("The folder %s is not empty."), point);
        return false;
    }
    if (symlink(t.data(), p.data()) != 0) {
        *why = wxString::Format(wxT("The folder %s could not be made."), point);
        return false;
    }
    return true;
}
}   // namespace

ShareMountResult GioShareMounter::Mount(const ShareMountRequest& req)
{
    PosixCommandRunner own;
    CommandRunner& runner = m_runner ? *m_runner : own;
    // Both steps share one limit: the second gets what the first left.
    const long long start = m_clockMs();
    const int limit = req.timeoutSeconds > 0 ? req.timeoutSeconds : m_timeout;

    const CommandResult mounted = runner.Run(MountCommand(req), MountInput(req), limit, req.cancel);
    if (!mounted.started)
        return Failed(ShareMountCause::NoTool, wxT("gio could not be run."), false);
    if (mounted.timedOut)
        return OutOfTime();
    if (mounted.cancelled)
        return Failed(ShareMountCause::Cancelled, wxT("The mount was cancelled."), true);
    // A failed mount may mean the share is mounted already: the service says so
    // in the desktop's language, so its words are not read for that. The
    // service is asked instead, as after a mount that worked.
    const wxString errorLines = ErrorLines(mounted.output);
    const wxString mountError = mounted.Succeeded()  ? wxString()
                                : errorLines.empty() ? mounted.output.Strip(wxString::both)
                                                     : errorLines;

    // Where the mount can be reached as a plain folder.
    int infoLimit = 0;
    if (limit > 0) {
        const long long leftMs = limit * 1000LL - (m_clockMs() - start);
        if (leftMs <= 0)
            return OutOfTime();
        infoLimit = (int)((leftMs + 999) / 1000);
    }
    const CommandResult info =
        runner.Run({wxT("gio"), wxT("info"), MountURL(req) + wxT("/")}, wxString(), infoLimit, req.cancel);
    if (info.cancelled)
        return Failed(ShareMountCause::Cancelled, wxT("The mount was cancelled."), true);
    // gio runs untranslated, so its own label reads the same in every language.
    wxString localPath;
    wxStringTokenizer lines(info.output, wxT("\n"));
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken().Strip(wxString::both);
        if (line.StartsWith(wxT("local path:"), &localPath)) {
            localPath.Trim(false);
            break;
        }
    }
    if (!info.Succeeded() || localPath.empty()) {
        // The service does not know the location: not mounted, for the reason
        // the mount gave.
        if (!info.Succeeded() && !mounted.Succeeded()) {
            // Asked for the password again after the one given: it was refused.
            // gio then says nothing more; its question is its own, untranslated.
            const size_t answers = MountInput(req).empty() ? 0 : 1;
            if (CountOf(mounted.output, wxT("Password:")) > answers)
                return Failed(ShareMountCause::Refused, errorLines, info.timedOut);
            return Failed(ShareMountCauseOf(mountError), mountError, info.timedOut);
        }
        if (info.timedOut)
            return OutOfTime();
        return Failed(ShareMountCause::NoLocalFolder,
                      wxT("The share was mounted but has no local folder (is gvfsd-fuse running?)."), true);
    }

    wxString why;
    if (!LinkMountPoint(req.mountPoint, localPath, &why))
        return Failed(ShareMountCause::MountPoint, why, true);
    ShareMountResult result;
    result.ok = true;
    return result;
}

std::unique_ptr<ShareMounter> ShareMounter::CreateSystem()
{
    return std::unique_ptr<ShareMounter>(new GioShareMounter);
}

#endif
