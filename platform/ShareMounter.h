// Mounts one SMB share of the device at a folder. The password never goes into
// a URL; where the platform tool reads it, it goes on standard input.
#ifndef BRAMBLE_PLATFORM_SHAREMOUNTER_H
#define BRAMBLE_PLATFORM_SHAREMOUNTER_H

#include <wx/string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CommandRunner;

struct ShareMountRequest
{
    wxString host;    // dotted IPv4 text
    wxString share;   // share name as the device reports it
    wxString user;    // empty for a guest mount
    wxString password;
    bool guest = false;
    wxString mountPoint;                         // an existing, empty folder
    int timeoutSeconds = 0;                      // for the whole mount, all its steps; <= 0: the mounter's own limit
    const std::atomic<bool>* cancel = nullptr;   // set: the mount stops (not owned)
};

// Why a share was not mounted.
enum class ShareMountCause
{
    Other,           // the tool failed for a reason not told apart below
    NoTool,          // the mount program could not be run
    TimedOut,        // no answer in time (the mounter's limit or the server's)
    Cancelled,       // the caller asked it to stop
    NoShare,         // the server has no share of that name
    Refused,         // the server refused the user name or password
    Unreachable,     // the server could not be reached
    NoLocalFolder,   // mounted, but with no local folder to show
    MountPoint       // the mount point could not be made to lead to the share
};

struct ShareMountResult
{
    bool ok = false;
    bool timedOut = false;
    bool cancelled = false;
    ShareMountCause cause = ShareMountCause::Other;   // when not ok
    // When not ok: the system may still hold the share mounted (it was not
    // asked, or it said so), so a link made to it by an earlier mount stays.
    bool mayBeMounted = false;
    wxString message;   // the mount tool's own words on failure
};

class ShareMounter
{
public:
    virtual ~ShareMounter() {}
    // Runs to its end, within req.timeoutSeconds (or the mounter's own limit).
    // Blocks: call it off the main thread.
    virtual ShareMountResult Mount(const ShareMountRequest& req) = 0;

    // The platform's mounter, with its own command runner and time limit.
    static std::unique_ptr<ShareMounter> CreateSystem();
};

// Why a mount tool's error says it failed. The tool itself speaks untranslated
// English; a desktop service behind it may add the system's error text in the
// desktop's own language (the process environment's), which is looked for too.
ShareMountCause ShareMountCauseOf(const wxString& toolError);

// Percent-encoding for the parts of an smb:// URL: RFC 3986 unreserved
// characters stay, every other byte of the UTF-8 form becomes "%XX".
wxString SmbURLEscape(const wxString& text);

#ifdef __APPLE__
// mount_smbfs //user:password@host/share mountPoint. The tool reads no password
// from standard input, so it goes in its argument (percent-encoded).
class MacShareMounter : public ShareMounter
{
public:
    explicit MacShareMounter(CommandRunner* runner = nullptr, int timeoutSeconds = 60);
    ShareMountResult Mount(const ShareMountRequest& req) override;

private:
    CommandRunner* m_runner;
    int m_timeout;
};
#else
// The desktop's user-level SMB mount: "gio mount" with the password on standard
// input, then the mount point becomes a symbolic link to the mount's local path.
// Whether the share is mounted is asked of the desktop's mount service ("gio
// info" gives its local path), never read from the words of a failed mount,
// which the service says in the desktop's language: a share mounted already is
// a success. A link left at the mount point by an earlier mount is replaced in
// one step.
class GioShareMounter : public ShareMounter
{
public:
    // runner: null for the real one; not owned. timeoutSeconds: for a whole
    // mount whose request names no limit; its steps share it. clockMs: a
    // monotonic clock in milliseconds, empty for the real one.
    explicit GioShareMounter(CommandRunner* runner = nullptr, int timeoutSeconds = 60,
                             std::function<long long()> clockMs = std::function<long long()>());
    ShareMountResult Mount(const ShareMountRequest& req) override;

    // "smb://WORKGROUP;user@host/share" ("smb://host/share" for a guest).
    static wxString MountURL(const ShareMountRequest& req);
    // What "gio mount" is run with, and what it is given on standard input.
    static std::vector<wxString> MountCommand(const ShareMountRequest& req);
    static wxString MountInput(const ShareMountRequest& req);
    // The error lines of gio's output ("gio: <location>: <error>"), without
    // the questions it asked; empty when it wrote none.
    static wxString ErrorLines(const wxString& output);

private:
    CommandRunner* m_runner;
    int m_timeout;
    std::function<long long()> m_clockMs;
};
#endif

#endif
