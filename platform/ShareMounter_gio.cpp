#include "platform/ShareMounter.h"

#ifndef __APPLE__
#include "platform/CommandRunner.h"
#include "platform/MonotonicClock.h"

#include <wx/tokenzr.h>

#include <cerrno>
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

ShareMountResult GioShareMounter::Mount(const ShareMountRequest& req)
{
    PosixCommandRunner own;
    CommandRunner& runner = m_runner ? *m_runner : own;
    ShareMountResult result;
    // Both steps share one limit: the second gets what the first left.
    const long long start = m_clockMs();
    const int limit = req.timeoutSeconds > 0 ? req.timeoutSeconds : m_timeout;

    const CommandResult mounted = runner.Run(MountCommand(req), MountInput(req), limit, req.cancel);
    if (!mounted.Succeeded()) {
        result.timedOut = mounted.timedOut;
        result.cancelled = mounted.cancelled;
        result.message = !mounted.started    ? wxString(wxT("gio could not be run."))
                         : mounted.timedOut  ? wxString(wxT("The mount did not finish in time."))
                         : mounted.cancelled ? wxString(wxT("The mount was cancelled."))
                                             : mounted.output.Strip(wxString::both);
        // "Already mounted" still gives a usable mount; go on and link it.
        if (!mounted.started || mounted.timedOut || mounted.cancelled ||
            !mounted.output.Contains(wxT("already mounted")))
            return result;
    }

    // Where the mount can be reached as a plain folder.
    int infoLimit = 0;
    if (limit > 0) {
        const long long leftMs = limit * 1000LL - (m_clockMs() - start);
        if (leftMs <= 0) {
            result.timedOut = true;
            result.message = wxT("The mount did not finish in time.");
            return result;
        }
        infoLimit = (int)((leftMs + 999) / 1000);
    }
    const CommandResult info =
        runner.Run({wxT("gio"), wxT("info"), MountURL(req) + wxT("/")}, wxString(), infoLimit, req.cancel);
    if (info.cancelled) {
        result.cancelled = true;
        result.message = wxT("The mount was cancelled.");
        return result;
    }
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
        result.message = wxT("The share was mounted but has no local folder (is gvfsd-fuse running?).");
        return result;
    }

    // The mount point was made as an empty folder; it becomes the link.
    const wxScopedCharBuffer point = req.mountPoint.utf8_str();
    if (rmdir(point.data()) != 0 && errno != ENOENT) {
        result.message = wxString::Format(wxT("The folder %s is not empty."), req.mountPoint);
        return result;
    }
    if (symlink(localPath.utf8_str().data(), point.data()) != 0) {
        result.message = wxString::Format(wxT("The folder %s could not be made."), req.mountPoint);
        return result;
    }
    result.ok = true;
    result.message.clear();
    return result;
}

std::unique_ptr<ShareMounter> ShareMounter::CreateSystem()
{
    return std::unique_ptr<ShareMounter>(new GioShareMounter);
}

#endif
