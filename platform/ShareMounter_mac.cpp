/*
 * Mounts a share by running mount_smbfs once and turning the way the run ended into a
 * ShareMountResult. Mount reads only the request, the runner pointer and the default limit, so
 * nothing carries over from one mount to the next.
 */
#include "platform/ShareMounter.h"

#ifdef __APPLE__
#include "platform/CommandRunner.h"

// The runner is not owned and must outlive this object; with null, each Mount uses a local one.
MacShareMounter::MacShareMounter(CommandRunner* runner, int timeoutSeconds)
    : m_runner(runner),
      m_timeout(timeoutSeconds)
{
}

ShareMountResult MacShareMounter::Mount(const ShareMountRequest& req)
{
    PosixCommandRunner own;
    CommandRunner& runner = m_runner ? *m_runner : own;

    // A guest mount leaves both empty: "//:@host/share".
    const bool guest = req.guest || req.user.empty();
    wxString address = wxT("//");
    // Escaping keeps a separator inside a name or password from splitting the address: "p@s/1"
    // goes in as "p%40s%2F1".
    address << (guest ? wxString() : SmbURLEscape(req.user)) << wxT(":")
            << (guest ? wxString() : SmbURLEscape(req.password)) << wxT("@");
    address << req.host << wxT("/") << SmbURLEscape(req.share);

    const CommandResult r = runner.Run({wxT("mount_smbfs"), address, req.mountPoint}, wxString(),
                                       req.timeoutSeconds > 0 ? req.timeoutSeconds : m_timeout, req.cancel);
    ShareMountResult result;
    result.ok = r.Succeeded();
    result.timedOut = r.timedOut;
    result.cancelled = r.cancelled;
    if (!result.ok) {
        result.message = !r.started    ? wxString(wxT("mount_smbfs could not be run."))
                         : r.timedOut  ? wxString(wxT("The mount did not finish in time."))
                         : r.cancelled ? wxString(wxT("The mount was cancelled."))
                                       : r.output.Strip(wxString::both);
        // Tested in the same order as the message, so the two agree. The message must be set
        // first, since an ordinary failure is sorted by its words.
        result.cause = !r.started    ? ShareMountCause::NoTool
                       : r.timedOut  ? ShareMountCause::TimedOut
                       : r.cancelled ? ShareMountCause::Cancelled
                                     : ShareMountCauseOf(result.message);
    }
    return result;
}

std::unique_ptr<ShareMounter> ShareMounter::CreateSystem()
{
    return std::unique_ptr<ShareMounter>(new MacShareMounter);
}

#endif
